#!/usr/bin/env bash
# The JSON trace read by Python (tests/json_trace_test.py).  The system's
# Python 3 is used (OPS5_PYTHON names another); without it the test says
# what is missing and is skipped (status 77).
# Usage: trace_tools.sh json OPS5 SOURCE_DIR
set -euo pipefail
what=$1 ops5=$2 root=$3

skip() {
  echo "$what: skipped: $1"
  exit 77
}

python=${OPS5_PYTHON:-}
if [[ -z $python ]]; then
  if [[ -x /usr/bin/python3 ]]; then
    python=/usr/bin/python3
  else
    python=$(command -v python3 || true)
  fi
fi
[[ -n $python ]] || skip "no python3 (Debian: python3)"

exec "$python" "$root/tests/json_trace_test.py" "$ops5" "$root/examples"

