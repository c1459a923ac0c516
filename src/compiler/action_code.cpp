// Action code: drafts, the factories of its records, and storing.
#include "compiler/action_code.h"

#include <type_traits>

#include "compiler/context.h"
#include "core/area.h"
#include "core/values.h"

namespace ops5 {

// Stored by copying whole arrays into the main area.
static_assert(std::is_trivially_copyable_v<action> &&
              std::is_trivially_copyable_v<term> &&
              std::is_trivially_copyable_v<field_item> &&
              std::is_trivially_copyable_v<expr_node>);
// The arrays follow each other in one block of the main area, whose
// requests are 8-aligned; each starts at its own alignment within it.
static_assert(alignof(action_code) <= 8 && alignof(action) <= 8 &&
              alignof(term) <= 8 && alignof(operand) <= 8 &&
              alignof(field_item) <= 8 && alignof(expr_node) <= 8);

// Gives back where the run landed in `terms`, as an index and a length rather than a pointer, so
// the record stays valid when the vector grows and moves.
record_list<term> action_code_draft::add(std::span<const term> run) {
  return append_run(terms, run);
}

record_list<operand> action_code_draft::add(std::span<const operand> run) {
  return append_run(operands, run);
}

record_list<field_item> action_code_draft::add(
    std::span<const field_item> run) {
  return append_run(items, run);
}

// The index is the size after the push less one, so the first node gets 0. Operands go in before
// their operator, which needs their indices: for 2 + 3 the leaves get 0 and 1, operator_node(plus,
// 0, 1) gets 2, and compute_term(2) names the whole expression.
uint32_t action_code_draft::add(const expr_node& n) {
  nodes.push_back(n);
  return static_cast<uint32_t>(nodes.size() - 1);
}

uint32_t action_code_draft::add(const term& t) {
  terms.push_back(t);
  return static_cast<uint32_t>(terms.size() - 1);
}

uint32_t action_code_draft::add(const operand& o) {
  operands.push_back(o);
  return static_cast<uint32_t>(operands.size() - 1);
}

// Each call with a cell takes one reference and lists it once in `held`, so a cell used twice is
// listed, and later released, twice. The reference is listed even if the operand never reaches
// `operands`. A null v gives a constant with a null value and no entry.
operand action_code_draft::constant(value_cell* v) {
  operand o{};
  o.kind = operand_kind::constant;
  o.value = v;
  if (v) {
    hold_cell(v);
    held.push_back(v);
  }
  return o;
}

// The spans point into the draft's own vectors: a later add may move them, and storing or
// discarding the draft empties them, so take a new view after either.
action_code action_code_draft::view() const {
  return {actions, terms, operands, items, nodes};
}

operand variable_operand(var_def* v) {
  operand o{};
  o.kind = operand_kind::variable;
  o.var = v;
  return o;
}

// Copies the operand without taking a reference; a constant relies on the one its draft already
// holds.
term operand_term(const operand& o) {
  term t{};
  t.kind = o.kind == operand_kind::constant ? term_kind::constant
                                            : term_kind::variable;
  t.value = o;
  return t;
}

term term_of(term_kind kind) {
  term t{};
  t.kind = kind;
  t.args = {0, 0};
  return t;
}

term term_of(term_kind kind, const operand& value) {
  term t{};
  t.kind = kind;
  t.value = value;
  return t;
}

term args_term(term_kind kind, record_list<operand> args) {
  term t{};
  t.kind = kind;
  t.args = args;
  return t;
}

term substr_term(const substr_operands& s) {
  term t{};
  t.kind = term_kind::substr;
  t.substr = s;
  return t;
}

expr_node leaf_node(const operand& o) {
  expr_node n{};
  n.kind = expr_kind::leaf;
  n.leaf = o;
  return n;
}

// For negate, `right` keeps its default 0, which is also a valid node index, so readers must go by
// the kind.
expr_node operator_node(expr_kind kind, uint32_t left, uint32_t right) {
  expr_node n{};
  n.kind = kind;
  n.ops = {left, right};
  return n;
}

term compute_term(uint32_t root) {
  term t{};
  t.kind = term_kind::compute;
  t.root = root;
  return t;
}

term call_term(ext_entry* fn, record_list<operand> args) {
  term t{};
  t.kind = term_kind::call;
  t.call = {fn, args};
  return t;
}

// Offsets are reserved for all the arrays first, because `bytes` is the final size only after the
// last of them; then one block is allocated and filled. The header sits at its start.
const action_code* store_action_code(compiler_ctx& in,
                                     action_code_draft& draft) {
  size_t bytes = sizeof(action_code);
  const size_t actions = reserve_array(bytes, draft.actions);
  const size_t terms = reserve_array(bytes, draft.terms);
  const size_t operands = reserve_array(bytes, draft.operands);
  const size_t items = reserve_array(bytes, draft.items);
  const size_t nodes = reserve_array(bytes, draft.nodes);
  auto* block = static_cast<uint8_t*>(area_alloc(in, bytes));
  auto* code = new (block) action_code{};
  place_array(block, actions, draft.actions, code->actions);
  place_array(block, terms, draft.terms, code->terms);
  place_array(block, operands, draft.operands, code->operands);
  place_array(block, items, draft.items, code->items);
  place_array(block, nodes, draft.nodes, code->nodes);
  in.prods.action_code_bytes += static_cast<int64_t>(bytes);
  // Clearing `held` without releasing is what hands the references over; releasing them here would
  // leave the stored constants without their counts.
  draft = action_code_draft{};  // the references now belong to the code
  return code;
}

// Works from `held` rather than from the records, so constants that were made but never added are
// released too. After a store the list is empty and nothing is released.
void discard_action_code(compiler_ctx& in, action_code_draft& draft) {
  for (value_cell* v : draft.held) release_cell(in, v);
  draft = action_code_draft{};
}

}  // namespace ops5
