// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "match/cs.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

void cs_insert(interp& in, production* p, token* t) {}
void cs_remove(interp& in, production* p, token* t) {}
instantiation* cs_pop(interp& in) { return {};}
bool cs_reinsert(interp& in, instantiation* i) { return {};}
void cs_remove_record(interp& in, const instantiation* i) {}
void free_instantiation(interp& in, instantiation* i) {}
int dominates(const instantiation* a, const instantiation* b) { return {};}
void print_cs(interp& in, FILE* stream) {}
int show_or_set_strategy(interp& in, token_code code) { return {};}
int cmd_cs(interp& in) { return {};}
int cmd_strategy(interp& in) { return {};}

}  // namespace ops5
