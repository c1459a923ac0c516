// The C interface: handles, the console ends, reading forms, runs, and the
// external functions a host registers.
//
// Every entry point goes through api_call: it refuses a dead handle and
// calls made from inside one of the interpreter's own external functions
// or console callbacks, puts the thread in the C locale for the
// interpreter's numbers, and turns what would end the program
// (program_exit from a fatal limit, an exhausted heap) into a status that
// leaves the handle dead.  Nothing thrown ever crosses into the caller's
// frames, nor into an external function's.
#include <dlfcn.h>
#include <stdio.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "actions/streams.h"
#include "api/handle.h"
#include "compiler/external.h"
#include "core/symbols.h"
#include "core/types.h"
#include "core/values.h"
#include "interp.h"
#include "match/json_trace.h"
#include "platform/platform.h"
#include "reader/context.h"
#include "reader/errors.h"
#include "reader/input.h"
#include "reader/lexer.h"
#include "shell/shell.h"

using life = ops5_interp::life;

namespace ops5 {

namespace {

struct locale_scope {
  locale_t saved;
  explicit locale_scope(ops5_interp* h) : saved(uselocale(h->c_locale)) {
    h->host_locale = saved;
  }
  ~locale_scope() { uselocale(saved); }
  locale_scope(const locale_scope&) = delete;
  locale_scope& operator=(const locale_scope&) = delete;
};

// The handle is dead: what was written so far still reaches the console.
void make_dead(ops5_interp* h) {
  h->state = life::dead;
  fflush(h->in->con_out);
  fflush(h->in->con_err);
}

void start(ops5_interp* h) {
  if (h->state != life::fresh) return;
  start_interp(*h->in);
  h->state = life::started;
}

// The handle's own status comes first: a dead handle gives FATAL, a call
// from inside STATE, whatever the other arguments; the body checks those.
template <class F>
int api_call(ops5_interp* h, F&& body) {
  if (!h) return OPS5_ERROR_ARGUMENT;
  if (h->state == life::dead) return OPS5_ERROR_FATAL;
  if (h->inside > 0) return OPS5_ERROR_STATE;
  locale_scope scope(h);
  try {
    int status = body();
    json_trace_flush(*h->in);  // a host may read the trace between calls
    return status;
  } catch (const std::bad_alloc&) {
    // The areas report their own exhaustion; the rest of the heap's is
    // reported here, in the same words.
    report_memory_exhausted(*h->in);
    make_dead(h);
    return OPS5_ERROR_MEMORY;
  } catch (const program_exit& e) {  // a fatal limit or internal error
    make_dead(h);
    return e.out_of_memory ? OPS5_ERROR_MEMORY : OPS5_ERROR_FATAL;
  } catch (...) {
    make_dead(h);
    return OPS5_ERROR_FATAL;
  }
}

// The console ends a handle makes: fopencookie streams over the callbacks.
// A callback runs in the middle of the interpreter's work (a read, a write,
// a flush), so it counts as inside: a call it makes on its own interpreter
// is refused.
struct inside_scope {
  ops5_interp* h;
  explicit inside_scope(ops5_interp* owner) : h(owner) { ++h->inside; }
  ~inside_scope() { --h->inside; }
  inside_scope(const inside_scope&) = delete;
  inside_scope& operator=(const inside_scope&) = delete;
};

ssize_t cookie_read(void* c, char* buf, size_t size) {
  auto* end = static_cast<ops5_interp::console_end*>(c);
  if (!end->read) return 0;
  long n;
  {
    inside_scope inside(end->owner);
    n = end->read(end->data, buf, size);
  }
  if (n < 0) return -1;
  return static_cast<ssize_t>(static_cast<size_t>(n) > size ? size : n);
}

ssize_t cookie_write(void* c, const char* buf, size_t size) {
  auto* end = static_cast<ops5_interp::console_end*>(c);
  if (!end->write) return static_cast<ssize_t>(size);
  inside_scope inside(end->owner);
  // A short count tells stdio the write failed.
  return end->write(end->data, buf, size) == 0 ? static_cast<ssize_t>(size) : 0;
}

FILE* open_end(ops5_interp::console_end& end, const char* mode) {
  cookie_io_functions_t io{};
  io.read = cookie_read;
  io.write = cookie_write;
  FILE* f = fopencookie(&end, mode, io);
  // Callbacks get whole lines as they come; every call flushes at its end.
  if (f) setvbuf(f, nullptr, _IOLBF, BUFSIZ);
  return f;
}

// Puts `f` in place of one console stream (the input when stream is 0)
// and keeps `end` as the one the handle owns for it.
int set_console(ops5_interp* h, int stream, FILE* f,
                std::unique_ptr<ops5_interp::console_end> end) {
  interp& in = *h->in;
  if (end) {
    end->owner = h;
    f = open_end(*end, stream == 0 ? "r" : "w");
    if (!f) throw std::bad_alloc();
    end->own = f;
  }
  std::unique_ptr<ops5_interp::console_end>& slot = stream == 0 ? h->input
                                                    : stream == OPS5_OUTPUT
                                                        ? h->output
                                                        : h->errors;
  if (stream == 0) {
    in.con_in = f;
    in.inputs.console = input_source{};
    in.inputs.console.stream = f;
  } else {
    FILE*& con = stream == OPS5_OUTPUT ? in.con_out : in.con_err;
    fflush(con);
    if (in.out.write_stream == con) in.out.write_stream = f;
    if (in.out.trace_stream == con) in.out.trace_stream = f;
    con = f;
  }
  if (slot && slot->own) fclose(slot->own);
  slot = std::move(end);
  return OPS5_OK;
}

// Reads forms from `base` (the host's text or an empty input under a
// file) until its end, exit or a fatal condition, and sets the result of
// the call.  `open` puts the first input in place (a source file).
template <class F>
int read_forms(ops5_interp* h, input_source& base, F open) {
  start(h);
  interp& in = *h->in;
  in.host.stop_request.store(false);
  int32_t errors = in.errors.error_count;
  int32_t run_errors = in.out.run_error_count;
  int64_t fired = in.history.firing_count;
  h->fired = 0;
  h->halted = false;
  h->run_error = false;
  h->first_error = {};
  struct restore {
    interp& in;
    ~restore() {
      // Files a load or an exit left open are closed: every call starts
      // on the console as the first one did.
      while (in.inputs.depth > 0) {
        input_entry& e = in.inputs.stack[--in.inputs.depth];
        if (e.src.stream) fclose(e.src.stream);
        e.src.stream = nullptr;
      }
      in.inputs.from_file = false;
      in.inputs.base = nullptr;
      in.shell.exit_requested = false;
      in.reader.input = &in.inputs.console;
    }
  } cleanup{in};
  in.inputs.base = &base;
  in.shell.exit_requested = false;
  in.reader.input = &base;
  int status = OPS5_OK;
  if (open()) {
    main_loop(in);
    // The loop ends on the end of the input (its token is then the end) or
    // after exit, whose form ends with ')'.
    if (in.reader.tok.code != code::eof) status = OPS5_EXIT;
  } else {
    status = OPS5_ERROR_FILE;
  }
  flush_output(in);
  // A signal that ends the process waited for this point: its files, the
  // trace among them, are written out.
  if (int sig = in.host.termination()) {
    json_trace_close(in);
    platform::end_by_signal(sig);
  }
  int64_t made = in.history.firing_count - fired;
  h->fired = static_cast<int32_t>(made > INT32_MAX ? INT32_MAX : made > 0 ? made : 0);
  h->halted = made > 0 && in.act.halt_requested;
  h->run_error = in.out.run_error_count != run_errors;
  if (status == OPS5_ERROR_FILE) return status;
  if (in.errors.error_count != errors) return OPS5_ERROR_FORM;
  if (h->run_error) return OPS5_ERROR_RUN;
  return status;
}

int eval_text(ops5_interp* h, const char* text, size_t length) {
  input_source base;
  // An empty text reads as the end at once, with no stream at all.
  FILE* f =
      length > 0 ? fmemopen(const_cast<char*>(text), length, "r") : nullptr;
  if (length > 0 && !f) throw std::bad_alloc();
  base.stream = f;
  struct closer {
    FILE* f;
    ~closer() {
      if (f) fclose(f);
    }
  } c{f};
  return read_forms(h, base, [] { return true; });
}

// Calls an external function for the interpreter; what it reports becomes
// a run-time error of the firing (or of the top-level call).
void call_function(ops5_interp* h, const ops5_interp::registration& r,
                   interp& in) {
  ops5_call call{h, r.name.c_str(), false, nullptr};
  int rc;
  uselocale(h->host_locale);
  {
    inside_scope inside(h);
    try {
      rc = r.fn(&call, r.data);
    } catch (...) {  // a function written in C++ that lets one escape
      rc = OPS5_ERROR_FATAL;
    }
  }
  uselocale(h->c_locale);
  if (call.pending) std::rethrow_exception(call.pending);
  if (rc != OPS5_OK && !call.reported)
    run_error(in, ("funcao externa falhou: " + r.name).c_str());
}

void install(ops5_interp* h, const ops5_interp::registration& r) {
  register_external(*h->in, r.name.c_str(),
                    [h, &r](compiler_ctx&) { call_function(h, r, *h->in); });
}

const value_cell* arg_cell(const ops5_call* call, int i) {
  if (!call || i < 0) return nullptr;
  const interp& in = *call->owner->in;
  return i <= in.ext.value_last ? in.ext.value_table[i] : nullptr;
}

// A result call: refused after a fatal condition in an earlier one, or
// when the table is full; `make` builds the cell.
template <class F>
int add_result(ops5_call* call, F make) {
  if (!call) return OPS5_ERROR_ARGUMENT;
  if (call->pending) return OPS5_ERROR_FATAL;
  interp& in = *call->owner->in;
  if (in.ext.result_last + 1 >= value_table_size) return OPS5_ERROR_LIMIT;
  try {
    result_table_push(in, make(in));
    return OPS5_OK;
  } catch (const std::bad_alloc&) {
    call->pending = std::current_exception();
    return OPS5_ERROR_MEMORY;
  } catch (const program_exit& e) {
    call->pending = std::current_exception();
    return e.out_of_memory ? OPS5_ERROR_MEMORY : OPS5_ERROR_FATAL;
  } catch (...) {
    call->pending = std::current_exception();
    return OPS5_ERROR_FATAL;
  }
}

}  // namespace

int add_function(ops5_interp* h, const char* name, ops5_function fn,
                 void* data) {
  if (!name || !fn) return OPS5_ERROR_ARGUMENT;
  // A program must be able to write the name, in its external form and in
  // a saved text: the longest token the reader takes, in some quoting.
  size_t length = std::strlen(name);
  if (length > static_cast<size_t>(max_token_text)) return OPS5_ERROR_LIMIT;
  if (!atom_readable(name, length)) return OPS5_ERROR_ARGUMENT;
  ops5_interp::registration* r = nullptr;
  if (auto found = h->by_name.find(name); found != h->by_name.end()) {
    r = found->second;
    r->fn = fn;
    r->data = data;
  } else {
    h->registrations.push_back({name, fn, data});
    r = &h->registrations.back();
    h->by_name.emplace(r->name, r);
  }
  if (h->in->ext.filled) install(h, *r);
  return OPS5_OK;
}

void api_message(ops5_interp* h, const std::string& text) {
  fputs(text.c_str(), h->in->con_err);
  fflush(h->in->con_err);
}

int guarded_call(ops5_interp* h, int (*body)(void*), void* data) {
  return api_call(h, [&] { return body(data); });
}

void start_handle(ops5_interp* h) {
  start(h);
}

}  // namespace ops5

