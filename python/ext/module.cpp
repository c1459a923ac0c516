// The compiled part of the ops5 package: one interpreter of the library as
// the Python object ops5._ops5.Handle, with its console streams, its
// external functions in Python, and working memory and the conflict set as
// Python values.  The package's own Python code (ops5/__init__.py) builds
// the public interface on it and serialises calls on one handle.
//
// The interpreter runs without the GIL; what it calls back (a Python
// function, an output callable, an input callable) takes the GIL for
// itself.  Invariants: a handle's `state` lives from __init__ to close or
// deallocation; the callables it holds are counted references (seen by
// the garbage collector); `pending` is the first exception a callback
// raised during the current call, kept for the package to raise.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <signal.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "ops5.h"

#if PY_VERSION_HEX < 0x030A0000
// Stands in for the Py_NewRef that Python has had since 3.10, so that the rest of the code can
// take a new reference inside an expression on older versions too.
static inline PyObject* Py_NewRef(PyObject* o) {
  Py_INCREF(o);
  return o;
}
#endif

namespace {

struct state;

// One output stream: collected as bytes (no GIL needed), or handed to a
// Python callable as text, a character split between two writes kept for
// the next one.
struct out_stream {
  // Set once in handle_init. A callback gets just the address of its stream, so this pointer is
  // how a failing callable reaches `pending`.
  state* owner = nullptr;
  PyObject* fn = nullptr;
  std::string collected;
  // Bytes already received but not yet decodable, at most the start of one character after a
  // successful decode. Used just when `fn` is set; the collecting path leaves it alone.
  std::string partial;
};

// The console input: the bytes of a text, or what a callable returns.
struct in_stream {
  state* owner = nullptr;
  PyObject* fn = nullptr;
  // Bytes not yet handed to the interpreter. The callable is asked again when this is empty, so a
  // long reply is used up over several reads.
  std::string left;
};

// The address of an entry is the `data` given to ops5_register, so the library keeps a raw pointer
// to it. It must stay in place, and exist, until ops5_destroy has returned.
struct function_entry {
  state* owner;
  std::string name;
  // A counted reference, null between the creation of the entry and its first successful
  // registration, and again once the garbage collector has cleared the handle. call_python checks
  // for null before calling.
  PyObject* fn;
};

// Everything behind one handle, held apart from the Python object so that handle_init can replace
// it whole. The library holds the addresses of `out`, `err`, `input` and of the entries in
// `functions`, so a state is allocated once and is neither copied nor moved.
struct state {
  ops5_interp* in = nullptr;
  out_stream out, err;
  in_stream input;
  std::deque<function_entry> functions;  // never moves an entry
  PyObject* pending = nullptr;
  // A call of the library is in progress: nothing but interrupt may touch
  // the interpreter (a callback that calls back into it is refused).
  bool busy = false;
};

// `s` is null before __init__ has run, because the type's allocation zeroes the object, and after
// close. live turns both cases into a ValueError.
struct handle_object {
  PyObject_HEAD state* s;
};

// ---- Values -----------------------------------------------------------------

PyObject* text_object(const char* text) {
  // A byte that is not valid UTF-8 becomes a lone surrogate, for example 0xE9 becomes U+DCE9.
  // to_host_value encodes with the same error handler, so such an atom goes back to the
  // interpreter with its bytes unchanged.
  return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)),
                              "surrogateescape");
}

// The shortest decimal that gives the interpreter's single-precision float
// back, so 0.1 stays 0.1.
PyObject* float_object(double x) {
  float f = static_cast<float>(x);
  char text[40];
  // Nine significant digits tell any two finite floats apart, so the loop returns for each finite
  // value. 0.1 succeeds at 6 digits; 16777216 fails at 6 (16777200) and at 7 (16777220) and
  // succeeds at 8.
  for (int digits = 6; digits <= 9; ++digits) {
    snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(f));
    if (std::strtof(text, nullptr) == f)
      return PyFloat_FromDouble(std::strtod(text, nullptr));
  }
  // Reached by a NaN, which compares unequal to itself at every precision.
  return PyFloat_FromDouble(static_cast<double>(f));
}

// An atom as str, nil as None.
PyObject* atom_object(const char* text) {
  // The str "nil" and None both enter as the atom nil through to_host_value, so both come back as
  // None.
  if (std::strcmp(text, "nil") == 0) Py_RETURN_NONE;
  return text_object(text);
}

// A Python value as the interpreter takes it: its type, its atom text or
// its number.  False with a Python exception set.
struct host_value {
  // `atom` counts when the type is OPS5_ATOM and `number` for the two numeric types. A double
  // holds each 32-bit integer exactly, so one field serves both.
  int type = OPS5_ATOM;
  std::string atom;
  double number = 0;
};

