// The top-level call: an external function called with constants.
#include "actions/act_commands.h"

#include "actions/act.h"
#include "actions/context.h"
#include "actions/functions.h"
#include "actions/results.h"
#include "compiler/external.h"
#include "compiler/patterns.h"
#include "compiler/tree.h"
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
  tree_cell* call = new_tree_cell(in, code::ext_fn_cell, e);
  next_token(in);
  bool ok = true;
  while (in.reader.tok.code != code::rparen) {
    tree_cell* c = parse_constant(in);
    if (!c) {
      ok = false;
      break;
    }
    set_left(call, append_right(tc_left(call), c));
  }
  if (ok) {
    in.out.action_error = false;
    // Evaluated as a function term: a run-time error of the function gets
    // the term's context line and fails the form.  The cells it makes for
    // its results are temporaries, swept as a firing's are.
    tree_cell* term = new_tree_cell(in, code::kw_call, nullptr);
    set_left(term, call);
    in.out.running = true;
    ok = !o_functact(in, term, nullptr).failed;
    in.out.running = false;
    sweep_temporaries(in);
    release_temporaries(in);
    set_left(term, nullptr);
    release_tree(in, term);
  }
  // The parsed constants hold one reference each.
  for (const tree_cell* c = tc_left(call); c; c = tc_right(c))
    release_cell(in, tc_value_as<value_cell>(c));
  release_tree(in, call);
  return ok;
}

}  // namespace ops5
