#!/usr/bin/env bash
# The include check: every #include "..." under src/ (or <...> naming a
# project file, by any path, "../" too) must point to a file of its own
# layer or of a layer below it, as the layout table of the README
# numbers them; no include reaches up.  Prints every include that breaks
# the rule and exits 1 when there is one.
#
#   check_layers.sh SOURCE_ROOT
set -u
root=${1:-.}
readme=$root/README.md
cd "$root" || exit 2

# Layer rows: | N | `path`, `path` | ... |
declare -A layer_of_path=()
while IFS= read -r line; do
  if [[ $line =~ ^\|\ *([0-9]+)\ *\|([^|]*)\| ]]; then
    n=${BASH_REMATCH[1]}
    paths=${BASH_REMATCH[2]}
    while [[ $paths =~ \`([^\`]+)\`(.*) ]]; do
      layer_of_path[${BASH_REMATCH[1]}]=$n
      paths=${BASH_REMATCH[2]}
    done
  fi
done < <(sed -n '/^## Layout/,/^## /p' "$readme")

if [ ${#layer_of_path[@]} -eq 0 ]; then
  echo "check_layers: no layout table in $readme"
  exit 2
fi

# The layer row whose path is the longest one holding the file; sets
# `layer` and `home` (that path), both empty when no row holds it.
place() {
  local f=$1 p best=
  layer=
  home=
  for p in "${!layer_of_path[@]}"; do
    if [[ $f == "$p" || $f == "$p"/* ]] && [ ${#p} -gt ${#best} ]; then
      best=$p
    fi
  done
  if [ -n "$best" ]; then
    layer=${layer_of_path[$best]}
    home=$best
  fi
}

status=0
while IFS= read -r file; do
  place "$file"
  if [ -z "$layer" ]; then
    echo "$file: in no layer of the README's layout table"
    status=1
    continue
  fi
  from=$layer
  while IFS= read -r inc; do
    target=
    for c in "src/$inc" "include/$inc" "$(dirname "$file")/$inc"; do
      if [ -f "$c" ]; then
        # "../" would otherwise leave the path under the includer's folder
        target=$(realpath -m --relative-to=. "$c")
        break
      fi
    done
    [ -n "$target" ] || continue  # a generated or system header
    place "$target"
    if [ -z "$layer" ]; then
      echo "$file: includes $inc, which is in no layer"
      status=1
    elif [ "$layer" -gt "$from" ]; then
      echo "$file (layer $from): includes $inc (layer $layer, $home)"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]\([^">]*\)[">].*/\1/p' "$file")
done < <(find src -name '*.h' -o -name '*.cpp' | sort)
exit $status
