"""The OPS5 production-system interpreter, from Python.

An :class:`Interpreter` holds one interpreter: its declarations,
productions and working memory.  Give it top-level forms as text
(:meth:`Interpreter.eval`) or a source file (:meth:`Interpreter.load`),
make and remove elements from Python values, run the recognize-act cycle,
read working memory back as :class:`Element` objects, and let rules call
Python functions declared with ``external``::

    import ops5

    with ops5.Interpreter() as rules:
        rules.register("double", lambda n: 2 * n)
        rules.eval('''
            (external double)
            (literalize order item count)
            (p twice (order ^count { <n> < 10 }) -->
               (modify 1 ^count (double <n>)))
        ''')
        rules.make("order", item="apple", count=3)
        rules.run()
        print(rules.elements())   # [Element(timetag=3, cls='order', ...)]

Values cross both ways as ``str`` (symbolic atoms), ``int`` (32 bits),
``float`` (single precision) and ``None`` (the atom ``nil``); a vector
attribute is a ``list``.  Errors the interpreter reports raise
:class:`Error`; the interpreter keeps its state and goes on after them.
The engine runs without the GIL, so interpreters on several threads run
at the same time; one interpreter serves one call at a time.
"""

from __future__ import annotations

import dataclasses
import os
import signal
import threading
import warnings
from typing import (Any, Callable, Dict, List, Mapping, Optional, Sequence,
                    Tuple, Union)

from . import _ops5

__all__ = [
    "Interpreter", "Element", "Instantiation", "Error", "RunError",
    "FatalError", "OPS5Warning", "Value", "library_version",
]

#: A value of working memory: an atom, a number, or nil.
Value = Union[str, int, float, None]

#: The version of the interpreter library inside the package.
library_version: str = _ops5.library_version


class Error(Exception):
    """An error the interpreter reported.

    ``number`` is the number of a numbered error (``>>> erro 21: ...``) and
    None for one without (a run-time error, a failed write, a fatal
    message); ``message`` is its line as the interpreter wrote it.
    ``output`` holds what the call wrote on the console output before it
    raised, ``errors`` what it wrote on the error stream (all its error
    messages, with the rule a run-time error stopped in).
    """

    def __init__(self, number: Optional[int], message: str,
                 output: str = "", errors: str = "") -> None:
        super().__init__(message)
        self.number = number
        self.message = message
        self.output = output
        self.errors = errors

    def __str__(self) -> str:
        return self.message


class RunError(Error):
    """A run-time error (``*** erro de execucao: ...``) stopped a firing.

    When it came from a Python function called by a rule, the exception
    that function raised is its ``__cause__``.
    """


class FatalError(Error):
    """A fatal limit or internal error: the interpreter is gone, and every
    later call on it raises this again."""


class OPS5Warning(UserWarning):
    """A warning of the interpreter (``>>> aviso: ...``), or anything else
    it wrote on its error stream without an error."""


@dataclasses.dataclass(frozen=True)
class Element:
    """A working-memory element.

    ``cls`` is its class; ``attrs`` maps the attributes of its class that
    are set (not nil) to their values, a vector attribute to a list;
    ``fields`` holds every field by position, the class at 0, nil as None
    (an element of a class never declared has only fields).
    """

    timetag: int
    cls: Value
    attrs: Dict[str, Union[Value, List[Value]]]
    fields: Tuple[Value, ...] = dataclasses.field(repr=False)


@dataclasses.dataclass(frozen=True)
class Instantiation:
    """A member of the conflict set: a production and the time tags of
    the elements that match its condition elements (negated ones have
    none), in their order."""

    production: str
    timetags: Tuple[int, ...]


_OPTION_FLAGS = {"/B": 1, "/P": 2, "/X": 4}


def _parse_options(options: Sequence[str]) -> Tuple[int, int]:
    symtab, flags = 0, 0
    for option in options:
        if not isinstance(option, str):
            raise TypeError(f"opcao deve ser str: {option!r}")
        if option in _OPTION_FLAGS:
            flags |= _OPTION_FLAGS[option]
        elif option.startswith("/T") and option[2:].isdigit():
            symtab = int(option[2:])
            if not 1 <= symtab <= 2147483647:
                raise ValueError(f"opcao fora do limite: {option}")
        else:
            raise ValueError(f"opcao invalida: {option}")
    return symtab, flags


