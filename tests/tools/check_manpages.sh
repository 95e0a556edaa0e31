#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The manual pages made at build time: fpmctl(1) describes the JSON document of every command that
# `fpmctl --help` lists, and the pages of fpmctl, fpm-sim and orvanta (when built) carry the version.
set -euo pipefail
fpmctl=$1
mandir=$2
version=$3
failed=0
page=$mandir/fpmctl.1
[ -s "$page" ] || { echo "FAIL: no $page"; exit 1; }
json=$(sed -n '/^\.SH "\?JSON OUTPUT"\?/,/^\.SH /p' "$page")
[ -n "$json" ] || { echo "FAIL: fpmctl.1 has no JSON OUTPUT section"; exit 1; }
grep -q '"schema": 1' <<<"$json" || { echo "FAIL: the JSON section does not name the schema"; failed=1; }
# The heads of the entries: the line after each .TP.
heads=$(awk 'tp { print; tp = 0 } /^\.TP/ { tp = 1 }' <<<"$json")
for command in $("$fpmctl" --help | awk '/^Commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { exit }'); do
  grep -q "\\\\fB$command[ \\\\]" <<<"$heads" || { echo "FAIL: fpmctl.1 does not describe the document of '$command'"; failed=1; }
done
for p in fpmctl fpm-sim orvanta; do
  [ -e "$mandir/$p.1" ] || continue
  grep -q "$version" "$mandir/$p.1" || { echo "FAIL: $p.1 does not state version $version"; failed=1; }
done
[ "$failed" -eq 0 ] && echo "manual pages ok"
exit "$failed"
