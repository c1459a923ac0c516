// Run-time errors, failed writes and the fatal end.
//
// The state itself lives in in.out (output.h); this module reports the
// run-time errors that stop a firing and the writes that failed, and ends
// the program on a fatal condition.
#include "core/output.h"

#include <string>

#include "core/context.h"

namespace ops5 {

void note_error(core_ctx& in, int number, const char* prefix,
                const char* text) {
  if (!in.out.on_error && !in.out.trace_errors) return;
  std::string line = std::string(prefix) + text;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (in.out.on_error) in.out.on_error(in.out.on_error_data, number, line.c_str());
  if (in.out.trace_errors)
    in.out.trace_errors(in.out.trace_errors_data, number, line.c_str());
}

void run_error(core_ctx& in, const char* message) {
  in.eval.action_error = true;
  if (in.out.run_error_count < INT32_MAX) ++in.out.run_error_count;
  fprintf(in.out.write_stream, "*** erro de execucao: %s\n", message);
  note_error(in, 0, "*** erro de execucao: ", message);
}

void write_failed(core_ctx& in, const char* what, FILE* f) {
  if (f == in.con_out || f == in.con_err) in.out.console_failed = true;
  if (in.out.write_error_count < INT32_MAX) ++in.out.write_error_count;
  if (in.eval.running) {
    // A run-time error of the firing like any other, counted as one.
    in.eval.action_error = true;
    if (in.out.run_error_count < INT32_MAX) ++in.out.run_error_count;
    FILE* to = in.out.write_stream == f ? in.con_err : in.out.write_stream;
    fprintf(to, "*** erro de execucao: escrita falhou: %s\n", what);
    note_error(in, 0, "*** erro de execucao: escrita falhou: ", what);
  } else {
    fprintf(f == in.con_err ? in.con_out : in.con_err, ">>> erro escrita: %s\n",
            what);
    note_error(in, 0, ">>> erro escrita: ", what);
  }
}

[[noreturn]] void fatal(core_ctx& in, const char* message, int status) {
  fputs(message, in.con_err);
  fflush(in.con_err);
  note_error(in, 0, "", message);
  throw program_exit{status};
}

namespace {

std::string limit_message(const core_ctx& in, const char* what) {
  std::string message = ">>> ";
  if (in.input_place) message += in.input_place(in);
  message += "erro limite: ";
  message += what;
  message += '\n';
  return message;
}

constexpr const char* no_memory =
    "esgotou area: o sistema nao da mais memoria; de mais memoria ao ops5 "
    "ou reduza a memoria de trabalho";

}  // namespace

[[noreturn]] void fatal_limit(core_ctx& in, const char* what) {
  fatal(in, limit_message(in, what).c_str(), 1);
}

[[noreturn]] void memory_exhausted(core_ctx& in) {
  const std::string message = limit_message(in, no_memory);
  fputs(message.c_str(), in.con_err);
  fflush(in.con_err);
  note_error(in, 0, "", message.c_str());
  throw program_exit{1, true};  // a host is told it was memory
}

void report_memory_exhausted(core_ctx& in) {
  fputs(limit_message(in, no_memory).c_str(), in.con_err);
  fflush(in.con_err);
}

}  // namespace ops5