// Used for function results, for class and attribute names and for the values of make, so the same
// limits hold on every way in. A bool passes PyLong_Check, being a subclass of int: True enters as
// the integer 1.
bool to_host_value(PyObject* v, host_value& out) {
  if (v == Py_None) {
    out.type = OPS5_ATOM;
    out.atom = "nil";
    return true;
  }
  if (PyUnicode_Check(v)) {
    PyObject* bytes = PyUnicode_AsEncodedString(v, "utf-8", "surrogateescape");
    if (!bytes) return false;
    out.type = OPS5_ATOM;
    // The bytes are copied before the temporary object is released; PyBytes_AS_STRING points into
    // it.
    out.atom.assign(PyBytes_AS_STRING(bytes),
                    static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
    // The limit counts bytes, not characters: 128 times "é" is 256 bytes and is refused. A null
    // byte is refused because the atom travels on as a C string, which would end there.
    if (out.atom.size() > 255 || out.atom.find('\0') != std::string::npos) {
      PyErr_Format(PyExc_ValueError,
                   "atomo invalido: mais de 255 bytes ou um byte nulo: %R", v);
      return false;
    }
    return true;
  }
  if (PyLong_Check(v)) {
    int overflow = 0;
    long long k = PyLong_AsLongLongAndOverflow(v, &overflow);
    // -1 is also a legitimate value, so the exception has to be looked at. An int too big for long
    // long sets `overflow` instead, with no exception, and is caught by the next test.
    if (k == -1 && PyErr_Occurred()) return false;
    if (overflow || k < INT32_MIN || k > INT32_MAX) {
      PyErr_Format(PyExc_OverflowError, "inteiro fora de 32 bits: %R", v);
      return false;
    }
    out.type = OPS5_INTEGER;
    out.number = static_cast<double>(k);
    return true;
  }
  if (PyFloat_Check(v)) {
    double x = PyFloat_AS_DOUBLE(v);
    // The bound is the largest finite single-precision value, since the interpreter keeps floats
    // in that precision: 1e39 is a fine Python float but would become infinite there.
    if (!std::isfinite(x) || std::fabs(x) > 3.4028234663852886e38) {
      PyErr_Format(PyExc_ValueError, "float fora da precisao simples: %R", v);
      return false;
    }
    out.type = OPS5_FLOAT;
    out.number = x;
    return true;
  }
  PyErr_Format(PyExc_TypeError,
               "valor de tipo %.100s: esperado str, int, float ou None",
               Py_TYPE(v)->tp_name);
  return false;
}

// Keeps the first exception a callback raised (the GIL held).
void keep_pending(state* s) {
  // PyErr_Fetch also clears the error indicator, so the callback returns to the library with no
  // exception set. The traceback is attached to the value because the value alone is stored.
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb && value) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  // A later exception is dropped as long as an earlier one waits. h_take_pending empties the slot,
  // so a caller that doesn't take it would go on seeing the old exception after later calls.
  if (s->pending || !value) {
    Py_XDECREF(value);
    return;
  }
  // The reference from PyErr_Fetch moves into the slot, with no increment needed.
  s->pending = value;
}

// ---- Console callbacks ------------------------------------------------------

int write_stream(void* data, const char* text, size_t size) {
  // Serves both output streams; `data` tells which. Without a callable it touches no Python
  // object, which is why drop_state can take the callables away and still let the interpreter
  // write.
  auto* o = static_cast<out_stream*>(data);
  if (!o->fn) {
    o->collected.append(text, size);
    return 0;
  }
  PyGILState_STATE gil = PyGILState_Ensure();
  o->partial.append(text, size);
  Py_ssize_t used = 0;
  // The stateful decoder stops before an incomplete character at the end and reports in `used` how
  // far it got. If a write ends in 0xC3 and the next begins with 0xA9, the first byte waits in
  // `partial` and "é" arrives whole with the second write. Bytes that are truly invalid become
  // U+FFFD.
  PyObject* str = PyUnicode_DecodeUTF8Stateful(
      o->partial.data(), static_cast<Py_ssize_t>(o->partial.size()), "replace",
      &used);
  int rc = 0;
  if (str) {
    // Erased before the callable runs, so text is not delivered a second time when the callable
    // raises.
    o->partial.erase(0, static_cast<size_t>(used));
    PyObject* r = PyObject_CallOneArg(o->fn, str);
    Py_DECREF(str);
    if (r)
      Py_DECREF(r);
    else
      rc = -1;
  } else {
    rc = -1;
  }
  // The -1 tells the library that the write failed; the exception itself waits in `pending`.
  if (rc != 0) keep_pending(o->owner);
  PyGILState_Release(gil);
  return rc;
}

// A str from the callable fills `left`, and the request is served from there. An empty str leaves
// `left` empty, so the count returned is 0, the end of the input; so does having no callable once
// the text is used up.
long read_stream(void* data, char* buf, size_t size) {
  auto* i = static_cast<in_stream*>(data);
  if (i->left.empty() && i->fn) {
    PyGILState_STATE gil = PyGILState_Ensure();
    PyObject* r = PyObject_CallNoArgs(i->fn);
    long rc = 0;
    if (r && PyUnicode_Check(r)) {
      Py_ssize_t n = 0;
      const char* text = PyUnicode_AsUTF8AndSize(r, &n);
      if (text)
        i->left.assign(text, static_cast<size_t>(n));
      else
        rc = -1;
    } else if (r) {
      PyErr_Format(PyExc_TypeError, "a entrada deve dar str, nao %.100s",
                   Py_TYPE(r)->tp_name);
      rc = -1;
    } else {
      rc = -1;
    }
    Py_XDECREF(r);
    if (rc != 0) keep_pending(i->owner);
    PyGILState_Release(gil);
    if (rc != 0) return rc;
  }
  // At most `size` bytes go out and the rest stay for the next read: a reply of 5000 bytes asked
  // for 4096 at a time gives 4096, then 904, and then the callable is asked again. The cut may
  // fall inside a character, as these are plain bytes.
  size_t n = i->left.size() < size ? i->left.size() : size;
  std::memcpy(buf, i->left.data(), n);
  i->left.erase(0, n);
  return static_cast<long>(n);
}

