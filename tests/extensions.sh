#!/usr/bin/env bash
# Extensions loaded by the executable: the example extension called from
# productions and from the top-level call, with arguments of every type and
# vector results, a run-time error it raises, its functions again after an
# image read, OPS5_EXTENSIONS, the libraries that cannot be loaded, and
# "--", after which no argument names an extension.
#
#   extensions.sh OPS5 TOOLBOX.so FIXTURES_DIR EXAMPLES_DIR
#
# Each case compares standard output, standard error and the exit status.
set -u
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
exe=$(absolute "$1")
toolbox=$(absolute "$2")
fixtures=$(absolute "$3")
examples=$(absolute "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
cp "$toolbox" toolbox.so
cp "$fixtures"/no_entry.so "$fixtures"/init_fails.so .
cp "$examples"/toolbox.ops .
yes no-library | head -c 2000 > garbage.so
failures=0

# expect NAME STATUS STDOUT STDERR [ENV=VALUE...] -- ARGS...   (console: $input)
input=/dev/null
expect() {
  local name=$1 status=$2 out=$3 err=$4
  shift 4
  local -a env=()
  while [[ $1 != -- ]]; do
    env+=("$1")
    shift
  done
  shift
  env "${env[@]}" timeout 20 "$exe" "$@" < "$input" > out.txt 2> err.txt
  local actual=$?
  local ok=1
  [[ $actual == "$status" ]] || ok=0
  [[ $(cat out.txt) == "$out" ]] || ok=0
  if [[ $err == *'*' ]]; then
    [[ $(cat err.txt) == ${err%'*'}* ]] || ok=0
  else
    [[ $(cat err.txt) == "$err" ]] || ok=0
  fi
  if ((!ok)); then
    echo "--- $name: status $actual (expected $status)"
    echo "stdout:"; cat -A out.txt; echo "expected:"; printf '%s\n' "$out" | cat -A
    echo "stderr:"; cat -A err.txt; echo "expected:"; printf '%s\n' "$err" | cat -A
    failures=$((failures + 1))
  fi
}

# The example program, as its comment says to start it.
expect example 0 "$(printf '%s\n' \
  '   CARLA 5 letters, rolls 2 ' \
  '   BRUNO 5 letters, rolls 1 ' \
  '     ANA 3 letters, rolls 6 ' \
  'triangle 1 1 hypotenuse 1.41421 ' \
  'triangle 5 12 hypotenuse 13 ' \
  'triangle 3 4 hypotenuse 5 ')
ops5: " "" -- --extension ./toolbox.so toolbox.ops

# From productions and at the top level: every type of argument, vectors,
# a run-time error that stops the firing and the run, or fails the form.
cat > calls.ops <<'EOF'
(external typeof upper lower sqrt strlen)
(call typeof a 1 2.5)
(call sqrt -4)
(call missing 1)
(literalize item value)
(literalize num value)
(p show
   (item ^value <v>)
   -->
   (remove 1)
   (bind <types> (typeof <v> word 7 -1.5))
   (write <v> is <types> (crlf))
   (write (upper <v> mixed 3) (lower ABC) (strlen word) (crlf)))
(p root
   (num ^value <v>)
   -->
   (remove 1)
   (write root of <v> (sqrt <v>) (crlf)))
(make num ^value 16)
(make num ^value hello)
(make item ^value hello)
(make item ^value 2.5)
(make item ^value 7)
(run)
(run)
EOF
input=calls.ops
expect calls 1 "$(printf '%s\n' \
  'ops5: ops5: ops5: *** erro de execucao: sqrt: numero negativo' \
  'funcao externa' \
  'ops5: ops5: ops5: ops5: ops5: ops5: ops5: ops5: ops5: ops5: ops5: 7 is integer atom integer float ' \
  '7 MIXED 3abc 4 ' \
  '2.5 is float atom integer float ' \
  '2.5 MIXED 3abc 4 ' \
  'hello is atom atom integer float ' \
  'HELLO MIXED 3abc 4 ' \
  'root of hello *** erro de execucao: sqrt: esperado um numero' \
  'funcao externa' \
  'ops5: root of 16 4 ')
ops5: " "$(printf '%s\n' \
  '>>> erro 11: funcao nao definida: missing' 'regra: root')" \
  -- --extension ./toolbox.so

# The functions are there again after an image read.
printf '%s\n' '(external upper)' '(literalize w t)' \
  '(p up (w ^t <t>) --> (remove 1) (write (upper <t>) (crlf)))' \
  '(write up.img)' > write.ops
input=write.ops
expect image-write 0 "ops5: ops5: ops5: ops5: ops5: " "" -- --extension ./toolbox.so
printf '%s\n' '(read up.img)' '(make w ^t quiet)' '(run)' > read.ops
input=read.ops
expect image-read 0 "ops5: ops5: ops5: QUIET 
ops5: " "" -- --extension=./toolbox.so
# Read without the extension, the call is a run-time error, not nothing.
expect image-read-without 1 "ops5: ops5: ops5: *** erro de execucao: funcao nao definida
funcao externa
ops5: " "regra: up" --

# OPS5_EXTENSIONS: empty entries name nothing; a bad entry stops the start
# whatever the command line names.
printf '%s\n' '(external strlen)' '(literalize a)' \
  '(p r (a) --> (write (strlen abcd) (crlf)))' '(make a)' '(run)' > env.ops
input=env.ops
expect environment 0 "ops5: ops5: ops5: ops5: ops5: 4 
ops5: " "" OPS5_EXTENSIONS=::./toolbox.so: --
expect environment-bad 1 "" ">>> erro: extensao ./missing.so: arquivo nao encontrado" \
  OPS5_EXTENSIONS=./missing.so -- --extension ./toolbox.so
# The version and the usage need no extension: a broken one does not hide them.
expect version-despite-bad 0 "ops5 1.1.0" "" \
  OPS5_EXTENSIONS=./missing.so -- --extension ./missing.so --version
input=/dev/null

# Libraries that cannot be loaded: the program does not start.
expect missing 1 "" ">>> erro: extensao ./missing.so: arquivo nao encontrado" \
  -- --extension ./missing.so prog.ops
# A bare name is never looked for in the current folder.
expect bare-name 1 "" ">>> erro: extensao toolbox.so: arquivo nao encontrado" \
  -- --extension toolbox.so
expect not-a-library 1 "" ">>> erro: extensao ./garbage.so: nao pode ser carregada: nao e uma biblioteca" \
  -- --extension ./garbage.so
# What the loader must not be given: a FIFO (its read would wait for ever),
# a folder, a library cut short (the loader would map what is not there).
mkfifo fifo.so
mkdir folder.so
head -c 4096 toolbox.so > cut.so
head -c 40 toolbox.so > header.so
expect fifo 1 "" ">>> erro: extensao ./fifo.so: nao e um arquivo comum" \
  -- --extension ./fifo.so
expect folder 1 "" ">>> erro: extensao ./folder.so: nao e um arquivo comum" \
  -- --extension ./folder.so
expect cut-short 1 "" ">>> erro: extensao ./cut.so: nao pode ser carregada: arquivo truncado" \
  -- --extension ./cut.so
expect header-cut-short 1 "" ">>> erro: extensao ./header.so: nao pode ser carregada: arquivo truncado" \
  -- --extension ./header.so
expect no-entry-point 1 "" ">>> erro: extensao ./no_entry.so: falta ops5_extension_init" \
  -- --extension ./toolbox.so --extension ./no_entry.so
expect init-fails 1 "" ">>> erro: extensao ./init_fails.so: ops5_extension_init falhou: 5" \
  -- --extension ./init_fails.so
expect no-path 1 "" ">>> erro: falta arquivo depois de --extension" -- --extension
# After "--" every argument is a source file, --extension and --version too.
expect after-end-of-options 1 "ops5: " "$(printf '%s\n' \
  '>>> erro 30: arquivo nao encontrado: --extension' \
  '>>> erro 30: arquivo nao encontrado: ./missing.so' \
  '>>> erro 30: arquivo nao encontrado: --version')" \
  -- -- --extension ./missing.so --version

if ((failures)); then
  echo "$failures case(s) failed"
  exit 1
fi
exit 0
