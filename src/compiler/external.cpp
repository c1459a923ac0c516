// External functions: the table the registration hook fills, and the two
// value tables through which arguments and results pass.
//
// Invariants: `names` and `entries` run in parallel (position k of one
// belongs to position k of the other); an entry point never moves once
// registered, so compiled calls may keep it; each name appears once, and
// `by_name` holds exactly the pairs of the lists.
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
  external_state& x = in.ext;
  symbol_id id = intern_symbol(in, name);
  // A hook that runs again (at every image read) replaces the function
  // behind an existing entry point instead of adding a second pair.
  if (auto found = x.by_name.find(id); found != x.by_name.end()) {
    found->second->fn = std::move(fn);
    return;
  }
  x.storage.push_back(ext_entry{std::move(fn), id});
  ext_entry* entry = &x.storage.back();
  list_cell* n = int_element(in, id);
  list_cell* e = ptr_element(in, entry);
  if (x.names_last) {
    x.names_last->next = n;
    x.entries_last->next = e;
  } else {
    x.names = n;
    x.entries = e;
  }
  x.names_last = n;
  x.entries_last = e;
  x.by_name.emplace(id, entry);
}

ext_entry* external_lookup(const compiler_ctx& in, symbol_id name) {
  auto found = in.ext.by_name.find(name);
  return found == in.ext.by_name.end() ? nullptr : found->second;
}

bool external_has_name(const compiler_ctx& in, symbol_id name) {
  return in.ext.by_name.count(name) != 0;
}

symbol_id external_name(const compiler_ctx&, const ext_entry* entry) {
  return entry ? entry->name : no_symbol;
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
