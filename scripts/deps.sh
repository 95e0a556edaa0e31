#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing; packages named as
# arguments too (make docs and make deb name their own).
set -euo pipefail
# clang and libclang-rt-14-dev: the fuzz targets (libFuzzer).
pkgs=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      qt6-base-dev qt6-base-dev-tools fonts-dejavu-core
      nlohmann-json3-dev help2man clang libclang-rt-14-dev "$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
