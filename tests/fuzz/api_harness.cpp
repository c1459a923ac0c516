// Fuzzing harness of the C interface: an input is a script of calls on up
// to two interpreters, with console callbacks and external functions that
// call back (into their own interpreter, which must refuse, and into the
// other one), fail, or give odd results, and with the storage areas
// bounded at any point.  Every status is checked against the contract of
// ops5.h: a dead handle answers FATAL to everything, a call from inside
// STATE, the result calls their limits.
//
// The script is a list of steps separated by NUL bytes; a step is one
// letter, the call, and its operand, the rest of the step (a text read as
// forms, a name, a count):
//   e TEXT   ops5_eval            l TEXT   the text as a file, ops5_load
//   L        ops5_load of none    r N      ops5_run (N empty: -1)
//   s        ops5_step            q        ops5_last_run
//   k        ops5_interrupt       f K NAME ops5_register, function kind K
//   o S K    ops5_set_output (S: '1' output, '2' errors, else the digit;
//            K: a append, x fail, r call back, n null FILE, m a FILE)
//   i K TEXT ops5_set_input (K: c callback giving TEXT in pieces, x fail,
//            r call back, n null FILE)
//   m ARGS   ops5_main, the arguments split at blanks
//   d F      ops5_destroy, then ops5_create with flags F and a /T after it
//   h        the other interpreter           x K TEXT ops5_load_extension
//   a N      leave the areas a budget of N chunks more
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "api/handle.h"
#include "harness.h"
#include "interp.h"
#include "match/invariants.h"
#include "ops5.h"
#include "reader/lexer.h"

namespace ops5_fuzz {

namespace {

// Output kept per stream, so a long run does not grow without bound.
constexpr size_t kept_output = 1 << 16;
// Bytes a console callback reads into one buffer at most, as the pieces
// of a text.
constexpr int max_piece = 64;

struct session;

// What a callback or a function needs: the session and the interpreter it
// belongs to (whose calls it must see refused).
struct binding {
  session* s;
  ops5_interp* owner;
  char kind;
  std::string text;  // the console input of a read callback
  size_t at = 0;
  size_t piece = 1;
  std::string out;
  binding(session* in, ops5_interp* h, char k, std::string t)
      : s(in), owner(h), kind(k), text(std::move(t)) {}
};

struct session {
  ops5_interp* handles[2] = {nullptr, nullptr};
  bool dead[2] = {false, false};
  int current = 0;
  std::string fault;
  std::deque<binding> bindings;  // never moves an element
  int depth = 0;                 // calls made from callbacks, nested

