#!/usr/bin/env bash
# Seed corpora for the fuzzing targets, put under $2 (console/, image/ and
# api/) beside what earlier runs found there: console texts from the
# examples and the transcript tests, the images ops5 ($1, the ordinary
# build) writes for the example programs and the transcripts' source
# files, and scripts of C-interface calls: each console text given to
# ops5_eval, and a few that reach every call.  Programs that start a
# command or the editor, or name an absolute path, are not run.
set -u
ops5=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out/console" "$out/image" "$out/api"
n=0
for f in "$root"/examples/*.ops "$root"/tests/transcripts/*/input \
         "$root"/tests/transcripts/*/*.ops; do
  [[ -f $f ]] || continue
  n=$((n + 1))
  cp "$f" "$out/console/seed-$n"
  { printf 'e'; cat "$f"; } > "$out/api/seed-$n"
done
# Steps are separated by NUL bytes (tests/fuzz/api_harness.cpp).
program='(literalize a x)\n(p r (a ^x <v>) --> (bind <w> (f <v> q 2.5)) (write <w> (crlf)) (call g <v>))\n'
api() { n=$((n + 1)); printf "$1" > "$out/api/seed-$n"; }
for kind in e E s m b r k a; do
  api "f${kind}f\0feg\0e(external f g)\n$program\0e(make a ^x 1)\0r\0q\0"
done
api "o1r\0o2x\0ic\x03(make a ^x 2)\n\0e$program(p s (a) --> (bind <x> (accept)))\0e(make a)\0r 3\0s\0"
api "h\0e(literalize b)\0h\0o1r\0e$program(make a ^x 4)\n(run)\0"
api "m /B /T50\0e(wm)\0d8\0l$program\0L\0xt\0xf\0xs\0x\0"
api "e$program\0a3\0e(make a ^x 1)\n(make a ^x 2)\0r\0d3 100\0k\0r 5\0"
api "ir\x01(wm)\n\0m\0"
api "fe$(printf 'f%.0s' {1..200})\0fe|x y|\0fef(x)\0e(external |x y| f(x))\0e$program\0e(save s.ops)\0l(load s.ops)\0"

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
echo "seeds: $(ls "$out/console" | wc -l) console, $(ls "$out/image" | wc -l) image," \
  "$(ls "$out/api" | wc -l) api"
