#!/usr/bin/env bash
# Replays recorded engine sessions: each NNN.in of the fixture folder is fed
# to the ops5 executable as console input, and its standard output and
# standard error must equal NNN.out and NNN.err (empty when absent) byte for
# byte. The exit status is not compared. With SHARD and COUNT only the cases
# whose number is SHARD modulo COUNT are run, so ctest can spread them.
#
#   run_engine_fixture.sh EXE FIXTURE_DIR [SHARD COUNT]
set -u
# The editor named by the environment would show in (editor).
unset VISUAL EDITOR
exe=$1
dir=$2
shard=${3:-0}
count=${4:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
passed=0
failed=0
shown=0
for in_file in "$dir"/*.in; do
  base=${in_file%.in}
  name=$(basename "$base")
  (( 10#$name % count == shard )) || continue
  timeout 60 "$exe" < "$in_file" > out 2> err
  ok=1
  cmp -s "$base.out" out || ok=0
  if [[ -f $base.err ]]; then
    cmp -s "$base.err" err || ok=0
  else
    [[ -s err ]] && ok=0
  fi
  if (( ok )); then
    passed=$((passed + 1))
    continue
  fi
  failed=$((failed + 1))
  if (( shown < 3 )); then
    shown=$((shown + 1))
    echo "--- session $name differs (expected vs actual):"
    diff -u "$base.out" out | head -40
    if [[ -f $base.err ]]; then diff -u "$base.err" err | head -20; else head -20 err; fi
  fi
done
echo "$passed passed, $failed failed"
(( passed > 0 && failed == 0 ))
