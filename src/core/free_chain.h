// Free lists of fixed-size records: a record given back waits here, linked
// through one of its own pointer members, until it is taken again (the
// last given first).  The records themselves stay in their storage area.
//
// A record is made addressable again before its link is read, so an owner
// may poison a record once it is given back (core/poison.h); poisoning
// itself stays with the owner, which knows what of the record to keep.
#pragma once

#include <cassert>

#include "core/poison.h"

namespace ops5 {

template <class T, T* T::*link>
struct free_chain {
  T* head = nullptr;

  // The record given back last, or null when there is none.
  T* take() {
    T* r = head;
    if (r) {
      unpoison_region(r, sizeof(T));
      head = r->*link;
    }
    return r;
  }
  void give(T* r) {
    assert(r && r != head);  // a record given back twice in a row
    r->*link = head;
    head = r;
  }
  // A chain first..last already linked through `link`, given at once.
  void give_chain(T* first, T* last) {
    last->*link = head;
    head = first;
  }
};

}  // namespace ops5
