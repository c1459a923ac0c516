// Main loop, command line, input stack and the commands exit, load,
// system and clear.
//
// The loop reads one top-level form at a time: the prompt only while the
// console is the input, the character after the previous form discarded,
// then '(' and a command keyword, then the command's handler.  After a
// failed form the rest of the form is skipped (skip_failed_form): its line,
// and the lines after it while its parentheses are open.
#include "shell/shell.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "actions/act_commands.h"
#include "actions/streams.h"
#include "actions/streams_commands.h"
#include "compiler/decls_commands.h"
#include "core/output.h"
#include "core/types.h"
#include "image/edit.h"
#include "image/edit_commands.h"
#include "image/image_commands.h"
#include "image/info_commands.h"
#include "image/listing_commands.h"
#include "image/why_commands.h"
#include "interp.h"
#include "match/cs_commands.h"
#include "match/history_commands.h"
#include "match/invariants.h"
#include "match/json_trace.h"
#include "match/rules_commands.h"
#include "match/wm_commands.h"
#include "platform/platform.h"
#include "reader/console.h"
#include "reader/context.h"
#include "reader/errors.h"
#include "reader/input.h"
#include "reader/keywords.h"
#include "reader/lexer.h"
#include "run/cycle_commands.h"
#include "shell/help.h"

