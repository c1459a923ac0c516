// Main loop, command line, input stack and the commands exit, load,
// system and clear.
//
// The loop reads one top-level form at a time: the prompt only while the
// console is the input, the character after the previous form discarded,
// then '(' and a command's word, then the command's handler.  After a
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

#include "actions/streams.h"
#include "core/output.h"
#include "core/types.h"
#include "interp.h"
#include "match/invariants.h"
#include "match/json_trace.h"
#include "platform/platform.h"
#include "program/edit.h"
#include "reader/console.h"
#include "reader/context.h"
#include "reader/errors.h"
#include "reader/input.h"
#include "reader/lexer.h"
#include "shell/commands.h"
#include "shell/help.h"

namespace ops5 {

namespace {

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
  if (std::string hint = bare_command_hint(in); !hint.empty()) {
    report_error(in, err::missing_lparen, hint.c_str());
    return false;
  }
  if (!expect_token(in, code::lparen)) return false;
  next_token(in);
  const current_token& t = in.reader.tok;
  const command_entry* c =
      t.code == code::atom && !t.quoted ? find_command(t.text) : nullptr;
  if (!c) {
    report_error_token(in, err::no_such_command);
    return false;
  }
  return c->run(in);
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
// proportion to the state (elements, members, and the network's records,
// which a few elements can multiply), so a large one is checked every so
// many forms: a file of many makes costs a constant per form.
void check_after_form(interp& in) {
  const size_t size = in.wm.by_tag.count + in.cs.members.count +
                      in.network.live_blocks;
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
  if (in.host.guard_fatal_signals) in.host.guard_fatal_signals();
  // A signal that ends the program ends the session between two forms.
  while (!in.shell.exit_requested && !in.host.termination()) {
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
  // A signal that ends the program waited for this point: its files are
  // written out.
  if (int sig = in.host.termination()) platform::end_by_signal(sig);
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

command_table<interp> shell_commands() {
  static constexpr command_def<interp> table[] = {
      {"load", cmd_load, "(load ARQUIVO)"},
      {"system", cmd_system, "(system COMANDO)"},
      {"clear", cmd_clear, "(clear)"},
      {"exit", cmd_exit, "(exit)", true},
  };
  return table;
}

}  // namespace ops5
