"""The ops5 package as its users call it: forms and runs, working memory as
Python values, Python functions called by rules, errors, output routing,
threads, and the examples of its README and of the user guide."""

import os
import re
import subprocess
import sys
import threading

import pytest

import ops5

HERE = os.path.dirname(os.path.abspath(__file__))
README = os.path.join(os.path.dirname(HERE), "README.md")
GUIDE = os.path.join(os.path.dirname(os.path.dirname(HERE)), "docs", "guide.md")

BLOCKS = """
(literalize goal want)
(vector-attribute tags)
(literalize item name tags weight)
(literalize busy)
(p take (goal ^want <w>) (item ^name <w>) - (busy)
   --> (remove 2) (make busy))
"""

UP = "(p up (counter ^n { <n> < 5 }) --> (modify 1 ^n (compute <n> + 1)))\n"
COUNTER = "(literalize counter n)\n" + UP


@pytest.fixture
def rules():
    with ops5.Interpreter() as interp:
        yield interp


@pytest.mark.parametrize("text, output, error, number, message", [
    ("(literalize a x)\n(p r (a ^x <v>) --> (write got <v> (crlf)))\n"
     "(make a ^x 1)\n(run)\n", "got 1 \n", None, None, None),
    # Every form is read; the first refused one is the error.
    ("(foo)\n(wm)\n(bar)\n", "", ops5.Error, 24,
     ">>> erro 24: comando inexistente: foo"),
    ("(literalize a x)\n(p r (a ^x <v>) --> (write (compute <v> + 1)))\n"
     "(make a ^x q)\n(run)\n",
     "*** erro de execucao: esperado numero\nfuncao: compute\n",
     ops5.RunError, None, "*** erro de execucao: esperado numero"),
    # exit stops the reading and is no error.
    ("(exit)\n(foo)\n", "", None, None, None),
])
def test_eval_returns_the_output_or_raises(rules, text, output, error,
                                           number, message):
    if error is None:
        assert rules.eval(text) == output
    else:
        with pytest.raises(error) as caught:
            rules.eval(text)
        assert caught.value.number == number
        assert caught.value.message == message == str(caught.value)
        assert caught.value.output == output
    # The interpreter goes on.
    assert rules.eval("(strategy)") == "a estrategia e' lex\n"


def test_elements_after_make_remove_and_a_modify(rules):
    rules.eval("(literalize counter n)\n" + BLOCKS + UP)
    assert rules.make("item", name="b", tags=["x", 7, 2.5], weight=0.1) == 1
    assert rules.make("item", {"name": "c"}, tags=(), weight=None) == 2
    assert rules.make("counter", n=0) == 3
    assert rules.make("loose") == 4
    rules.remove(4)
    assert rules.run() == 5
    # The modified element is a new one; the first two are as made.
    first, second, counter = rules.elements()
    # Attributes in the order of their fields: the vector is the last.
    assert first == ops5.Element(
        1, "item", {"name": "b", "weight": 0.1, "tags": ["x", 7, 2.5]},
        ("item", "b", 0.1, "x", 7, 2.5))
    assert list(first.attrs) == ["name", "weight", "tags"]
    # nil and an empty vector are attributes not set.
    assert second.attrs == {"name": "c"}
    assert second.fields == ("item", "c", None)
    assert (counter.timetag, counter.cls, counter.attrs) == (9, "counter",
                                                             {"n": 5})
    assert rules.element(3) is None
    assert rules.element(9) == counter
    with pytest.raises(KeyError):
        rules.remove(3)
    # A class never declared has fields only.
    rules.eval("(make loose x 3)")
    assert rules.elements()[-1] == ops5.Element(10, "loose", {},
                                                ("loose", "x", 3))


def test_make_refuses_what_make_refuses(rules):
    with pytest.raises(ops5.Error) as caught:
        rules.make("item", name="a")
    assert caught.value.number == 41
    rules.eval(BLOCKS)
    cases = [
        (dict(bogus=1), ops5.Error, "atributo inexistente: bogus"),
        (dict(name=2**31), OverflowError, "32 bits"),
        (dict(name="x" * 256), ValueError, "255"),
        (dict(name=float("nan")), ValueError, "precisao"),
        (dict(name={}), TypeError, "dict"),
        (dict(tags=[1] * 130), ops5.Error, "fora do limite"),
    ]
    for attrs, error, text in cases:
        with pytest.raises(error, match=re.escape(text)):
            rules.make("item", **attrs)
    assert rules.elements() == []
    assert rules.make("item", name="ok") == 1


def test_conflict_set_in_firing_order(rules):
    rules.eval(BLOCKS + "(p any (item ^name <n>) --> (halt))\n")
    rules.make("item", name="a")
    rules.make("goal", want="a")
    rules.make("item", name="z")
    listed = "".join(f"{m.production}, ({' '.join(map(str, m.timetags))})\n"
                     for m in rules.conflict_set())
    assert listed + "\n" == rules.eval("(cs)")
    assert rules.conflict_set()[1] == ops5.Instantiation("take", (2, 1))
    rules.make("busy")
    assert [m.production for m in rules.conflict_set()] == ["any", "any"]


