// Variable records of a production.
#include "compiler/vars.h"

#include "compiler/context.h"
#include "core/area.h"
#include "core/lists.h"

namespace ops5 {

// kind and matched_kind start equal; later rebinding may change kind, while matched_kind keeps the
// value to restore.
var_def* new_var_def(compiler_ctx& in, symbol_id name, var_kind kind,
                     uint8_t ce, uint8_t field) {
  var_def* v = area_new<var_def>(in);
  v->name = name;
  v->kind = kind;
  v->matched_kind = kind;
  v->ce = ce;
  v->field = field;
  v->binding = nullptr;
  ++in.vars.var_defs_created;
  return v;
}

// Relies on name being the first member of var_def, since the search compares each record's
// leading 16 bits.
var_def* find_by_key(symbol_id key, list_cell* list) {
  return static_cast<var_def*>(list_find_by_key(list, key));
}

}  // namespace ops5
