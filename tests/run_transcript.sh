#!/usr/bin/env bash
# Runs one transcript case: the ops5 executable in a fresh temporary folder
# holding a copy of the case, console input from `input`, arguments from
# `args`; compares standard output, standard error and the exit status with
# `expected_stdout`, `expected_stderr` and `expected_status` (default 0).
# Files named in `expected_files/` must exist afterwards with that content.
# A case that runs programs of examples/ names them in `examples`, one a
# line: they are copied in beside the case's own files.
set -u
# The editor named by the environment would show in (editor).
unset VISUAL EDITOR
exe=$1
case_dir=$2
examples_dir=$(cd "$(dirname "$0")/../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$case_dir"/. "$work"/
if [[ -f "$case_dir/examples" ]]; then
  while read -r name; do
    [[ -n $name ]] || continue
    cp "$examples_dir/$name" "$work/" || exit 2
  done < "$case_dir/examples"
fi
cd "$work" || exit 2
args=()
if [[ -f args ]]; then
  read -r -a args < args
fi
input=/dev/null
[[ -f input ]] && input=input
if [[ -f setup.sh ]]; then bash setup.sh || exit 2; fi
timeout 60 "$exe" "${args[@]}" < "$input" > actual_stdout 2> actual_stderr
status=$?
expected_status=0
[[ -f expected_status ]] && expected_status=$(tr -d '[:space:]' < expected_status)
fail=0
for s in stdout stderr; do
  exp=/dev/null
  [[ -f expected_$s ]] && exp=expected_$s
  if ! cmp -s "$exp" actual_$s; then
    echo "--- $s differs (expected vs actual):"
    diff -u "$exp" actual_$s | cat -A | head -60
    fail=1
  fi
done
if [[ "$status" != "$expected_status" ]]; then
  echo "--- exit status $status, expected $expected_status"
  fail=1
fi
if [[ -d expected_files ]]; then
  for f in expected_files/*; do
    name=$(basename "$f")
    if ! cmp -s "$f" "$name"; then
      echo "--- file $name differs (expected vs actual):"
      diff -u "$f" "$name" | cat -A | head -60
      fail=1
    fi
  done
fi
exit $fail
