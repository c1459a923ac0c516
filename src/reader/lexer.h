// Lexer: characters of the current input to tokens, one at a time (the
// sources and the token are the reader's data, reader/context.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/types.h"
#include "reader/context.h"

namespace ops5 {

enum class err : uint8_t;  // reader/errors.h

// The current token's text as an atom (the characters the token keeps).
symbol_id intern_token(reader_ctx& in);

inline bool is_blank(int c) {
  return (c >= 9 && c <= 13) || c == 32;
}
inline bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_delimiter(int c);

// Makes a source the current input; returns the previous one.
input_source* switch_input(reader_ctx& in, input_source* src);
void next_char(reader_ctx& in);
void next_token(reader_ctx& in);
void skip_blanks(reader_ctx& in);
void skip_line(reader_ctx& in);
// Discards what is left of a failed form: the rest of its line, then whole
// lines while the form is still open (its open_parens above 0), through the
// line where its parentheses balance, but never a line that begins with '('
// in its first column (the lookahead is then the newline before it).
// Quoted atoms are passed over as next_token reads them, so their
// parentheses do not count; comments never reach here.
void skip_failed_form(reader_ctx& in);
void read_literal_word(reader_ctx& in);
bool token_is(const reader_ctx& in, const char* word);
// The current lookahead character (of the current input).
int lookahead(const reader_ctx& in);
// A number token as a count or time tag: the integer value, or a float
// truncated toward zero and held to the 32-bit range.
int32_t token_number(const reader_ctx& in);
bool token_is_number(const reader_ctx& in);
// The last operand of a command given as text, not interned (a file or an
// editor name): the current token must be an atom, else the error
// `missing`; then ')' must follow.
bool last_text_operand(reader_ctx& in, err missing, std::string& text);

// How a text is written so that the reader reads it back as that atom.
// It can be at all when it has 1 to max_token_text bytes, none of them a
// newline (which ends a quoted atom), ';' (which opens a comment anywhere)
// or the byte 255 (the end of input), and not both quote characters.
bool atom_readable(const char* text, size_t length);
// Written bare: a letter first, then nothing that ends or quotes a word.
bool atom_reads_bare(const char* text, size_t length);
// The quote to put around it: '"', or '|' when the text holds a '"'.
char atom_quote(const char* text, size_t length);

}  // namespace ops5
