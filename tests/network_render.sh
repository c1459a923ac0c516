#!/usr/bin/env bash
# The drawings (network FILE) writes, laid out by Graphviz: the network of
# each example after its run and the small network of the transcript
# pg_network must give an SVG, with no complaint from dot, that shows every
# production by name.  Without dot the test says so and is skipped (77).
# Usage: network_render.sh OPS5 SOURCE_DIR
set -euo pipefail
ops5=$(realpath "$1") root=$(realpath "$2")
dot=$(command -v dot || true)
if [[ -z $dot ]]; then
  echo "network_render: skipped: no dot (Debian: graphviz)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root"/examples/*.ops "$root"/examples/*.txt "$work"/
cp "$root"/tests/transcripts/pg_network/expected_files/net.dot "$work"/small.dot
cd "$work"
fail() {
  echo "network_render: $1"
  exit 1
}
render() {  # DOT file, then the names the picture must show
  local file=$1
  shift
  "$dot" -Tsvg "$file" -o "${file%.dot}.svg" 2> dot.err || fail "$file: dot failed: $(cat dot.err)"
  [[ ! -s dot.err ]] || fail "$file: dot complains: $(cat dot.err)"
  for name in "$@"; do  # (dot writes a - as &#45;)
    grep -qF ">${name//-/\&#45;}</text>" "${file%.dot}.svg" || fail "$file: no node $name in the picture"
  done
}
for prog in *.ops; do
  [[ $prog == toolbox.ops ]] && continue  # needs its extension
  base=${prog%.ops}
  echo "(network $base.dot)" | "$ops5" --batch "$prog" > /dev/null 2>&1 || true
  [[ -s $base.dot ]] || fail "$prog: no drawing written"
  mapfile -t names < <(sed -n 's/^(p \([^ ]*\).*/\1/p' "$prog")
  [[ ${#names[@]} -gt 0 ]] || fail "$prog: no production found"
  render "$base.dot" "${names[@]}"
done
render small.dot take take-big idle
grep -q 'caf&#233;\|café' small.svg || fail "small.dot: the atom café is not drawn"
echo "network_render: ok"