namespace ops5 {

namespace {

using handler = bool (*)(interp&);

// A command of any layer as a handler: each takes the record of its own
// layer, which the interpreter is.
template <auto command>
bool on_interp(interp& in) {
  return command(in);
}

struct command_entry {
  token_code code;
  handler fn;
};

// The top-level commands; every other keyword is refused with no_such_command.
constexpr command_entry command_table[] = {
    {code::kw_p, on_interp<cmd_p>},
    {code::kw_literalize, on_interp<cmd_literalize>},
    {code::kw_literal, on_interp<cmd_literal>},
    {code::kw_vector_attribute, on_interp<cmd_vector_attribute>},
    {code::kw_external, on_interp<cmd_external>},
    {code::kw_load, on_interp<cmd_load>},
    {code::kw_exit, on_interp<cmd_exit>},
    {code::kw_system, on_interp<cmd_system>},
    {code::kw_make, on_interp<cmd_make>},
    {code::kw_remove, on_interp<cmd_remove>},
    {code::kw_wm, on_interp<cmd_wm>},
    {code::kw_ppwm, on_interp<cmd_ppwm>},
    {code::kw_cs, on_interp<cmd_cs>},
    {code::kw_strategy, on_interp<cmd_strategy>},
    {code::kw_run, on_interp<cmd_run>},
    {code::kw_step, on_interp<cmd_step>},
    {code::kw_watch, on_interp<cmd_watch>},
    {code::kw_pbreak, on_interp<cmd_pbreak>},
    {code::kw_excise, on_interp<cmd_excise>},
    {code::kw_ppclass, on_interp<cmd_ppclass>},
    {code::kw_pm, on_interp<cmd_pm>},
    {code::kw_matches, on_interp<cmd_matches>},
    {code::kw_save, on_interp<cmd_save>},
    {code::kw_editor, on_interp<cmd_editor>},
    {code::kw_edit, on_interp<cmd_edit>},
    {code::kw_write, on_interp<cmd_write>},
    {code::kw_read, on_interp<cmd_read>},
    {code::kw_back, on_interp<cmd_back>},
    {code::kw_dump, on_interp<cmd_dump>},
    {code::kw_info, on_interp<cmd_info>},
    {code::kw_openfile, on_interp<cmd_openfile>},
    {code::kw_closefile, on_interp<cmd_closefile>},
    {code::kw_default, on_interp<cmd_default>},
    {code::kw_call, on_interp<cmd_call>},
};

// The number after /T as atoi reads it; false when it lies beyond the
// 32-bit range, which is refused as typed rather than held at its end.
bool size_number(const char* text, int32_t& size) {
  errno = 0;
  long long v = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return false;
  size = static_cast<int32_t>(v);
  return true;
}

constexpr char trace_option[] = "--trace-json";
constexpr size_t trace_length = sizeof trace_option - 1;

// An argument that looks like an option and is none: the usage, status 2.
[[noreturn]] void refuse_option(interp& in, const char* arg) {
  fprintf(in.con_err, ">>> erro: opcao desconhecida: %s\n", arg);
  write_synopsis(in.con_err);
  fatal(in, "", 2);
}

// Commands that are no keyword of the language, known by their word (not
// quoted), which keeps its meaning everywhere else.
struct named_command {
  const char* word;
  handler fn;
};

constexpr named_command named_commands[] = {
    {"help", on_interp<cmd_help>},
    {"rematch", on_interp<cmd_rematch>},
    {"clear", on_interp<cmd_clear>},
    {"why", on_interp<cmd_why>},
};

// The handler of a form's command word: its keyword code, else the word.
handler find_handler(token_code keyword, const current_token& t) {
  for (const command_entry& e : command_table)
    if (e.code == keyword) return e.fn;
  if (t.code != code::atom || t.quoted) return nullptr;
  for (const named_command& c : named_commands)
    if (std::strcmp(t.text, c.word) == 0) return c.fn;
  return nullptr;
}

}  // namespace

options parse_options(interp& in, int argc, const char* const* argv) {
  // These two answer at once, wherever they stand among the options.
  for (int i = 0; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    bool help = std::strcmp(argv[i], "--help") == 0;
    if (help || std::strcmp(argv[i], "--version") == 0) {
      help ? write_usage(in.con_out) : write_version(in.con_out);
      options answered;
      answered.answered = true;
      return answered;
    }
  }
  options o;
  const char* size_text = nullptr;  // the /T number beyond 32 bits, as typed
  bool options_ended = false;       // after "--" every argument is a file
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (options_ended) {
      o.files.emplace_back(a);
      continue;
    }
    if (std::strcmp(a, "--") == 0) {
      options_ended = true;
    } else if (std::strcmp(a, "--batch") == 0) {
      o.batch = true;
    } else if (std::strcmp(a, trace_option) == 0 ||
               (std::strncmp(a, trace_option, trace_length) == 0 &&
                a[trace_length] == '=')) {
      const char* path = a[trace_length] == '=' ? a + trace_length + 1
                         : i + 1 < argc         ? argv[++i]
                                                : "";
      if (!*path) fatal(in, ">>> erro: falta arquivo depois de --trace-json\n", 1);
      o.trace_json = path;
    } else if (a[0] == '-') {
      // A mistyped option taken as a file would start a session that
      // waits at the console.
      refuse_option(in, a);
    } else if (a[0] == '/' && !std::strchr(a + 1, '/')) {
      // Options never hold a second '/'; an absolute path such as
      // /home/me/prog.ops is a file name on this platform.
      switch (a[1]) {
        case 'T':
          size_text = size_number(a + 2, o.symtab_size) ? nullptr : a + 2;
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
      o.files.emplace_back(a);
    }
  }
  o.size_given = argc > 0;
  if (o.size_given && (size_text || o.symtab_size < 1)) {
    std::string message = ">>> erro: fora limites: ";
    message += size_text ? size_text : std::to_string(o.symtab_size);
    message += '\n';
    fatal(in, message.c_str(), 1);
  }
  return o;
}

bool dispatch_command(interp& in) {
  // Typed as at other prompts, a command word alone gets the form to type.
  if (const char* hint = bare_command_hint(in)) {
    report_error(in, err::missing_lparen, hint);
    return false;
  }
  if (!expect_token(in, code::lparen)) return false;
  next_token(in);
  handler fn = find_handler(keyword_lookup(in), in.reader.tok);
  if (!fn) {
    report_error_token(in, err::no_such_command);
    return false;
  }
  return fn(in);
}

namespace {

// The files of the command line, one at a time, each once the one before
// it has ended: a file that cannot be opened is reported and the next one
// tried.
void open_next_file(interp& in) {
  const std::vector<std::string>& files = in.opt.files;
  while (in.shell.next_file < files.size())
    if (open_source(in, files[in.shell.next_file++], err::file_not_found))
      return;
}

}  // namespace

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
    // What the trace holds is written before the console or the host is
    // read: a person, or a program, may be reading it now.
    if (!in.inputs.from_file) json_trace_flush(in);
    if (!in.inputs.from_file && !in.inputs.base && !in.opt.batch)
      console_prompt(in);
    next_char(in);
    input_source* src = in.reader.input;
    if (src) src->open_parens = 0;
    next_token(in);
    if (src) src->form_line = src->line;
    if (in.reader.tok.code == code::eof) {
      if (in.inputs.depth == 0) {
        if (!in.opt.batch) console_ended(in);
        in.shell.exit_requested = true;
      }
      switch_input(in, pop_input(in));
      if (in.inputs.depth == 0 && !in.shell.exit_requested) open_next_file(in);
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
  json_trace_flush(in);
}

int run_main(interp& in, int argc, const char* const* argv) {
  int status = 0;
  in.inputs.console_terminal = platform::is_terminal(in.con_in);
  try {
    in.opt = parse_options(in, argc, argv);
    in.term.batch = in.opt.batch;
    if (!in.opt.answered) {
      if (!in.opt.trace_json.empty() &&
          !json_trace_open(in, in.opt.trace_json.c_str()))
        fatal(in,
              (">>> erro: nao pode ser aberto: " + in.opt.trace_json + "\n")
                  .c_str(),
              1);
      start_interp(in);
      console_open(in);
      editor_from_environment(in);
      open_next_file(in);
      main_loop(in);
    }
  } catch (const program_exit& e) {
    status = e.status;
  } catch (const std::bad_alloc&) {
    // A table that could not grow: the system gave no more memory.
    report_memory_exhausted(in);
    status = 1;
  }
  json_trace_close(in);
  // Output that never reached the console (or a file still open) is
  // reported now; the console's makes the status 1 everywhere.  A script or
  // a pipe also learns whether its program went through cleanly; at a
  // terminal the user has read the messages.
  close_console(in);
  flush_output(in);
  if (status == 0 && !in.inputs.console_terminal &&
      (in.errors.error_count > 0 || in.out.run_error_count > 0 ||
       in.out.write_error_count > 0))
    status = 1;
  if (in.out.console_failed) status = 1;
  return status;
}

bool cmd_exit(interp& in) {
  next_token(in);
  if (!expect_token(in, code::rparen)) return false;
  switch_input(in, pop_input(in));
  in.shell.exit_requested = true;
  return true;
}

bool cmd_load(interp& in) {
  next_token(in);
  std::string name;
  if (!last_text_operand(in, err::missing_file_name, name)) return false;
  return open_source(in, name, err::cannot_open);
}

bool cmd_clear(interp& in) {
  next_token(in);
  if (!expect_token(in, code::rparen)) return false;
  clear_interp(in);
  return true;
}

bool cmd_system(interp& in) {
  next_token(in);
  std::string command;
  if (!last_text_operand(in, err::missing_command, command)) return false;
  fflush(in.con_out);
  fflush(in.con_err);
  return in.host.run_command(command.c_str());
}

}  // namespace ops5
