#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the build and the tests need, when any is missing; packages named as
# arguments too (make docs and make deb name their own).
set -euo pipefail
# clang and libclang-rt-14-dev: the fuzz targets (libFuzzer). python3 and python3-pip: the Python package's
# tests (and its installation with pip) and the check of the section-3 manual pages.
pkgs=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      qt6-base-dev qt6-base-dev-tools fonts-dejavu-core
      nlohmann-json3-dev help2man clang libclang-rt-14-dev python3 python3-pip "$@")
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
