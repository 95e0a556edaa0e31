#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# fpmctl's bash completion against the built fpmctl: commands, sub-commands, the options of a command,
# parameter names for param get/set, and option values.
set -euo pipefail
fpmctl=$1
script=$2
# shellcheck source=/dev/null
source "$script"
failed=0

# The completions for a command line whose last word is being typed.
complete_line() {
    COMP_WORDS=("$fpmctl" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _fpmctl
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {  # expect WORDS... :: EXPECTED... : every expected word is offered
    local words=() want=()
    while [ "$1" != "::" ]; do words+=("$1"); shift; done
    shift
    want=("$@")
    local got
    got=$(complete_line "${words[@]}")
    for w in "${want[@]}"; do
        grep -qx -- "$w" <<<"$got" || { echo "FAIL: '${words[*]}' does not offer '$w' (got: $(echo $got))"; failed=1; }
    done
}

expect_not() {  # expect_not WORDS... :: WORD... : none of these is offered
    local words=()
    while [ "$1" != "::" ]; do words+=("$1"); shift; done
    shift
    local got
    got=$(complete_line "${words[@]}")
    for w in "$@"; do
        grep -qx -- "$w" <<<"$got" && { echo "FAIL: '${words[*]}' offers '$w'"; failed=1; }
    done
    return 0
}

expect "" :: search info users enroll identify verify delete template image db param config log time usermem \
    upgrade comm-test lock unlock reset calibrate help
expect "en" :: enroll
expect_not "en" :: info
expect "--tcp" "127.0.0.1:1" "" :: users enroll
expect "param" "" :: get set save list
expect "db" "" :: save load
expect "log" "" :: show clear
expect "template" "" :: read scan
expect "param" "get" "sec" :: security-level
expect "param" "get" "" :: security-level encryption enroll-mode timeout
expect "param" "set" "" :: security-level
expect_not "param" "set" "security-level" "" :: encryption
expect "param" "set" "security-level" "1" "" :: encryption
expect "enroll" "--" :: --option --admin --template --image --json --tcp --port
expect "delete" "--" :: --all --yes --sub
expect "--" :: --port --tcp --json --version --help
expect "enroll" "--option" "" :: auto-id add-new check-finger
expect "config" "save" "--blocks" "" :: all parameters gpio io wiegand
expect "help" "" :: param users
[ "$failed" -eq 0 ] && echo "completion ok"
exit "$failed"
