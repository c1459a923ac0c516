// External functions: the table the registration hook fills, and the two
// value tables through which arguments and results pass.
//
// Invariants: `names` and `entries` run in parallel (position k of one
// belongs to position k of the other); an entry point never moves once
// registered, so compiled calls may keep it; each name appears once.
#include "compiler/external.h"

#include "compiler/context.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "core/values.h"

namespace ops5 {

void set_registration_hook(compiler_ctx& in,
                           std::function<void(compiler_ctx&)> hook) {
  in.ext.hook = std::move(hook);
}

void run_registration_hook(compiler_ctx& in) {
  in.ext.filled = true;
  if (in.ext.hook) in.ext.hook(in);
}

void register_external(compiler_ctx& in, const char* name,
                       std::function<void(compiler_ctx&)> fn) {
  symbol_id id = intern_symbol(in, name);
  // A hook that runs again (at every image read) replaces the function
  // behind an existing entry point instead of adding a second pair.
  list_cell* e = in.ext.entries;
  for (list_cell* n = in.ext.names; n && e; n = n->next, e = e->next) {
    if (static_cast<symbol_id>(n->i) == id) {
      static_cast<ext_entry*>(e->p)->fn = std::move(fn);
      return;
    }
  }
  in.ext.storage.push_back(ext_entry{std::move(fn)});
  in.ext.names = append_int(in, in.ext.names, id);
  in.ext.entries = append_ptr(in, in.ext.entries, &in.ext.storage.back());
}

ext_entry* external_lookup(const compiler_ctx& in, symbol_id name) {
  list_cell* e = in.ext.entries;
  for (list_cell* n = in.ext.names; n && e; n = n->next, e = e->next)
    if (static_cast<symbol_id>(n->i) == name)
      return static_cast<ext_entry*>(e->p);
  return nullptr;
}

bool external_has_name(const compiler_ctx& in, symbol_id name) {
  return holds_int(in.ext.names, name);
}

symbol_id external_name(const compiler_ctx& in, const ext_entry* entry) {
  if (!entry) return no_symbol;
  list_cell* e = in.ext.entries;
  for (list_cell* n = in.ext.names; n && e; n = n->next, e = e->next)
    if (e->p == entry) return static_cast<symbol_id>(n->i);
  return no_symbol;
}

bool value_table_push(compiler_ctx& in, value_cell* v) {
  if (in.ext.value_last + 1 >= value_table_size) return false;
  in.ext.value_table[++in.ext.value_last] = v;
  return true;
}

void result_table_push(compiler_ctx& in, value_cell* v) {
  if (in.ext.result_last + 1 >= value_table_size) return;
  in.ext.result_table[++in.ext.result_last] = v;
}

}  // namespace ops5
