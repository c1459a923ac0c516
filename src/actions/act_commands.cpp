// The top-level call: an external function called with constants.
#include "actions/act_commands.h"

#include <vector>

#include "actions/context.h"
#include "actions/functions.h"
#include "actions/results.h"
#include "compiler/action_code.h"
#include "compiler/external.h"
#include "compiler/patterns.h"
#include "core/values.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

bool cmd_call(actions_ctx& in) {
  next_token(in);
  if (in.reader.tok.code != code::atom) {
    report_error_token(in, err::missing_function_name);
    return false;
  }
  ext_entry* e = external_lookup(in, intern_token(in));
  if (!e || !e->fn) {
    report_error_token(in, err::undefined_function);
    return false;
  }
  next_token(in);
  action_code_draft draft;
  std::vector<operand> args;
  bool ok = true;
  while (in.reader.tok.code != code::rparen) {
    value_cell* v = parse_constant_value(in);
    if (!v) {
      ok = false;
      break;
    }
    args.push_back(draft.constant(v));
  }
  if (ok) {
    in.eval.action_error = false;
    // Evaluated as a function term: a run-time error of the function gets
    // the term's context line and fails the form.  The cells it makes for
    // its results are temporaries, swept as a firing's are.
    const term call = call_term(e, draft.add(std::span<const operand>(args)));
    in.eval.running = true;
    ok = !eval_term(in, draft.view(), call, nullptr).failed;
    in.eval.running = false;
    sweep_temporaries(in);
    release_temporaries(in);
  }
  discard_action_code(in, draft);
  return ok;
}

command_table<actions_ctx> act_commands() {
  static constexpr command_def<actions_ctx> table[] = {
      {"call", cmd_call, "(call FUNCAO CONSTANTE...)"},
  };
  return table;
}

}  // namespace ops5
