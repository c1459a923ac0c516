// A run of records in one of the arrays of compiled code (action_code.h,
// condition_code.h): its first index and its length, typed by the record
// so that a run of one array is never read from another.
#pragma once

#include <cstdint>

namespace ops5 {

template <class T>
struct record_list {
  uint32_t first;
  uint32_t count;
};

}  // namespace ops5