using namespace ops5;

ops5_interp::ops5_interp()
    : in(std::make_unique<interp>(stdin, stdout, stderr)) {}

ops5_interp::~ops5_interp() {
  if (in) {
    fflush(in->con_out);
    fflush(in->con_err);
  }
  in.reset();  // its files first, while the console ends are still open
  for (auto* end : {&input, &output, &errors})
    if (*end && (*end)->own) fclose((*end)->own);
  for (auto c = cleanups.rbegin(); c != cleanups.rend(); ++c) c->fn(c->data);
  for (auto l = libraries.rbegin(); l != libraries.rend(); ++l) dlclose(*l);
  if (c_locale) freelocale(c_locale);
}

extern "C" {

const char* ops5_version(void) {
  return OPS5_LIBRARY_VERSION;
}

const char* ops5_status_name(int status) {
  static const char* const names[] = {
      "OPS5_OK",           "OPS5_ERROR_FORM",  "OPS5_ERROR_RUN",
      "OPS5_EXIT",         "OPS5_ERROR_FILE",  "OPS5_ERROR_ARGUMENT",
      "OPS5_ERROR_LIMIT",  "OPS5_ERROR_STATE", "OPS5_ERROR_FATAL",
      "OPS5_ERROR_MEMORY",
  };
  if (status < 0 || status >= static_cast<int>(sizeof names / sizeof *names))
    return "?";
  return names[status];
}

int ops5_create(ops5_interp** out, int32_t symtab_size, unsigned flags) {
  if (!out) return OPS5_ERROR_ARGUMENT;
  *out = nullptr;
  if (symtab_size == 0) symtab_size = 2000;
  if (symtab_size < 1 || (flags & ~0xfu) != 0)
    return OPS5_ERROR_ARGUMENT;
  try {
    auto h = std::make_unique<ops5_interp>();
    h->c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (!h->c_locale) return OPS5_ERROR_MEMORY;
    interp& in = *h->in;
    in.opt.symtab_size = symtab_size;
    in.opt.history_on = !(flags & OPS5_NO_HISTORY);
    in.opt.listing_on = !(flags & OPS5_NO_LISTING);
    in.opt.timing_on = (flags & OPS5_TIMING) != 0;
    if (!(flags & OPS5_CONSOLE)) {
      // Neither the terminal nor a signal: the process and its other
      // interpreters keep them.
      without_terminal(in.host);
      in.host.run_command = platform::spawn_command;
    } else {
      in.host.guard_fatal_signals = platform::guard_fatal_signals;
    }
    ops5_interp* raw = h.get();
    in.out.on_error = [](void* data, int number, const char* line) {
      ops5_interp::reported& e = static_cast<ops5_interp*>(data)->first_error;
      if (e.seen) return;
      e = {true, number, line};
    };
    in.out.on_error_data = raw;
    set_registration_hook(in, [raw](compiler_ctx&) {
      for (const ops5_interp::registration& r : raw->registrations)
        install(raw, r);
    });
    *out = h.release();
    return OPS5_OK;
  } catch (const std::bad_alloc&) {
    return OPS5_ERROR_MEMORY;
  }
}

int ops5_destroy(ops5_interp* h) {
  if (!h) return OPS5_OK;
  if (h->inside > 0) return OPS5_ERROR_STATE;
  locale_t saved = uselocale(h->c_locale);
  delete h;
  uselocale(saved);
  return OPS5_OK;
}

int ops5_set_input_file(ops5_interp* h, FILE* file) {
  return api_call(h, [&] {
    if (file) return set_console(h, 0, file, nullptr);
    return set_console(h, 0, nullptr,
                       std::make_unique<ops5_interp::console_end>());
  });
}

int ops5_set_input(ops5_interp* h, ops5_read_fn fn, void* data) {
  return api_call(h, [&] {
    auto end = std::make_unique<ops5_interp::console_end>();
    end->read = fn;
    end->data = data;
    return set_console(h, 0, nullptr, std::move(end));
  });
}

int ops5_set_output_file(ops5_interp* h, int stream, FILE* file) {
  return api_call(h, [&] {
    if (stream != OPS5_OUTPUT && stream != OPS5_ERRORS)
      return OPS5_ERROR_ARGUMENT;
    if (file) return set_console(h, stream, file, nullptr);
    return set_console(h, stream, nullptr,
                       std::make_unique<ops5_interp::console_end>());
  });
}

int ops5_set_output(ops5_interp* h, int stream, ops5_write_fn fn, void* data) {
  return api_call(h, [&] {
    if (stream != OPS5_OUTPUT && stream != OPS5_ERRORS)
      return OPS5_ERROR_ARGUMENT;
    auto end = std::make_unique<ops5_interp::console_end>();
    end->write = fn;
    end->data = data;
    return set_console(h, stream, nullptr, std::move(end));
  });
}

int ops5_load(ops5_interp* h, const char* path) {
  return api_call(h, [&] {
    if (!path) return OPS5_ERROR_ARGUMENT;
    input_source nothing;  // under the file: the end at once
    return read_forms(h, nothing, [&] {
      return open_source(*h->in, path, err::file_not_found);
    });
  });
}

int ops5_eval(ops5_interp* h, const char* text) {
  return api_call(h, [&] {
    if (!text) return OPS5_ERROR_ARGUMENT;
    return eval_text(h, text, std::strlen(text));
  });
}

int ops5_run(ops5_interp* h, int32_t count) {
  char form[32];
  if (count < 0)
    snprintf(form, sizeof form, "(run)");
  else
    snprintf(form, sizeof form, "(run %d)", static_cast<int>(count));
  return api_call(h, [&] { return eval_text(h, form, std::strlen(form)); });
}

int ops5_step(ops5_interp* h) {
  return api_call(h, [&] { return eval_text(h, "(step)", 6); });
}

int ops5_last_run(const ops5_interp* h, int32_t* fired, int* halted,
                  int* run_error) {
  if (!h) return OPS5_ERROR_ARGUMENT;
  // As every call: a dead handle says so first.
  if (h->state != life::dead && h->inside > 0) return OPS5_ERROR_STATE;
  if (fired) *fired = h->fired;
  if (halted) *halted = h->halted;
  if (run_error) *run_error = h->run_error;
  return h->state == life::dead ? OPS5_ERROR_FATAL : OPS5_OK;
}

int ops5_interrupt(ops5_interp* h) {
  if (!h) return OPS5_ERROR_ARGUMENT;
  if (h->state == life::dead) return OPS5_ERROR_FATAL;
  h->in->host.stop_request.store(true);
  return OPS5_OK;
}

int ops5_main(ops5_interp* h, int argc, const char* const* argv,
              int* exit_status) {
  return api_call(h, [&] {
    if (argc < 0 || (argc > 0 && !argv)) return OPS5_ERROR_ARGUMENT;
    for (int i = 0; i < argc; ++i)
      if (!argv[i]) return OPS5_ERROR_ARGUMENT;
    // The command line sizes the tables, so they must not exist yet.
    if (h->state != life::fresh) return OPS5_ERROR_STATE;
    h->in->host.stop_request.store(false);
    int status = run_main(*h->in, argc, argv);
    // Whatever ended the session (its end, exit, a fatal limit), the
    // interpreter is done with like the program it stands for.
    h->state = life::dead;
    if (exit_status) *exit_status = status;
    return OPS5_OK;
  });
}

int ops5_register(ops5_interp* h, const char* name, ops5_function fn,
                  void* data) {
  return api_call(h, [&] { return add_function(h, name, fn, data); });
}

int ops5_load_extension(ops5_interp* h, const char* path) {
  return api_call(h, [&] {
    if (!path || !*path) return OPS5_ERROR_ARGUMENT;
    return load_extension(h, path);
  });
}

int ops5_arg_count(const ops5_call* call) {
  return call ? call->owner->in->ext.value_last + 1 : 0;
}

int ops5_arg_type(const ops5_call* call, int i) {
  const value_cell* c = arg_cell(call, i);
  if (!c) return OPS5_NONE;
  switch (c->tag) {
    case code::atom:
      return OPS5_ATOM;
    case code::integer:
      return OPS5_INTEGER;
    default:
      return OPS5_FLOAT;
  }
}

int ops5_arg_atom(const ops5_call* call, int i, const char** text) {
  const value_cell* c = arg_cell(call, i);
  if (!c || c->tag != code::atom || !text) return OPS5_ERROR_ARGUMENT;
  *text = symbol_name(*call->owner->in, c->atom);
  return OPS5_OK;
}

int ops5_arg_integer(const ops5_call* call, int i, int32_t* value) {
  const value_cell* c = arg_cell(call, i);
  if (!c || c->tag != code::integer || !value) return OPS5_ERROR_ARGUMENT;
  *value = c->ival;
  return OPS5_OK;
}

int ops5_arg_float(const ops5_call* call, int i, double* value) {
  const value_cell* c = arg_cell(call, i);
  if (!c || c->tag == code::atom || !value) return OPS5_ERROR_ARGUMENT;
  *value = c->tag == code::integer ? static_cast<double>(c->ival)
                                   : static_cast<double>(c->fval);
  return OPS5_OK;
}

const char* ops5_call_name(const ops5_call* call) {
  return call ? call->name : "";
}

int ops5_result_atom(ops5_call* call, const char* text) {
  if (!text) return OPS5_ERROR_ARGUMENT;
  size_t length = std::strlen(text);
  if (length > max_atom_length) return OPS5_ERROR_LIMIT;
  return add_result(call, [&](interp& in) {
    return atom_cell(in, intern_symbol(in, text, static_cast<int>(length)));
  });
}

int ops5_result_integer(ops5_call* call, int32_t value) {
  return add_result(call, [&](interp& in) { return int_cell(in, value); });
}

int ops5_result_float(ops5_call* call, double value) {
  // Single precision is what the interpreter keeps: beyond its range the
  // value would not be finite either.
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX)
    return OPS5_ERROR_ARGUMENT;
  return add_result(call, [&](interp& in) { return float_cell(in, value); });
}

int ops5_error(ops5_call* call, const char* message) {
  if (!call) return OPS5_ERROR_ARGUMENT;
  interp& in = *call->owner->in;
  call->reported = true;
  try {
    run_error(in, message && *message ? message : "funcao externa falhou");
  } catch (...) {
    call->pending = std::current_exception();
    return OPS5_ERROR_FATAL;
  }
  return OPS5_ERROR_RUN;
}

}  // extern "C"
