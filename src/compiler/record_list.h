// A run of records in one of the arrays of compiled code (action_code.h,
// condition_code.h): its first index and its length, typed by the record
// so that a run of one array is never read from another.  And how a
// draft's arrays are stored: one after another in one block, each at its
// own alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace ops5 {

template <class T>
struct record_list {
  uint32_t first;
  uint32_t count;
};

// Appends a run to a draft's array and names where it lies.
template <class T>
record_list<T> append_run(std::vector<T>& to, std::span<const T> run) {
  record_list<T> l{static_cast<uint32_t>(to.size()),
                   static_cast<uint32_t>(run.size())};
  to.insert(to.end(), run.begin(), run.end());
  return l;
}

// Where an array of `from` begins after `end` bytes of the block, and
// the block's end after it.
template <class T>
size_t reserve_array(size_t& end, const std::vector<T>& from) {
  const size_t at = (end + alignof(T) - 1) / alignof(T) * alignof(T);
  end = at + from.size() * sizeof(T);
  return at;
}

// Copies an array into the block at its offset and points the span there.
template <class T, class U>
void place_array(uint8_t* block, size_t at, const std::vector<T>& from,
                 std::span<U>& to) {
  static_assert(sizeof(T) == sizeof(U));
  if (from.empty()) {
    to = {};
    return;
  }
  std::memcpy(block + at, from.data(), from.size() * sizeof(T));
  to = {reinterpret_cast<U*>(block + at), from.size()};
}

}  // namespace ops5
