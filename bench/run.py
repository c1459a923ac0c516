#!/usr/bin/env python3
"""Runs the benchmark programs at each size, validates every output and
prints a table: program, size, firings, seconds (median wall time of the
whole process), firings per second. With CLIPS on the PATH (or --clips),
each program's CLIPS counterpart runs side by side, turn about with ours,
and the table adds its seconds and the ratio ours / CLIPS.

    run.py [--ops5 BINARY] [--clips BINARY|none] [--repeats N]
           [--only NAME[,NAME]] [--sizes N[,N]] [--timeout SECONDS]
           [--keep DIR]

Exits with 1 when any output failed its validation or any run failed.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from programs import PROGRAMS  # noqa: E402

SEED = 1


def timed_run(cmd, cwd, timeout):
    """(seconds, stdout, problem or None)."""
    start = time.perf_counter()
    try:
        p = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout)
    except subprocess.TimeoutExpired:
        return timeout, "", "over %d s" % timeout
    secs = time.perf_counter() - start
    out = p.stdout.decode("latin-1")
    if p.stderr.strip():
        return secs, out, "stderr: " + p.stderr.decode("latin-1").strip()[:200]
    return secs, out, None


def clips_firings(out):
    for line in out.splitlines():
        w = line.split()
        if len(w) >= 3 and w[1:3] == ["rules", "fired"]:
            return int(w[0])
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ops5", default="build-release/ops5")
    ap.add_argument("--clips", default=None,
                    help="CLIPS binary (default: clips on the PATH); none to skip")
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--only", default="")
    ap.add_argument("--sizes", default="")
    ap.add_argument("--timeout", type=int, default=300)
    ap.add_argument("--keep", default="")
    a = ap.parse_args()

    ops5 = os.path.abspath(a.ops5)
    if not os.access(ops5, os.X_OK):
        sys.exit("run.py: no interpreter at %s" % ops5)
    clips = None if a.clips == "none" else (a.clips or shutil.which("clips"))
    only = set(filter(None, a.only.split(",")))
    sizes = set(int(x) for x in a.sizes.split(",") if x)

    work = a.keep or tempfile.mkdtemp(prefix="ops5_bench_")
    os.makedirs(work, exist_ok=True)

    head = "%-10s %6s %8s %9s %12s" % ("program", "size", "firings", "seconds", "firings/s")
    if clips:
        head += " %9s %7s" % ("clips s", "ratio")
    print(head)
    print("-" * len(head))
    failed = False
    try:
        for prog in PROGRAMS:
            if only and prog.name not in only:
                continue
            for n in prog.sizes:
                if sizes and n not in sizes:
                    continue
                ops_text, clp_text = prog.write(n, SEED)
                base = "%s_%d" % (prog.name, n)
                # run from inside the folder: the interpreter keeps short file names
                with open(os.path.join(work, base + ".ops"), "w") as f:
                    f.write(ops_text)
                with open(os.path.join(work, base + ".clp"), "w") as f:
                    f.write(clp_text)
                firings = prog.firings(n, SEED)
                ours, theirs, notes = [], [], []
                for _ in range(a.repeats):
                    secs, out, problem = timed_run([ops5, base + ".ops"], work, a.timeout)
                    problem = problem or prog.check(n, SEED, out)
                    if problem:
                        notes.append("ops5: " + problem)
                        break
                    ours.append(secs)
                    if clips:
                        secs, out, problem = timed_run([clips, "-f2", base + ".clp"], work,
                                                       a.timeout)
                        problem = problem or prog.check(n, SEED, out)
                        if not problem and clips_firings(out) != firings:
                            problem = "%s firings, %d expected" % (clips_firings(out), firings)
                        if problem:
                            notes.append("clips: " + problem)
                        else:
                            theirs.append(secs)
                line = "%-10s %6d %8d" % (prog.name, n, firings)
                if ours:
                    t = statistics.median(ours)
                    line += " %9.3f %12.0f" % (t, firings / t if t > 0 else 0)
                else:
                    line += " %9s %12s" % ("FAIL", "-")
                    failed = True
                if clips:
                    if theirs:
                        c = statistics.median(theirs)
                        line += " %9.3f" % c
                        line += " %7.2f" % (statistics.median(ours) / c) if ours and c > 0 else " %7s" % "-"
                    else:
                        line += " %9s %7s" % ("FAIL", "-")
                        failed = True
                if notes:
                    line += "   " + "; ".join(sorted(set(notes)))
                print(line, flush=True)
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
