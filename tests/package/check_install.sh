#!/usr/bin/env bash
# Installs the built library into a scratch prefix and builds a consumer against it, once through
# find_package(fpm) and once through pkg-config; also checks that only FPM_ functions are exported.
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

pcdir=$(dirname "$(find "$work/prefix" -name fpm.pc | head -n1)")
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --define-variable=prefix="$work/prefix" --cflags --libs fpm)
cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$source_dir/consumer/main.c" $flags -o "$work/pc-consumer"
LD_LIBRARY_PATH="$work/prefix/lib:$work/prefix/lib64:${LD_LIBRARY_PATH:-}" "$work/pc-consumer"
echo "package ok ($soname)"
