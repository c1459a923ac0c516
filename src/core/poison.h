// Poisoning of freed records in the sanitized build.
//
// A record given back to its free list is overwritten and, where the
// AddressSanitizer interface exists, marked unaddressable, so a use after
// its release fails at once instead of reading a value that looks valid.
// Free lists keep their link inside the record: the owner unpoisons a
// record before it reads the link to take it again, and poisons it only
// after the link is written.  In other builds these are no-ops.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define OPS5_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OPS5_HAS_ASAN 1
#endif
#endif

#if defined(OPS5_HAS_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace ops5 {

#if defined(OPS5_HAS_ASAN) || defined(OPS5_POISON)
constexpr bool poisoning = true;
#else
constexpr bool poisoning = false;
#endif

// The byte freed records are filled with before their link is written.
constexpr unsigned char poison_byte = 0xdb;

// Overwrites n bytes of a record that is being freed.
inline void scribble(void* p, size_t n) {
  if constexpr (poisoning) std::memset(p, poison_byte, n);
}

// Marks a freed record (its link already written) unaddressable.
inline void poison_region(const void* p, size_t n) {
#if defined(OPS5_HAS_ASAN)
  __asan_poison_memory_region(p, n);
#else
  (void)p;
  (void)n;
#endif
}

// Makes a free record addressable again, before its link is read.
inline void unpoison_region(const void* p, size_t n) {
#if defined(OPS5_HAS_ASAN)
  __asan_unpoison_memory_region(p, n);
#else
  (void)p;
  (void)n;
#endif
}

// Whether a record is marked unaddressable (always false without the
// interface): lets a walk over records that may have been freed since they
// were listed skip them without touching them.
inline bool is_poisoned(const void* p) {
#if defined(OPS5_HAS_ASAN)
  return __asan_address_is_poisoned(p) != 0;
#else
  (void)p;
  return false;
#endif
}

}  // namespace ops5