// ---- External functions in Python -------------------------------------------

// Reports what went wrong in a function as a run-time error of the firing.
int function_failed(ops5_call* call, const function_entry& f) {
  // Expects a Python exception set and the GIL held. The exception goes two ways: its type and
  // text into the run-time error that stops the firing, and the object itself into `pending`.
  std::string message = "funcao externa falhou: " + f.name;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (value) {
    message += std::string(": ") + Py_TYPE(value)->tp_name;
    PyObject* text = PyObject_Str(value);
    const char* utf8 = text ? PyUnicode_AsUTF8(text) : nullptr;
    if (utf8 && *utf8) message += std::string(": ") + utf8;
    // PyObject_Str runs the exception's own code and may fail. That second error is cleared,
    // leaving just the type name in the message.
    if (!utf8) PyErr_Clear();
    Py_XDECREF(text);
  }
  // keep_pending fetches from the error indicator, so the exception is put back there first.
  PyErr_Restore(type, value, tb);
  keep_pending(f.owner);
  return ops5_error(call, message.c_str());
}

// Returns -1 with a Python exception set, or a status of the library, none of which is negative.
// call_python relies on this to know when there is an exception to report.
int add_result(ops5_call* call, PyObject* v) {
  host_value h;
  if (!to_host_value(v, h)) return -1;
  int rc = h.type == OPS5_ATOM ? ops5_result_atom(call, h.atom.c_str())
           : h.type == OPS5_INTEGER
               ? ops5_result_integer(call, static_cast<int32_t>(h.number))
               : ops5_result_float(call, h.number);
  // to_host_value has already refused atoms above 255 bytes, so the limit hit here can be just the
  // number of results.
  if (rc == OPS5_ERROR_LIMIT) {
    PyErr_SetString(PyExc_ValueError, "mais de 126 resultados");
    return -1;
  }
  return rc;
}

int call_python(ops5_call* call, void* data) {
  // Bridge from the library to a Python callable: converts the arguments, calls, and appends what
  // comes back. None gives no result, a list or tuple gives one result per item, and anything else
  // is a single result.
  auto* f = static_cast<function_entry*>(data);
  PyGILState_STATE gil = PyGILState_Ensure();
  int n = ops5_arg_count(call);
  PyObject* args = PyTuple_New(n);
  for (int i = 0; args && i < n; ++i) {
    PyObject* v = nullptr;
    const char* text;
    int32_t k;
    double x;
    switch (ops5_arg_type(call, i)) {
      case OPS5_ATOM:
        ops5_arg_atom(call, i, &text);
        v = atom_object(text);
        break;
      case OPS5_INTEGER:
        ops5_arg_integer(call, i, &k);
        v = PyLong_FromLong(k);
        break;
      default:
        ops5_arg_float(call, i, &x);
        v = float_object(x);
    }
    // After a failed conversion `args` becomes null, which ends the loop and skips the call; the
    // exception set by the conversion is then reported below. PyTuple_SET_ITEM takes over the
    // reference to `v`.
    if (!v) Py_CLEAR(args);
    if (args) PyTuple_SET_ITEM(args, i, v);
  }
  PyObject* r = args && f->fn ? PyObject_Call(f->fn, args, nullptr) : nullptr;
  // A null callable sets no exception by itself, and function_failed needs one to report.
  if (!f->fn && !PyErr_Occurred())
    PyErr_SetString(PyExc_RuntimeError, "interpretador fechado");
  Py_XDECREF(args);
  int rc = OPS5_OK;
  if (!r) {
    rc = function_failed(call, *f);
  } else if (PyList_Check(r) || PyTuple_Check(r)) {
    PyObject* seq = PySequence_Fast(r, "");
    Py_ssize_t count = seq ? PySequence_Fast_GET_SIZE(seq) : 0;
    // Stops at the first item refused. Results appended before it were already handed to the
    // library, but the error status then returned stops the firing.
    for (Py_ssize_t i = 0; seq && i < count && rc == OPS5_OK; ++i)
      rc = add_result(call, PySequence_Fast_GET_ITEM(seq, i));
    Py_XDECREF(seq);
    if (rc == -1) rc = function_failed(call, *f);
  } else if (r != Py_None) {
    rc = add_result(call, r);
    if (rc == -1) rc = function_failed(call, *f);
  }
  Py_XDECREF(r);
  PyGILState_Release(gil);
  return rc;
}

// ---- Ctrl-C during a call on the main thread --------------------------------

// The interpreter the main thread runs while the key is ours: the one
// piece of process state, as signals need.
std::atomic<ops5_interp*> interrupt_target{nullptr};

// Runs as a signal handler, so it does no more than load an atomic, make the async-signal-safe
// ops5_interrupt call and flag the signal for Python. Python's own SIGINT handling happens later,
// once the thread is back in Python code.
void on_interrupt(int) {
  if (ops5_interp* in = interrupt_target.load()) ops5_interrupt(in);
#if PY_VERSION_HEX >= 0x030A0000
  PyErr_SetInterruptEx(SIGINT);
#else
  PyErr_SetInterrupt();
#endif
}

