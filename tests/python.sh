#!/usr/bin/env bash
# The Python package as a user installs it: pip install ./python into a
# fresh virtual environment, offline, then its tests (python/tests) with
# pytest in that environment.  The system's Python 3 is used (OPS5_PYTHON
# names another); without what the install and the tests need, the test
# says what is missing and is skipped (status 77).
# Usage: python.sh SOURCE_DIR WORK_DIR [werror]
set -euo pipefail
root=$1 work=$2 werror=${3:-}

what=python
# shellcheck source=find_python.sh
source "${BASH_SOURCE%/*}/find_python.sh"
for need in venv:python3-venv ensurepip:python3-venv \
  setuptools:python3-setuptools wheel:python3-wheel pytest:python3-pytest; do
  "$python" -c "import ${need%%:*}" 2>/dev/null ||
    skip "$python has no module ${need%%:*} (Debian: ${need#*:})"
done
include=$("$python" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')
[[ -f $include/Python.h ]] || skip "no $include/Python.h (Debian: python3-dev)"

rm -rf "$work"
mkdir -p "$work"
"$python" -m venv --system-site-packages "$work/venv"
# The build's files go below WORK_DIR, none into the checkout.
export OPS5_BUILD_DIR=$work/build OPS5_BUILD_JOBS=${OPS5_BUILD_JOBS:-4}
[[ -z $werror ]] || export CFLAGS=-Werror
cd "$root"
if ! "$work/venv/bin/pip" install --no-build-isolation --no-index \
  --no-cache-dir --disable-pip-version-check ./python >"$work/pip.log" 2>&1; then
  cat "$work/pip.log"
  echo "python: pip install --no-build-isolation ./python failed"
  exit 1
fi
cd "$work"
PYTHONDONTWRITEBYTECODE=1 "$work/venv/bin/python" -m pytest -q \
  -p no:cacheprovider "$root/python/tests"
