#!/usr/bin/env bash
# The include check itself: on a copy of the sources it passes as they are
# and fails on each upward include planted below, however it is spelled,
# also when the README names it in a table of exceptions as it once did.
#
#   check_layers_test.sh SOURCE_ROOT
set -u
root=$1
check=$(dirname "$0")/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file | the include planted in it
plants=(
  'src/core/lists.cpp|#include "match/wm.h"'
  'src/core/lists.cpp|#include "interp.h"'
  'src/match/cs.cpp|#include "../shell/help.h"'
  'src/match/cs.cpp|#include <shell/help.h>'
  'src/match/cs.cpp|#include "actions/act.h"'
)

fresh() {
  rm -rf "$work/copy"
  mkdir "$work/copy"
  cp -r "$root/src" "$root/include" "$root/README.md" "$work/copy/"
}

status=0
fresh
if ! bash "$check" "$work/copy" >"$work/out"; then
  echo "the unchanged sources fail the check:"
  cat "$work/out"
  status=1
fi
for p in "${plants[@]}"; do
  file=${p%%|*}
  line=${p#*|}
  fresh
  sed -i "1a $line" "$work/copy/$file"
  if bash "$check" "$work/copy" >"$work/out"; then
    echo "not caught: $line in $file"
    status=1
  fi
done
# An exception the README would grant is no exception.
fresh
sed -i '1a #include "actions/act.h"' "$work/copy/src/match/cs.cpp"
sed -i '/^Beside the sources:/i | `src/match/cs.cpp` | `src/actions` | excused |\n' "$work/copy/README.md"
if bash "$check" "$work/copy" >"$work/out"; then
  echo "not caught: an upward include the README excuses"
  status=1
fi
exit $status
