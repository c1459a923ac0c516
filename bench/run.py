#!/usr/bin/env python3
"""Runs the benchmark programs at each size, validates every output and the
number of firings, and prints a table: program, size, firings, seconds
(median wall time of the whole process), firings per second and peak
memory (resident, in MB, read by /usr/bin/time). With CLIPS on the PATH
(or --clips), each program's CLIPS counterpart runs side by side, turn
about with ours, and the table adds its seconds and memory and the ratios
ours / CLIPS of both. A program run at several sizes ends with the
geometric mean and the worst of its ratios.

CLIPS runs as its users run it: a small driver loads the program's
constructs with (load), then resets and runs. Given the whole program as one
batch file, CLIPS's batch reader spends time quadratic in the length of a
long deffacts form, which would time its reader rather than its matcher.

    run.py [--ops5 BINARY] [--clips BINARY|none] [--repeats N]
           [--only NAME[,NAME]] [--sizes N[,N] | --smallest]
           [--timeout SECONDS] [--keep DIR]

--smallest runs each program at its smallest size only: a quick check
that every program and its validator agree with both engines.

Exits with 1 when any output failed its validation or any run failed.
"""
import argparse
import math
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from programs import PROGRAMS  # noqa: E402

SEED = 1


# The peak resident memory of a child is read by /usr/bin/time (Debian
# package time): the rusage of a child that Python starts directly keeps
# the high-water mark of the Python process it was forked from.
TIME = "/usr/bin/time"


def timed_run(cmd, cwd, timeout, out_path):
    """(seconds, stdout, peak resident KB or None, problem or None)."""
    mem_path = out_path + ".mem"
    if os.access(TIME, os.X_OK):
        cmd = [TIME, "-f", "%M", "-o", mem_path] + cmd
    with open(out_path, "wb") as out, open(out_path + ".err", "wb") as err:
        start = time.perf_counter()
        # a session of its own, so that a timeout ends the engine under time
        p = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                             start_new_session=True)
        # a blocking wait, to the microsecond: a wait with a timeout polls
        # at growing intervals, up to 50 ms
        killed = []
        timer = threading.Timer(timeout, lambda: (killed.append(1),
                                                  os.killpg(p.pid, signal.SIGKILL)))
        timer.start()
        p.wait()
        secs = time.perf_counter() - start
        timer.cancel()
    problem = "over %d s" % timeout if killed else None
    with open(out_path, "rb") as f:
        text = f.read().decode("latin-1")
    with open(out_path + ".err", "rb") as f:
        errors = f.read().decode("latin-1").strip()
    kb = None
    try:
        with open(mem_path) as f:
            # a child that failed makes time write its status first
            kb = int(f.read().split()[-1])
    except (OSError, ValueError, IndexError):
        pass
    if problem is None and errors:
        problem = "stderr: " + errors[:200]
    if problem is None and p.returncode != 0:
        problem = "exit status %d" % p.returncode
    return secs, text, kb, problem


CLIPS_FIRED = re.compile(r"^(\d+) rules fired", re.M)
# a line of (dump): the firing number, a colon, the production
OPS5_FIRED = re.compile(r"^\s*(\d+): \S", re.M)


def clips_firings(out):
    m = CLIPS_FIRED.findall(out)
    return int(m[-1]) if m else None


def ops5_firings(out):
    """The number of the last firing in the history the program dumps."""
    m = OPS5_FIRED.findall(out)
    return int(m[-1]) if m else None


def clips_driver(base, text):
    """(constructs, driver): the program's text up to its (reset) line is
    what a user keeps in a file and loads; the commands from there on run
    after the load."""
    lines = text.splitlines(keepends=True)
    cut = next((i for i, l in enumerate(lines) if l.strip() == "(reset)"), len(lines))
    body = "".join(lines[:cut])
    commands = "".join(lines[cut:]) or "(reset)\n(watch statistics)\n(run)\n(exit)\n"
    return body, '(unwatch all)\n(load "%s.clp")\n%s' % (base, commands)


def check_run(prog, n, out, problem, counted, firings, who):
    problem = problem or prog.check(n, SEED, out)
    if not problem and counted != firings:
        problem = "%s firings, %d expected" % (counted, firings)
    return who + ": " + problem if problem else None


def med(xs):
    xs = [x for x in xs if x is not None]
    return statistics.median(xs) if xs else None


def fmt(x, places, missing="-"):
    return missing if x is None else "%.*f" % (places, x)


