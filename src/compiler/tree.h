// Tree cells: the nodes of the compiler's ordered tables (classes,
// attributes, productions).  Compiled code is typed records
// (condition_code.h, action_code.h), not trees.
//
// A cell is its kind and form bytes followed by the pointer fields its
// form stores (value, left, right in that order, each present only when
// not null).  Form 7 is the full cell and the only one ever changed;
// compact cells are stored copies and are never released.  Readers go
// through tc_value / tc_left / tc_right, which hide the form.  Pointer
// fields sit unaligned right after the two header bytes and are read and
// written with memcpy.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/free_chain.h"
#include "core/types.h"

namespace ops5 {

struct compiler_ctx;

struct tree_cell {
  uint8_t kind;
  uint8_t form;  // 0..7, see tree_cell_size
};

constexpr int tree_ptr_size = sizeof(void*);
constexpr int full_cell_size = 2 + 3 * tree_ptr_size;
// Where a full cell keeps its right field (its free-list link when free).
constexpr int full_right_at = 2 + 2 * tree_ptr_size;
// Size in bytes of a cell of the given form.
int tree_cell_size(int form);

struct tree_state {
  free_blocks<1> free;  // full cells, linked through right
  // Cells ever taken from the main area, by size: full, and compact cells
  // with two, one and no pointer fields.  "regras" in info is built on them.
  int32_t full_cells = 0;
  int32_t two_ptr_cells = 0;
  int32_t one_ptr_cells = 0;
  int32_t no_ptr_cells = 0;
};

void* tc_value(const tree_cell* c);
tree_cell* tc_left(const tree_cell* c);
tree_cell* tc_right(const tree_cell* c);
template <class T>
T* tc_value_as(const tree_cell* c) {
  return static_cast<T*>(tc_value(c));
}

// A full cell with empty left and right (free list first).
tree_cell* new_tree_cell(compiler_ctx& in, uint8_t kind, void* value);
tree_cell* set_left(tree_cell* c, tree_cell* left);    // form 7 only
tree_cell* set_right(tree_cell* c, tree_cell* right);  // form 7 only
void set_value(tree_cell* c, void* value);             // form 7 only
tree_cell* append_right(tree_cell* chain, tree_cell* c);
tree_cell* append_left(tree_cell* chain, tree_cell* c);
// A chain under construction, appended at its tail in constant time.
struct tree_chain {
  tree_cell* head = nullptr;
  tree_cell* tail = nullptr;
  void add(tree_cell* c) {
    if (!c) return;
    if (head)
      set_right(tail, c);
    else
      head = c;
    for (tail = c; tc_right(tail); tail = tc_right(tail)) {
    }
  }
};
// Releases a parse tree of full cells to the free list (values untouched).
void release_tree(compiler_ctx& in, tree_cell* c);
// The stored compact form of a whole tree.
tree_cell* compact_copy(compiler_ctx& in, const tree_cell* c);

// Ordered tables (classes, attributes, productions): binary search trees
// keyed by the record's name; greater names in the left subtree.
using name_of_fn = symbol_id (*)(const void* record);
void* table_lookup(const compiler_ctx& in, const tree_cell* root, symbol_id key,
                   name_of_fn name_of);
// Inserts a record; an existing equal name leaves the tree unchanged.
// Returns the (possibly new) root.
tree_cell* table_insert(compiler_ctx& in, tree_cell* root, uint8_t tag,
                        void* record, name_of_fn name_of);
// Removes the cell holding `key` (production table rule); returns the root.
tree_cell* table_remove(compiler_ctx& in, tree_cell* root, symbol_id key,
                        name_of_fn name_of);

}  // namespace ops5
