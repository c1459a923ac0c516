#!/usr/bin/env bash
# Runs the examples of the user guide and compares every byte the program
# writes with the guide, so the guide cannot drift from the program.
#
#   run_guide_examples.sh OPS5 GUIDE            check (exit status 1 on a
#                                               difference)
#   run_guide_examples.sh OPS5 GUIDE --update   rewrite the transcripts of
#                                               GUIDE from what OPS5 does;
#                                               review the diff before
#                                               committing it
#
# What the guide holds (Markdown, fences of three backquotes at column 0):
#
# - A line "File `NAME`:" and then a fenced block: the block is the text of
#   the file NAME.  It is written when it is met, into one folder that all
#   the examples share and run in, in the order of the guide.  The files of
#   examples/ (beside the guide's folder) are in that folder from the
#   start.
#
# - A fenced block whose info string is "ops5-session": a transcript, as a
#   terminal shows it, made of commands that begin with "$ ":
#
#   "$ ops5 ARGS"   runs the program with those arguments.  The lines after
#                   it, up to the next "$ " line, are the session: a line
#                   that begins with the prompt "ops5: " holds what the
#                   user typed after the prompt, and so do the lines after
#                   it while the parentheses typed are not yet closed (a
#                   continuation line gets no prompt); every other line is
#                   written by the program, standard output and standard
#                   error together, in the order they were written.  A last
#                   line "ops5: " with nothing typed is the end of the input
#                   (Ctrl-D).  Output ends with a newline before each
#                   prompt.
#   "$ ops5 ARGS < NAME"
#                   the console input is the file NAME (not a terminal);
#                   the lines after it are all output.
#   "$ cc ARGS"     compiles in the examples' folder; $(pkg-config
#                   --cflags ops5) there gives the include folder next to
#                   the guide's folder (../include).  The lines after it
#                   are its output.
#   "$ echo $?"     the next line is the exit status of the last run.
#   "$ cat NAME"    the lines after it are the text of the file NAME.
#
#   In expected output the character "…" stands for any text within its
#   line (for figures that differ from build to build, such as sizes and
#   times).
#
# Each run has 20 seconds; the console input is never a terminal; VISUAL and
# EDITOR are unset and HOME is the examples' folder.
set -u
shopt -s extglob
export LC_ALL=C
exe=${1:-}
guide=${2:-}
update=0
[[ ${3:-} == --update ]] && update=1
[[ -x $exe && -f $guide ]] || {
  echo "usage: $0 OPS5 GUIDE [--update]" >&2
  exit 2
}
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
guide_abs=$(cd "$(dirname "$guide")" && pwd)/$(basename "$guide")

