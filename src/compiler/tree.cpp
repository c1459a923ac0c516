// Tree cells: full and compact storage forms, and the ordered tables.
#include "compiler/tree.h"

#include <vector>

#include "compiler/context.h"
#include "core/area.h"
#include "core/poison.h"
#include "core/symbols.h"

namespace ops5 {

namespace {

// Which fields each form stores, in the order value, left, right.
constexpr bool has_value[8] = {false, true,  true,  true,
                               false, false, false, true};
constexpr bool has_left[8] = {false, false, true, false,
                              true,  false, true, true};
constexpr bool has_right[8] = {false, false, false, true,
                               false, true,  true,  true};
// The only form with all three fields, so its slots are fixed at value 0, left 1 and right 2, and
// the setters below write without looking at the form.
constexpr uint8_t full_form = 7;

uint8_t* bytes(tree_cell* c) {
  return reinterpret_cast<uint8_t*>(c);
}
const uint8_t* bytes(const tree_cell* c) {
  return reinterpret_cast<const uint8_t*>(c);
}

// memcpy is needed since slot 0 starts at byte 2, where a pointer is not aligned. With 8-byte
// pointers, slot 1 starts at byte 10.
void* read_ptr(const tree_cell* c, int slot) {
  void* p;
  std::memcpy(&p, bytes(c) + 2 + slot * tree_ptr_size, sizeof p);
  return p;
}

void write_ptr(tree_cell* c, int slot, const void* p) {
  std::memcpy(bytes(c) + 2 + slot * tree_ptr_size, &p, sizeof p);
}

// Slot index of each field within a form (valid only where present).
int value_slot(int) {
  return 0;
}
int left_slot(int form) {
  return has_value[form] ? 1 : 0;
}
// Present fields are packed without gaps, so right moves with what precedes it: slot 0 in form 5,
// slot 1 in forms 3 and 6, slot 2 in form 7.
int right_slot(int form) {
  return (has_value[form] ? 1 : 0) + (has_left[form] ? 1 : 0);
}

// Must agree with the three tables above: a value and a right without a left give 3, the entry
// where has_left alone is false.
int form_for(bool v, bool l, bool r) {
  if (v && l && r) return 7;
  if (v && l) return 2;
  if (v && r) return 3;
  if (v) return 1;
  if (l && r) return 6;
  if (l) return 4;
  if (r) return 5;
  return 0;
}

}  // namespace

int tree_cell_size(int form) {
  int n = (has_value[form] ? 1 : 0) + (has_left[form] ? 1 : 0) +
          (has_right[form] ? 1 : 0);
  return 2 + n * tree_ptr_size;
}

void* tc_value(const tree_cell* c) {
  return has_value[c->form] ? read_ptr(c, value_slot(c->form)) : nullptr;
}

tree_cell* tc_left(const tree_cell* c) {
  return has_left[c->form]
             ? static_cast<tree_cell*>(read_ptr(c, left_slot(c->form)))
             : nullptr;
}

tree_cell* tc_right(const tree_cell* c) {
  return has_right[c->form]
             ? static_cast<tree_cell*>(read_ptr(c, right_slot(c->form)))
             : nullptr;
}

tree_cell* new_tree_cell(compiler_ctx& in, uint8_t kind, void* value) {
  tree_state& t = in.trees;
  auto* c =
      static_cast<tree_cell*>(t.free.take(0, full_cell_size, full_right_at));
  if (!c) {
    c = static_cast<tree_cell*>(area_alloc(in, full_cell_size));
    // Counted only when storage comes from the area; a recycled cell was counted when first taken.
    ++t.full_cells;
  }
  c->kind = kind;
  c->form = full_form;
  // All three fields are written because a recycled cell still holds its old free-list link in
  // right.
  write_ptr(c, 0, value);
  write_ptr(c, 1, nullptr);
  write_ptr(c, 2, nullptr);
  return c;
}

// Writes slot 1 whatever the form; in form 4, where left is slot 0, that lies beyond the stored
// fields.
tree_cell* set_left(tree_cell* c, tree_cell* left) {
  write_ptr(c, 1, left);
  return c;
}

tree_cell* set_right(tree_cell* c, tree_cell* right) {
  write_ptr(c, 2, right);
  return c;
}

void set_value(tree_cell* c, void* value) {
  write_ptr(c, 0, value);
}

// Walks the whole chain on each call, so the cost grows with its length; tree_chain keeps the tail
// instead. A null chain makes c the head.
tree_cell* append_right(tree_cell* chain, tree_cell* c) {
  if (!chain) return c;
  tree_cell* last = chain;
  while (tree_cell* r = tc_right(last)) last = r;
  set_right(last, c);
  return chain;
}

tree_cell* append_left(tree_cell* chain, tree_cell* c) {
  if (!chain) return c;
  tree_cell* last = chain;
  while (tree_cell* l = tc_left(last)) last = l;
  set_left(last, c);
  return chain;
}

namespace {

void free_cell(compiler_ctx& in, tree_cell* c) {
  c->kind = 0;
  if constexpr (poisoning) {
    write_ptr(c, 0, reinterpret_cast<void*>(~uintptr_t{0}));
    write_ptr(c, 1, reinterpret_cast<void*>(~uintptr_t{0}));
  }
  // The link overwrites the right field, which is why the fill above skips it; poisoning waits
  // until the link is written.
  in.trees.free.give(0, c, full_right_at);
  poison_region(c, full_cell_size);
}

}  // namespace

// Both walks recurse on left only and loop along right, so a long chain
// (a conjunction of many tests, a long right-hand side) costs no stack.
void release_tree(compiler_ctx& in, tree_cell* c) {
  while (c) {
    release_tree(in, tc_left(c));
    // Read before the cell is freed, as freeing puts the free-list link in this field.
    tree_cell* right = tc_right(c);
    free_cell(in, c);
    c = right;
  }
}

namespace {

// The stored copy of one cell whose right subtree is already copied.
tree_cell* compact_cell(compiler_ctx& in, const tree_cell* c,
                        tree_cell* right) {
  void* value = tc_value(c);
  tree_cell* left = compact_copy(in, tc_left(c));
  // A full cell whose left and right are null thus shrinks to form 1, or to form 0 if its value is
  // null too.
  int form = form_for(value != nullptr, left != nullptr, right != nullptr);
  if (form == full_form) {
    tree_cell* copy = new_tree_cell(in, c->kind, value);
    set_left(copy, left);
    set_right(copy, right);
    return copy;
  }
  int size = tree_cell_size(form);
  auto* copy = static_cast<tree_cell*>(area_alloc(in, size));
  tree_state& t = in.trees;
  if (size == tree_cell_size(0))
    ++t.no_ptr_cells;
  else if (size == tree_cell_size(1))
    ++t.one_ptr_cells;
  else
    ++t.two_ptr_cells;
  copy->kind = c->kind;
  copy->form = static_cast<uint8_t>(form);
  if (value) write_ptr(copy, value_slot(form), value);
  if (left) write_ptr(copy, left_slot(form), left);
  if (right) write_ptr(copy, right_slot(form), right);
  return copy;
}

}  // namespace

tree_cell* compact_copy(compiler_ctx& in, const tree_cell* c) {
  // A compact cell cannot be changed once made, so a right chain is copied
  // from its last cell back to its first.
  std::vector<const tree_cell*> chain;
  for (; c; c = tc_right(c)) chain.push_back(c);
  tree_cell* right = nullptr;
  // For a chain a, b, c, the copy of c is made first with a null right, then b pointing to it,
  // then a, which is returned. An empty tree gives null.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    right = compact_cell(in, *it, right);
  return right;
}

void* table_lookup(const compiler_ctx& in, const tree_cell* root, symbol_id key,
                   name_of_fn name_of) {
  while (root) {
    void* record = tc_value(root);
    int c = compare_symbols(in, key, name_of(record));
    if (c == 0) return record;
    root = c > 0 ? tc_left(root) : tc_right(root);
  }
  return nullptr;
}

// The tree is not rebalanced, so its shape follows the insertion order: names arriving in sorted
// order form a single chain, which a lookup then visits cell by cell. The root changes only when
// the tree was empty.
tree_cell* table_insert(compiler_ctx& in, tree_cell* root, uint8_t tag,
                        void* record, name_of_fn name_of) {
  symbol_id key = name_of(record);
  if (!root) return new_tree_cell(in, tag, record);
  tree_cell* c = root;
  for (;;) {
    int cmp = compare_symbols(in, key, name_of(tc_value(c)));
    if (cmp == 0) return root;
    tree_cell* next = cmp > 0 ? tc_left(c) : tc_right(c);
    if (!next) {
      tree_cell* cell = new_tree_cell(in, tag, record);
      if (cmp > 0)
        set_left(c, cell);
      else
        set_right(c, cell);
      return root;
    }
    c = next;
  }
}

// Take M with T on its left, P on T's right and C on M's right. Removing M puts T in its place;
// the walk right from T ends at P, the smallest name above M, and C is hung on P's right, where
// smaller names belong.
tree_cell* table_remove(compiler_ctx& in, tree_cell* root, symbol_id key,
                        name_of_fn name_of) {
  tree_cell* parent = nullptr;
  bool from_left = false;
  tree_cell* c = root;
  while (c) {
    int cmp = compare_symbols(in, key, name_of(tc_value(c)));
    if (cmp == 0) break;
    parent = c;
    // Remembers which link of the parent leads to the cell, since that link is rewritten below.
    from_left = cmp > 0;
    c = from_left ? tc_left(c) : tc_right(c);
  }
  if (!c) return root;
  tree_cell* greater = tc_left(c);
  tree_cell* smaller = tc_right(c);
  tree_cell* replacement;
  // With no greater side the smaller subtree moves up whole; it may be null, which empties the
  // parent's link.
  if (!greater) {
    replacement = smaller;
  } else {
    replacement = greater;
    if (smaller) {
      // Smaller names go below the smallest name of the greater subtree.
      tree_cell* last = greater;
      while (tree_cell* r = tc_right(last)) last = r;
      set_right(last, smaller);
    }
  }
  // The removed cell stays allocated, like the record it named.
  if (!parent) return replacement;
  if (from_left)
    set_left(parent, replacement);
  else
    set_right(parent, replacement);
  return root;
}

}  // namespace ops5
