// Output state shared by every printer; run-time errors, failed writes
// and the fatal end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/types.h"

namespace ops5 {

// The widest column a tabto goes to and the widest field an rjust pads to:
// a line is written blank by blank, so a mistyped number must not fill a
// disk or hold the session for minutes.
constexpr int32_t max_output_column = 32767;

// Told of every error as it is reported, for a host that keeps them: its
// number (0 for a run-time error, a failed write or a fatal message) and
// its line as written, without the end of line.
using error_listener = void (*)(void* data, int number, const char* line);

struct output_state {
  FILE* write_stream = nullptr;
  FILE* trace_stream = nullptr;
  int32_t output_column = 1;
  int32_t justify_width = 0;
  int32_t run_error_count = 0;    // run-time errors (run_error) since start-up
  int32_t write_error_count = 0;  // failed writes, in a run or not
  // The console output or error stream could not be written at some point:
  // the program's exit status becomes 1.
  bool console_failed = false;
  error_listener on_error = nullptr;
  void* on_error_data = nullptr;
  // The session's JSON trace, told of every error too.
  error_listener trace_errors = nullptr;
  void* trace_errors_data = nullptr;
};

// Adds the width of something printed to the column (held below the
// 32-bit limit however long the line).  A tabto may have left the column at
// or below 0.
inline void advance_column(output_state& o, int32_t width) {
  const int64_t next = int64_t{o.output_column} + width;
  o.output_column = next < INT32_MAX ? static_cast<int32_t>(next) : INT32_MAX;
}

// Tells the listeners, when there are any, of an error just reported: its
// line is `prefix` and `text` (a trailing end of line left out).
void note_error(core_ctx& in, int number, const char* prefix, const char* text);
// Sets in.eval.action_error and writes "*** erro de execucao: %s\n" on the
// write_stream.
void run_error(core_ctx& in, const char* message);
// Reports that writing `what` (a file name or the console) failed on
// stream f: during a run a run-time error of the firing ("escrita falhou"),
// otherwise ">>> erro escrita: %s\n" on the error stream.  The report goes
// elsewhere when its own stream is the one that failed.
void write_failed(core_ctx& in, const char* what, FILE* f);
// The one way a fatal condition ends the program: the message on the
// console's error stream, that stream flushed, then program_exit with the
// status.
[[noreturn]] void fatal(core_ctx& in, const char* message, int status);
// A fatal limit: ">>> erro limite: WHAT\n", the file and line in front of
// "erro" while a source file is being read, then the end with status 1.
[[noreturn]] void fatal_limit(core_ctx& in, const char* what);
// The fatal limit of a system that gives no more memory, with its remedy
// (its program_exit says so); the report alone for a caller that ends the
// program itself.
[[noreturn]] void memory_exhausted(core_ctx& in);
void report_memory_exhausted(core_ctx& in);

}  // namespace ops5
