#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the programs of examples/ against fpm-sim over TCP as an integrator would: connect, list the
# users, enrol with progress reports, back up the store and restore it, and give up on a module that
# does not answer with the short time-outs the examples set.
set -euo pipefail
sim=$1
bin=$2
work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$sim" -p 0 -c 0 --no-pty --users 3 >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 200); do grep -q '^ready' "$work/sim.out" && break; sleep 0.05; done
grep -q '^ready' "$work/sim.out" || fail "the simulator did not start: $(cat "$work/sim.err")"
port=$(sed -n 's/^tcp port: //p' "$work/sim.out")
control=$(sed -n 's/^control port: //p' "$work/sim.out")
target=127.0.0.1:$port

# One control command to the simulator; its reply ends with "ok" or "error: ...".
sim_control() {
  exec 9<>"/dev/tcp/127.0.0.1/$control"
  printf '%s\n' "$1" >&9
  local line
  while read -r -t 10 line <&9; do
    case "$line" in ok) exec 9>&-; return 0 ;; error*) exec 9>&-; fail "control '$1': $line" ;; esac
  done
  exec 9>&-
  fail "control '$1': no reply"
}

out=$("$bin/connect" "$target") || fail "connect: exit $?"
grep -q '^module: ' <<<"$out" || fail "connect printed: $out"
grep -q '^templates: 3 of 2000$' <<<"$out" || fail "connect printed: $out"

out=$("$bin/list_users" "$target") || fail "list_users: exit $?"
grep -q '^3 users, 3 templates$' <<<"$out" || fail "list_users printed: $out"
grep -q '^user 1: 1 template(s), admin level 3' <<<"$out" || fail "list_users printed: $out"

# The simulator's demo policy lays a fresh finger on the sensor for an enrolment.
out=$("$bin/enroll" "$target" 10) || fail "enroll: exit $?"
grep -q '^place a finger on the sensor$' <<<"$out" || fail "enroll printed: $out"
grep -q '^enrolled user 10, image quality ' <<<"$out" || fail "enroll printed: $out"

before=$("$bin/list_users" "$target")
"$bin/backup_restore" "$target" backup "$work/store.db" >"$work/backup.out" 2>"$work/backup.err" \
  || fail "backup: $(cat "$work/backup.err")"
grep -q '4 of 4 users' "$work/backup.err" || fail "backup progress: $(cat "$work/backup.err")"
[ -s "$work/store.db" ] || fail "no backup file"

# A user enrolled after the backup is gone once the backup is restored.
"$bin/enroll" "$target" 11 >/dev/null || fail "second enroll"
grep -q '^5 users' <<<"$("$bin/list_users" "$target")" || fail "user 11 was not enrolled"
"$bin/backup_restore" "$target" restore "$work/store.db" >/dev/null 2>"$work/restore.err" \
  || fail "restore: $(cat "$work/restore.err")"
out=$("$bin/list_users" "$target")
[ "$out" = "$before" ] || fail "after the restore: $out"$'\n'"before the backup: $before"
grep -q '^user 10: ' <<<"$out" || fail "user 10 lost by the restore: $out"

# A restore from a file that is no template database leaves the module untouched.
printf 'not a database' >"$work/bad.db"
set +e
"$bin/backup_restore" "$target" restore "$work/bad.db" >/dev/null 2>"$work/bad.err"
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "restore of a bad file: exit $rc"
[ "$("$bin/list_users" "$target")" = "$before" ] || fail "a bad restore changed the store"

# A module that stays silent: the example gives up with the short answer time-out instead of the
# library's 30 s default, and says what to check.
sim_control "fault 0 drop 1"
set +e
"$bin/connect" "$target" >/dev/null 2>"$work/silent.err"
rc=$?
set -e
[ "$rc" -eq 3 ] || fail "connect to a silent module: exit $rc"
grep -q 'no answer from the module' "$work/silent.err" || fail "silent module: $(cat "$work/silent.err")"

# Wrong arguments.
set +e
"$bin/enroll" "$target" >/dev/null 2>&1
rc=$?
set -e
[ "$rc" -eq 2 ] || fail "enroll without an ID: exit $rc"
echo "examples ok"
