// Lexer: characters of the current input to tokens, one at a time (the
// sources and the token are the reader's data, reader/context.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/types.h"
#include "reader/context.h"

namespace ops5 {

// The current token's text as an atom (the characters the token keeps).
symbol_id intern_token(interp& in);

inline bool is_blank(int c) {
  return (c >= 9 && c <= 13) || c == 32;
}
inline bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_delimiter(int c);

// Makes a source the current input; returns the previous one.
input_source* switch_input(interp& in, input_source* src);
void next_char(interp& in);
void next_token(interp& in);
void skip_blanks(interp& in);
void skip_line(interp& in);
// Discards what is left of a failed form: the rest of its line, then whole
// lines while the form is still open (its open_parens above 0), through the
// line where its parentheses balance, but never a line that begins with '('
// in its first column (the lookahead is then the newline before it).
// Quoted atoms are passed over as next_token reads them, so their
// parentheses do not count; comments never reach here.
void skip_failed_form(interp& in);
void read_literal_word(interp& in);
bool token_is(const interp& in, const char* word);
// The current lookahead character (of the current input).
int lookahead(const interp& in);

}  // namespace ops5
