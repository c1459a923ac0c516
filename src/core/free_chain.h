// Free lists: a record or block given back waits here, linked through a
// pointer kept inside it, until it is taken again (the last given first).
// The storage itself stays in its area.  free_chain holds records of one
// type linked through one of their pointer members; free_blocks holds
// untyped blocks (arrays) in size classes, each class a list of its own,
// linked through the pointer-sized bytes at an offset the owner chooses.
//
// A record is made addressable again before its link is read, so an owner
// may poison a record once it is given back (core/poison.h); poisoning
// itself stays with the owner, which knows what of the record to keep.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>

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

template <size_t classes>
struct free_blocks {
  void* heads[classes] = {};

  // A block of class k (bytes long, its link at byte link_at), or null.
  void* take(size_t k, size_t bytes, size_t link_at) {
    assert(k < classes && link_at + sizeof(void*) <= bytes);
    void* b = heads[k];
    if (b) {
      unpoison_region(b, bytes);
      std::memcpy(&heads[k], static_cast<char*>(b) + link_at, sizeof(void*));
    }
    return b;
  }
  void give(size_t k, void* b, size_t link_at) {
    assert(k < classes && b && b != heads[k]);  // given back twice in a row?
    std::memcpy(static_cast<char*>(b) + link_at, &heads[k], sizeof(void*));
    heads[k] = b;
  }
};

}  // namespace ops5
