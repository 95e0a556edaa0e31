#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the packages `make deb` built (apt-get install ./*.deb), checks that each works from the
# installed files alone, and removes them again, leaving the machine as it was. Needs root.
#   tests/package/check_debs.sh build-deb [SOURCE-DIR]
set -euo pipefail
debs=$(cd "$1" && pwd)
source_dir=$(cd "${2:-$(dirname "$0")/../..}" && pwd)
work=$(mktemp -d)
packages="libfpm0 libfpm-dev orvanta fpm-tools python3-fpm"
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -q $packages $(cd "$debs" && ls *-dbgsym_*.deb 2>/dev/null | cut -d_ -f1) \
    >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

for p in $packages; do
  ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || fail "$p is installed already"
done
(cd "$debs" && DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -q ./*.deb) >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log"; fail "apt-get install"; }
version=$(dpkg-query -W -f='${Version}' libfpm0)

# The programs, their manual pages and the completion.
[ "$(orvanta --version)" = "orvanta $version" ] || fail "orvanta --version: $(orvanta --version)"
[ "$(fpmctl --version)" = "fpmctl $version" ] || fail "fpmctl --version"
[ "$(fpm-sim --version)" = "fpm-sim $version" ] || fail "fpm-sim --version"
for page in orvanta fpmctl fpm-sim FPM_Identify FPM_ErrorText libfpm; do
  man -w "$page" >/dev/null 2>&1 || fail "no manual page $page"
done
[ -f /usr/share/bash-completion/completions/fpmctl ] || fail "no bash completion"
[ -f /usr/share/doc/libfpm-dev/html/index.html ] || fail "no HTML reference manual"
[ -e /usr/share/doc/libfpm-dev/html/jquery.js ] || fail "the HTML manual's jquery.js does not resolve"
for size in 16x16 32x32 48x48 64x64 128x128 256x256 scalable; do
  ls /usr/share/icons/hicolor/$size/apps/orvanta.* >/dev/null 2>&1 || fail "no $size icon"
done
appstreamcli validate --no-net /usr/share/metainfo/com.helvik.Orvanta.metainfo.xml >/dev/null \
  || fail "installed metainfo does not validate"
# The window comes up on the offscreen platform with the built-in simulated module.
QT_QPA_PLATFORM=offscreen timeout -s INT 5 orvanta --demo >/dev/null 2>&1 && true
[ $? -ne 127 ] || fail "orvanta does not start"

# fpmctl against the installed simulator.
fpm-sim -p 0 --no-pty --users 3 >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q '^ready' "$work/sim.out" && break; sleep 0.05; done
port=$(sed -n 's/^tcp port: //p' "$work/sim.out")
[ -n "$port" ] || fail "fpm-sim did not start"
fpmctl --tcp "127.0.0.1:$port" --json users | grep -q '"count": 3' || fail "fpmctl users"

# A program built against the installed development files, through pkg-config and CMake.
flags=$(pkg-config --cflags --libs fpm)
case "$flags" in *..*) fail "pkg-config prints $flags" ;; esac
[ "$(pkg-config --modversion fpm)" = "$version" ] || fail "fpm.pc version"
cc -std=c11 -Wall -Werror "$source_dir/tests/package/consumer/main.c" $flags -o "$work/consumer"
"$work/consumer" >/dev/null || fail "pkg-config consumer"
cp -r /usr/share/doc/libfpm-dev/examples "$work/examples"
[ -f "$work/examples/connect.c" ] || fail "no examples installed"
cmake -S "$work/examples" -B "$work/examples-build" >/dev/null && cmake --build "$work/examples-build" >/dev/null \
  || fail "the installed examples do not build"
"$work/examples-build/list_users" "127.0.0.1:$port" | grep -q '^3 users' || fail "installed example list_users"

# The Python package with the system interpreter, on the installed library.
(cd "$work" && /usr/bin/python3 -c 'import fpm, sys; sys.exit(0 if fpm.__file__.startswith("/usr/lib/python3/") else 1)') \
  || fail "python3-fpm does not import from /usr/lib/python3"
(cd "$work" && env -u FPM_LIBRARY FPM_SIM=/usr/bin/fpm-sim /usr/bin/python3 -m unittest discover -s "$source_dir/python/tests" \
  >"$work/py.log" 2>&1) || { cat "$work/py.log"; fail "the Python tests against the installed packages"; }
echo "packages ok ($version)"
