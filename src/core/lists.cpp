// List cells: construction, iteration, removal and return to the free list.
#include "core/lists.h"

#include <cstring>

#include "core/area.h"
#include "core/context.h"
#include "core/output.h"
#include "core/poison.h"

namespace ops5 {

namespace {

// Cells come from the free list first and from the main area otherwise, and removal and release
// hand them back to that free list. A null pointer is the empty list, so operations that may
// change the first cell return the head, which the caller must store. Appending walks to the end,
// while prepending costs the same at any length.
list_cell* take_cell(core_ctx& in, uint8_t tag) {
  list_cell* c = in.lists.free.take();
  if (!c) c = static_cast<list_cell*>(area_alloc(in, sizeof(list_cell)));
  c->tag = tag;
  c->p = nullptr;
  c->next = nullptr;
  return c;
}

list_cell* append(list_cell* list, list_cell* c) {
  if (!list) return c;
  list_cell* last = list;
  while (last->next) last = last->next;
  last->next = c;
  return list;
}

// Poisons a cell already linked into the free list: its element is
// overwritten; its tag and link stay.
void retire(list_cell* c) {
  scribble(&c->p, sizeof c->p);
  poison_region(c, sizeof *c);
}

}  // namespace

list_cell* int_element(core_ctx& in, int32_t v) {
  list_cell* c = take_cell(in, code::int_elem);
  c->i = v;
  return c;
}

list_cell* ptr_element(core_ctx& in, void* p) {
  list_cell* c = take_cell(in, code::ptr_elem);
  c->p = p;
  return c;
}

list_cell* append_int(core_ctx& in, list_cell* list, int32_t v) {
  return append(list, int_element(in, v));
}

list_cell* append_ptr(core_ctx& in, list_cell* list, void* p) {
  return append(list, ptr_element(in, p));
}

list_cell* prepend_int(core_ctx& in, list_cell* list, int32_t v) {
  list_cell* c = int_element(in, v);
  c->next = list;
  return c;
}

list_cell* prepend_ptr(core_ctx& in, list_cell* list, void* p) {
  list_cell* c = ptr_element(in, p);
  c->next = list;
  return c;
}

// Null comes back both for an empty list and after the last cell, so a loop must test the cell it
// passes, not the result.
list_cell* next_int(list_cell* cell, int32_t& v) {
  if (!cell) return nullptr;
  v = cell->i;
  return cell->next;
}

list_cell* next_ptr(list_cell* cell, void*& p) {
  if (!cell) return nullptr;
  p = cell->p;
  return cell->next;
}

void* first_ptr(list_cell* cell, void*& p) {
  if (!cell) return nullptr;
  p = cell->p;
  return p;
}

list_cell* set_next(list_cell* cell, list_cell* rest) {
  cell->next = rest;
  return cell;
}

bool holds_int(list_cell* list, int32_t v) {
  for (; list; list = list->next)
    if (list->i == v) return true;
  return false;
}

list_cell* remove_int(core_ctx& in, list_cell* list, int32_t v) {
  // link points at whatever refers to c, first the local head and then the previous cell's next,
  // so the first cell needs no special case. Only the first match goes: 4 7 7 without 7 becomes 4
  // 7.
  list_cell** link = &list;
  for (list_cell* c = list; c; link = &c->next, c = c->next) {
    if (c->i == v) {
      *link = c->next;
      free_cell(in, c);
      break;
    }
  }
  return list;
}

list_cell* remove_ptr(core_ctx& in, list_cell* list, void* p) {
  list_cell** link = &list;
  for (list_cell* c = list; c; link = &c->next, c = c->next) {
    if (c->p == p) {
      *link = c->next;
      free_cell(in, c);
      break;
    }
  }
  return list;
}

void free_cell(core_ctx& in, list_cell* cell) {
  if (!cell) return;
  // Linked first, since give writes inside the cell and retire then poisons it.
  in.lists.free.give(cell);
  retire(cell);
}

void free_list(core_ctx& in, list_cell* list) {
  if (!list) return;
  list_cell* last = list;
  for (list_cell* c = list; c; c = c->next) {
    // Tags are checked over the whole list before anything is given back, so a bad one leaves the
    // list unreleased.
    if (c->tag != code::int_elem && c->tag != code::ptr_elem) {
      fprintf(in.con_out, "liberacao de nao-lista: %u\n",
              static_cast<unsigned>(c->tag));
      in.eval.action_error = true;
      return;
    }
    last = c;
  }
  in.lists.free.give_chain(list, last);
  if constexpr (poisoning) {
    for (list_cell* c = list;;) {
      // Read before retire poisons the cell.
      list_cell* next = c->next;
      retire(c);
      // The last cell's link now leads to the older free cells, so the walk ends by address, not
      // at null.
      if (c == last) break;
      c = next;
    }
  }
}

int list_length(list_cell* list) {
  int n = 0;
  for (; list; list = list->next) ++n;
  return n;
}

// Each non-null element must point at a record that begins with its symbol_id, as only those first
// bytes are read.
void* list_find_by_key(list_cell* list, symbol_id key) {
  for (; list; list = list->next) {
    if (!list->p) continue;
    symbol_id first;
    std::memcpy(&first, list->p, sizeof first);
    if (first == key) return list->p;
  }
  return nullptr;
}

}  // namespace ops5
