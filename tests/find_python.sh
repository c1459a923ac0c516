# Sourced by the tests that run Python: skip(), which says what is missing
# and ends the test as skipped (status 77), and $python, the system's
# Python 3 (OPS5_PYTHON names another).  The test sets $what, its name in
# the messages, before sourcing this.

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
