// Lexer: characters of the current input to tokens, one at a time.
//
// Every token rule appends through `append`, which keeps the text
// terminated, stores at most max_token_text characters and reports the
// first character beyond them (line_too_long, once per token).  A rule ends
// with `lookahead` on the first character after its token.
#include "reader/lexer.h"

#include <cmath>
#include <cstring>

#include "core/symbols.h"
#include "reader/console.h"
#include "reader/context.h"
#include "reader/errors.h"

namespace ops5 {

namespace {

// The character after the token read so far: the current input's
// lookahead, which the rules take (append) or leave for the next token.
int& lookahead_char(reader_ctx& in) {
  return in.reader.input->lookahead;
}
void number(reader_ctx& in, bool negative = false);

void append(reader_ctx& in) {
  current_token& t = in.reader.tok;
  if (t.length < INT16_MAX) ++t.length;  // never wraps to a negative index
  if (t.length > max_token_text) {
    // Once per token: the characters beyond are dropped without a word.
    if (t.length == max_token_text + 1)
      report_error(in, err::line_too_long, t.text);
  } else {
    t.text[t.length - 1] = static_cast<char>(lookahead_char(in));
    t.text[t.length] = 0;
  }
  next_char(in);
}

void reset_token(current_token& t) {
  t.code = 0;
  t.ivalue = 0;
  t.fvalue = 0;
  t.text[0] = 0;
  t.length = 0;
  t.quoted = false;
}

// Appends up to a delimiter: the token is a symbolic atom.
void word(reader_ctx& in) {
  while (!is_delimiter(lookahead_char(in))) append(in);
  in.reader.tok.code = code::atom;
}

// Ends an operator rule: the operator when a delimiter follows, else the
// rest of a word.
void operator_or_word(reader_ctx& in, token_code op) {
  if (is_delimiter(lookahead_char(in)))
    in.reader.tok.code = op;
  else
    word(in);
}

// After a leading '<' that formed no predicate: a variable when a '>' is
// directly followed by a delimiter.
void possible_variable(reader_ctx& in) {
  for (;;) {
    int c = lookahead_char(in);
    if (is_delimiter(c)) {
      in.reader.tok.code = code::atom;
      return;
    }
    append(in);
    if (c == '>' && is_delimiter(lookahead_char(in))) {
      in.reader.tok.code = code::variable;
      return;
    }
  }
}

void less_than(reader_ctx& in) {
  append(in);
  int c = lookahead_char(in);
  if (is_delimiter(c)) {
    in.reader.tok.code = code::lt;
    return;
  }
  if (c == '<' || c == '>') {
    append(in);
    if (is_delimiter(lookahead_char(in))) {
      in.reader.tok.code = c == '<' ? code::disj_open : code::ne;
      return;
    }
  } else if (c == '=') {
    append(in);
    if (is_delimiter(lookahead_char(in))) {
      in.reader.tok.code = code::le;
      return;
    }
    if (lookahead_char(in) == '>') {
      append(in);
      if (is_delimiter(lookahead_char(in))) {
        in.reader.tok.code = code::same_type;
        return;
      }
    }
  }
  possible_variable(in);
}

void greater_than(reader_ctx& in) {
  append(in);
  int c = lookahead_char(in);
  if (c == '>' || c == '=') {
    append(in);
    operator_or_word(in, c == '>' ? code::disj_close : code::ge);
  } else {
    operator_or_word(in, code::gt);
  }
}

// A character that forms an operator only when doubled (// and two
// backslashes).
void doubled(reader_ctx& in, token_code op) {
  int c = lookahead_char(in);
  append(in);
  if (lookahead_char(in) == c) {
    append(in);
    operator_or_word(in, op);
  } else {
    word(in);
  }
}

void minus(reader_ctx& in) {
  append(in);
  if (lookahead_char(in) == '-') {
    append(in);
    if (lookahead_char(in) == '>') {
      append(in);
      operator_or_word(in, code::arrow);
    } else {
      word(in);
    }
  } else if (is_delimiter(lookahead_char(in))) {
    in.reader.tok.code = code::minus;
  } else if (is_digit(lookahead_char(in))) {
    number(in, true);
  } else {
    word(in);
  }
}

void quoted(reader_ctx& in) {
  int q = lookahead_char(in);
  bool line_mode = in.reader.newline_ends_input;
  next_char(in);
  for (int c = lookahead_char(in); c != q && c != '\n' && c != end_of_input;
       c = lookahead_char(in))
    append(in);
  bool closed = lookahead_char(in) == q;
  if (!closed) report_error(in, err::missing_quote, "");
  in.reader.tok.quoted = true;
  in.reader.tok.code = code::atom;
  // A newline turned into the end of input ends an accepted line: reading
  // on would take a character of the next line.  A real end (or a byte
  // 255) is dropped like the closing quote.
  bool line_ended = line_mode && !in.reader.newline_ends_input &&
                    lookahead_char(in) == end_of_input;
  if (!line_ended) next_char(in);
}

void single_quote(reader_ctx& in) {
  next_char(in);
  while (!is_delimiter(lookahead_char(in))) append(in);
  in.reader.tok.quoted = true;
  in.reader.tok.code = code::atom;
}

// Every step stores back to single precision, as the values are kept.
float times10_plus(float v, int digit) {
  return static_cast<float>(static_cast<double>(v) * 10.0 + digit);
}

// The value is kept in single precision; the integer value is taken from
// the digits themselves (a float holds only 24 bits of them).  A number
// the 32-bit integers or the floats cannot hold keeps its text as typed
// and the code big_number, which no parser takes as a value: nothing is
// ever held at the end of the range.
void number(reader_ctx& in, bool negative) {
  current_token& t = in.reader.tok;
  const int64_t limit = negative ? -int64_t{INT32_MIN} : int64_t{INT32_MAX};
  float v = 0;
  int64_t whole = 0;
  while (is_digit(lookahead_char(in))) {
    v = times10_plus(v, lookahead_char(in) - '0');
    if (whole <= limit) whole = whole * 10 + (lookahead_char(in) - '0');
    append(in);
  }
  const float sign = negative ? -1.0f : 1.0f;
  t.fvalue = sign * v;
  if (is_delimiter(lookahead_char(in))) {
    if (whole > limit) {
      t.code = code::big_number;
      return;
    }
    t.ivalue = static_cast<int32_t>(negative ? -whole : whole);
    t.code = code::integer;
    return;
  }
  if (lookahead_char(in) == '.') {
    append(in);
    int places = 0;
    while (is_digit(lookahead_char(in))) {
      v = times10_plus(v, lookahead_char(in) - '0');
      ++places;
      append(in);
    }
    for (int i = 0; i < places; ++i)
      v = static_cast<float>(static_cast<double>(v) / 10.0);
    t.fvalue = sign * v;
    if (is_delimiter(lookahead_char(in))) {
      t.code = std::isinf(v) ? code::big_number : code::flt;
      return;
    }
  }
  if (lookahead_char(in) != 'e' && lookahead_char(in) != 'E') {
    word(in);
    return;
  }
  append(in);
  bool below = false;
  if (lookahead_char(in) == '+' || lookahead_char(in) == '-') {
    below = lookahead_char(in) == '-';
    append(in);
  }
  if (!is_digit(lookahead_char(in))) {
    word(in);
    return;
  }
  // Past a few hundred every float is 0 or infinite: counting on could
  // only wrap.
  int32_t exponent = 0;
  while (is_digit(lookahead_char(in))) {
    if (exponent < 1000) exponent = exponent * 10 + (lookahead_char(in) - '0');
    append(in);
  }
  if (!is_delimiter(lookahead_char(in))) {
    word(in);
    return;
  }
  for (int i = 0; i < exponent; ++i)
    v = static_cast<float>(below ? static_cast<double>(v) / 10.0
                                 : static_cast<double>(v) * 10.0);
  t.fvalue = sign * v;
  t.code = std::isinf(v) ? code::big_number : code::flt;
}

}  // namespace

bool is_delimiter(int c) {
  return is_blank(c) || c == '(' || c == ')' || c == '{' || c == '}' ||
         c == '^' || c == end_of_input;
}

input_source* switch_input(reader_ctx& in, input_source* src) {
  input_source* previous = in.reader.input;
  in.reader.input = src;
  return previous;
}

namespace {
int read_byte(reader_ctx& in, input_source& src) {
  if (!src.stream) return end_of_input;
  int c = src.held;
  if (c >= 0)
    src.held = -1;
  else
    c = &src == &in.inputs.console ? console_byte(in) : getc(src.stream);
  // A NUL would end the atom's text when it is printed or saved, while the
  // matcher still saw it: it reads as the blank it looks like.
  if (c == 0) return ' ';
  return c == EOF ? end_of_input : c;
}
// The next byte of a source without taking it (EOF at its end).
int peek_byte(reader_ctx& in, input_source& src) {
  if (!src.stream) return EOF;
  if (src.held >= 0) return src.held;
  if (&src == &in.inputs.console) return console_peek(in);
  int c = getc(src.stream);
  if (c != EOF) ungetc(c, src.stream);
  return c;
}
}  // namespace

void next_char(reader_ctx& in) {
  input_source* src = in.reader.input;
  if (!src) return;
  int c = read_byte(in, *src);
  while (c == ';') {
    do c = read_byte(in, *src);
    while (c != '\n' && c != end_of_input);
  }
  if (c == '\n') {
    if (src->line < INT32_MAX) ++src->line;
    if (in.reader.newline_ends_input) {
      in.reader.newline_ends_input = false;
      c = end_of_input;
    }
  }
  src->lookahead = c;
}

void next_token(reader_ctx& in) {
  current_token& t = in.reader.tok;
  reset_token(t);
  if (!in.reader.input) {
    t.code = code::eof;
    return;
  }
  skip_blanks(in);
  switch (int c = lookahead_char(in)) {
    case end_of_input:
      t.code = code::eof;
      lookahead_char(in) = ' ';
      return;
    case '{':
      append(in);
      t.code = code::lbrace;
      return;
    case '}':
      append(in);
      t.code = code::rbrace;
      return;
    case '(':
      ++in.reader.input->open_parens;
      append(in);
      t.code = code::lparen;
      return;
    case ')':
      --in.reader.input->open_parens;
      append(in);
      t.code = code::rparen;
      return;
    case '^':
      append(in);
      t.code = code::caret;
      return;
    case '-':
      minus(in);
      return;
    case '<':
      less_than(in);
      return;
    case '>':
      greater_than(in);
      return;
    case '/':
      doubled(in, code::slash2);
      return;
    case '\\':
      doubled(in, code::backslash2);
      return;
    case '=':
    case '+':
    case '*':
      append(in);
      operator_or_word(in, c == '='   ? code::eq
                           : c == '+' ? code::plus
                                      : code::times);
      return;
    case '|':
    case '"':
      quoted(in);
      return;
    case '\'':
      single_quote(in);
      return;
    default:
      if (is_digit(c) || c == '.')
        number(in);
      else
        word(in);
  }
}

void skip_blanks(reader_ctx& in) {
  while (in.reader.input && is_blank(lookahead_char(in))) next_char(in);
}

void skip_line(reader_ctx& in) {
  while (in.reader.input && lookahead_char(in) != '\n' &&
         lookahead_char(in) != end_of_input)
    next_char(in);
}

void skip_failed_form(reader_ctx& in) {
  input_source* src = in.reader.input;
  if (!src) return;
  int32_t depth = src->open_parens;
  bool balanced = depth <= 0;
  bool in_word = false;  // a quote inside a word is an ordinary character
  for (;;) {
    int c = lookahead_char(in);
    if (c == end_of_input) return;
    if (c == '\n') {
      if (balanced || peek_byte(in, *src) == '(') return;
      in_word = false;
    } else if (!in_word && (c == '|' || c == '"')) {
      // A quoted atom ends at its closing quote or at the end of the line.
      do next_char(in);
      while (lookahead_char(in) != c && lookahead_char(in) != '\n' &&
             lookahead_char(in) != end_of_input);
      if (lookahead_char(in) != c) continue;
    } else if (is_delimiter(c)) {
      in_word = false;
      if (c == '(') ++depth;
      if (c == ')' && --depth <= 0) balanced = true;
    } else {
      in_word = true;
    }
    next_char(in);
  }
}

void read_literal_word(reader_ctx& in) {
  reset_token(in.reader.tok);
  if (!in.reader.input) {
    in.reader.tok.code = code::eof;
    return;
  }
  skip_blanks(in);
  while (!is_delimiter(lookahead_char(in))) append(in);
  in.reader.tok.quoted = true;
  in.reader.tok.code = code::atom;
}

bool token_is(const reader_ctx& in, const char* w) {
  return std::strcmp(in.reader.tok.text, w) == 0;
}

int lookahead(const reader_ctx& in) {
  return in.reader.input ? in.reader.input->lookahead : end_of_input;
}

symbol_id intern_token(reader_ctx& in) {
  const current_token& t = in.reader.tok;
  return intern_symbol(in, t.text, stored_length(t));
}

bool token_is_number(const reader_ctx& in) {
  token_code c = in.reader.tok.code;
  return c == code::integer || c == code::flt;
}

bool last_text_operand(reader_ctx& in, err missing, std::string& text) {
  if (in.reader.tok.code != code::atom) {
    report_error_token(in, missing);
    return false;
  }
  text.assign(in.reader.tok.text, stored_length(in.reader.tok));
  next_token(in);
  return expect_token(in, code::rparen);
}

bool atom_readable(const char* text, size_t length) {
  if (length == 0 || length > static_cast<size_t>(max_token_text)) return false;
  bool bar = false, double_quote = false;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == ';' || c == end_of_input || c == 0) return false;
    bar = bar || c == '|';
    double_quote = double_quote || c == '"';
  }
  return !(bar && double_quote);
}

bool atom_reads_bare(const char* text, size_t length) {
  if (length == 0 || length > static_cast<size_t>(max_token_text)) return false;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')))
    return false;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= ' ' || c >= 127 || is_delimiter(c) || c == ';' || c == '"' ||
        c == '|')
      return false;
  }
  return true;
}

char atom_quote(const char* text, size_t length) {
  return std::memchr(text, '"', length) ? '|' : '"';
}

int32_t token_number(const reader_ctx& in) {
  const current_token& t = in.reader.tok;
  if (t.code == code::integer) return t.ivalue;
  double d = std::trunc(static_cast<double>(t.fvalue));
  if (!(d < 2147483647.0)) return INT32_MAX;  // NaN too
  if (d < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

}  // namespace ops5
