// Variable records of a production.
#include "compiler/vars.h"

#include "compiler/context.h"
#include "core/area.h"
#include "core/lists.h"
#include "core/poison.h"

namespace ops5 {

// Records are recycled through in.vars.free before the area is asked for more, and var_def_count
// follows those in use, up on creation and down on discard.
var_def* new_var_def(compiler_ctx& in, symbol_id name, var_kind kind,
                     uint8_t ce, uint8_t field) {
  var_def* v = in.vars.free.take();
  if (!v) v = area_new<var_def>(in);
  v->name = name;
  v->kind = kind;
  v->matched_kind = kind;
  v->ce = ce;
  v->field = field;
  v->binding = nullptr;
  ++in.vars.var_def_count;
  return v;
}

void discard_var_list(compiler_ctx& in, list_cell* list) {
  for (list_cell* l = list; l; l = l->next) {
    auto* v = static_cast<var_def*>(l->p);
    // Done before give, which stores the link inside the record; poisoning comes after give for
    // the same reason.
    scribble(v, sizeof *v);
    in.vars.free.give(v);
    poison_region(v, sizeof *v);
    --in.vars.var_def_count;
  }
  free_list(in, list);
}

var_def* find_by_key(symbol_id key, list_cell* list) {
  // Works because name is the first member of var_def.
  return static_cast<var_def*>(list_find_by_key(list, key));
}

}  // namespace ops5