def test_traces_of_make_and_remove_as_the_commands(rules):
    rules.eval(BLOCKS + "(watch 2)\n")
    rules.make("goal", want="a")
    rules.remove(1)
    assert rules.take_output() == "\t+ 1: (goal ^want a)\n\t- 1: (goal ^want a)\n"
    assert rules.take_output() == ""


def test_a_python_function_called_by_rules(rules):
    seen = []

    def measure(*args):
        seen.append(args)
        if args[0] == "boom":
            raise ValueError("nao sei medir")
        return [len(args), args[1], None] if args[0] == "many" else 2.5

    rules.register("measure", measure)
    rules.eval("(external measure)\n(literalize m a b)\n"
               "(vector-attribute v)\n(literalize res v)\n"
               "(p r (m ^a <a> ^b <b>) --> (remove 1)"
               " (make res ^v (measure <a> <b> 3 nil)))\n")
    rules.make("m", a="x", b=1.5)
    rules.make("m", a="many", b=7)
    assert rules.run() == 2
    assert seen == [("many", 7, 3, None), ("x", 1.5, 3, None)]
    assert [e.attrs for e in rules.elements()] == [{"v": [4, 7, None]},
                                                  {"v": [2.5]}]
    # An exception stops the firing and the run; it is the error's cause.
    rules.make("m", a="x", b=0)
    rules.make("m", a="boom", b=0)
    with pytest.raises(ops5.RunError) as caught:
        rules.run()
    assert caught.value.message == ("*** erro de execucao: funcao externa"
                                    " falhou: measure: ValueError: nao sei medir")
    assert isinstance(caught.value.__cause__, ValueError)
    assert caught.value.errors == "regra: r\n"
    assert rules.run() == 1
    # Results the interpreter cannot hold are errors of the firing too.
    rules.register("measure", lambda *args: object())
    rules.make("m", a="x", b=0)
    with pytest.raises(ops5.RunError, match="TypeError"):
        rules.run()


def test_calls_from_inside_the_interpreter_are_refused(rules):
    rules.register("peek", lambda: rules.elements())
    rules.eval("(external peek)\n(literalize a x)\n(p r (a) --> (call peek))\n")
    rules.make("a")
    with pytest.raises(ops5.RunError) as caught:
        rules.run()
    assert "ocupado" in str(caught.value.__cause__)
    # An output callable that calls back is refused the same way.
    refused = []

    def echo(text):
        try:
            inner.eval("(wm)")
        except ops5.Error as e:
            refused.append(e.message)

    with ops5.Interpreter(output=echo) as inner:
        assert inner.eval("(literalize a x)\n(p r (a) --> (halt))\n"
                          "(make a)\n(wm)\n") == ""
    assert refused and all("ocupado" in m for m in refused)


def test_output_errors_and_input_routed(tmp_path):
    out, err = [], []
    with ops5.Interpreter(output=out.append, errors=err.append,
                          input="42 extra\n") as rules:
        assert rules.eval("(literalize a x)\n(p r (a) --> (bind <v> (accept))"
                          " (write got <v> (crlf)))\n(make a)\n(run)\n") == ""
        with pytest.raises(ops5.Error):
            rules.eval("(foo)")
    assert "".join(out) == "got 42 \n"
    assert "".join(err) == ">>> erro 24: comando inexistente: foo\n"
    # A callable gives the input in pieces.
    with ops5.Interpreter(input=iter(["1", "7\n", ""]).__next__) as rules:
        rules.eval("(literalize a x)\n(p r (a) --> (bind <v> (accept))"
                   " (make a ^x <v>) (remove 1))\n(make a)\n(run 1)\n")
        assert rules.elements()[0].attrs == {"x": 17}
    # A warning with no error is a Python warning.
    with ops5.Interpreter() as rules:
        with pytest.warns(ops5.OPS5Warning, match="regra nao compilada"):
            rules.eval("(literalize a x)\n(p r - (a) --> (halt))\n")
        source = tmp_path / "prog.ops"
        source.write_text("(p s (a) --> (write s (crlf)))\n(make a)\n"
                          "(run)\n(foo)\n")
        with pytest.raises(ops5.Error) as caught:
            rules.load(source)
        assert caught.value.number == 24
        assert caught.value.message.startswith(f">>> {source}(4): erro 24")
        assert caught.value.output == "s \n"
        with pytest.raises(ops5.Error, match="erro 30"):
            rules.load(tmp_path / "missing.ops")


