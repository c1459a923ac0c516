// Condition code: drafts, the factories of its records, and storing.
#include "compiler/condition_code.h"

#include <type_traits>

#include "compiler/context.h"
#include "core/area.h"
#include "core/values.h"

namespace ops5 {

// Stored by copying whole arrays into the main area.
static_assert(std::is_trivially_copyable_v<condition_element> &&
              std::is_trivially_copyable_v<cond_field> &&
              std::is_trivially_copyable_v<cond_test>);
// The arrays follow each other in one block of the main area, whose
// requests are 8-aligned; each starts at its own alignment within it.
static_assert(alignof(condition_code) <= 8 && alignof(condition_element) <= 8 &&
              alignof(cond_field) <= 8 && alignof(cond_test) <= 8 &&
              alignof(value_cell*) <= 8);

// The tests of a field go in before the field itself, since each cond_field already carries the
// run of its tests.
record_list<cond_field> condition_code_draft::add(
    std::span<const cond_field> run) {
  return append_run(fields, run);
}

record_list<cond_test> condition_code_draft::add(
    std::span<const cond_test> run) {
  return append_run(tests, run);
}

// A null entry takes no reference but stays in the run, so positions and length are kept: for A,
// null, B the run has three entries and `held` gains two.
record_list<value_cell*> condition_code_draft::add(
    std::span<value_cell* const> run) {
  for (value_cell* v : run) {
    if (!v) continue;
    hold_cell(v);
    held.push_back(v);
  }
  return append_run(alternatives, run);
}

// The reference is taken when the test is made, not when it is added, so a test dropped by its
// builder is still released through `held`. A null v is stored as it is, unlisted.
cond_test condition_code_draft::constant(token_code pred, value_cell* v) {
  cond_test t{};
  t.kind = cond_test_kind::constant;
  t.pred = pred;
  t.value = v;
  if (v) {
    hold_cell(v);
    held.push_back(v);
  }
  return t;
}

condition_code condition_code_draft::view() const {
  return {elements, fields, tests, alternatives};
}

// Takes no reference and lists nothing in `held`: only value cells are counted here, not
// variables.
cond_test variable_test(token_code pred, var_def* v) {
  cond_test t{};
  t.kind = cond_test_kind::variable;
  t.pred = pred;
  t.var = v;
  return t;
}

// Expects a run returned by the draft's add, which has already taken the references; none is taken
// here.
cond_test disjunction_test(record_list<value_cell*> alternatives) {
  cond_test t{};
  t.kind = cond_test_kind::disjunction;
  t.pred = code::eq;
  t.alternatives = alternatives;
  return t;
}

// `bytes` starts at the header's size and grows with each reserved array, so the count added for
// info covers header and arrays together.
const condition_code* store_condition_code(compiler_ctx& in,
                                           condition_code_draft& draft) {
  size_t bytes = sizeof(condition_code);
  const size_t elements = reserve_array(bytes, draft.elements);
  const size_t fields = reserve_array(bytes, draft.fields);
  const size_t tests = reserve_array(bytes, draft.tests);
  const size_t alternatives = reserve_array(bytes, draft.alternatives);
  auto* block = static_cast<uint8_t*>(area_alloc(in, bytes));
  auto* code = new (block) condition_code{};
  place_array(block, elements, draft.elements, code->elements);
  place_array(block, fields, draft.fields, code->fields);
  place_array(block, tests, draft.tests, code->tests);
  place_array(block, alternatives, draft.alternatives, code->alternatives);
  in.prods.condition_code_bytes += static_cast<int64_t>(bytes);
  // Empties `held` with no release, so a later discard of this draft cannot take away references
  // the stored code needs.
  draft = condition_code_draft{};  // the references now belong to the code
  return code;
}

// Releases once per entry of `held`, matching the one hold made for each, duplicates included.
void discard_condition_code(compiler_ctx& in, condition_code_draft& draft) {
  for (value_cell* v : draft.held) release_cell(in, v);
  draft = condition_code_draft{};
}

}  // namespace ops5
