// Storage areas: bump allocation from 1000-byte chunks of the heap.
#include "core/area.h"

#include <new>

#include "core/context.h"
#include "core/output.h"

namespace ops5 {

void* area_take(core_ctx& in, area& a, size_t n) {
  // Round up so the next request starts aligned; the gap belongs to this one.
  if (a.align > 1) n = (n + a.align - 1) & ~(a.align - 1);
  if (n > static_cast<size_t>(a.bytes_left)) {
    // A request wider than a chunk gets a chunk of its own size; the rest
    // of the previous chunk is abandoned either way.
    size_t size = n > static_cast<size_t>(a.chunk_size)
                      ? n
                      : static_cast<size_t>(a.chunk_size);
    int64_t& budget = in.host.memory_budget;
    if (budget >= 0 && static_cast<int64_t>(size) > budget)
      memory_exhausted(in);
    uint8_t* chunk = new (std::nothrow) uint8_t[size];
    if (!chunk) memory_exhausted(in);
    if (budget >= 0) budget -= static_cast<int64_t>(size);
    a.chunks.emplace_back(chunk);
    a.current = chunk;
    a.bytes_left = static_cast<int32_t>(size);
    ++a.chunks_taken;
  }
  void* p = a.current;
  a.current += n;
  a.bytes_left -= static_cast<int32_t>(n);
  return p;
}

void* area_alloc(core_ctx& in, size_t n) {
  return area_take(in, in.main_area, n);
}

char* string_alloc(core_ctx& in, size_t n) {
  return static_cast<char*>(area_take(in, in.string_area, n + 1));
}

int64_t area_used(const area& a) {
  return int64_t{a.chunks_taken} * a.chunk_size - a.bytes_left;
}

void area_reset(area& a) {
  a.chunks.clear();
  a.chunks.shrink_to_fit();
  a.current = nullptr;
  a.bytes_left = 0;
  a.chunks_taken = 0;
}

}  // namespace ops5
