// Hash steps shared by token identities, join keys, the conflict set's
// member index and the network's dispatch tables.
#pragma once

#include <cstdint>

namespace ops5 {

inline uint32_t hash_mix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352dU;
  h ^= h >> 15;
  h *= 0x846ca68bU;
  h ^= h >> 16;
  return h;
}
inline uint32_t hash_step(uint32_t h, uint32_t x) {
  return hash_mix(h ^ (x + 0x9e3779b9U + (h << 6) + (h >> 2)));
}
constexpr uint32_t hash_seed = 0x2545f491U;

}  // namespace ops5