def geomean(xs):
    return math.exp(sum(math.log(x) for x in xs) / len(xs))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ops5", default="build-release/ops5")
    ap.add_argument("--clips", default=None,
                    help="CLIPS binary (default: clips on the PATH); none to skip")
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--only", default="")
    ap.add_argument("--sizes", default="")
    ap.add_argument("--smallest", action="store_true")
    ap.add_argument("--timeout", type=int, default=300)
    ap.add_argument("--keep", default="")
    a = ap.parse_args()

    ops5 = os.path.abspath(a.ops5)
    if not os.access(ops5, os.X_OK):
        sys.exit("run.py: no interpreter at %s" % ops5)
    clips = None if a.clips == "none" else (a.clips or shutil.which("clips"))
    only = set(filter(None, a.only.split(",")))
    unknown = only - {p.name for p in PROGRAMS}
    if unknown:
        sys.exit("run.py: no program %s" % ", ".join(sorted(unknown)))
    sizes = set(int(x) for x in a.sizes.split(",") if x)

    work = a.keep or tempfile.mkdtemp(prefix="ops5_bench_")
    os.makedirs(work, exist_ok=True)

    head = "%-10s %8s %8s %9s %10s %7s" % ("program", "size", "firings", "seconds",
                                          "firings/s", "MB")
    if clips:
        head += " %9s %8s %6s %6s" % ("clips s", "clips MB", "time", "memory")
    print(head)
    print("-" * len(head))
    failed = False
    try:
        for prog in PROGRAMS:
            if only and prog.name not in only:
                continue
            ratios = []
            for n in prog.sizes[:1] if a.smallest else prog.sizes:
                if sizes and n not in sizes:
                    continue
                ops_text, clp_text = prog.write(n, SEED)
                base = "%s_%d" % (prog.name, n)
                clp_body, driver = clips_driver(base, clp_text)
                # run from inside the folder: the interpreter keeps short file names
                data = prog.files(n, SEED) if hasattr(prog, "files") else {}
                for name, text in [(base + ".ops", ops_text), (base + ".clp", clp_body),
                                   (base + ".load.clp", driver)] + sorted(data.items()):
                    with open(os.path.join(work, name), "w") as f:
                        f.write(text)
                firings = prog.firings(n, SEED)
                ours, theirs, notes = [], [], []

                def run_ours():
                    secs, out, kb, problem = timed_run(
                        [ops5, base + ".ops"], work, a.timeout,
                        os.path.join(work, base + ".ops.out"))
                    note = check_run(prog, n, out, problem, ops5_firings(out), firings, "ops5")
                    (notes.append(note) if note else ours.append((secs, kb)))
                    return note is None

                def run_clips():
                    secs, out, kb, problem = timed_run(
                        [clips, "-f2", base + ".load.clp"], work, a.timeout,
                        os.path.join(work, base + ".clp.out"))
                    note = check_run(prog, n, out, problem, clips_firings(out), firings, "clips")
                    (notes.append(note) if note else theirs.append((secs, kb)))
                    return note is None

                # paired runs, turn about; each engine goes first in every other pair
                for r in range(a.repeats):
                    order = [run_ours, run_clips] if clips else [run_ours]
                    if r % 2:
                        order.reverse()
                    if not all([f() for f in order]):
                        break

                label = prog.label(n) if hasattr(prog, "label") else str(n)
                line = "%-10s %8s %8d" % (prog.name, label, firings)
                t = med([s for s, _ in ours])
                kb = med([k for _, k in ours])
                line += " %9s %10s %7s" % (fmt(t, 3, "FAIL"), fmt(t and firings / t, 0),
                                           fmt(kb and kb / 1024, 1))
                failed |= t is None
                if clips:
                    c = med([s for s, _ in theirs])
                    ckb = med([k for _, k in theirs])
                    tr = t / c if t and c else None
                    mr = kb / ckb if kb and ckb else None
                    line += " %9s %8s %6s %6s" % (fmt(c, 3, "FAIL"), fmt(ckb and ckb / 1024, 1),
                                                  fmt(tr, 2), fmt(mr, 2))
                    failed |= c is None
                    if tr:
                        ratios.append((tr, mr))
                if notes:
                    line += "   " + "; ".join(sorted(set(notes)))
                print(line, flush=True)
            if len(ratios) > 1:
                tr = [x for x, _ in ratios]
                mr = [y for _, y in ratios if y]
                line = "%-10s %8s %47s %6.2f %6s   worst %.2f" % (
                    prog.name, "geomean", "", geomean(tr), fmt(geomean(mr) if mr else None, 2), max(tr))
                if mr:
                    line += ", memory %.2f" % max(mr)
                print(line, flush=True)
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
