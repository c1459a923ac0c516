// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "shell/errors.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

void report_error(interp& in, int number, const char* detail) {}
void report_error_token(interp& in, int number) {}
int expect_token(interp& in, token_code code) { return {};}
[[noreturn]] void fatal(interp& in, const char* message, int status) { throw program_exit{status};}

}  // namespace ops5