// While it lives, Ctrl-C stops the run after its firing and Python then
// raises KeyboardInterrupt; the previous handler comes back after.
struct interrupt_scope {
  // True only while our handler is installed, so the destructor never puts back a `previous` that
  // sigaction didn't fill in.
  bool armed;
  struct sigaction previous {};
  interrupt_scope(bool arm, ops5_interp* in) : armed(arm) {
    if (!armed) return;
    // The target is set before the handler goes in, and the destructor works in the opposite
    // order, so a signal that reaches on_interrupt finds the interpreter being run.
    interrupt_target.store(in);
    struct sigaction mine {};
    mine.sa_handler = on_interrupt;
    sigemptyset(&mine.sa_mask);
    if (sigaction(SIGINT, &mine, &previous) != 0) armed = false;
  }
  ~interrupt_scope() {
    if (!armed) return;
    sigaction(SIGINT, &previous, nullptr);
    interrupt_target.store(nullptr);
  }
  interrupt_scope(const interrupt_scope&) = delete;
  interrupt_scope& operator=(const interrupt_scope&) = delete;
};

// ---- The handle -------------------------------------------------------------

state* live(handle_object* self) {
  // Guard at the start of the methods that use the interpreter. It returns null with an exception
  // set, so callers just return null. The busy test catches a callback that calls back into its
  // own handle, and a second thread that comes in during a run.
  if (!self->s || !self->s->in) {
    PyErr_SetString(PyExc_ValueError, "interpretador fechado");
    return nullptr;
  }
  if (self->s->busy) {
    PyErr_SetString(PyExc_RuntimeError, "interpretador ocupado");
    return nullptr;
  }
  return self->s;
}

// Runs one call of the library without the GIL, the handle busy.
template <class F>
int without_gil(state* s, F call) {
  // `busy` needs no lock: it changes only while this thread holds the GIL, before letting it go
  // and after getting it back. `call` must not touch Python objects, which is why its callers
  // first copy texts and values into C++ ones.
  s->busy = true;
  PyThreadState* saved = PyEval_SaveThread();
  int rc = call();
  PyEval_RestoreThread(saved);
  s->busy = false;
  return rc;
}

void drop_state(handle_object* self) {
  // Used by close, deallocation and a repeated __init__. The handle loses its state first, so
  // Python code run by the releases below finds it closed; a second call finds null and does
  // nothing.
  state* s = self->s;
  if (!s) return;
  self->s = nullptr;
  // Nothing is handed to Python any more: what the interpreter still
  // writes while it goes is collected and dropped.
  PyObject* out_fn = s->out.fn;
  PyObject* err_fn = s->err.fn;
  PyObject* in_fn = s->input.fn;
  s->out.fn = s->err.fn = s->input.fn = nullptr;
  // The interpreter goes before the callables, the function entries and the state, because it
  // still holds pointers into the state and may write through them as it closes.
  if (s->in) ops5_destroy(s->in);
  Py_XDECREF(out_fn);
  Py_XDECREF(err_fn);
  Py_XDECREF(in_fn);
  for (function_entry& f : s->functions) Py_CLEAR(f.fn);
  Py_CLEAR(s->pending);
  delete s;
}

int handle_init(handle_object* self, PyObject* args, PyObject*) {
  int symtab = 0;
  unsigned int flags = 0;
  if (!PyArg_ParseTuple(args, "|iI", &symtab, &flags)) return -1;
  // Python allows __init__ to be called again on the same object; the earlier interpreter is
  // closed instead of leaked.
  drop_state(self);
  auto* s = new state;
  // The back pointers are set before the callbacks are installed, so any callback can find
  // `pending`.
  s->out.owner = s->err.owner = s->input.owner = s;
  int rc = ops5_create(&s->in, symtab, flags);
  if (rc == OPS5_OK) rc = ops5_set_input(s->in, read_stream, &s->input);
  if (rc == OPS5_OK)
    rc = ops5_set_output(s->in, OPS5_OUTPUT, write_stream, &s->out);
  if (rc == OPS5_OK)
    rc = ops5_set_output(s->in, OPS5_ERRORS, write_stream, &s->err);
  // Stored even after a failure, so that drop_state frees whatever was built. The exception is
  // raised after that, since the cleanup may run other code.
  self->s = s;
  if (rc != OPS5_OK) {
    drop_state(self);
    PyErr_Format(rc == OPS5_ERROR_MEMORY ? PyExc_MemoryError : PyExc_ValueError,
                 "ops5_create: %s", ops5_status_name(rc));
    return -1;
  }
  return 0;
}

void handle_dealloc(handle_object* self) {
  PyTypeObject* type = Py_TYPE(self);
  // Untracked first, so a collection started by the releases in drop_state doesn't traverse a
  // handle that is being taken apart.
  PyObject_GC_UnTrack(self);
  drop_state(self);
  type->tp_free(reinterpret_cast<PyObject*>(self));
  Py_DECREF(type);  // a heap type is held by its instances
}

int handle_traverse(handle_object* self, visitproc visit, void* arg) {
  // An instance of a heap type owns a reference to its type, and the collector has to be told of
  // it.
  Py_VISIT(Py_TYPE(self));
  state* s = self->s;
  if (!s) return 0;
  // Each counted reference in the state must be visited here and dropped in handle_clear. One left
  // out would hide a cycle, such as a callable that refers to the object holding this handle.
  Py_VISIT(s->out.fn);
  Py_VISIT(s->err.fn);
  Py_VISIT(s->input.fn);
  Py_VISIT(s->pending);
  for (function_entry& f : s->functions) Py_VISIT(f.fn);
  return 0;
}

