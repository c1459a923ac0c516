// Declarations: classes, attributes and the numbering of attribute fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "core/types.h"

namespace ops5 {

struct compiler_ctx;

struct list_cell;
struct tree_cell;

// Whether an attribute is a vector, and how many classes name it.  The
// numbers are those of the binary image.
enum class attr_state : uint8_t {
  vector = 0,         // a vector no class names (yet)
  scalar = 1,         // named by one class
  named_vector = 2,   // a vector named by one class
  shared_scalar = 3,  // named by more than one class
  shared_vector = 4,  // a vector named by more than one class
};

inline bool is_vector(attr_state s) {
  return s == attr_state::vector || s == attr_state::named_vector ||
         s == attr_state::shared_vector;
}

struct attr_def {
  symbol_id name;
  attr_state state;
  uint8_t index;  // field position, 0 until numbered
};
static_assert(code::var_field <=
                  std::numeric_limits<decltype(attr_def::index)>::max(),
              "every field position fits an attribute's index byte");
static_assert(static_cast<int>(attr_state::shared_vector) == 4,
              "the states are the bytes the binary image holds");

struct class_def {
  symbol_id name;
  uint8_t attr_count;
  list_cell* attrs;  // attr_def pointers, in the order written
};

struct decls_state {
  tree_cell* class_table = nullptr;
  list_cell* class_list = nullptr;  // newest first
  int32_t class_count = 0;
  tree_cell* attr_table = nullptr;
  list_cell* attr_list = nullptr;  // newest first
  int32_t attr_count = 0;
  bool declarations_open = true;
  bool literal_used = false;
};

class_def* find_class(const compiler_ctx& in, symbol_id name);
// An attribute's state after a literalize names it, and after a
// vector-attribute names it.
attr_state after_literalize(attr_state state);
attr_state after_vector(attr_state state);
attr_def* find_attr(const compiler_ctx& in, symbol_id name);
class_def* create_class(compiler_ctx& in, symbol_id name, list_cell* attrs);
attr_def* create_attr(compiler_ctx& in, symbol_id name, attr_state state);
// The numbering of attribute fields, over any set of declarations: the
// shared scalars first, 1, 2, ... newest first across all classes; then in
// each class (newest first) its own scalars in the free positions, in the
// order written, and its first vector attribute above them (never lower
// than it stands already).
struct field_plan {
  std::vector<attr_state> states;  // the attributes, newest first
  std::vector<int> index;          // their indexes: so far, then numbered
  // Each class's attributes (positions in `states`) as written, classes
  // newest first.
  std::vector<std::vector<size_t>> classes;
};
// Numbers a plan; false when class *failed would need more than max_field
// fields (the numbering stops there, the classes before it numbered).
bool number_plan(field_plan& plan, size_t* failed);
// Numbers the program's attribute fields by number_plan; false (out_of_range
// reported with the class) when a class would need more than max_field.
bool number_fields(compiler_ctx& in);
// Prints one class, or every class (class-list order) when chain is null.
void list_classes(compiler_ctx& in, FILE* stream, list_cell* chain);

}  // namespace ops5
