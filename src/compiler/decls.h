// Declarations: classes, attributes and the numbering of attribute fields.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/types.h"

namespace ops5 {

struct compiler_ctx;

struct list_cell;
struct tree_cell;

// States: 0 vector named by no class, 1 scalar named once, 2 vector named
// once, 3 scalar shared, 4 vector shared.
struct attr_def {
  symbol_id name;
  uint8_t state;
  uint8_t index;  // field position, 0 until numbered
};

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
uint8_t after_literalize(uint8_t state);
uint8_t after_vector(uint8_t state);
attr_def* find_attr(const compiler_ctx& in, symbol_id name);
class_def* create_class(compiler_ctx& in, symbol_id name, list_cell* attrs);
attr_def* create_attr(compiler_ctx& in, symbol_id name, uint8_t state);
// Numbers the attribute fields; 0 (error 31 reported) when a class would
// need more than 125 fields.
int number_fields(compiler_ctx& in);
// Prints one class, or every class (class-list order) when chain is null.
void list_classes(compiler_ctx& in, FILE* stream, list_cell* chain);

}  // namespace ops5
