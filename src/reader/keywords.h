// Keyword table: the 53 keywords, hashed into 111 one-byte slots.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "reader/context.h"

namespace ops5 {

constexpr int keyword_count = 53;
constexpr int keyword_max_length = 16;

struct keyword_entry {
  const char* name;
  token_code code;
};
// Index 1..53 in insertion order; entry 0 stands for no keyword.
extern const keyword_entry keyword_list[keyword_count + 1];

int keyword_hash(const char* text);
int keyword_probe(int slot);
void build_keyword_table(uint8_t (&table)[keyword_slots]);
// Keyword code of the current token, 0 for none.
token_code keyword_lookup(const reader_ctx& in);
// The name of a keyword code (for listings); null when none.
const char* keyword_name(token_code code);

}  // namespace ops5
