// Lexer: characters of the current input to tokens, one at a time.
//
// Invariants: exactly one current token and, per input source, exactly one
// character of lookahead.  Each source keeps its own lookahead and its own
// line count, so switching inputs (load, accept, the edit file) never
// moves a character or a newline from one input to another.  A newline
// counts in a source's line number only when read from that source, and a
// parenthesis token in its count of open parentheses only when read from
// it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/types.h"

namespace ops5 {

constexpr int max_token_text = 160;
constexpr int end_of_input = 255;  // lookahead value of the end of input

struct input_source {
  FILE* stream = nullptr;
  int lookahead = ' ';  // a fresh source starts with a blank to discard
  int32_t line = 1;     // counted for every newline read from this source
  // '(' tokens minus ')' tokens read from this source since the shell began
  // its current form: how far a failed form is still open.
  int32_t open_parens = 0;
};

struct current_token {
  token_code code = 0;
  int32_t ivalue = 0;  // clamped to -2147483647..2147483647
  float fvalue = 0;
  char text[max_token_text + 1] = {};
  int16_t length = 0;
  bool quoted = false;
};

// Characters of the token actually stored (an overlong token keeps 160).
inline int stored_length(const current_token& t) {
  return t.length < max_token_text ? t.length : max_token_text;
}

// The current token's text as an atom (the characters the token keeps).
symbol_id intern_token(interp& in);

struct reader_state {
  input_source* input = nullptr;  // the current input
  current_token tok;
  bool newline_ends_input = false;
  uint8_t keyword_table[111] = {};  // keyword_slots (keywords.h)
};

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
