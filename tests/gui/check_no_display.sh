#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Without a display, orvanta says so in one line and exits with a non-zero status.
set -u
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" 2>&1)
rc=$?
lines=$(printf '%s\n' "$out" | wc -l)
if [ "$rc" -eq 0 ] || [ "$lines" -ne 1 ] || ! grep -q 'no display' <<<"$out"; then
  echo "exit status $rc, $lines lines: $out"
  exit 1
fi
# A display number nobody serves is no display either.
out=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:987 "$1" 2>&1)
rc=$?
[ "$rc" -ne 0 ] && [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || { echo "DISPLAY=:987: exit status $rc: $out"; exit 1; }
echo "ok: $out"
