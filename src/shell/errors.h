// Numbered error reports and the token check every parser uses.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace ops5 {

// The 26th report ends the program, unless the console is a terminal: a
// user at the keyboard keeps the session and its working memory; so does a
// host program that drives the interpreter through the library.
constexpr int max_errors = 25;

struct errors_state {
  int32_t error_count = 0;        // numbered errors since start-up
  int32_t run_error_count = 0;    // run-time errors (run_error) since start-up
  int32_t write_error_count = 0;  // failed writes, in a run or not
};

extern const char* const error_messages[50];  // 1..49; 0 unused

// Reports error `number` with `detail` (console or file form) and counts
// it; the 26th ends the program with status 1 when the console is no
// terminal (and no host program drives the interpreter).
void report_error(interp& in, int number, const char* detail);
// Reports with the current token's text as the detail.
void report_error_token(interp& in, int number);
// 1 when the current token has this code (not consumed); otherwise the
// matching numbered error with an empty detail, and 0.
int expect_token(interp& in, token_code code);
// Writes the fatal message to the error stream and ends the program.
[[noreturn]] void fatal(interp& in, const char* message, int status);

}  // namespace ops5
