#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# `pip install ./python` into a scratch folder, without a package index, and the installed package
# loads the library and works.
set -euo pipefail
python=$1
package=$2
library=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy: pip may leave build files beside the sources.
cp -r "$package" "$work/src"
rm -rf "$work/src/tests"
PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 "$python" -m pip install --quiet --no-index --target "$work/site" "$work/src" 2>&1 |
  grep -v "Running pip as the 'root' user" || true
[ -f "$work/site/fpm/module.py" ] || { echo "FAIL: pip did not install the package"; exit 1; }
ls "$work/site"/fpm-*.dist-info/METADATA >/dev/null || { echo "FAIL: no metadata installed"; exit 1; }
out=$(cd "$work" && FPM_LIBRARY=$library PYTHONPATH=$work/site "$python" -c \
  'import fpm; print(fpm.__file__); print(fpm.error_text(-102))')
grep -q "^$work/site/fpm/__init__.py$" <<<"$out" || { echo "FAIL: imported from elsewhere: $out"; exit 1; }
grep -qx "Not found" <<<"$out" || { echo "FAIL: $out"; exit 1; }
echo "pip install ok"
