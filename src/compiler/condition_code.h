// Condition code: the compiled left-hand side of a production, as typed
// records.
//
// A condition_code is the run of a production's condition elements, in
// written order, and the arrays their parts live in: the fields each
// pattern tests, the tests of each field (more than one: a conjunction)
// and the constants of disjunctions.  Records name runs of another array
// by a record_list, as the action code does, so the parser and the image
// reader build a draft in vectors and it is stored by copying the arrays
// whole.  The network builder, the listing, why and the image writer all
// read these records; the tree of cells of a left-hand side exists only
// in the image's bytes.
//
// Invariants: a constant test and each constant of a disjunction hold one
// counted reference to their value cell (a draft's references are listed
// in `held` until it is stored or discarded); a variable test names a
// var_def of its production; a position is at most var_field; every run
// lies inside its array.  A record read from an image may lack what the
// parser always gives (a null value or variable): every reader skips it.
#pragma once

#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

#include "compiler/record_list.h"
#include "core/types.h"

namespace ops5 {

struct compiler_ctx;
struct value_cell;
struct var_def;
struct attr_def;

enum class cond_test_kind : uint8_t {
  constant,     // pred against value
  variable,     // pred against var: its binding occurrence, or a test
  disjunction,  // equal to one of `alternatives`
};

// One test of a field.  Whether a variable test binds its variable or
// compares with a binding is its var_def's ce and field against the
// test's element and position: the network builder decides, once.
struct cond_test {
  cond_test_kind kind;
  token_code pred;  // code::eq .. code::same_type; eq for a disjunction
  union {
    value_cell* value;                      // constant
    var_def* var;                           // variable
    record_list<value_cell*> alternatives;  // disjunction
  };
};

// The tests of one position of a pattern.
struct cond_field {
  uint8_t position;  // 0 the class name, at most var_field
  attr_def* attr;    // the attribute that named it; null for ^n or an image
  record_list<cond_test> tests;
};

enum class ce_kind : uint8_t { positive, negated };

struct condition_element {
  ce_kind kind;
  record_list<cond_field> fields;
};

// The arrays of one left-hand side, stored or in a draft.
struct condition_code {
  std::span<const condition_element> elements;
  std::span<const cond_field> fields;
  std::span<const cond_test> tests;
  std::span<value_cell* const> alternatives;

  std::span<const cond_field> of(record_list<cond_field> l) const {
    assert(l.first + l.count <= fields.size());
    return fields.subspan(l.first, l.count);
  }
  std::span<const cond_test> of(record_list<cond_test> l) const {
    assert(l.first + l.count <= tests.size());
    return tests.subspan(l.first, l.count);
  }
  std::span<value_cell* const> of(record_list<value_cell*> l) const {
    assert(l.first + l.count <= alternatives.size());
    return alternatives.subspan(l.first, l.count);
  }
};

// A condition code being built (by the condition parser, by the image
// reader).  Runs are appended whole, so each stays contiguous.
struct condition_code_draft {
  std::vector<condition_element> elements;
  std::vector<cond_field> fields;
  std::vector<cond_test> tests;
  std::vector<value_cell*> alternatives;
  std::vector<value_cell*> held;  // the references the constants hold

  record_list<cond_field> add(std::span<const cond_field> run);
  record_list<cond_test> add(std::span<const cond_test> run);
  // Disjunctions' constants, each holding one reference.
  record_list<value_cell*> add(std::span<value_cell* const> run);
  // A constant test holding one reference to v.
  cond_test constant(token_code pred, value_cell* v);
  condition_code view() const;
  bool empty() const { return elements.empty(); }
};

cond_test variable_test(token_code pred, var_def* v);
cond_test disjunction_test(record_list<value_cell*> alternatives);

// Stores a draft in the main area (its references go with it) and gives
// it back empty; the bytes it took are counted for info.
const condition_code* store_condition_code(compiler_ctx& in,
                                           condition_code_draft& draft);
// Gives back the references of a draft that is not stored, and empties it.
void discard_condition_code(compiler_ctx& in, condition_code_draft& draft);

}  // namespace ops5
