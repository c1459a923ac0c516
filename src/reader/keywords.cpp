// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "reader/keywords.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

int keyword_hash(const char* text) { return {};}
int keyword_probe(int slot) { return {};}
void build_keyword_table(uint8_t (&table)[keyword_slots]) {}
token_code keyword_lookup(const interp& in) { return {};}
const char* keyword_name(token_code code) { return {};}

}  // namespace ops5
namespace ops5 {
const keyword_entry keyword_list[keyword_count + 1] = {};
}
