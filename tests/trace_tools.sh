#!/usr/bin/env bash
# The JSON trace read by Python (tests/json_trace_test.py), and the picture
# tools/trace_plot.py draws of it.  The system's Python 3 is used
# (OPS5_PYTHON names another); without it, or for the picture without
# matplotlib, the test says what is missing and is skipped (status 77).
# Usage: trace_tools.sh json|plot OPS5 SOURCE_DIR
set -euo pipefail
what=$1 ops5=$2 root=$3

# shellcheck source=find_python.sh
source "${BASH_SOURCE%/*}/find_python.sh"

if [[ $what == json ]]; then
  exec "$python" "$root/tests/json_trace_test.py" "$ops5" "$root/examples"
fi

"$python" -c "import matplotlib" 2>/dev/null ||
  skip "$python has no matplotlib (Debian: python3-matplotlib)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root"/examples/hanoi.ops "$work"/
cd "$work"
fail() {
  echo "plot: $1"
  exit 1
}
"$ops5" --batch --trace-json hanoi.json hanoi.ops < /dev/null > /dev/null
plot() { "$python" "$root/tools/trace_plot.py" "$@"; }
[[ $(plot hanoi.json hanoi.svg) == "hanoi.svg: 31 disparos, 4 regras" ]] ||
  fail "no report of the svg"
[[ $(plot hanoi.json hanoi.png --regras 2 --intervalos 5) == \
  "hanoi.png: 31 disparos, 4 regras" ]] || fail "no report of the png"
# The picture names the productions that fire most, with their firings,
# and sums the others.
grep -q "<svg" hanoi.svg || fail "hanoi.svg is no SVG"
for label in "move-disk (15)" "tower-of-one (8)" "expand (7)" "finished (1)"; do
  grep -qF "$label" hanoi.svg || fail "hanoi.svg lacks $label"
done
[[ $(head -c 8 hanoi.png | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
  fail "hanoi.png is no PNG"
# The same trace gives the same SVG.
plot hanoi.json again.svg > /dev/null
cmp -s hanoi.svg again.svg || fail "two SVGs of one trace differ"
# Bad input gets a message and status 1 (2 for a bad argument).
echo 'not json' > bad.json
out=$(plot bad.json bad.svg 2>&1) && fail "bad.json accepted"
[[ $out == "trace_plot: bad.json(1): nao e um evento JSON" ]] ||
  fail "bad.json: $out"
: > empty.json
out=$(plot empty.json e.svg 2>&1) && fail "empty.json accepted"
[[ $out == "trace_plot: nenhum disparo em empty.json" ]] || fail "empty: $out"
set +e
plot hanoi.json hanoi.jpg > /dev/null 2>&1
[[ $? == 2 ]] || fail "a .jpg picture accepted"
[[ ! -e bad.svg && ! -e e.svg && ! -e hanoi.jpg ]] || fail "a picture of bad input"
echo "plot: ok"
