// Main loop, command line, input stack and the commands exit, load and
// system.
//
// The loop reads one top-level form at a time: the prompt only while the
// console is the input, the character after the previous form discarded,
// then '(' and a command keyword, then the command's handler.  After a
// failed form the rest of the form is skipped (skip_failed_form): its line,
// and the lines after it while its parentheses are open.
#include "shell/shell.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "actions/act.h"
#include "actions/streams.h"
#include "compiler/decls.h"
#include "compiler/net.h"
#include "compiler/productions.h"
#include "core/interp.h"
#include "image/edit.h"
#include "image/history.h"
#include "image/image.h"
#include "image/info.h"
#include "image/listing.h"
#include "match/cs.h"
#include "match/cycle.h"
#include "match/invariants.h"
#include "platform/platform.h"
#include "reader/keywords.h"
#include "shell/errors.h"
#include "shell/help.h"
#include "shell/terminal.h"
#include "shell/wm_commands.h"

namespace ops5 {

namespace {

using handler = int (*)(interp&);

struct command_entry {
  token_code code;
  handler fn;
};

// The top-level commands; every other keyword is refused with error 24.
constexpr command_entry command_table[] = {
    {code::kw_p, cmd_p},
    {code::kw_literalize, cmd_literalize},
    {code::kw_literal, cmd_literal},
    {code::kw_vector_attribute, cmd_vector_attribute},
    {code::kw_external, cmd_external},
    {code::kw_load, cmd_load},
    {code::kw_exit, cmd_exit},
    {code::kw_system, cmd_system},
    {code::kw_make, cmd_make},
    {code::kw_remove, cmd_remove},
    {code::kw_wm, cmd_wm},
    {code::kw_ppwm, cmd_ppwm},
    {code::kw_cs, cmd_cs},
    {code::kw_strategy, cmd_strategy},
    {code::kw_run, cmd_run},
    {code::kw_step, cmd_step},
    {code::kw_watch, cmd_watch},
    {code::kw_pbreak, cmd_pbreak},
    {code::kw_excise, cmd_excise},
    {code::kw_ppclass, cmd_ppclass},
    {code::kw_pm, cmd_pm},
    {code::kw_matches, cmd_matches},
    {code::kw_save, cmd_save},
    {code::kw_editor, cmd_editor},
    {code::kw_edit, cmd_edit},
    {code::kw_write, cmd_write},
    {code::kw_read, cmd_read},
    {code::kw_back, cmd_back},
    {code::kw_dump, cmd_dump},
    {code::kw_info, cmd_info},
    {code::kw_openfile, cmd_openfile},
    {code::kw_closefile, cmd_closefile},
    {code::kw_default, cmd_default},
    {code::kw_call, cmd_call},
};

// The number after /T as atoi reads it, but held to the int range, so a
// huge number is refused instead of wrapping into the accepted range.
int32_t size_number(const char* text) {
  long v = std::strtol(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

handler find_handler(token_code code) {
  for (const command_entry& e : command_table)
    if (e.code == code) return e.fn;
  return nullptr;
}

}  // namespace

options parse_options(interp& in, int argc, const char* const* argv) {
  // These two answer at once, wherever they stand among the arguments.
  for (int i = 0; i < argc; ++i) {
    bool help = std::strcmp(argv[i], "--help") == 0;
    if (help || std::strcmp(argv[i], "--version") == 0) {
      help ? write_usage(in.con_out) : write_version(in.con_out);
      throw program_exit{0};
    }
  }
  options o;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    // Options never hold a second '/'; an absolute path such as
    // /home/me/prog.ops is a file name on this platform.
    if (a[0] == '/' && !std::strchr(a + 1, '/')) {
      switch (a[1]) {
        case 'T':
          o.symtab_size = size_number(a + 2);
          break;
        case 'B':
          o.history_on = false;
          break;
        case 'P':
          o.listing_on = false;
          break;
        case 'X':
          o.timing_on = true;
          break;
        default:
          break;
      }
    } else {
      o.file_name = a;
      o.file_given = true;
    }
  }
  o.size_given = argc > 0;
  if (o.size_given && (o.symtab_size < 1 || o.symtab_size > max_symtab_size)) {
    fprintf(in.con_err, ">>> erro: fora limites: %d\n", o.symtab_size);
    throw program_exit{1};
  }
  return o;
}

void shell_init(interp& in) {
  if (in.shell.initialised) return;
  in.shell.initialised = true;
  build_keyword_table(in.reader.keyword_table);
  symbols_init(in, in.opt.symtab_size);
  values_init(in);
  in.shell.exit_requested = false;
  in.shell.from_file = false;
  in.shell.depth = 0;
  in.errors.error_count = 0;
  in.decls.declarations_open = true;
  in.reader.newline_ends_input = false;
  net_init(in);
  in.out.write_stream = in.con_out;
  in.out.trace_stream = in.con_out;
  in.out.accept_stream = &in.shell.console;
}

void push_input(interp& in, FILE* stream, const std::string& name) {
  if (in.shell.depth >= max_input_depth) {
    fclose(stream);
    fputs("erro limite: excedeu no. arquivos\n", in.con_err);
    throw program_exit{1};
  }
  in.shell.from_file = true;
  input_entry& e = in.shell.stack[in.shell.depth++];
  e.name = name;
  e.src = input_source{};
  e.src.stream = stream;
}

input_source* pop_input(interp& in) {
  input_source* bottom = in.shell.base ? in.shell.base : &in.shell.console;
  if (in.shell.depth == 0) {
    in.shell.exit_requested = true;
    return bottom;
  }
  input_entry& e = in.shell.stack[--in.shell.depth];
  FILE* f = e.src.stream;
  e.src.stream = nullptr;
  if (fclose(f) != 0) {
    fputs(">>> erro fechamento arquivo\n", in.con_err);
    throw program_exit{1};
  }
  if (in.shell.depth == 0) {
    in.shell.from_file = false;
    return bottom;
  }
  return &in.shell.stack[in.shell.depth - 1].src;
}

bool open_source(interp& in, const std::string& name) {
  FILE* f = host_open(in.host, name.c_str(), "r");
  if (!f) {
    report_error(in, 30, name.c_str());
    return false;
  }
  push_input(in, f, name);
  switch_input(in, &in.shell.stack[in.shell.depth - 1].src);
  return true;
}

const input_entry* innermost_input(const interp& in) {
  if (in.shell.depth == 0) return nullptr;
  return &in.shell.stack[in.shell.depth - 1];
}

int dispatch_command(interp& in) {
  if (!expect_token(in, code::lparen)) return 0;
  next_token(in);
  handler fn = find_handler(keyword_lookup(in));
  if (!fn && names_help(in)) fn = cmd_help;
  if (!fn) {
    report_error_token(in, 24);
    return 0;
  }
  return fn(in);
}

#if defined(OPS5_CHECK_INVARIANTS)
namespace {

// A checking build stops at the first form that leaves the match state
// inconsistent, naming the invariant on the process's own error stream
// (the console's may be a buffer that dies with it).  A check costs in
// proportion to the state, so a large one is checked every so many forms:
// a file of many makes costs a constant per form.
void check_after_form(interp& in) {
  const size_t size = in.wm.by_tag.count + in.cs.members.count;
  if (++in.shell.forms_unchecked <= size / 64) return;
  in.shell.forms_unchecked = 0;
  if (const std::string fault = invariant_fault(in); !fault.empty()) {
    fprintf(stderr, ">>> erro interno: invariante: %s\n", fault.c_str());
    std::abort();
  }
}

}  // namespace
#endif

void main_loop(interp& in) {
  while (!in.shell.exit_requested) {
    if (!in.shell.from_file && !in.shell.base) console_prompt(in);
    next_char(in);
    input_source* src = in.reader.input;
    if (src) src->open_parens = 0;
    next_token(in);
    if (in.reader.tok.code == code::eof) {
      if (in.shell.depth == 0) console_ended(in);
      switch_input(in, pop_input(in));
      continue;
    }
    // Nothing of a failed form may run as a command of its own; a failed
    // write fails its form.
    bool ok = dispatch_command(in);
    if (!check_output(in, true)) ok = false;
    if (!ok) {
      if (in.reader.input == src)
        skip_failed_form(in);
      else
        skip_line(in);
    }
#if defined(OPS5_CHECK_INVARIANTS)
    check_after_form(in);
#endif
  }
}

int run_main(interp& in, int argc, const char* const* argv) {
  int status = 0;
  in.shell.console_terminal = platform::is_terminal(in.con_in);
  try {
    in.opt = parse_options(in, argc, argv);
    shell_init(in);
    console_open(in);
    editor_from_environment(in);
    if (in.opt.file_given) open_source(in, in.opt.file_name);
    main_loop(in);
  } catch (const program_exit& e) {
    status = e.status;
  }
  // Output that never reached the console (or a file still open) is
  // reported now; the console's makes the status 1 everywhere.  A script or
  // a pipe also learns whether its program went through cleanly; at a
  // terminal the user has read the messages.
  close_console(in);
  flush_output(in);
  const errors_state& e = in.errors;
  if (status == 0 && !in.shell.console_terminal &&
      (e.error_count > 0 || e.run_error_count > 0 || e.write_error_count > 0))
    status = 1;
  if (in.out.console_failed) status = 1;
  return status;
}

int cmd_exit(interp& in) {
  next_token(in);
  if (!expect_token(in, code::rparen)) return 0;
  switch_input(in, pop_input(in));
  in.shell.exit_requested = true;
  return 1;
}

int cmd_load(interp& in) {
  next_token(in);
  if (in.reader.tok.code != code::atom) {
    report_error_token(in, 44);
    return 0;
  }
  std::string name = in.reader.tok.text;
  next_token(in);
  if (!expect_token(in, code::rparen)) return 0;
  FILE* f = host_open(in.host, name.c_str(), "r");
  if (!f) {
    report_error(in, 29, name.c_str());
    return 0;
  }
  push_input(in, f, name);
  switch_input(in, &in.shell.stack[in.shell.depth - 1].src);
  return 1;
}

int cmd_system(interp& in) {
  next_token(in);
  if (in.reader.tok.code != code::atom) {
    report_error_token(in, 46);
    return 0;
  }
  std::string command = in.reader.tok.text;
  next_token(in);
  if (!expect_token(in, code::rparen)) return 0;
  fflush(in.con_out);
  fflush(in.con_err);
  return in.host.run_command(command.c_str()) ? 1 : 0;
}

bool token_is_number(const interp& in) {
  token_code c = in.reader.tok.code;
  return c == code::integer || c == code::flt;
}

int32_t token_number(const interp& in) {
  const current_token& t = in.reader.tok;
  if (t.code == code::integer) return t.ivalue;
  double d = std::trunc(static_cast<double>(t.fvalue));
  if (!(d < 2147483647.0)) return INT32_MAX;  // NaN too
  if (d < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

}  // namespace ops5
