// Action code: the compiled right-hand side of a production, as typed
// records.
//
// An action_code is a run of actions and the arrays their parts live in:
// terms, operands, the items of make and modify, and the nodes of compute
// expressions.  A record names a run of another array by a record_list
// (its first index and its length), and an expression node names its
// operands by index, so a draft grows in plain vectors while it is built
// and is stored by copying the arrays whole.  Every record has an enum of
// its kind and the fields of that kind; nothing is settled at run time.
//
// Invariants: a constant operand holds one counted reference to its
// value cell (a draft's references are listed in `held` until it is
// stored or discarded); a variable operand names a var_def of its
// production; a designator (remove, modify, the source of substr) is a
// variable or a number; an item's position is below next_field when it
// is given; every index lies inside its array.
#pragma once

#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

#include "compiler/record_list.h"
#include "compiler/stream_words.h"

namespace ops5 {

struct compiler_ctx;
struct value_cell;
struct var_def;
struct attr_def;
struct ext_entry;

// A constant or a variable: the simple values that functions take, and
// the designators of elements.
enum class operand_kind : uint8_t { constant, variable };
struct operand {
  operand_kind kind;
  union {
    value_cell* value;  // constant
    var_def* var;       // variable
  };
};

// The nodes of a compute expression.  A leaf is a number or a variable;
// negate has one operand (left), the others two.
enum class expr_kind : uint8_t {
  leaf,
  plus,
  minus,
  times,
  divide,   // //
  modulus,  // \\ (a blank-separated pair of backslashes)
  negate,   // a leading -
};
struct expr_operands {
  uint32_t left;   // the node of the first operand
  uint32_t right;  // binary operators: the node of the second operand
};
struct expr_node {
  expr_kind kind;
  union {
    operand leaf;       // leaf
    expr_operands ops;  // the operators
  };
};

enum class term_kind : uint8_t {
  constant,    // value: the constant itself
  variable,    // value: the variable itself
  litval,      // value: its operand
  substr,      // substr
  genatom,     // no operand
  crlf,        // no operand
  rjust,       // value: its operand
  tabto,       // value: its operand
  accept,      // args: none, or the name of the file to read
  acceptline,  // args: the file's name (when it is one) and the defaults
  compute,     // root
  call,        // call: an external function with its arguments
};

// Indices into the operands array.
struct substr_operands {
  uint32_t source;  // a designator, or a variable bound to a vector
  uint32_t start;
  uint32_t end;  // unused when to_end
  bool to_end;   // the end was written inf
};
struct call_operands {
  ext_entry* fn;
  record_list<operand> args;
};

// Anything that yields a value in an action.
struct term {
  term_kind kind;
  union {
    operand value;
    substr_operands substr;
    record_list<operand> args;
    uint32_t root;  // the expression's top node
    call_operands call;
  };
};

// Where an item of make or modify stores its value.
enum class position_kind : uint8_t {
  at,        // the field `position` (0 the class name)
  next,      // the field after the last one written
  named_by,  // the field a variable names at run time
};
struct field_item {
  position_kind where;
  uint8_t position;  // at
  union {
    attr_def* attr;  // at: the attribute that named it; null for a number
    var_def* var;    // named_by
  };
  term value;
};

enum class action_kind : uint8_t {
  make,
  remove,
  modify,
  halt,
  bind,
  cbind,
  call,
  write,
  openfile,
  closefile,
  return_,
  default_,
};

struct make_action {
  record_list<field_item> items;  // a declared class first, at position 0
};
struct remove_action {
  record_list<operand> elements;  // designators
};
struct modify_action {
  operand element;  // a designator
  record_list<field_item> items;
};
struct bind_action {
  var_def* var;
  record_list<term> values;  // none: a new atom
};
struct cbind_action {
  var_def* var;
};
struct call_action {
  ext_entry* fn;
  record_list<term> args;
};
struct terms_action {  // write, closefile, return
  record_list<term> terms;
};
struct openfile_action {  // name and file: indices into the terms array
  uint32_t name;
  uint32_t file;
  stream_direction direction;
};
struct default_action {
  uint32_t name;  // an index into the terms array
  default_stream which;
};

struct action {
  action_kind kind;
  union {
    make_action make;
    remove_action remove;
    modify_action modify;
    bind_action bind;
    cbind_action cbind;
    call_action call;
    terms_action terms;
    openfile_action openfile;
    default_action default_to;
  };
};

// The arrays of one right-hand side, stored or in a draft.
struct action_code {
  std::span<const action> actions;
  std::span<const term> terms;
  std::span<const operand> operands;
  std::span<const field_item> items;
  std::span<const expr_node> nodes;

  std::span<const term> of(record_list<term> l) const {
    assert(l.first + l.count <= terms.size());
    return terms.subspan(l.first, l.count);
  }
  std::span<const operand> of(record_list<operand> l) const {
    assert(l.first + l.count <= operands.size());
    return operands.subspan(l.first, l.count);
  }
  std::span<const field_item> of(record_list<field_item> l) const {
    assert(l.first + l.count <= items.size());
    return items.subspan(l.first, l.count);
  }
  const expr_node& node(uint32_t i) const {
    assert(i < nodes.size());
    return nodes[i];
  }
  const term& term_at(uint32_t i) const {
    assert(i < terms.size());
    return terms[i];
  }
  const operand& operand_at(uint32_t i) const {
    assert(i < operands.size());
    return operands[i];
  }
};

// An action code being built (by the action parser, by the image reader,
// by the top-level call).  Runs are appended whole, so each stays
// contiguous however its parts are built.
struct action_code_draft {
  std::vector<action> actions;
  std::vector<term> terms;
  std::vector<operand> operands;
  std::vector<field_item> items;
  std::vector<expr_node> nodes;
  std::vector<value_cell*> held;  // the references the constants hold

  record_list<term> add(std::span<const term> run);
  record_list<operand> add(std::span<const operand> run);
  record_list<field_item> add(std::span<const field_item> run);
  uint32_t add(const expr_node& n);
  uint32_t add(const term& t);
  uint32_t add(const operand& o);
  // A constant operand holding one reference to v.
  operand constant(value_cell* v);
  action_code view() const;
  bool empty() const { return actions.empty(); }
};

// Factories of the records with a union: the kind and its fields.
operand variable_operand(var_def* v);
term operand_term(const operand& o);  // a constant or variable term
term term_of(term_kind kind);         // genatom, crlf
term term_of(term_kind kind, const operand& value);  // litval, rjust, tabto
term args_term(term_kind kind, record_list<operand> args);  // accept(line)
term substr_term(const substr_operands& s);
expr_node leaf_node(const operand& o);
expr_node operator_node(expr_kind kind, uint32_t left, uint32_t right = 0);
term compute_term(uint32_t root);
term call_term(ext_entry* fn, record_list<operand> args);

// Stores a draft in the main area (its references go with it) and gives
// it back empty; the bytes it took are counted for info.
const action_code* store_action_code(compiler_ctx& in,
                                     action_code_draft& draft);
// Gives back the references of a draft that is not stored, and empties it.
void discard_action_code(compiler_ctx& in, action_code_draft& draft);

}  // namespace ops5
