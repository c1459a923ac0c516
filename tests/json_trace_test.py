"""The JSON trace read by a JSON reader.

    json_trace_test.py OPS5 EXAMPLES_DIR

Each example program runs with --trace-json and with watch 2 at once; the
trace must be ASCII, one JSON object a line, and tell the same story as
the watch lines: the same firings (cycle, production, time tags), the
same elements made and removed, in the same order, each made element
with the class and values the watch line prints.  A program of its own
checks that atoms with quotes, backslashes, control bytes and bytes
beyond ASCII come back from the reader as the bytes they are.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# A program's write without crlf leaves a watch line after its text.
FIRE = re.compile(r"(?:^|\s)(\d+): (\S+), \(([\d ]*)\)$")
CHANGE = re.compile(r"\t([+-]) (\d+): \((.*)\)$")

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def read_trace(path):
    data = open(path, "rb").read()
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError as e:
        fail("%s: not ASCII: %s" % (path, e))
        text = data.decode("latin-1")
    if text and not text.endswith("\n"):
        fail("%s: the last line has no end" % path)
    events = []
    for number, line in enumerate(text.splitlines(), 1):
        try:
            event = json.loads(line)
        except ValueError as e:
            fail("%s:%d: not JSON: %s" % (path, number, e))
            continue
        if not isinstance(event, dict) or "event" not in event:
            fail("%s:%d: no event: %s" % (path, number, line))
            continue
        events.append(event)
    return events


def atom(value):
    """A value as the watch line prints it."""
    if value is None:
        return "nil"
    if isinstance(value, float):
        return "%g" % value
    if isinstance(value, int):
        return str(value)
    return value  # its bytes as Latin-1, as the watch lines are read


def element_text(event):
    """The element of a make event as print_wme writes it."""
    parts = [atom(event["class"])]
    for key, value in event["attrs"].items():
        values = value if isinstance(value, list) else [value]
        named = not key.isdigit()
        for v in values:
            if v is None:
                named = False  # nil is not printed; the name goes with it
                continue
            parts.append(("^%s %s" % (key, atom(v))) if named else atom(v))
            named = False
    return " ".join(parts)


def story_of_watch(out):
    story = []
    for line in out.splitlines():
        m = FIRE.search(line)
        if m:
            story.append(("fire", int(m.group(1)), m.group(2),
                          [int(t) for t in m.group(3).split()]))
            continue
        m = CHANGE.search(line)
        if m:
            kind = "make" if m.group(1) == "+" else "remove"
            story.append((kind, int(m.group(2)),
                          m.group(3) if kind == "make" else None))
    return story


def story_of_trace(events):
    story = []
    for e in events:
        if e["event"] == "fire":
            story.append(("fire", e["cycle"], e["production"], e["timetags"]))
        elif e["event"] == "make":
            story.append(("make", e["timetag"], element_text(e)))
        elif e["event"] == "remove":
            story.append(("remove", e["timetag"], None))
    return story


def run(ops5, folder, console, trace):
    return subprocess.run([ops5, "--batch", "--trace-json", trace],
                          input=console.encode("latin-1"), cwd=folder,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60)


def check_example(ops5, folder, name):
    trace = os.path.join(folder, name + ".json")
    p = run(ops5, folder, "(watch 2)\n(load %s)\n" % name, trace)
    events = read_trace(trace)
    watch = story_of_watch(p.stdout.decode("latin-1"))
    traced = story_of_trace(events)
    fired = sum(1 for s in watch if s[0] == "fire")
    made = sum(1 for s in watch if s[0] == "make")
    if fired == 0 or made == 0:
        fail("%s: the run fired %d times and made %d elements" %
             (name, fired, made))
    if sum(1 for s in traced if s[0] == "fire") != fired:
        fail("%s: %d firings traced, %d run" %
             (name, sum(1 for s in traced if s[0] == "fire"), fired))
    if sum(1 for s in traced if s[0] == "make") != made:
        fail("%s: %d makes traced, %d made" %
             (name, sum(1 for s in traced if s[0] == "make"), made))
    for i, (a, b) in enumerate(zip(traced, watch)):
        if a != b:
            fail("%s: event %d is %r in the trace, %r in the watch lines" %
                 (name, i + 1, a, b))
            break
    if len(traced) != len(watch):
        fail("%s: %d events traced, %d watched" %
             (name, len(traced), len(watch)))
    # A change inside a firing names it, one at the top level does not.
    cycle = None
    for e in events:
        if e["event"] == "fire":
            cycle = e["cycle"]
        elif e["event"] in ("make", "remove") and "cycle" in e:
            if e["cycle"] != cycle:
                fail("%s: %r in firing %r" % (name, e, cycle))
    if not events or events[0]["event"] != "make" or "cycle" in events[0]:
        fail("%s: the first event is no top-level make: %r" %
             (name, events[0] if events else None))
    print("%s: %d firings, %d makes, %d events" %
          (name, fired, made, len(events)))


def check_bytes(ops5, folder):
    name = b'a"b\\c\td\x01\x7f\xc3\xa9'
    program = (b"(literalize a b c)\n(p r (a ^b <x>) --> (remove 1) "
               b"(make a ^b |" + name + b"| ^c 2.0))\n(make a ^b x ^c -3)\n"
               b"(run 1)\n(bad)\n")
    trace = os.path.join(folder, "bytes.json")
    run(ops5, folder, program.decode("latin-1"), trace)
    events = read_trace(trace)
    makes = [e for e in events if e["event"] == "make"]
    if len(makes) != 2:
        fail("bytes: %d makes" % len(makes))
        return
    got = makes[1]["attrs"]["b"].encode("latin-1")
    if got != name:
        fail("bytes: %r read back as %r" % (name, got))
    c = makes[1]["attrs"]["c"]
    if not (isinstance(c, float) and c == 2.0) or makes[0]["attrs"]["c"] != -3:
        fail("bytes: numbers read as %r and %r" %
             (c, makes[0]["attrs"]["c"]))
    errors = [e for e in events if e["event"] == "error"]
    if [e.get("number") for e in errors] != [24]:
        fail("bytes: errors %r" % errors)


def main():
    ops5, examples = os.path.abspath(sys.argv[1]), sys.argv[2]
    folder = tempfile.mkdtemp()
    try:
        for f in os.listdir(examples):
            path = os.path.join(examples, f)
            if os.path.isfile(path):
                shutil.copy(path, folder)
        # toolbox.ops needs its extension; the others run alone.
        for name in ("hanoi.ops", "blocks.ops", "monkey.ops", "grades.ops"):
            check_example(ops5, folder, name)
        check_bytes(ops5, folder)
    finally:
        shutil.rmtree(folder)
    if failures:
        print("%d failures" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