int handle_clear(handle_object* self) {
  // Breaks cycles by dropping the callables and keeps the interpreter itself, which handle_dealloc
  // destroys later. With the callables gone, the streams fall back to collecting and to an empty
  // input.
  state* s = self->s;
  if (!s) return 0;
  Py_CLEAR(s->out.fn);
  Py_CLEAR(s->err.fn);
  Py_CLEAR(s->input.fn);
  Py_CLEAR(s->pending);
  for (function_entry& f : s->functions) Py_CLEAR(f.fn);
  return 0;
}

// A call that reads forms or runs: Ctrl-C stops it when asked for.
template <class F>
PyObject* reading(state* s, int catch_interrupt, F call) {
  // The scope covers the whole call and ends with the GIL held again. The status comes back as a
  // plain int; turning it into an exception is left to the Python side.
  interrupt_scope scope(catch_interrupt != 0, s->in);
  return PyLong_FromLong(without_gil(s, call));
}

PyObject* h_eval(handle_object* self, PyObject* args) {
  const char* text;
  Py_ssize_t length;
  int catch_interrupt = 0;
  if (!PyArg_ParseTuple(args, "s#|p", &text, &length, &catch_interrupt))
    return nullptr;
  state* s = live(self);
  if (!s) return nullptr;
  // ops5_eval takes a C string and would stop at the first null. For "(make a)", a null and
  // "(run)", the length is 14 but strlen gives 8, so the text is refused instead of being cut
  // short.
  if (std::strlen(text) != static_cast<size_t>(length)) {
    PyErr_SetString(PyExc_ValueError, "texto com um caractere nulo");
    return nullptr;
  }
  std::string copy(text, static_cast<size_t>(length));
  return reading(s, catch_interrupt,
                 [&] { return ops5_eval(s->in, copy.c_str()); });
}

PyObject* h_load(handle_object* self, PyObject* args) {
  PyObject* path;
  int catch_interrupt = 0;
  if (!PyArg_ParseTuple(args, "O&|p", PyUnicode_FSConverter, &path,
                        &catch_interrupt))
    return nullptr;
  state* s = live(self);
  // The converter gives a new bytes object, released here before `s` is tested, so both ways out
  // are covered.
  std::string name = PyBytes_AS_STRING(path);
  Py_DECREF(path);
  if (!s) return nullptr;
  return reading(s, catch_interrupt,
                 [&] { return ops5_load(s->in, name.c_str()); });
}

PyObject* h_run(handle_object* self, PyObject* args) {
  int count = -1, catch_interrupt = 0;
  if (!PyArg_ParseTuple(args, "i|p", &count, &catch_interrupt)) return nullptr;
  state* s = live(self);
  if (!s) return nullptr;
  return reading(s, catch_interrupt, [&] { return ops5_run(s->in, count); });
}

PyObject* h_step(handle_object* self, PyObject* args) {
  int catch_interrupt = 0;
  if (!PyArg_ParseTuple(args, "|p", &catch_interrupt)) return nullptr;
  state* s = live(self);
  if (!s) return nullptr;
  return reading(s, catch_interrupt, [&] { return ops5_step(s->in); });
}

PyObject* h_last_run(handle_object* self, PyObject*) {
  state* s = live(self);
  if (!s) return nullptr;
  int32_t fired = 0;
  int halted = 0, run_error = 0;
  // The outcome of the last call that read forms or ran, as (fired, halted, run_error). It reads
  // the interpreter, so it has to come before another such call replaces the values.
  ops5_last_run(s->in, &fired, &halted, &run_error);
  return Py_BuildValue("(lOO)", static_cast<long>(fired),
                       halted ? Py_True : Py_False,
                       run_error ? Py_True : Py_False);
}

PyObject* h_last_error(handle_object* self, PyObject*) {
  state* s = live(self);
  if (!s) return nullptr;
  int number = 0;
  const char* line = "";
  ops5_last_error(s->in, &number, &line);
  // The line belongs to the interpreter and lasts until its next call, so it is copied into a str
  // at once. The N in the format below hands that reference to the tuple.
  PyObject* text = text_object(line);
  if (!text) return nullptr;
  return Py_BuildValue("(iN)", number, text);
}

