#!/usr/bin/env python3
"""Random sessions at scale: draws sessions with the engine fixture's
generator, runs each through OPS5 (a checking build: sanitizers, invariants
checked after every form) and, when given, a reference binary, and reports

- every session that crashed, hung or stopped with an internal error in
  either binary (kept under OUT_DIR as crash-N.in / hang-N.in), and
- every error-free session within 16-bit integers on which the two
  binaries print different output (kept as differ-N.in).

A session the reference does not finish within a few seconds (a run that
never ends) is drawn again, as the fixture's generator does.

    sessions.py OPS5 [REFERENCE|-] [COUNT] [SEED] [OUT_DIR] [JOBS] [plain|shapes|both]

The last argument picks the generator: the fixture's random programs
(plain, the default), the shapes of real rule programs (shapes, as
generate.py --shapes draws them), or the two in turn (both).
"""
import multiprocessing
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "fixtures", "engine"))
import generate  # noqa: E402

REFERENCE_TIMEOUT = 5
TIMEOUT = 120  # the checking build is many times slower


def run(binary, text, timeout=TIMEOUT):
    try:
        p = subprocess.run([binary], input=text.encode(), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout, cwd="/tmp",
                           env=dict(os.environ, ASAN_OPTIONS="detect_leaks=1",
                                    UBSAN_OPTIONS="print_stacktrace=1"))
    except subprocess.TimeoutExpired:
        return "hang", b"", b""
    bad = (p.returncode < 0 or p.returncode > 1 or b"erro interno" in p.stderr
           or b"Sanitizer" in p.stderr or b"runtime error" in p.stderr)
    return ("crash" if bad else "ok"), p.stdout, p.stderr


def small_numbers(out):
    return all(abs(int(m.group())) <= 20000 for m in re.finditer(rb"-?\d+", out))


def judge(args):
    binary, reference, text = args
    if reference:
        rkind, rout, rerr = run(reference, text, REFERENCE_TIMEOUT)
        if rkind == "hang":
            return "endless", b""
        if rkind != "ok":
            return "reference-" + rkind, rerr[-2000:]
    kind, out, err = run(binary, text)
    if kind != "ok":
        return kind, err[-2000:]
    # The warning for a production compiled after elements were made is
    # the program's, not a fault: sessions draw such productions.
    err, rerr = generate.LATE.sub(b"", err), generate.LATE.sub(b"", rerr) if reference else b""
    if reference and not err and not rerr and small_numbers(out) and out != rout:
        return "differ", b""
    return "ok", b""


def main():
    binary = os.path.abspath(sys.argv[1])
    reference = (os.path.abspath(sys.argv[2])
                 if len(sys.argv) > 2 and sys.argv[2] != "-" else None)
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    out_dir = sys.argv[5] if len(sys.argv) > 5 else "sessions-found"
    jobs = int(sys.argv[6]) if len(sys.argv) > 6 else 2
    mode = sys.argv[7] if len(sys.argv) > 7 else "plain"
    makers = {"plain": [generate.Gen], "shapes": [generate.ShapeGen],
              "both": [generate.Gen, generate.ShapeGen]}[mode]
    import random
    rng = random.Random(seed)
    os.makedirs(out_dir, exist_ok=True)
    tally = {}
    done = 0
    with multiprocessing.Pool(jobs) as pool:
        while done < count:
            texts = [makers[(done + i) % len(makers)](rng).session()
                     for i in range(min(64, count - done))]
            results = pool.map(judge, [(binary, reference, t) for t in texts])
            for i, (text, (kind, err)) in enumerate(zip(texts, results)):
                tally[kind] = tally.get(kind, 0) + 1
                if kind not in ("ok", "endless"):
                    name = os.path.join(out_dir, "%s-%d" % (kind, done + i))
                    with open(name + ".in", "w") as f:
                        f.write(text)
                    with open(name + ".err", "wb") as f:
                        f.write(err)
            done += len(texts)
    print("sessions %d: %s" % (done, ", ".join(
        "%s %d" % (k, v) for k, v in sorted(tally.items()))))


if __name__ == "__main__":
    main()
