#!/usr/bin/env bash
# Installs the build into a temporary prefix, as `cmake --install` (and
# `make install`) do, and checks what lands there: the program, which runs
# an installed example to its expected output, the manual page, the guide,
# the examples and the script that draws a trace.
#
#   install_test.sh CMAKE BUILD_DIR EXPECTED_HANOI_OUTPUT
set -u
cmake=$1
build=$2
expected=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
if ! "$cmake" --install "$build" --prefix "$prefix" > "$work/log" 2>&1; then
  cat "$work/log"
  exit 1
fi
fail=0
for f in bin/ops5 share/man/man1/ops5.1 share/doc/ops5/guide.md \
         share/doc/ops5/examples/hanoi.ops share/doc/ops5/examples/monkey.ops \
         share/doc/ops5/tools/trace_plot.py; do
  [[ -f $prefix/$f ]] || { echo "not installed: $f"; fail=1; }
done
[[ -x $prefix/bin/ops5 ]] || { echo "bin/ops5 is not executable"; exit 1; }
cd "$prefix/share/doc/ops5/examples" || exit 1
HOME=$work timeout 60 "$prefix/bin/ops5" hanoi.ops < /dev/null > "$work/out" 2> "$work/err"
status=$?
if [[ $status != 0 ]] || ! cmp -s "$expected" "$work/out" || [[ -s $work/err ]]; then
  echo "the installed program ran hanoi.ops with status $status:"
  diff -u "$expected" "$work/out" | head -20
  head -5 "$work/err"
  fail=1
fi
"$prefix/bin/ops5" --version | grep -q '^ops5 ' || { echo "--version"; fail=1; }
exit $fail
