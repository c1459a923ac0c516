// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "reader/lexer.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

bool is_delimiter(int c) { return {};}
input_source* switch_input(interp& in, input_source* src) { return {};}
void next_char(interp& in) {}
void next_token(interp& in) {}
void skip_blanks(interp& in) {}
void skip_line(interp& in) {}
void read_literal_word(interp& in) {}
bool token_is(const interp& in, const char* word) { return {};}
int lookahead(const interp& in) { return {};}

}  // namespace ops5