work=$(mktemp -d)
meta=$(mktemp -d)  # the runs' console input and the reports' texts
trap 'rm -rf "$work" "$meta"' EXIT
cp "$(dirname "$guide_abs")"/../examples/* "$work"/
unset VISUAL EDITOR
export HOME=$work
# The runs unbuffer standard output so that it interleaves with standard
# error as at a terminal; a sanitized build must then accept the preloaded
# library.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# pkg-config for ops5 answers with the source tree's header.
mkdir -p "$meta/bin"
printf '#!/bin/sh\necho "-I%s"\n' \
  "$(cd "$(dirname "$guide_abs")/../include" && pwd)" > "$meta/bin/pkg-config"
chmod +x "$meta/bin/pkg-config"

readonly prompt="ops5: "
ellipsis=$'\xe2\x80\xa6'
mapfile -t lines < "$guide_abs"
failures=0
sessions=0
last_status=

fail() {  # line number, message
  echo "$guide:$1: $2"
  failures=$((failures + 1))
}

# Parentheses a typed line opens and does not close: quoted atoms
# (|...| and "...") and comments (; to the end of the line) hold none.
paren_balance() {
  local s=$1 n=0 i c q=
  for ((i = 0; i < ${#s}; ++i)); do
    c=${s:i:1}
    if [[ -n $q ]]; then
      [[ $c == "$q" ]] && q=
      continue
    fi
    case $c in
      '|' | '"') q=$c ;;
      ';') break ;;
      '(') n=$((n + 1)) ;;
      ')') n=$((n - 1)) ;;
    esac
  done
  echo "$n"
}

# True when the actual text matches the expected one: byte for byte, or
# line by line where an expected line holds "…".
matches_expected() {  # expected actual
  local exp=$1 act=$2
  [[ $exp == "$act" ]] && return 0
  [[ $exp == *"$ellipsis"* ]] || return 1
  local -a el al
  mapfile -t el < <(printf '%s' "$exp")
  mapfile -t al < <(printf '%s' "$act")
  ((${#el[@]} == ${#al[@]})) || return 1
  local en=0 an=0
  [[ $exp == *$'\n' ]] && en=1
  [[ $act == *$'\n' ]] && an=1
  ((en == an)) || return 1
  local i pat piece
  for ((i = 0; i < ${#el[@]}; ++i)); do
    if [[ ${el[i]} == *"$ellipsis"* ]]; then
      pat=
      local rest=${el[i]}
      while :; do
        piece=${rest%%"$ellipsis"*}
        piece=${piece//\\/\\\\}
        piece=${piece//\*/\\*}
        piece=${piece//\?/\\?}
        piece=${piece//\[/\\[}
        pat+=$piece
        [[ $rest == *"$ellipsis"* ]] || break
        rest=${rest#*"$ellipsis"}
        pat+='*'
      done
      # shellcheck disable=SC2053
      [[ ${al[i]} == $pat ]] || return 1
    else
      [[ ${el[i]} == "${al[i]}" ]] || return 1
    fi
  done
  return 0
}

# The difference as diff shows it; expected lines with "…" that match are
# shown as the actual lines.
show_difference() {  # expected actual
  keep_wildcards "$2" "$1" reverse
  printf '%s' "$kept" > "$meta/expected"
  printf '%s' "$2" > "$meta/actual"
  diff -u "$meta/expected" "$meta/actual" | tail -n +3 | head -40 | cat -A
}

# The new transcript text in `kept`: the actual text, with the wildcard
# lines of the old one kept where they still match (update mode).
# With a third argument the roles turn: the wildcard lines of the first
# text give way to the matching lines of the second.
keep_wildcards() {  # old actual [reverse]
  local old=$1 act=$2 reverse=${3:-}
  local -a ol al
  mapfile -t ol < <(printf '%s' "$old")
  mapfile -t al < <(printf '%s' "$act")
  kept=$act
  ((${#ol[@]} == ${#al[@]})) || return
  local i changed=0
  for ((i = 0; i < ${#al[@]}; ++i)); do
    if [[ -n $reverse ]]; then
      if [[ ${al[i]} == *"$ellipsis"* ]] &&
        matches_expected "${al[i]}" "${ol[i]}"; then
        al[i]=${ol[i]}
        changed=1
      fi
    elif [[ ${ol[i]} == *"$ellipsis"* && ${ol[i]} != "${al[i]}" ]] &&
      matches_expected "${ol[i]}" "${al[i]}"; then
      al[i]=${ol[i]}
      changed=1
    fi
  done
  ((changed)) || return
  kept=
  for ((i = 0; i < ${#al[@]}; ++i)); do
    kept+=${al[i]}
    ((i + 1 < ${#al[@]})) && kept+=$'\n'
  done
  [[ ${act: -1} == $'\n' ]] && kept+=$'\n'
}

# Splits text into lines for a transcript; a last line without a newline
# (a prompt waiting for input) stays as it is.
text_lines() {  # text -> appends to the array named new_body
  local t=$1
  while [[ -n $t ]]; do
    if [[ $t == *$'\n'* ]]; then
      new_body+=("${t%%$'\n'*}")
      t=${t#*$'\n'}
    else
      new_body+=("$t")
      t=
    fi
  done
}

# Runs one "$ ops5" command; body lines are in the array `body`, the line
# number of the command in `at`.  Sets new_body in update mode.
run_ops5() {  # command-line
  local cmdline=$1
  local -a args
  read -r -a args <<< "${cmdline#\$ ops5}"
  local input_file=
  local n=${#args[@]}
  if ((n >= 2)) && [[ ${args[n - 2]} == "<" ]]; then
    input_file=${args[n - 1]}
    unset 'args[n-1]' 'args[n-2]'
  fi
  local expected='' input='' i line depth=0 typed
  local -a groups=()
  local nbody=${#body[@]}
  for ((i = 0; i < nbody; ++i)); do
    line=${body[i]}
    if [[ -n $input_file ]]; then
      expected+=$line$'\n'
      continue
    fi
    if ((depth > 0)); then
      input+=$line$'\n'
      groups[${#groups[@]} - 1]+=$'\n'$line
      depth=$((depth + $(paren_balance "$line")))
    elif [[ $line == "$prompt"* || $line == "${prompt% }" ]]; then
      typed=${line#"$prompt"}
      [[ $line == "${prompt% }" ]] && typed=
      expected+=$prompt
      if [[ -z $typed ]]; then
        if ((i != nbody - 1)); then
          fail $((at + i + 1)) "a prompt with nothing typed must end the session"
          return
        fi
      else
        input+=$typed$'\n'
        groups+=("$typed")
        depth=$(paren_balance "$typed")
      fi
    else
      expected+=$line$'\n'
    fi
  done
  # A last line that ends with the prompt is the program waiting for input
  # that never comes: no newline follows it.
  if [[ -n $input_file && $expected == *"${prompt% }"?(" ")$'\n' ]]; then
    expected=${expected%$'\n'}
    [[ $expected == *"$prompt" ]] || expected+=" "
  fi
  local stdin_file=$meta/console
  if [[ -n $input_file ]]; then
    stdin_file=$work/$input_file
    [[ -f $stdin_file ]] || {
      fail "$at" "no file $input_file for the console input"
      return
    }
  else
    printf '%s' "$input" > "$stdin_file"
  fi
  local actual
  actual=$(
    cd "$work" &&
      timeout 20 stdbuf -o0 "$exe" "${args[@]}" < "$stdin_file" 2>&1
    printf '\n%s\n' "$?"
  )
  last_status=${actual##*$'\n'}
  actual=${actual%$'\n'"$last_status"}
  sessions=$((sessions + 1))
  if ((update)); then
    new_body=()
    if [[ -n $input_file ]]; then
      keep_wildcards "$expected" "$actual"
      text_lines "$kept"
      return
    fi
    # The terminal view: what was typed goes back after each prompt that
    # begins a line, in order; prompts beyond the typed lines stay alone.
    local rest=$actual view='' k=0 start=1 piece
    while [[ -n $rest ]]; do
      if ((start)) && [[ $rest == "$prompt"* ]]; then
        view+=$prompt
        rest=${rest#"$prompt"}
        if ((k < ${#groups[@]})); then
          view+=${groups[k]}$'\n'
          k=$((k + 1))
        else
          start=0
        fi
        continue
      fi
      if [[ $rest == *$'\n'* ]]; then
        piece=${rest%%$'\n'*}$'\n'
        start=1
      else
        piece=$rest
        start=0
      fi
      view+=$piece
      rest=${rest#"$piece"}
    done
    rebuild_old
    keep_wildcards "$old_text" "$view"
    text_lines "$kept"
    return
  fi
  if ! matches_expected "$expected" "$actual"; then
    fail "$at" "the program's output differs (expected vs actual, without what was typed):"
    show_difference "$expected" "$actual"
  fi
}

# The old transcript of the current command in `old_text` (update mode).
rebuild_old() {
  old_text=
  local l
  for l in "${body[@]}"; do old_text+=$l$'\n'; done
}

# Processes the session block of lines first..last (exclusive) of `lines`.
run_session() {  # first last
  local first=$1 last=$2 i j cmd
  local -a result=()
  i=$first
  while ((i < last)); do
    cmd=${lines[i]}
    at=$((i + 1))
    if [[ $cmd != '$ '* ]]; then
      fail "$at" "a session begins with a \"\$ \" command"
      return
    fi
    body=()
    for ((j = i + 1; j < last; ++j)); do
      [[ ${lines[j]} == '$ '* ]] && break
      body+=("${lines[j]}")
    done
    new_body=("${body[@]}")
    case $cmd in
      '$ ops5' | '$ ops5 '*)
        run_ops5 "$cmd"
        ;;
      '$ cc '*)
        local compiled
        compiled=$(cd "$work" && PATH=$meta/bin:$PATH bash -c "${cmd#'$ '}" 2>&1)
        last_status=$?
        if ((update)); then
          new_body=()
          [[ -n $compiled ]] && text_lines "$compiled"$'\n'
        elif [[ $compiled != "$(printf '%s\n' "${body[@]}")" ]]; then
          fail "$at" "the compiler's output differs:"
          printf '%s\n' "$compiled" | head -20
        fi
        ;;
      '$ echo $?')
        if ((update)); then
          new_body=("$last_status")
        elif [[ ${#body[@]} != 1 || ${body[0]} != "$last_status" ]]; then
          fail "$at" "exit status $last_status, expected ${body[*]}"
        fi
        ;;
      '$ cat '*)
        local name=${cmd#'$ cat '} content='' expected
        if [[ -f $work/$name ]]; then
          content=$(
            cat "$work/$name"
            printf x
          )
          content=${content%x}
        else
          fail "$at" "no file $name"
        fi
        if ((update)); then
          new_body=()
          rebuild_old
          keep_wildcards "$old_text" "$content"
          text_lines "$kept"
        else
          rebuild_old
          expected=$old_text
          if ! matches_expected "$expected" "$content"; then
            fail "$at" "file $name differs (expected vs actual):"
            show_difference "$expected" "$content"
          fi
        fi
        ;;
      *)
        fail "$at" "unknown command in a session: $cmd"
        ;;
    esac
    result+=("$cmd" "${new_body[@]}")
    i=$j
  done
  session_result=("${result[@]}")
}

output=()
pending_file=
i=0
count=${#lines[@]}
while ((i < count)); do
  line=${lines[i]}
  if [[ $line == '```'* ]]; then
    info=${line#'```'}
    for ((j = i + 1; j < count; ++j)); do
      [[ ${lines[j]} == '```' ]] && break
    done
    if ((j >= count)); then
      fail $((i + 1)) "fenced block without an end"
      break
    fi
    output+=("$line")
    if [[ $info == ops5-session ]]; then
      session_result=()
      run_session $((i + 1)) "$j"
      output+=("${session_result[@]}")
    else
      if [[ -n $pending_file ]]; then
        mkdir -p "$work/$(dirname "$pending_file")"
        if ((j > i + 1)); then
          printf '%s\n' "${lines[@]:i+1:j-i-1}" > "$work/$pending_file"
        else
          : > "$work/$pending_file"
        fi
      fi
      output+=("${lines[@]:i+1:j-i-1}")
    fi
    output+=("${lines[j]}")
    pending_file=
    i=$((j + 1))
    continue
  fi
  if [[ $line =~ ^File\ \`([^\`]+)\`:$ ]]; then
    pending_file=${BASH_REMATCH[1]}
  elif [[ -n $line ]]; then
    pending_file=
  fi
  output+=("$line")
  i=$((i + 1))
done

if ((update)); then
  printf '%s\n' "${output[@]}" > "$guide_abs"
  echo "$guide: $sessions runs, rewritten"
  exit 0
fi
if ((failures)); then
  echo "$guide: $failures difference(s) in $sessions runs"
  exit 1
fi
echo "$guide: $sessions runs as written"
exit 0
