#!/usr/bin/env bash
# Seed corpora for the fuzzing targets, put under $2 (console/ and image/)
# beside what earlier runs found there: console texts from the examples and
# the transcript tests, and the images ops5 ($1, the ordinary build) writes
# for the example programs and the transcripts' source files.  Programs
# that start a command or the editor, or name an absolute path, are not
# run.
set -u
ops5=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out/console" "$out/image"
n=0
for f in "$root"/examples/*.ops "$root"/tests/transcripts/*/input \
         "$root"/tests/transcripts/*/*.ops; do
  [[ -f $f ]] || continue
  n=$((n + 1))
  cp "$f" "$out/console/seed-$n"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for f in "$root"/examples/*.ops "$root"/tests/transcripts/*/*.ops; do
  grep -qE '\((system|edit|editor)[ )]| /[A-Za-z]' "$f" && continue
  n=$((n + 1))
  (cd "$work" && rm -f img &&
    printf '(load %s)\n(write img)\n' "$f" |
    timeout 10 "$ops5" /B >/dev/null 2>&1
    [[ -s img ]] && mv img "$out/image/seed-$n")
done
echo "seeds: $(ls "$out/console" | wc -l) console, $(ls "$out/image" | wc -l) image"
