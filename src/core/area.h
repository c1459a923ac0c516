// Storage areas: bump allocators taking fixed chunks from the heap.
//
// Invariants: nothing taken from an area is given back before the
// interpreter is destroyed or cleared (area_reset, when nothing carved
// from it is reachable any more); records that come and go are recycled
// by the free lists of their owners.  The main area keeps every request aligned
// for the records it serves (pointers need it on this platform); the
// string area serves text bytes with no gap at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/types.h"

namespace ops5 {

struct area {
  int32_t chunk_size = 1000;
  uint8_t* current = nullptr;
  int32_t bytes_left = 0;  // 0 at start, so the first request takes a chunk
  int32_t chunks_taken = 0;
  size_t align = 1;  // 8 for the main area, 1 for the string area
  std::vector<std::unique_ptr<uint8_t[]>> chunks;  // owned, freed with the area
};

// n bytes from the main area; ends the program when the heap refuses.
void* area_alloc(core_ctx& in, size_t n);
// n + 1 bytes from the string area (room for the terminating zero).
char* string_alloc(core_ctx& in, size_t n);
// The raw allocator of either area.
void* area_take(core_ctx& in, area& a, size_t n);
// Bytes used: chunks taken x chunk size - bytes left (64 bits: a large
// working memory passes 2 GB).
int64_t area_used(const area& a);
// Gives every chunk back to the heap: the area is as new (its chunk size
// and alignment kept).  Whatever was carved from it must be unreachable.
void area_reset(area& a);

// A new record of type T from the main area, value-initialised.
template <class T>
T* area_new(core_ctx& in) {
  return new (area_alloc(in, sizeof(T))) T{};
}

}  // namespace ops5
