#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the built library and simulator into a scratch prefix and builds a consumer against them,
# once through find_package(fpm) and once through pkg-config as a user runs it (also after moving the
# prefix); checks that only FPM_ functions are exported, that every part carries one version, and that
# the installed fpmctl runs and has its manual page.
set -euo pipefail
build_dir=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

lib=$(find "$build_dir/fpm" -maxdepth 1 -name 'libfpm.so.*.*' | head -n1)
others=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v '^FPM_' || true)
if [ -n "$others" ]; then
  echo "symbols exported besides FPM_ functions:"; echo "$others"; exit 1
fi
soname=$(readelf -d "$lib" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ -n "$soname" ] || { echo "no SONAME"; exit 1; }

cmake --install "$build_dir" --prefix "$work/prefix" --component Unspecified >/dev/null
cmake -S "$source_dir/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$work/prefix/lib:$work/prefix/lib64:${LD_LIBRARY_PATH:-}" "$work/cmake-build/consumer"

# pkg-config exactly as a user runs it: the installed file alone must point into the prefix.
pcdir=$(dirname "$(find "$work/prefix" -name fpm.pc | head -n1)")
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs fpm)
case "$flags" in
  *"$work/prefix"*) ;;
  *) echo "pkg-config flags do not point into the prefix: $flags"; exit 1 ;;
esac
cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$source_dir/consumer/main.c" $flags -o "$work/pc-consumer"
LD_LIBRARY_PATH="$work/prefix/lib:$work/prefix/lib64:${LD_LIBRARY_PATH:-}" "$work/pc-consumer"

# A moved prefix still works: fpm.pc derives its prefix from where it lies.
mv "$work/prefix" "$work/moved"
moved_pc=$(dirname "$(find "$work/moved" -name fpm.pc | head -n1)")
flags=$(PKG_CONFIG_PATH="$moved_pc" pkg-config --cflags --libs fpm)
cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$source_dir/consumer/main.c" $flags -o "$work/moved-consumer"
LD_LIBRARY_PATH="$work/moved/lib:$work/moved/lib64:${LD_LIBRARY_PATH:-}" "$work/moved-consumer"

# One version throughout: the header's FPM_VERSION, fpm.pc and the installed simulator.
header_version=$(sed -n 's/^#define FPM_VERSION "\(.*\)"$/\1/p' "$work/moved/include/fpm/fpm.h")
pc_version=$(PKG_CONFIG_PATH="$moved_pc" pkg-config --modversion fpm)
sim_version=$("$work/moved/bin/fpm-sim" --version)
[ -n "$header_version" ] || { echo "the installed header states no FPM_VERSION"; exit 1; }
[ "$pc_version" = "$header_version" ] || { echo "fpm.pc says $pc_version, the header $header_version"; exit 1; }
[ "$sim_version" = "fpm-sim $header_version" ] || { echo "fpm-sim --version says '$sim_version'"; exit 1; }
# fpmctl finds the library beside it (also in the moved prefix) and comes with manual pages.
ctl_version=$("$work/moved/bin/fpmctl" --version)
[ "$ctl_version" = "fpmctl $header_version" ] || { echo "fpmctl --version says '$ctl_version'"; exit 1; }
if command -v help2man >/dev/null; then
  for page in fpmctl fpm-sim; do
    [ -s "$work/moved/share/man/man1/$page.1" ] || { echo "no manual page $page.1"; exit 1; }
  done
fi
# The licence travels with the package files.
grep -qx 'License: Apache-2.0' "$moved_pc/fpm.pc" || { echo "fpm.pc names no licence"; exit 1; }
grep -q 'set(fpm_LICENSE "Apache-2.0")' "$(find "$work/moved" -name fpmConfig.cmake | head -n1)" \
  || { echo "the CMake package names no licence"; exit 1; }
# Under the usual prefixes fpm.pc names the prefix itself, for plain paths (a package build stages
# the tree with DESTDIR).
for usual in /usr /usr/local; do
  DESTDIR="$work/staged" cmake --install "$build_dir" --prefix "$usual" --component Unspecified >/dev/null
  staged_pc=$(find "$work/staged$usual" -name fpm.pc | head -n1)
  [ "$(sed -n 's/^prefix=//p' "$staged_pc")" = "$usual" ] || { echo "fpm.pc under $usual: $(head -n1 "$staged_pc")"; exit 1; }
  flags=$(PKG_CONFIG_PATH="$(dirname "$staged_pc")" pkg-config --cflags fpm)
  case "$flags" in *..*) echo "fpm.pc under $usual prints $flags"; exit 1 ;; esac
  rm -rf "$work/staged"
done
echo "package ok ($soname, $header_version)"