PyObject* take(std::string& bytes) {
  // Hands over what was collected and empties the buffer, so each piece of output is seen once.
  // live refuses during a call, so the text is taken between calls and not in the middle of a
  // write.
  PyObject* text = PyUnicode_DecodeUTF8(
      bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace");
  bytes.clear();
  return text;
}

PyObject* h_take_output(handle_object* self, PyObject*) {
  state* s = live(self);
  return s ? take(s->out.collected) : nullptr;
}

PyObject* h_take_errors(handle_object* self, PyObject*) {
  state* s = live(self);
  return s ? take(s->err.collected) : nullptr;
}

PyObject* h_take_pending(handle_object* self, PyObject*) {
  state* s = live(self);
  if (!s) return nullptr;
  // The slot's own reference is passed to the caller, and the slot is free again for the next
  // call's first exception.
  PyObject* e = s->pending;
  s->pending = nullptr;
  if (!e) Py_RETURN_NONE;
  return e;
}

// A callable or None in a slot the handle holds.
bool set_callable(PyObject*& slot, PyObject* fn) {
  if (fn != Py_None && !PyCallable_Check(fn)) {
    PyErr_SetString(PyExc_TypeError, "esperada uma funcao ou None");
    return false;
  }
  // The new value is in place before the old one is released: dropping the last reference may run
  // Python code, which must not find a dead pointer in the slot.
  PyObject* old = slot;
  slot = fn == Py_None ? nullptr : Py_NewRef(fn);
  Py_XDECREF(old);
  return true;
}

PyObject* h_set_output(handle_object* self, PyObject* args) {
  PyObject *out, *err;
  if (!PyArg_ParseTuple(args, "OO", &out, &err)) return nullptr;
  state* s = live(self);
  // None makes a stream collect again. Text collected before a callable was set stays until
  // h_take_output or h_take_errors fetches it.
  if (!s || !set_callable(s->out.fn, out) || !set_callable(s->err.fn, err))
    return nullptr;
  Py_RETURN_NONE;
}

PyObject* h_set_input(handle_object* self, PyObject* arg) {
  state* s = live(self);
  if (!s) return nullptr;
  if (PyUnicode_Check(arg)) {
    Py_ssize_t n = 0;
    const char* text = PyUnicode_AsUTF8AndSize(arg, &n);
    // A text replaces the callable. Once it has been read, read_stream finds neither bytes nor
    // callable and reports the end of the input.
    if (!text || !set_callable(s->input.fn, Py_None)) return nullptr;
    s->input.left.assign(text, static_cast<size_t>(n));
    Py_RETURN_NONE;
  }
  // Bytes left from the former source would otherwise be read ahead of the new callable's first
  // reply.
  s->input.left.clear();
  if (!set_callable(s->input.fn, arg)) return nullptr;
  Py_RETURN_NONE;
}

PyObject* h_register(handle_object* self, PyObject* args) {
  const char* name;
  PyObject* fn;
  if (!PyArg_ParseTuple(args, "sO", &name, &fn)) return nullptr;
  state* s = live(self);
  if (!s) return nullptr;
  if (!PyCallable_Check(fn)) {
    PyErr_SetString(PyExc_TypeError, "esperada uma funcao");
    return nullptr;
  }
  function_entry* entry = nullptr;
  // A name registered before keeps its entry, so the pointer the library already has stays right
  // and replacing a function just changes the callable behind it.
  for (function_entry& f : s->functions)
    if (f.name == name) entry = &f;
  if (!entry) {
    s->functions.push_back({s, name, nullptr});
    entry = &s->functions.back();
  }
  // The callable is stored after the library accepts the name. On a refusal an existing entry
  // keeps its former callable, and a new one stays with none.
  int rc = ops5_register(s->in, name, call_python, entry);
  if (rc == OPS5_OK) set_callable(entry->fn, fn);
  return PyLong_FromLong(rc);
}

PyObject* h_make(handle_object* self, PyObject* args) {
  PyObject *cls, *pairs;
  if (!PyArg_ParseTuple(args, "UO", &cls, &pairs)) return nullptr;
  state* s = live(self);
  if (!s) return nullptr;
  host_value c;
  if (!to_host_value(cls, c)) return nullptr;
  PyObject* seq = PySequence_Fast(pairs, "esperada uma sequencia de pares");
  if (!seq) return nullptr;
  Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
  // Sized in full before any pointer is taken: the arrays built below point into these strings,
  // which must not move until ops5_make returns.
  std::vector<host_value> values(static_cast<size_t>(n));
  std::vector<std::string> names(static_cast<size_t>(n));
  // Tells an attribute given as None, which becomes a null pointer and means the next field, from
  // one whose name is an empty str.
  std::vector<bool> named(static_cast<size_t>(n), false);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *attr, *value;
    PyObject* pair = PySequence_Fast_GET_ITEM(seq, i);
    if (!PyArg_ParseTuple(pair, "OO", &attr, &value) ||
        !to_host_value(value, values[static_cast<size_t>(i)])) {
      Py_DECREF(seq);
      return nullptr;
    }
    if (attr != Py_None) {
      host_value a;
      if (!PyUnicode_Check(attr) || !to_host_value(attr, a)) {
        if (!PyErr_Occurred())
          PyErr_SetString(PyExc_TypeError, "nome de atributo: esperado str");
        Py_DECREF(seq);
        return nullptr;
      }
      names[static_cast<size_t>(i)] = a.atom;
      named[static_cast<size_t>(i)] = true;
    }
  }
  Py_DECREF(seq);
  std::vector<const char*> attrs, atoms;
  std::vector<int> types;
  std::vector<double> numbers;
  // Turns the pairs into the parallel arrays of ops5_make. For ("product", "apple"), ("wanted",
  // 5), (None, 6) the attributes are "product", "wanted" and null, the atoms "apple", "" and "",
  // and the numbers 0, 5 and 6.
  for (size_t i = 0; i < values.size(); ++i) {
    attrs.push_back(named[i] ? names[i].c_str() : nullptr);
    atoms.push_back(values[i].atom.c_str());
    types.push_back(values[i].type);
    numbers.push_back(values[i].number);
  }
  int32_t tag = 0;
  int rc = without_gil(s, [&] {
    return ops5_make(s->in, c.atom.c_str(), static_cast<int>(values.size()),
                     attrs.data(), types.data(), atoms.data(), numbers.data(),
                     &tag);
  });
  return Py_BuildValue("(il)", rc, static_cast<long>(tag));
}

PyObject* h_remove(handle_object* self, PyObject* args) {
  int tag;
  if (!PyArg_ParseTuple(args, "i", &tag)) return nullptr;
  state* s = live(self);
  if (!s) return nullptr;
  return PyLong_FromLong(
      without_gil(s, [&] { return ops5_remove(s->in, tag); }));
}

