// Test helpers: an interpreter on in-memory console streams.
//
//   test_console t("(wm)\n");      // console input
//   ops5::interp& in = t.in;       // a fresh interpreter on those streams
//   ... t.out() / t.err()          // everything written so far
//
//   auto r = run_ops5("(exit)\n", {"/T", "10"});  // the whole program
//   r.status, r.out, r.err
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler/productions.h"
#include "core/poison.h"
#include "interp.h"
#include "reader/lexer.h"
#include "shell/shell.h"

namespace ops5_test {

// A rule so that make is accepted, and a class with one attribute.
inline const std::string one_rule_prelude =
    "(literalize a x)\n(p ok (a ^x 99) --> (halt))\n";

class test_console {
 public:
  explicit test_console(std::string input = "")
      : input_(std::move(input)),
        in_stream_(fmemopen(input_.data(), input_.size(), "r")),
        out_stream_(open_memstream(&out_buf_, &out_len_)),
        err_stream_(open_memstream(&err_buf_, &err_len_)),
        owner_(std::make_unique<ops5::interp>(in_stream_, out_stream_,
                                              err_stream_)),
        in(*owner_) {}
  ~test_console() {
    owner_.reset();  // closes the interpreter's own files first
    fclose(in_stream_);
    fclose(out_stream_);
    fclose(err_stream_);
    free(out_buf_);
    free(err_buf_);
  }
  test_console(const test_console&) = delete;
  test_console& operator=(const test_console&) = delete;

  std::string out() { return text(out_stream_, out_buf_, out_len_); }
  std::string err() { return text(err_stream_, err_buf_, err_len_); }

 private:
  static std::string text(FILE* f, char*& buf, size_t& len) {
    fflush(f);
    return std::string(buf ? buf : "", len);
  }
  std::string input_;
  char* out_buf_ = nullptr;
  size_t out_len_ = 0;
  char* err_buf_ = nullptr;
  size_t err_len_ = 0;
  FILE* in_stream_;
  FILE* out_stream_;
  FILE* err_stream_;
  std::unique_ptr<ops5::interp> owner_;

 public:
  ops5::interp& in;
};

// Freed records are poisoned in the sanitized build; these look at them
// without reading poisoned bytes.
inline bool cell_freed(const ops5::value_cell* c) {
  return ops5::is_poisoned(c) || c->tag == 0;
}

// The records of a free list, first to last; `next` reads a record's link.
template <class T, class F>
std::vector<T*> free_records(T* head, F next) {
  std::vector<T*> out;
  for (T* r = head; r;) {
    out.push_back(r);
    ops5::unpoison_region(r, sizeof *r);
    T* n = next(r);
    ops5::poison_region(r, sizeof *r);
    r = n;
  }
  return out;
}

inline int free_list_cells(const ops5::interp& in) {
  return static_cast<int>(
      free_records(in.lists.free.head, [](ops5::list_cell* c) {
        return c->next;
      }).size());
}

// Builds the core tables as start-up does: symbols, then value cells.
inline void init_core(ops5::interp& in, int32_t symtab_size = 2000) {
  ops5::symbols_init(in, symtab_size);
  ops5::values_init(in);
}

// Runs console commands on a started interpreter, one after the other, as
// the main loop does: a command that fails skips the rest of its line.
inline void feed_commands(ops5::interp& in, std::string text) {
  ops5::input_source src;
  src.stream = fmemopen(text.data(), text.size(), "r");
  ops5::input_source* prev = ops5::switch_input(in, &src);
  for (;;) {
    ops5::next_char(in);
    ops5::next_token(in);
    if (in.reader.tok.code == ops5::code::eof) break;
    if (!ops5::dispatch_command(in)) ops5::skip_line(in);
  }
  ops5::switch_input(in, prev);
  fclose(src.stream);
}

// The production of that name, or null.
inline ops5::production* production_named(ops5::interp& in, const char* name) {
  ops5::symbol_id id =
      ops5::find_symbol(in, name, static_cast<int>(strlen(name)));
  return id == ops5::no_symbol ? nullptr : ops5::find_production(in, id);
}

// Console output without its prompts.
inline std::string without_prompts(const std::string& s) {
  const std::string prompt = "ops5: ";
  std::string r;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, prompt.size(), prompt) == 0) {
      i += prompt.size();
    } else {
      r += s[i++];
    }
  }
  return r;
}

struct run_result {
  int status;
  std::string out, err;
};

// Runs the whole program on console input with the given arguments.
inline run_result run_ops5(const std::string& input,
                           const std::vector<std::string>& args = {}) {
  test_console t(input);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  int status;
  try {
    status = ops5::run_main(t.in, static_cast<int>(argv.size()), argv.data());
  } catch (const ops5::program_exit& e) {
    status = e.status;
  }
  return {status, t.out(), t.err()};
}

}  // namespace ops5_test
