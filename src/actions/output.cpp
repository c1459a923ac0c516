// Output state and run-time errors.
//
// The state itself lives in in.out (output.h); this module only reports the
// run-time errors that stop a firing and the writes that failed.
#include "actions/output.h"

#include "core/interp.h"

namespace ops5 {

void run_error(interp& in, const char* message) {
  in.out.action_error = true;
  if (in.errors.run_error_count < INT32_MAX) ++in.errors.run_error_count;
  fprintf(in.out.write_stream, "*** erro de execucao: %s\n", message);
}

void write_failed(interp& in, const char* what, FILE* f) {
  if (f == in.con_out || f == in.con_err) in.out.console_failed = true;
  if (in.errors.write_error_count < INT32_MAX) ++in.errors.write_error_count;
  if (in.out.running) {
    // A run-time error of the firing like any other, counted as one.
    in.out.action_error = true;
    if (in.errors.run_error_count < INT32_MAX) ++in.errors.run_error_count;
    FILE* to = in.out.write_stream == f ? in.con_err : in.out.write_stream;
    fprintf(to, "*** erro de execucao: escrita falhou: %s\n", what);
  } else {
    fprintf(f == in.con_err ? in.con_out : in.con_err, ">>> erro escrita: %s\n",
            what);
  }
}

}  // namespace ops5
