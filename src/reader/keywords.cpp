// Keyword table: the 53 keywords hashed into 111 one-byte slots.
//
// Invariant: the table is built once before any input is read and only
// read afterwards.  Probing steps back 17 slots modulo 111; as 17 and 111
// are coprime every slot is reachable, and the table is less than half
// full, so every chain ends at an empty slot.
#include "reader/keywords.h"

#include <cstring>
#include <numeric>

#include "reader/context.h"

namespace ops5 {

const keyword_entry keyword_list[keyword_count + 1] = {
    {nullptr, 0},
    {"accept", code::kw_accept},
    {"acceptline", code::kw_acceptline},
    {"back", code::kw_back},
    {"bind", code::kw_bind},
    {"call", code::kw_call},
    {"cbind", code::kw_cbind},
    {"closefile", code::kw_closefile},
    {"compute", code::kw_compute},
    {"crlf", code::kw_crlf},
    {"cs", code::kw_cs},
    {"default", code::kw_default},
    {"dump", code::kw_dump},
    {"edit", code::kw_edit},
    {"editor", code::kw_editor},
    {"excise", code::kw_excise},
    {"exit", code::kw_exit},
    {"external", code::kw_external},
    {"genatom", code::kw_genatom},
    {"halt", code::kw_halt},
    {"in", code::kw_in},
    {"info", code::kw_info},
    {"lex", code::kw_lex},
    {"literal", code::kw_literal},
    {"literalize", code::kw_literalize},
    {"litval", code::kw_litval},
    {"load", code::kw_load},
    {"make", code::kw_make},
    {"matches", code::kw_matches},
    {"mea", code::kw_mea},
    {"modify", code::kw_modify},
    {"openfile", code::kw_openfile},
    {"out", code::kw_out},
    {"p", code::kw_p},
    {"pbreak", code::kw_pbreak},
    {"pm", code::kw_pm},
    {"ppclass", code::kw_ppclass},
    {"ppwm", code::kw_ppwm},
    {"read", code::kw_read},
    {"remove", code::kw_remove},
    {"return", code::kw_return},
    {"rjust", code::kw_rjust},
    {"run", code::kw_run},
    {"save", code::kw_save},
    {"step", code::kw_step},
    {"strategy", code::kw_strategy},
    {"substr", code::kw_substr},
    {"system", code::kw_system},
    {"tabto", code::kw_tabto},
    {"trace", code::kw_trace},
    {"vector-attribute", code::kw_vector_attribute},
    {"watch", code::kw_watch},
    {"wm", code::kw_wm},
    {"write", code::kw_write},
};

namespace {
constexpr int hashed_chars = 10;  // texts alike in their first 10 hash alike
constexpr int probe_step = 17;

// Every slot is reachable and every chain ends at an empty slot.
static_assert(std::gcd(probe_step, keyword_slots) == 1);
static_assert(2 * keyword_count < keyword_slots);
}  // namespace

int keyword_hash(const char* text) {
  uint16_t h = 0;
  for (int i = 0; i < hashed_chars && text[i] != 0; ++i) {
    h = static_cast<uint16_t>(h + static_cast<int8_t>(text[i]));
    h = static_cast<uint16_t>(h << 4);
  }
  return h % keyword_slots;
}

int keyword_probe(int slot) {
  slot -= probe_step;
  return slot < 0 ? slot + keyword_slots : slot;
}

void build_keyword_table(uint8_t (&table)[keyword_slots]) {
  std::memset(table, 0, sizeof table);
  for (int k = 1; k <= keyword_count; ++k) {
    int h = keyword_hash(keyword_list[k].name);
    while (table[h] != 0) h = keyword_probe(h);
    table[h] = static_cast<uint8_t>(k);
  }
}

token_code keyword_lookup(const reader_ctx& in) {
  const current_token& t = in.reader.tok;
  if (t.quoted || t.length > keyword_max_length) return 0;
  for (int h = keyword_hash(t.text);; h = keyword_probe(h)) {
    int k = in.reader.keyword_table[h];
    if (k == 0) return 0;
    if (std::strcmp(t.text, keyword_list[k].name) == 0)
      return keyword_list[k].code;
  }
}

const char* keyword_name(token_code c) {
  for (int k = 1; k <= keyword_count; ++k)
    if (keyword_list[k].code == c) return keyword_list[k].name;
  return nullptr;
}

}  // namespace ops5
