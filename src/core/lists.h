// List cells: the general singly linked list (integer or pointer elements).
//
// A list is a pointer to its first cell; null is the empty list.  Free
// cells keep their tag and are linked through `next`.
#pragma once

#include <cstdint>

#include "core/free_chain.h"
#include "core/types.h"

namespace ops5 {

struct list_cell {
  uint8_t tag;  // code::int_elem or code::ptr_elem
  union {
    int32_t i;  // symbol ids, positions, time tags (32-bit time tags)
    void* p;
  };
  list_cell* next;
};

struct lists_state {
  free_chain<list_cell, &list_cell::next> free;
};

list_cell* int_element(core_ctx& in, int32_t v);
list_cell* ptr_element(core_ctx& in, void* p);
list_cell* append_int(core_ctx& in, list_cell* list, int32_t v);
list_cell* append_ptr(core_ctx& in, list_cell* list, void* p);
list_cell* prepend_int(core_ctx& in, list_cell* list, int32_t v);
list_cell* prepend_ptr(core_ctx& in, list_cell* list, void* p);
// Iteration: store the element, return the continuation (null at the end).
list_cell* next_int(list_cell* cell, int32_t& v);
list_cell* next_ptr(list_cell* cell, void*& p);
template <class T>
list_cell* next_ptr_as(list_cell* cell, T*& p) {
  void* v = nullptr;
  list_cell* rest = next_ptr(cell, v);
  if (cell) p = static_cast<T*>(v);
  return rest;
}
// The cell's pointer element, also stored in p; null for a null cell.
void* first_ptr(list_cell* cell, void*& p);
// Links `rest` after the cell; returns the cell.
list_cell* set_next(list_cell* cell, list_cell* rest);
bool holds_int(list_cell* list, int32_t v);
list_cell* remove_int(core_ctx& in, list_cell* list, int32_t v);
// Removes the first cell holding pointer p; the list unchanged otherwise.
list_cell* remove_ptr(core_ctx& in, list_cell* list, void* p);
void free_cell(core_ctx& in, list_cell* cell);
// Gives a whole chain back; a cell of another tag refuses the whole chain
// with "liberacao de nao-lista: %d\n" on standard output and action_error.
void free_list(core_ctx& in, list_cell* list);
int list_length(list_cell* list);
// The first record of a pointer list whose leading symbol_id equals key;
// null when none.  The untyped walk
// behind the parsers' and the image reader's find_by_key.
void* list_find_by_key(list_cell* list, symbol_id key);

}  // namespace ops5