PyObject* value_object(ops5_interp* in, int32_t tag, int position) {
  // The starting values spell nil, so a read that fails without filling them in gives None.
  int type = OPS5_ATOM;
  const char* atom = "nil";
  int32_t k = 0;
  double x = 0;
  ops5_wme_value(in, tag, position, &type, &atom, &k, &x);
  if (type == OPS5_ATOM) return atom_object(atom);
  if (type == OPS5_INTEGER) return PyLong_FromLong(k);
  return float_object(x);
}

// One element: (time tag, class, attributes, fields); None when its tag is
// no longer live.
PyObject* element_object(ops5_interp* in, int32_t tag) {
  int fields = 0, attributes = 0;
  // Two passes: first every field goes into the tuple `values`, then the attributes are picked out
  // of that tuple, sharing its objects instead of reading the interpreter again.
  if (ops5_wme_size(in, tag, &fields, &attributes) != OPS5_OK) Py_RETURN_NONE;
  PyObject* values = PyTuple_New(fields);
  for (int p = 0; values && p < fields; ++p) {
    PyObject* v = value_object(in, tag, p);
    if (!v) Py_CLEAR(values);
    if (values) PyTuple_SET_ITEM(values, p, v);
  }
  PyObject* attrs = values ? PyDict_New() : nullptr;
  for (int i = 0; attrs && i < attributes; ++i) {
    const char* name = "";
    int position = 0, vector = 0, last = 0;
    ops5_wme_attribute(in, tag, i, &name, &position, &vector, &last);
    PyObject* v = nullptr;
    if (vector) {
      // `last` is inclusive and a slice's end is not: a vector at position 3 with last 5 takes
      // fields 3, 4 and 5, the slice from 3 to 6. An empty vector has `last` below `position` and
      // gets no key.
      if (last < position) continue;  // no values
      v = PyTuple_GetSlice(values, position, last + 1);
      PyObject* list = v ? PySequence_List(v) : nullptr;
      Py_XDECREF(v);
      v = list;
    } else {
      // The class may declare more attributes than the element has fields; those beyond the end
      // are left out, just as those holding nil are.
      if (position >= fields) continue;
      v = Py_NewRef(PyTuple_GET_ITEM(values, position));
      if (v == Py_None) {  // nil: not set
        Py_DECREF(v);
        continue;
      }
    }
    PyObject* key = v ? text_object(name) : nullptr;
    // PyDict_SetItem takes references of its own, so `key` and `v` are released afterwards whether
    // it worked or not.
    if (!key || PyDict_SetItem(attrs, key, v) != 0) Py_CLEAR(attrs);
    Py_XDECREF(key);
    Py_XDECREF(v);
  }
  if (!attrs) {
    Py_XDECREF(values);
    return nullptr;
  }
  PyObject* cls =
      fields > 0 ? Py_NewRef(PyTuple_GET_ITEM(values, 0)) : Py_NewRef(Py_None);
  // N hands over the references to `cls`, `attrs` and `values`, so nothing is released after this.
  return Py_BuildValue("(lNNN)", static_cast<long>(tag), cls, attrs, values);
}

PyObject* h_elements(handle_object* self, PyObject* args) {
  PyObject* wanted = Py_None;
  if (!PyArg_ParseTuple(args, "|O", &wanted)) return nullptr;
  state* s = live(self);
  if (!s) return nullptr;
  std::vector<int32_t> tags;
  if (wanted == Py_None) {
    size_t n = 0;
    // The first call asks for the number alone, the second fills a vector of that size. The GIL is
    // held throughout and the handle is not busy.
    int rc = ops5_wm_tags(s->in, nullptr, 0, &n);
    if (rc != OPS5_OK) return Py_BuildValue("(iO)", rc, Py_None);
    tags.resize(n);
    ops5_wm_tags(s->in, tags.data(), n, &n);
  } else {
    long tag = PyLong_AsLong(wanted);
    if (tag == -1 && PyErr_Occurred()) return nullptr;
    // A number that can't be a time tag gives an empty list, the same answer as for an element
    // that is no longer live.
    if (tag >= 1 && tag <= INT32_MAX) tags.push_back(static_cast<int32_t>(tag));
  }
  PyObject* list = PyList_New(0);
  for (int32_t tag : tags) {
    PyObject* e = list ? element_object(s->in, tag) : nullptr;
    if (!e) {
      Py_XDECREF(list);
      return nullptr;
    }
    // The list takes its own reference, so `e` is released in either case. A None stands for a
    // dead tag and is skipped.
    if (e != Py_None && PyList_Append(list, e) != 0) Py_CLEAR(list);
    Py_DECREF(e);
  }
  return list ? Py_BuildValue("(iN)", OPS5_OK, list) : nullptr;
}

PyObject* h_conflict_set(handle_object* self, PyObject*) {
  state* s = live(self);
  if (!s) return nullptr;
  ops5_cs* cs = nullptr;
  // Works on a copy, so the members and their firing order stay fixed while the Python objects are
  // built. Names and tags point into the copy, so they are converted before ops5_cs_free.
  int rc = ops5_cs_copy(s->in, &cs);
  if (rc != OPS5_OK) return Py_BuildValue("(iO)", rc, Py_None);
  PyObject* list = PyList_New(0);
  for (int i = 0; list && i < ops5_cs_size(cs); ++i) {
    const char* name = "";
    const int32_t* tags = nullptr;
    int count = 0;
    ops5_cs_member(cs, i, &name, &tags, &count);
    PyObject* t = PyTuple_New(count);
    for (int k = 0; t && k < count; ++k)
      PyTuple_SET_ITEM(t, k, PyLong_FromLong(tags[k]));
    PyObject* member =
        t ? Py_BuildValue("(NN)", text_object(name), t) : nullptr;
    if (!member || PyList_Append(list, member) != 0) Py_CLEAR(list);
    Py_XDECREF(member);
  }
  ops5_cs_free(cs);
  return list ? Py_BuildValue("(iN)", OPS5_OK, list) : nullptr;
}

