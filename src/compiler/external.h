// External functions: the registration hook, the table and the two value
// tables through which arguments and results pass.
//
// The hook runs at the first `external` form and at every image read.  The
// library's C interface (src/api) sets it to register the functions of the
// host program and of the loaded extensions.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>

#include "core/types.h"

namespace ops5 {

struct compiler_ctx;

struct value_cell;
struct list_cell;

// Arguments and results of an external function: as many as a vector.
constexpr int value_table_size = max_vector_values;

// An entry point: takes no arguments, reads value_table, leaves results in
// result_table (setting its last index).
struct ext_entry {
  std::function<void(compiler_ctx&)> fn;
  symbol_id name = no_symbol;  // the name beside it in the table
};

struct external_state {
  list_cell* names = nullptr;    // integer elements: symbol ids
  list_cell* entries = nullptr;  // pointer elements: ext_entry*
  // The lists' last cells and an index by name: a host may register very
  // many functions, each found at once.
  list_cell* names_last = nullptr;
  list_cell* entries_last = nullptr;
  std::unordered_map<symbol_id, ext_entry*> by_name;
  bool registration_done = false;
  // The hook has filled the table (at an external form or an image read)
  // since start-up or the last clear: a function registered now goes in at
  // once.
  bool filled = false;
  std::function<void(compiler_ctx&)> hook;  // empty: registers nothing
  std::deque<ext_entry> storage;            // owns the entry points
  value_cell* value_table[value_table_size] = {};
  int value_last = -1;
  value_cell* result_table[value_table_size] = {};
  int result_last = -1;
};

void set_registration_hook(compiler_ctx& in,
                           std::function<void(compiler_ctx&)> hook);
void run_registration_hook(compiler_ctx& in);
// Called by a hook: adds a (name, entry point) pair.
void register_external(compiler_ctx& in, const char* name,
                       std::function<void(compiler_ctx&)> fn);
ext_entry* external_lookup(const compiler_ctx& in, symbol_id name);
bool external_has_name(const compiler_ctx& in, symbol_id name);
// The name beside an entry point; no_symbol when none.
symbol_id external_name(const compiler_ctx& in, const ext_entry* e);
// Appends to value_table / result_table; false (nothing stored) when the
// table is full.
bool value_table_push(compiler_ctx& in, value_cell* v);
void result_table_push(compiler_ctx& in, value_cell* v);

}  // namespace ops5