class Interpreter:
    """One OPS5 interpreter.

    ``options`` are those of the command line: ``"/Tn"`` (the symbol
    table's initial room for n atoms, any n from 1 to 2147483647, 2000
    without it; it grows past it), ``"/B"`` (no firing history),
    ``"/P"`` (no listings of productions), ``"/X"`` (time each run).

    ``output`` is a callable given each piece of text the program writes
    on the console output (``write``, traces, listings); without it the
    text is collected: :meth:`eval` and :meth:`load` return their own,
    and :meth:`take_output` gives what the other calls wrote.  ``errors`` is the same
    for the error stream; without it the errors go with the :class:`Error`
    they raise, and what else is written there is issued as an
    :class:`OPS5Warning`.  ``input`` is what ``accept`` and ``acceptline``
    read from the console: a text, or a callable that returns the next
    piece of it ("" at the end); without it the console input is empty.

    Use it as a context manager, or call :meth:`close`.
    """

    def __init__(self, *options: str,
                 output: Optional[Callable[[str], Any]] = None,
                 errors: Optional[Callable[[str], Any]] = None,
                 input: Union[str, Callable[[], str], None] = None) -> None:
        symtab, flags = _parse_options(options)
        self._handle: Optional[_ops5.Handle] = _ops5.Handle(symtab, flags)
        self._lock = threading.RLock()
        self._busy = False
        self._collected: List[str] = []
        self._handle.set_output(output, errors)
        if input is not None:
            self._handle.set_input(input)

    # -- the life of the interpreter -------------------------------------

    def close(self) -> None:
        """Ends the interpreter: its files are closed, its memory freed.
        Calls after it raise ValueError; closing again does nothing."""
        with self._lock:
            if self._busy:
                raise self._refused()
            if self._handle is not None:
                self._handle.close()
                self._handle = None

    def __enter__(self) -> "Interpreter":
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.close()

    def interrupt(self) -> None:
        """Asks the run in progress (on any thread) to stop after its
        current firing.  Safe from any thread while another runs."""
        handle = self._handle
        if handle is not None:
            handle.interrupt()

    # -- forms and runs ----------------------------------------------------

    def eval(self, text: str) -> str:
        """Reads the top-level forms of ``text``, as typed at the prompt,
        and returns what they wrote on the console output.  Raises
        :class:`Error` when one was refused (the others were all read) or
        a run-time error stopped a firing.  ``(exit)`` stops the reading."""
        if not isinstance(text, str):
            raise TypeError("eval: esperado str")
        return self._read(lambda h, c: h.eval(text, c))[0]

    def load(self, path: Union[str, "os.PathLike[str]"]) -> str:
        """Reads a source file, as one named on the command line, and
        returns what it wrote on the console output."""
        path = os.fspath(path)
        return self._read(lambda h, c: h.load(path, c))[0]

    def run(self, limit: Optional[int] = None) -> int:
        """Runs the recognize-act cycle until the conflict set is empty, a
        ``halt``, a breakpoint, :meth:`interrupt` or ``limit`` firings,
        and returns the number of firings.  What the run writes goes to
        ``output``, or waits for :meth:`take_output`.  Raises
        :class:`RunError` when a run-time error stopped a firing."""
        if limit is not None and (not isinstance(limit, int) or limit < 0
                                  or limit > 2**31 - 1):
            raise ValueError(f"run: limite invalido: {limit!r}")
        count = -1 if limit is None else limit
        return self._read(lambda h, c: h.run(count, c), keep=True)[1]

    def step(self) -> int:
        """One firing, as ``(step)`` does; returns 1, or 0 when nothing
        fired."""
        return self._read(lambda h, c: h.step(c), keep=True)[1]

    def take_output(self) -> str:
        """What :meth:`run`, :meth:`step`, :meth:`make` and :meth:`remove`
        wrote on the console output since the last look (traces, ``write``
        in rules); empty when ``output`` takes it."""
        with self._calling() as handle:
            self._collected.append(handle.take_output())
            text = "".join(self._collected)
            self._collected.clear()
            return text

    @property
    def halted(self) -> bool:
        """Whether a ``halt`` ended the last run."""
        with self._calling() as handle:
            return handle.last_run()[1]

    # -- working memory --------------------------------------------------

    def make(self, cls: str, attrs: Optional[Mapping[str, Any]] = None, /,
             **more: Any) -> int:
        """Makes an element of class ``cls``, as the top-level ``make``
        does, and returns its time tag.  Attributes come from ``attrs``
        (for names that are no Python identifiers) and the keywords; a
        list or tuple gives several values from the attribute on (a vector
        attribute).  Raises :class:`Error` as ``make`` would (error 41
        before the first production, 21 for an attribute never declared),
        and TypeError, ValueError or OverflowError for a value that is no
        atom, 32-bit integer or single-precision float."""
        pairs: List[Tuple[Optional[str], Value]] = []
        for source in (attrs or {}, more):
            for name, value in source.items():
                if isinstance(value, (list, tuple)):
                    pairs += [(name if i == 0 else None, v)
                              for i, v in enumerate(value)]
                else:
                    pairs.append((name, value))
        with self._calling() as handle:
            status, tag = handle.make(cls, pairs)
            self._check(handle, status, self._keep(handle))
            return tag

    def remove(self, timetag: int) -> None:
        """Removes the live element of that time tag, as the top-level
        ``remove`` does; KeyError when there is none."""
        with self._calling() as handle:
            status = handle.remove(timetag)
            if status == _ops5.ERROR_ARGUMENT:
                raise KeyError(timetag)
            self._check(handle, status, self._keep(handle))

    def elements(self) -> List[Element]:
        """The live elements, oldest first."""
        with self._calling() as handle:
            status, found = handle.elements()
            self._check(handle, status)
            return [Element(*e) for e in found]

    def element(self, timetag: int) -> Optional[Element]:
        """The live element of that time tag, or None."""
        with self._calling() as handle:
            status, found = handle.elements(timetag)
            self._check(handle, status)
            return Element(*found[0]) if found else None

    def conflict_set(self) -> List[Instantiation]:
        """The conflict set, in the order its members would fire."""
        with self._calling() as handle:
            status, found = handle.conflict_set()
            self._check(handle, status)
            return [Instantiation(*m) for m in found]

    # -- functions -------------------------------------------------------

    def register(self, name: str, fn: Callable[..., Any]) -> None:
        """Makes ``fn`` the external function ``name``, which the program
        declares with ``(external name)`` and calls as a term or with
        ``call``.  Its arguments come as str, int, float or None (a vector
        argument gives each of its values); it returns None (no value), a
        value, or a list or tuple of values (a vector).  An exception in
        it is a run-time error of the firing (:class:`RunError`, the
        exception as its cause).  Registering a name again replaces it."""
        if not callable(fn):
            raise TypeError("register: esperada uma funcao")
        with self._calling() as handle:
            self._check(handle, handle.register(name, fn))

    # -- the calls themselves -------------------------------------------

    def _refused(self) -> Error:
        return Error(None, "interpretador ocupado: chamada de dentro de uma"
                           " funcao, saida ou entrada dele mesmo")

    class _Call:
        """Holds the interpreter for one call: one thread at a time, and
        none from inside its own callbacks."""

        def __init__(self, owner: "Interpreter") -> None:
            self.owner = owner

        def __enter__(self) -> Any:
            owner = self.owner
            owner._lock.acquire()
            if owner._busy or owner._handle is None:
                owner._lock.release()
                if owner._busy:
                    raise owner._refused()
                raise ValueError("interpretador fechado")
            owner._busy = True
            return owner._handle

        def __exit__(self, *exc_info: Any) -> None:
            self.owner._busy = False
            self.owner._lock.release()

    def _calling(self) -> "Interpreter._Call":
        return Interpreter._Call(self)

    def _keep(self, handle: Any) -> str:
        """The output of the call just made, kept for take_output."""
        output = handle.take_output()
        self._collected.append(output)
        return output

    def _read(self, call: Callable[[Any, bool], int],
              keep: bool = False) -> Tuple[str, int]:
        """A call that reads forms or runs, with Ctrl-C stopping it on the
        main thread (then KeyboardInterrupt): its output and firings."""
        catch = (threading.current_thread() is threading.main_thread()
                 and signal.getsignal(signal.SIGINT)
                 is signal.default_int_handler)
        with self._calling() as handle:
            try:
                status = call(handle, catch)
            except BaseException:  # KeyboardInterrupt after a Ctrl-C
                self._keep(handle)  # the run's output waits for take_output
                handle.take_pending()
                handle.take_errors()
                raise
            fired = handle.last_run()[0]
            output = self._keep(handle) if keep else handle.take_output()
            self._check(handle, status, output, stacklevel=4)
            return output, fired

    def _check(self, handle: Any, status: int, output: str = "",
               stacklevel: int = 3) -> None:
        """Raises what the last call of the library came to (the output
        of a call that raises goes with the error only)."""
        pending = handle.take_pending()
        errors = handle.take_errors()
        if status in (_ops5.OK, _ops5.EXIT):
            if pending is not None:
                raise pending
            if errors:
                warnings.warn(errors.rstrip("\n"), OPS5Warning,
                              stacklevel=stacklevel)
            return
        if output and self._collected and self._collected[-1] is output:
            self._collected.pop()
        if pending is not None and not isinstance(pending, Exception):
            raise pending  # KeyboardInterrupt, SystemExit: as themselves
        number, line = handle.last_error()
        if status in (_ops5.ERROR_FATAL, _ops5.ERROR_MEMORY):
            kind: type = FatalError
            line = line or "interpretador terminado"
        elif status == _ops5.ERROR_RUN:
            kind = RunError
        else:
            kind = Error
            line = line or _ops5.status_name(status)
        error = kind(number or None, line, output, errors)
        if pending is not None:
            raise error from pending
        raise error
