#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The section-3 manual pages made from fpm/fpm.h: one per exported function, each with its prototype,
# each formatted by man without a warning, and libfpm(3) listing them all.
set -euo pipefail
source_dir=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$source_dir/docs/man3.py" "$source_dir/fpm/fpm.h" "$work" "$version"
failed=0
functions=$(sed -n 's/^FPM_API[^;(]*[ *]\(FPM_[A-Za-z0-9_]*\)(.*/\1/p' "$source_dir/fpm/fpm.h" | sort -u)
[ "$(wc -l <<<"$functions")" -gt 150 ] || { echo "FAIL: too few functions found in the header"; exit 1; }
for f in $functions; do
  page=$work/$f.3
  [ -s "$page" ] || { echo "FAIL: no page for $f"; failed=1; continue; }
  grep -q "^\.B .*$f(" "$page" || { echo "FAIL: $f.3 has no prototype"; failed=1; }
  grep -q "^\.TH $f 3 .*libfpm $version" "$page" || { echo "FAIL: $f.3 has no title line with the version"; failed=1; }
  grep -q "\\\\fB$f\\\\fR(3)" "$work/libfpm.3" || { echo "FAIL: libfpm.3 does not list $f"; failed=1; }
done
pages=$(find "$work" -name '*.3' | wc -l)
[ "$pages" -eq $(( $(wc -l <<<"$functions") + 1 )) ] || { echo "FAIL: $pages pages for $(wc -l <<<"$functions") functions"; failed=1; }
# The documented text reaches the page: the error text function's comment, for one.
grep -q "Never returns NULL" "$work/FPM_ErrorText.3" || { echo "FAIL: FPM_ErrorText.3 lacks its description"; failed=1; }
if command -v man >/dev/null; then
  for page in "$work"/*.3; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || { echo "FAIL: $(basename "$page"): $warnings"; failed=1; }
  done
fi
[ "$failed" -eq 0 ] && echo "manual pages ok ($pages)"
exit "$failed"
