// Condition code and the image's tree of cells: the encoder that writes
// the tree the compiler once built from a left-hand side, and the decoder
// that reads such a tree back into condition code.
#include <span>

#include "compiler/condition_code.h"
#include "compiler/productions.h"
#include "compiler/vars.h"
#include "core/values.h"
#include "program/context.h"
#include "program/image_tree.h"

namespace ops5::image_tree {

namespace {

// ---- condition code as a tree ---------------------------------------------
//
// The image keeps a left-hand side as the tree of cells it was once
// compiled into: a chain (by right) of condition cells, 0x95 positive and
// 0x96 negated, whose left holds the chain of field cells of its pattern.
// A field cell's kind is its position (0 the class name); only a field
// cell of position 0x7f carries a payload, an attribute's name that is
// never kept.  Its left holds the chain of its tests: a predicate cell
// (0x80 to 0x86) with its operand, a constant or variable cell, on the
// left; or the disjunction cell 0x8d with the chain of its constants on
// the left.

struct condition_encoder : tree_builder {
  const condition_code& code;
  bool ok = true;

  int32_t constant_cell(const value_cell* v) {
    int32_t x = cell(code::constant);
    t[x].payload = true;
    if (!constant_payload(t[x], v)) ok = false;
    return x;
  }

  int32_t test_cell(const cond_test& test) {
    switch (test.kind) {
      case cond_test_kind::disjunction: {
        int32_t x = cell(code::disj_open);
        std::vector<int32_t> consts;
        for (const value_cell* v : code.of(test.alternatives))
          consts.push_back(constant_cell(v));
        t[x].left = chain(consts);
        return x;
      }
      case cond_test_kind::constant: {
        int32_t x = cell(test.pred);
        int32_t op = constant_cell(test.value);
        t[x].left = op;
        return x;
      }
      case cond_test_kind::variable: {
        int32_t x = cell(test.pred);
        int32_t op = cell(code::variable);
        t[op].payload = true;
        if (test.var)
          t[op].name = static_cast<uint16_t>(test.var->name);
        else
          ok = false;
        t[x].left = op;
        return x;
      }
    }
    ok = false;
    return cell(test.pred);
  }

  int32_t field_cell(const cond_field& f) {
    int32_t x = cell(f.position);
    if (f.position == code::var_field) {
      t[x].payload = true;
      t[x].name = static_cast<uint16_t>(f.attr ? f.attr->name : no_image_atom);
    }
    std::vector<int32_t> tests;
    for (const cond_test& test : code.of(f.tests))
      tests.push_back(test_cell(test));
    t[x].left = chain(tests);
    return x;
  }

  int32_t element_cell(const condition_element& ce) {
    int32_t x = cell(ce.kind == ce_kind::positive ? code::add : code::del);
    std::vector<int32_t> fields;
    for (const cond_field& f : code.of(ce.fields))
      fields.push_back(field_cell(f));
    t[x].left = chain(fields);
    return x;
  }
};

bool is_predicate(uint8_t kind) {
  return kind >= code::eq && kind <= code::same_type;
}

// Reads exactly the trees the compiler makes (every chain non-empty, no
// cell with children the compiler never gives it), except an empty
// disjunction, which is refused.
struct condition_decoder {
  const std::vector<st_node>& t;
  decode_refs refs;
  condition_code_draft& code;

  bool leaf(int32_t x) const { return t[x].left < 0 && t[x].right < 0; }

  value_cell* constant(const st_node& n) { return refs.constant(n); }

  bool test(int32_t x, std::vector<cond_test>& out) {
    const st_node& n = t[x];
    if (n.kind == code::disj_open) {
      std::vector<value_cell*> consts;
      for (int32_t c = n.left; c >= 0; c = t[c].right) {
        if (t[c].kind != code::constant || t[c].left >= 0) return false;
        consts.push_back(constant(t[c]));
      }
      // Every test has its operand, a disjunction its first constant.
      if (consts.empty()) return false;
      out.push_back(disjunction_test(code.add(consts)));
      return true;
    }
    if (!is_predicate(n.kind) || n.left < 0 || !leaf(n.left)) return false;
    const st_node& op = t[n.left];
    if (op.kind == code::constant) {
      out.push_back(code.constant(n.kind, constant(op)));
      return true;
    }
    if (op.kind != code::variable) return false;
    out.push_back(variable_test(n.kind, refs.variable(op)));
    return true;
  }

  bool field(int32_t x, std::vector<cond_field>& out) {
    const st_node& n = t[x];
    if (n.kind > code::var_field || n.left < 0) return false;
    std::vector<cond_test> tests;
    for (int32_t c = n.left; c >= 0; c = t[c].right)
      if (!test(c, tests)) return false;
    out.push_back(cond_field{n.kind, nullptr, code.add(tests)});
    return true;
  }

  bool elements() {
    if (t.empty() || t[0].kind != code::add) return false;
    int positives = 0;
    for (int32_t c = 0; c >= 0; c = t[c].right) {
      const st_node& n = t[c];
      if (n.kind == code::add)
        ++positives;
      else if (n.kind != code::del)
        return false;
      if (n.left < 0) return false;
      std::vector<cond_field> fields;
      for (int32_t f = n.left; f >= 0; f = t[f].right)
        if (!field(f, fields)) return false;
      code.elements.push_back(condition_element{
          n.kind == code::add ? ce_kind::positive : ce_kind::negated,
          code.add(fields)});
    }
    return positives <= max_elements;
  }
};

}  // namespace

bool condition_nodes(const condition_code& code, std::vector<st_node>& out) {
  condition_encoder e{{out}, code};
  std::vector<int32_t> cells;
  // Each element's cell is made before its parts: the first is node 0.
  for (const condition_element& ce : code.elements)
    cells.push_back(e.element_cell(ce));
  e.chain(cells);
  return !cells.empty() && e.ok;
}

int decode_conditions(const std::vector<st_node>& t, decode_refs refs,
                      condition_code_draft& code) {
  condition_decoder d{t, refs, code};
  if (d.elements()) {
    int positives = 0;
    for (const condition_element& ce : code.elements)
      if (ce.kind == ce_kind::positive) ++positives;
    return positives;
  }
  if (refs.in) discard_condition_code(*refs.in, code);
  code = condition_code_draft{};
  return 0;
}

}  // namespace ops5::image_tree
