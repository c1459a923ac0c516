// Output state and run-time errors.
//
// The state itself lives in in.out (output.h); this module only reports the
// run-time errors that stop a firing.
#include "actions/output.h"

#include "core/interp.h"

namespace ops5 {

void run_error(interp& in, const char* message) {
  in.out.action_error = true;
  if (in.errors.run_error_count < INT32_MAX) ++in.errors.run_error_count;
  fprintf(in.out.write_stream, "*** erro de execucao: %s\n", message);
}

}  // namespace ops5
