#!/usr/bin/env bash
# Exit statuses of whole sessions: each program is run with its console in a
# pipe and, where the platform gives one, at a pseudo-terminal (through
# script(1)).  In a pipe any reported error gives status 1; at a terminal a
# normal end is 0 and errors never end the session; fatal limits are 1
# everywhere.
set -u
# The editor named by the environment would show in (editor).
unset VISUAL EDITOR
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
# At a terminal the line editor keeps its history in the home folder.
export HOME=$work

cat > good.ops <<'EOF'
(literalize a x)
(p show (a ^x <v>) --> (write <v> (crlf)))
(make a ^x 1)
(run)
EOF
cat > compile.ops <<'EOF'
(literalize a x)
(p show (a ^y <v>) --> (write <v> (crlf)))
EOF
cat > runtime.ops <<'EOF'
(literalize a x)
(p show (a ^x <v>) --> (write (compute <v> + nan)))
(make a ^x 1)
(run)
EOF
cat > warned.ops <<'EOF'
(literalize a x)
(p refused - (a) --> (halt))
EOF
cat > writefail.ops <<'EOF'
(literalize a x)
(p show (a ^x <v>) --> (openfile f /dev/full out) (default f write)
  (write <v> (crlf)) (closefile f))
(make a ^x 1)
(run)
EOF
for i in $(seq 30); do echo '(foo)'; done > limit.ops

# name | arguments | status in a pipe | status at a terminal
cases=(
  "good|good.ops|0|0"
  "compile error|compile.ops|1|0"
  "missing file|nosuch.ops|1|0"
  "run-time error|runtime.ops|1|0"
  "failed write in a run|writefail.ops|1|0"
  "error limit|limit.ops|1|0"
  "warning only|warned.ops|0|0"
  "fatal limit|/T0 good.ops|1|1"
)

pty=1
if ! command -v script > /dev/null ||
   ! timeout 10 script -qec true /dev/null < /dev/null > /dev/null 2>&1; then
  pty=0
  echo "no pseudo-terminal here: only the pipe column is checked"
fi

fail=0
printf '(exit)\n' > console
for c in "${cases[@]}"; do
  IFS='|' read -r name args want_pipe want_pty <<< "$c"
  # shellcheck disable=SC2086  # the arguments are split on purpose
  timeout 20 "$exe" $args < console > pipe_out 2> pipe_err
  got=$?
  if [[ $got != "$want_pipe" ]]; then
    echo "$name in a pipe: status $got, expected $want_pipe"
    fail=1
  fi
  [[ $pty == 1 ]] || continue
  timeout 20 script -qec "$exe $args" /dev/null < console > pty_out 2>&1
  got=$?
  if [[ $got != "$want_pty" ]]; then
    echo "$name at a terminal: status $got, expected $want_pty"
    fail=1
  fi
  if [[ $name == "error limit" ]]; then
    # The pipe stops at the 26th error; the terminal session reads all 30.
    n=$(grep -c 'erro 24' pipe_err)
    [[ $n == 26 ]] || { echo "error limit in a pipe: $n errors"; fail=1; }
    n=$(grep -c 'erro 24' pty_out)
    [[ $n == 30 ]] || { echo "error limit at a terminal: $n errors"; fail=1; }
    if grep -q 'excedeu' pty_out; then
      echo "error limit at a terminal: the session was ended"
      fail=1
    fi
  fi
done
exit $fail