  void fail(const std::string& what) {
    if (fault.empty()) fault = what;
  }
  int index_of(const ops5_interp* h) const {
    return h == handles[0] ? 0 : h == handles[1] ? 1 : -1;
  }
  ops5_interp* other(const ops5_interp* h) const {
    return handles[index_of(h) == 0 ? 1 : 0];
  }
};

// A FILE of the host's for the output, opened once.
FILE* sink() {
  static FILE* f = std::fopen("/dev/null", "w");
  return f;
}

bool plain_name(const char* name) {
  return *name && !std::strchr(name, '/');
}

void make_inert(ops5_interp* h) {
  ops5::host_hooks& host = h->in->host;
  host.run_command = [](const char*) { return true; };
  host.may_open = plain_name;
  host.firing_budget = 200;
  host.memory_budget = int64_t{128} << 20;  // as the console harness's
}

ops5_interp* create(session& s, int which, unsigned flags, int32_t size) {
  ops5_interp* h = nullptr;
  // Never the terminal nor the process's signals.
  int rc = ops5_create(&h, size, flags & ~static_cast<unsigned>(OPS5_CONSOLE));
  if (rc != OPS5_OK) {
    if (h) s.fail("a failed create gave a handle");
    if (rc != OPS5_ERROR_ARGUMENT) s.fail("create: " + std::to_string(rc));
    rc = ops5_create(&h, 0, 0);
    if (rc != OPS5_OK) return nullptr;
  }
  make_inert(h);
  // Quiet until a step routes the console elsewhere.
  ops5_set_input_file(h, nullptr);
  ops5_set_output_file(h, OPS5_OUTPUT, nullptr);
  ops5_set_output_file(h, OPS5_ERRORS, nullptr);
  s.handles[which] = h;
  s.dead[which] = false;
  return h;
}

// A call made where its interpreter must refuse it: STATE, or FATAL once
// the handle is dead (its output is flushed as it dies).
void expect_refused(session& s, const ops5_interp* h, int rc,
                    const char* what) {
  const int refused = h->state == ops5_interp::life::dead ? OPS5_ERROR_FATAL
                                                          : OPS5_ERROR_STATE;
  if (rc != refused)
    s.fail(std::string(what) + " from inside gave " + ops5_status_name(rc));
}

// What a callback or a function tries on its own interpreter (all refused)
// and on the other one (anything goes, but only so deep).
void call_back(binding& b) {
  session& s = *b.s;
  ops5_interp* h = b.owner;
  expect_refused(s, h, ops5_eval(h, "(wm)"), "eval");
  // ops5_destroy refuses from inside whatever the handle's state.
  if (ops5_destroy(h) != OPS5_ERROR_STATE) s.fail("destroy from inside");
  expect_refused(s, h, ops5_set_output_file(h, OPS5_OUTPUT, nullptr),
                 "set_output_file");
  expect_refused(s, h, ops5_run(h, 1), "run");
  expect_refused(s, h, ops5_last_run(h, nullptr, nullptr, nullptr),
                 "last_run");
  const int interrupted = ops5_interrupt(h);
  if (interrupted != (h->state == ops5_interp::life::dead ? OPS5_ERROR_FATAL
                                                          : OPS5_OK))
    s.fail("interrupt from inside");
  ops5_interp* o = s.other(b.owner);
  if (o && s.depth < 3) {
    ++s.depth;
    ops5_eval(o, "(literalize z q)\n(make z ^q 1)\n(wm)\n");
    --s.depth;
  }
}

long read_back(void* data, char* buf, size_t size) {
  auto& b = *static_cast<binding*>(data);
  if (b.kind == 'x') return -1;
  if (b.kind == 'r') call_back(b);
  size_t n = b.text.size() - b.at;
  if (n > size) n = size;
  if (n > b.piece) n = b.piece;
  std::memcpy(buf, b.text.data() + b.at, n);
  b.at += n;
  return static_cast<long>(n);
}

int write_back(void* data, const char* text, size_t size) {
  auto& b = *static_cast<binding*>(data);
  if (b.kind == 'x') return -1;
  if (b.kind == 'r') call_back(b);
  if (b.out.size() < kept_output) b.out.append(text, size);
  return 0;
}

// The external functions, by kind.
int function(ops5_call* call, void* data) {
  auto& b = *static_cast<binding*>(data);
  session& s = *b.s;
  const int n = ops5_arg_count(call);
  switch (b.kind) {
    case 'E':
      return ops5_error(call, b.text.c_str());
    case 's':
      return OPS5_ERROR_ARGUMENT;
    case 'm': {  // more results than the table holds
      int rc = OPS5_OK;
      for (int i = 0; i < 130 && rc == OPS5_OK; ++i)
        rc = ops5_result_integer(call, i);
      if (rc != OPS5_ERROR_LIMIT && rc != OPS5_ERROR_MEMORY &&
          rc != OPS5_ERROR_FATAL)
        s.fail("the 127th result gave " + std::string(ops5_status_name(rc)));
      return rc == OPS5_ERROR_LIMIT ? OPS5_OK : rc;
    }
    case 'b': {  // results no value can hold
      if (ops5_result_atom(call, std::string(256, 'a').c_str()) !=
          OPS5_ERROR_LIMIT)
        s.fail("a 256-byte atom was taken");
      if (ops5_result_float(call, HUGE_VAL) != OPS5_ERROR_ARGUMENT ||
          ops5_result_float(call, NAN) != OPS5_ERROR_ARGUMENT ||
          ops5_result_float(call, 1e39) != OPS5_ERROR_ARGUMENT)
        s.fail("a float beyond single precision was taken");
      if (ops5_result_atom(call, nullptr) != OPS5_ERROR_ARGUMENT)
        s.fail("a null atom was taken");
      return ops5_result_float(call, -2.5);
    }
    case 'r':
      call_back(b);
      return OPS5_OK;
    case 'k':
      return ops5_interrupt(b.owner);
    case 'a': {  // every accessor out of its range
      const char* text;
      int32_t k;
      double x;
      if (ops5_arg_type(call, -1) != OPS5_NONE ||
          ops5_arg_type(call, n) != OPS5_NONE ||
          ops5_arg_atom(call, n, &text) != OPS5_ERROR_ARGUMENT ||
          ops5_arg_integer(call, -1, &k) != OPS5_ERROR_ARGUMENT ||
          ops5_arg_float(call, n, &x) != OPS5_ERROR_ARGUMENT ||
          (n > 0 && ops5_arg_atom(call, 0, nullptr) != OPS5_ERROR_ARGUMENT))
        s.fail("an argument out of range was given");
      return ops5_result_atom(call, ops5_call_name(call));
    }
    default:  // each argument as it came, with its type
      for (int i = 0; i < n; ++i) {
        const char* text;
        int32_t k;
        double x;
        int rc;
        if (ops5_arg_atom(call, i, &text) == OPS5_OK)
          rc = ops5_result_atom(call, text);
        else if (ops5_arg_integer(call, i, &k) == OPS5_OK)
          rc = ops5_result_integer(call, k);
        else if (ops5_arg_float(call, i, &x) == OPS5_OK)
          rc = ops5_result_float(call, x);
        else
          rc = OPS5_ERROR_FATAL;
        if (rc != OPS5_OK) return rc;
      }
      return OPS5_OK;
  }
}

// A status as the contract allows it: a dead handle answers FATAL; after
// FATAL or MEMORY it is dead.
void check_status(session& s, int which, int rc, const char* what) {
  if (rc < OPS5_OK || rc > OPS5_ERROR_MEMORY)
    s.fail(std::string(what) + ": status " + std::to_string(rc));
  if (s.dead[which] && rc != OPS5_ERROR_FATAL)
    s.fail(std::string(what) + " on a dead handle gave " +
           ops5_status_name(rc));
  if (rc == OPS5_ERROR_FATAL || rc == OPS5_ERROR_MEMORY) s.dead[which] = true;
}

void write_file(const char* name, const std::string& text) {
  if (FILE* f = std::fopen(name, "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

long number(const std::string& text, long otherwise) {
  if (text.empty()) return otherwise;
  return std::strtol(text.c_str(), nullptr, 10);
}

void step(session& s, char op, const std::string& arg) {
  int which = s.current;
  ops5_interp* h = s.handles[which];
  if (!h) return;
  const char k = arg.empty() ? 0 : arg[0];
  const std::string rest = arg.empty() ? "" : arg.substr(1);
  int rc = OPS5_OK;
  switch (op) {
    case 'e':
      rc = ops5_eval(h, arg.c_str());
      break;
    case 'l':
      write_file("src.ops", arg);
      rc = ops5_load(h, "src.ops");
      break;
    case 'L':
      rc = ops5_load(h, "missing.ops");
      break;
    case 'r':
      rc = ops5_run(h, static_cast<int32_t>(number(arg, -1)));
      break;
    case 's':
      rc = ops5_step(h);
      break;
    case 'q': {
      int32_t fired = -1;
      int halted = -1, run_error = -1;
      rc = ops5_last_run(h, &fired, &halted, &run_error);
      if (fired < 0 || (halted != 0 && halted != 1) ||
          (run_error != 0 && run_error != 1))
        s.fail("last_run gave no result");
      break;
    }
    case 'k':
      rc = ops5_interrupt(h);
      break;
    case 'f': {
      s.bindings.emplace_back(&s, h, k, rest);
      // The name: the operand after the kind, which may be anything.
      rc = ops5_register(h, rest.c_str(), function, &s.bindings.back());
      // Refused exactly when no program could write it.
      const bool writable =
          rest.size() <= ops5::max_token_text &&
          ops5::atom_readable(rest.c_str(), std::strlen(rest.c_str()));
      const bool ended = rc == OPS5_ERROR_MEMORY || rc == OPS5_ERROR_FATAL;
      if (!s.dead[which] && !ended && (rc == OPS5_OK) != writable)
        s.fail("a name a program can" + std::string(writable ? "" : "not") +
               " write gave " + ops5_status_name(rc));
      break;
    }
    case 'o': {
      int stream = k == '1' ? OPS5_OUTPUT : k == '2' ? OPS5_ERRORS : k - '0';
      char kind = rest.empty() ? 'a' : rest[0];
      if (kind == 'n') {
        rc = ops5_set_output_file(h, stream, nullptr);
      } else if (kind == 'm') {
        rc = ops5_set_output_file(h, stream, sink());
      } else {
        s.bindings.emplace_back(&s, h, kind, "");
        rc = ops5_set_output(h, stream, write_back, &s.bindings.back());
      }
      break;
    }
    case 'i': {
      if (k == 'n') {
        rc = ops5_set_input_file(h, nullptr);
      } else {
        s.bindings.emplace_back(&s, h, k, rest);
        binding& b = s.bindings.back();
        b.piece = rest.empty()
                      ? 1
                      : 1 + static_cast<unsigned char>(rest[0]) % max_piece;
        rc = ops5_set_input(h, read_back, &b);
      }
      break;
    }
    case 'm': {
      std::vector<std::string> words;
      for (size_t at = 0; at < arg.size() && words.size() < 8;) {
        size_t end = arg.find(' ', at);
        if (end == std::string::npos) end = arg.size();
        if (end > at) words.push_back(arg.substr(at, end - at));
        at = end + 1;
      }
      std::vector<const char*> argv;
      for (const std::string& w : words) argv.push_back(w.c_str());
      int status = -1;
      bool fresh = h->state == ops5_interp::life::fresh;
      rc = ops5_main(h, static_cast<int>(argv.size()), argv.data(), &status);
      if (rc == OPS5_OK) {
        if (!fresh) s.fail("main on a used interpreter");
        // 2: an argument that looks like an option and is none.
        if (status < 0 || status > 2) s.fail("main: exit status");
        check_status(s, which, rc, "main");
        s.dead[which] = true;  // the command has ended it
        return;
      }
      break;
    }
    case 'd': {
      if (ops5_destroy(h) != OPS5_OK) s.fail("destroy");
      s.handles[which] = nullptr;
      create(s, which, static_cast<unsigned char>(k) & 0x1f,
             static_cast<int32_t>(number(rest, 0)));
      return;
    }
    case 'h':
      s.current = 1 - s.current;
      if (!s.handles[s.current]) create(s, s.current, 0, 0);
      return;
    case 'x': {
      // Never a library that could load: a missing one, a folder, a file
      // of text.
      std::string path = k == 'f'   ? "."
                         : k == 's' ? "libmissing-ops5.so"
                                    : "./missing.so";
      if (k == 't') {
        std::string text = rest;
        if (text.size() >= 4 && text.compare(0, 4,
                                             "\x7f"
                                             "ELF") == 0)
          text[0] = 'x';
        write_file("lib.so", text);
        path = "./lib.so";
      }
      rc = ops5_load_extension(h, path.c_str());
      if (rc == OPS5_OK) s.fail("a library that cannot load was loaded");
      break;
    }
    case 'a': {
      long chunks = number(arg, 0);
      if (chunks < 0 || chunks > 1000000) chunks = 1000000;
      if (!s.dead[which]) h->in->host.memory_budget = 1000 * int64_t{chunks};
      return;
    }
    default:
      return;
  }
  check_status(s, which, rc, std::string(1, op).c_str());
}

}  // namespace

std::string api_input(const uint8_t* data, size_t size) {
  in_private_folder here;
  if (!sink()) return "no /dev/null";
  int descriptors = open_descriptors();
  session s;
  create(s, 0, 0, 0);
  const char* text = reinterpret_cast<const char*>(data);
  for (size_t at = 0; at < size && s.fault.empty();) {
    const char* end =
        static_cast<const char*>(std::memchr(text + at, 0, size - at));
    size_t length = end ? static_cast<size_t>(end - (text + at)) : size - at;
    if (length > 0) step(s, text[at], std::string(text + at + 1, length - 1));
    at += length + 1;
  }
  for (int i = 0; i < 2; ++i) {
    ops5_interp* h = s.handles[i];
    if (!h) continue;
    if (s.fault.empty() && h->state != ops5_interp::life::dead)
      if (std::string f = ops5::invariant_fault(*h->in); !f.empty())
        s.fail("invariants do not hold: " + f);
    if (ops5_destroy(h) != OPS5_OK) s.fail("destroy at the end");
  }
  if (s.fault.empty() && open_descriptors() != descriptors)
    s.fail("a file is left open after the interpreters ended");
  return s.fault;
}

}  // namespace ops5_fuzz