PyObject* h_interrupt(handle_object* self, PyObject*) {
  // Any thread, while another runs the interpreter: no check of the state
  // but its presence.
  state* s = self->s;
  // The run in progress has let go of the GIL in without_gil, which is what lets another Python
  // thread get here. Using live would refuse exactly that case, as the handle is then busy.
  if (s && s->in) ops5_interrupt(s->in);
  Py_RETURN_NONE;
}

PyObject* h_close(handle_object* self, PyObject*) {
  drop_state(self);
  Py_RETURN_NONE;
}

PyObject* h_status_name(PyObject*, PyObject* arg) {
  long status = PyLong_AsLong(arg);
  if (status == -1 && PyErr_Occurred()) return nullptr;
  return PyUnicode_FromString(ops5_status_name(static_cast<int>(status)));
}

// The casts are needed because the functions take a handle_object* where Python's type has a
// PyObject*. The flag must match what the function expects: METH_O passes the argument itself,
// METH_VARARGS a tuple to parse.
PyMethodDef handle_methods[] = {
    {"eval", reinterpret_cast<PyCFunction>(h_eval), METH_VARARGS, nullptr},
    {"load", reinterpret_cast<PyCFunction>(h_load), METH_VARARGS, nullptr},
    {"run", reinterpret_cast<PyCFunction>(h_run), METH_VARARGS, nullptr},
    {"step", reinterpret_cast<PyCFunction>(h_step), METH_VARARGS, nullptr},
    {"last_run", reinterpret_cast<PyCFunction>(h_last_run), METH_NOARGS,
     nullptr},
    {"last_error", reinterpret_cast<PyCFunction>(h_last_error), METH_NOARGS,
     nullptr},
    {"take_output", reinterpret_cast<PyCFunction>(h_take_output), METH_NOARGS,
     nullptr},
    {"take_errors", reinterpret_cast<PyCFunction>(h_take_errors), METH_NOARGS,
     nullptr},
    {"take_pending", reinterpret_cast<PyCFunction>(h_take_pending), METH_NOARGS,
     nullptr},
    {"set_output", reinterpret_cast<PyCFunction>(h_set_output), METH_VARARGS,
     nullptr},
    {"set_input", reinterpret_cast<PyCFunction>(h_set_input), METH_O, nullptr},
    {"register", reinterpret_cast<PyCFunction>(h_register), METH_VARARGS,
     nullptr},
    {"make", reinterpret_cast<PyCFunction>(h_make), METH_VARARGS, nullptr},
    {"remove", reinterpret_cast<PyCFunction>(h_remove), METH_VARARGS, nullptr},
    {"elements", reinterpret_cast<PyCFunction>(h_elements), METH_VARARGS,
     nullptr},
    {"conflict_set", reinterpret_cast<PyCFunction>(h_conflict_set), METH_NOARGS,
     nullptr},
    {"interrupt", reinterpret_cast<PyCFunction>(h_interrupt), METH_NOARGS,
     nullptr},
    {"close", reinterpret_cast<PyCFunction>(h_close), METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// PyType_GenericNew gives zeroed memory, so a handle made without __init__ has a null state.
// Traverse and clear belong with the GC flag in the spec below.
PyType_Slot handle_slots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "One interpreter of the library (see ops5.Interpreter).")},
    {Py_tp_new, reinterpret_cast<void*>(PyType_GenericNew)},
    {Py_tp_init, reinterpret_cast<void*>(handle_init)},
    {Py_tp_dealloc, reinterpret_cast<void*>(handle_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(handle_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(handle_clear)},
    {Py_tp_methods, handle_methods},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE, Python code can't derive a class from Handle.
PyType_Spec handle_spec = {"ops5._ops5.Handle", sizeof(handle_object), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
                           handle_slots};

PyMethodDef module_methods[] = {
    {"status_name", h_status_name, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 says that the module keeps its state in globals, as `interrupt_target` is, and so
// doesn't support several copies in one process.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "ops5._ops5",
    "The compiled part of ops5: the interpreter library.",
    -1,
    module_methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__ops5(void) {
  PyObject* m = PyModule_Create(&module_def);
  if (!m) return nullptr;
  PyObject* type = PyType_FromSpec(&handle_spec);
  // PyModule_AddObject takes over the reference only when it succeeds, so the type is released
  // here on failure, before later steps can make `added` false for other reasons.
  bool added = type && PyModule_AddObject(m, "Handle", type) == 0;
  if (!added) Py_XDECREF(type);
  // The statuses by their names without the prefix: OK, ERROR_FORM, ...
  added = added &&
          PyModule_AddStringConstant(m, "library_version", ops5_version()) == 0;
  // Relies on the statuses running without gaps from 0 to OPS5_ERROR_MEMORY; a status added after
  // that one needs a new upper bound here. The 5 is the length of "OPS5_".
  for (int status = OPS5_OK; added && status <= OPS5_ERROR_MEMORY; ++status)
    added =
        PyModule_AddIntConstant(m, ops5_status_name(status) + 5, status) == 0;
  if (!added) {
    Py_DECREF(m);
    return nullptr;
  }
  return m;
}
