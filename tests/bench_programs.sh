#!/usr/bin/env bash
# The benchmark programs at their smallest sizes: each output and firing
# count checked, in CLIPS too when it is installed. Times are not judged.
#   bench_programs.sh OPS5 SOURCE_DIR
set -u
command -v python3 > /dev/null || { echo "no python3: skipped"; exit 77; }
exec python3 "$2/bench/run.py" --ops5 "$1" --smallest --repeats 1 --timeout 120
