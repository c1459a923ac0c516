// The image's trees between its bytes and the program: one cell as the
// image holds it, and the condition and action code of a production as
// the trees of cells they were once compiled into, written from the
// records and read back into them.  Internal to the image module
// (image.cpp reads and writes the bytes, image_conditions.cpp and
// image_actions.cpp turn the code into trees and back).
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"

namespace ops5 {

struct program_ctx;
struct production;
struct value_cell;
struct var_def;
struct ext_entry;
struct list_cell;
struct action_code;
struct action_code_draft;
struct condition_code;
struct condition_code_draft;

namespace image_tree {

// Where a cell stands: decides its payload and how variables resolve.
enum class place : uint8_t {
  cond,       // a condition cell of a left-hand side
  field,      // a field cell of a pattern
  lhs_term,   // tests and operands of a pattern
  action,     // an action cell of the action chain
  term,       // any other cell of an action tree
  designator  // remove/modify/substr element, cbind variable
};

// One cell of a tree as the image holds it, between the bytes and the
// program: the payload of its kind (a variable's or function's name, an
// attribute's name or no_image_atom in a field cell, a constant's tag and
// value) and its children by index, -1 for none.
struct st_node {
  uint8_t kind;
  place where = place::term;
  bool payload = false;
  uint8_t tag = 0;  // constants
  uint16_t name = 0;
  int32_t ival = 0;
  float fval = 0;
  int32_t left = -1, right = -1;
};

// What the encoders of action and condition code build the tree with.
struct tree_builder {
  std::vector<st_node>& t;

  // A new cell of that kind: its index.
  int32_t cell(token_code kind) {
    st_node n;
    n.kind = kind;
    t.push_back(n);
    return static_cast<int32_t>(t.size() - 1);
  }
  // Links cells by right; the first, or -1 for none.
  int32_t chain(const std::vector<int32_t>& cells) {
    for (size_t i = 0; i + 1 < cells.size(); ++i)
      t[cells[i]].right = cells[i + 1];
    return cells.empty() ? -1 : cells[0];
  }
};

// The atom name a field cell carries when it has no attribute.
constexpr unsigned no_image_atom = 0xffff;

// A constant's payload; false for none (a damaged record).
bool constant_payload(st_node& n, const value_cell* v);
// The var_def a variable cell names: in `first`, else in `second`.
var_def* var_of(const st_node& n, list_cell* first, list_cell* second);

// The tree of an action code; its first action is node 0.  False when a
// record cannot be imaged (a function with no name).
bool action_nodes(program_ctx& in, const action_code& code,
                  std::vector<st_node>& out);

// The tree of a condition code; its first condition element is node 0.
// False when a record cannot be imaged (a test without its value or
// variable).
bool condition_nodes(const condition_code& code, std::vector<st_node>& out);

// What the records of a decoded tree refer to: nothing while the image is
// only checked, the production's records when it is committed.
struct decode_refs {
  program_ctx* in = nullptr;
  const production* p = nullptr;

  value_cell* constant(const st_node& n) const;
  var_def* variable(const st_node& n) const;
  ext_entry* function(const st_node& n) const;
};

// Decodes a production's action tree into `code`; false (nothing kept)
// when the tree is none that the compiler makes.
bool decode_actions(const std::vector<st_node>& t, decode_refs refs,
                    action_code_draft& code);
// Decodes a production's condition tree into `code`; its number of
// positive condition elements, 0 (nothing kept) when the tree is none that
// the compiler makes or has more positive elements than a match holds.
int decode_conditions(const std::vector<st_node>& t, decode_refs refs,
                      condition_code_draft& code);
// The functions an action tree names, each registered by name without an
// entry point when no extension of this session gives it (so listings and
// a later write still know it; calling it is refused at run time), last
// cell first.
void register_named_functions(program_ctx& in, const std::vector<st_node>& t);

}  // namespace image_tree
}  // namespace ops5