def test_options_steps_closing_and_a_fatal_end():
    with pytest.raises(ValueError):
        ops5.Interpreter("/Q")
    with pytest.raises(ValueError):
        ops5.Interpreter("/T0")
    with ops5.Interpreter("/T100000") as large:  # past the old ceiling
        assert large.eval("(literalize a x)\n") == ""
    with ops5.Interpreter("/B") as rules:
        rules.eval(COUNTER + "(p stop (counter ^n 5) --> (halt))\n")
        rules.make("counter", n=3)
        assert [rules.step(), rules.step(), rules.step()] == [1, 1, 1]
        assert rules.halted and rules.step() == 0
        assert rules.eval("(back 1)\n(wm)\n") == "3: (counter ^n 5)\n"
    with pytest.raises(ValueError, match="fechado"):
        rules.eval("(wm)")
    rules.close()
    # Memory is the one fatal limit: met under a bounded address space, in
    # a process of its own, it ends the interpreter for good.
    child = subprocess.run([sys.executable, "-c", FATAL_END], env=os.environ,
                           capture_output=True, text=True, timeout=120)
    assert child.returncode == 0 and child.stdout == "fatal twice\n", child


FATAL_END = '''
import resource
import ops5
GROW = ("(literalize n x)\\n"
        "(p grow (n ^x <x>) --> (make n ^x (compute <x> + 1)))\\n"
        "(make n ^x 1)\\n(run)\\n")
with ops5.Interpreter() as grown:
    pages = int(open("/proc/self/statm").read().split()[0])
    limit = pages * resource.getpagesize() + (256 << 20)
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    kinds = []
    for form in [GROW, "(wm)\\n"]:
        try:
            grown.eval(form)
        except ops5.FatalError:
            kinds.append("fatal")
    print("fatal twice" if kinds == ["fatal", "fatal"] else kinds)
'''


def run_counter(limit, out):
    with ops5.Interpreter("/B") as rules:
        rules.eval("(literalize n v)\n"
                   f"(p up (n ^v {{ <v> < {limit} }})"
                   " --> (modify 1 ^v (compute <v> + 1)))\n"
                   f"(p done (n ^v {limit}) --> (write reached {limit} (crlf)))\n")
        rules.make("n", v=0)
        out.append((rules.run(), rules.take_output()))


def test_interpreters_on_threads_run_independently():
    alone = []
    run_counter(3000, alone)
    results = [[] for _ in range(4)]
    threads = [threading.Thread(target=run_counter, args=(3000, r))
               for r in results]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert alone == [(3001, "reached 3000 \n")]
    assert results == [alone] * 4


def test_the_engine_runs_without_the_gil():
    # Without the GIL released, the main thread could not interrupt the
    # run before it had made all its firings.
    started = threading.Event()
    outcome = []

    def first_write(text):
        started.set()

    with ops5.Interpreter("/B", output=first_write) as rules:
        rules.eval("(literalize n v)\n(literalize hello)\n"
                   "(p greet (hello) --> (remove 1) (write go (crlf)))\n"
                   "(p loop (n ^v <v>) --> (modify 1 ^v (compute <v> + 1)))\n")
        rules.make("n", v=0)
        rules.make("hello")
        worker = threading.Thread(
            target=lambda: outcome.append(rules.run(50_000_000)))
        worker.start()
        assert started.wait(60)
        rules.interrupt()
        worker.join()
    assert 0 < outcome[0] < 50_000_000


def test_calls_on_one_interpreter_take_turns():
    started = threading.Event()
    with ops5.Interpreter("/B", output=lambda text: started.set()) as rules:
        rules.eval("(literalize n v)\n(literalize hello)\n"
                   "(p greet (hello) --> (remove 1) (write go (crlf)))\n"
                   "(p up (n ^v { <v> < 200000 }) -->"
                   " (modify 1 ^v (compute <v> + 1)))\n")
        rules.make("n", v=0)
        rules.make("hello")
        worker = threading.Thread(target=rules.run)
        worker.start()
        assert started.wait(60)
        # Asked while the run goes on, it waits for the run's end.
        seen = rules.elements()
        worker.join()
    assert [e.attrs for e in seen] == [{"v": 200000}]


def test_ctrl_c_stops_a_run_and_raises_keyboard_interrupt():
    script = (
        "import ops5, os, signal, threading\n"
        "with ops5.Interpreter('/B') as rules:\n"
        "    rules.eval('(literalize n v)\\n(p loop (n ^v <v>) -->"
        " (modify 1 ^v (compute <v> + 1)))\\n')\n"
        "    rules.make('n', v=0)\n"
        "    threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()\n"
        "    try:\n"
        "        rules.run(50000000)\n"
        "    except KeyboardInterrupt:\n"
        "        print('interrupted', rules.elements()[0].attrs['v'] < 50000000)\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True,
                          text=True, timeout=120)
    assert done.stdout == "interrupted True\n", done.stderr


def examples(path):
    """Each Python example of a document with the output it shows: a
    python block, a line "It prints:", a plain block."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return re.findall(r"```python\n(.*?)```\n\nIt prints:\n\n```\n(.*?)```",
                      text, re.S)


@pytest.mark.parametrize("path, count", [(README, 1), (GUIDE, 5)])
def test_the_examples_print_what_they_show(tmp_path, path, count):
    found = examples(path)
    assert len(found) == count
    for code, shown in found:
        script = tmp_path / "example.py"
        script.write_text(code)
        done = subprocess.run([sys.executable, str(script)],
                              capture_output=True, text=True, timeout=120,
                              cwd=tmp_path)
        assert (done.stdout, done.stderr) == (shown, ""), code
