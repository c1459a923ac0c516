// The reader layer's record, and the data it is made of: the input
// sources and the input stack, the current token, the console input at a
// terminal and the count of numbered errors.
//
// The data is declared here, apart from the reader's operations (lexer.h,
// input.h, console.h, errors.h), so that the layers above that never read
// input (the match engine) hold the reader's state without seeing a way to
// read.
//
// Invariants: exactly one current token and, per input source, exactly one
// character of lookahead.  Each source keeps its own lookahead and its own
// line count, so switching inputs (load, accept, the edit file) never
// moves a character or a newline from one input to another.  A newline
// counts in a source's line number only when read from that source, and a
// parenthesis token in its count of open parentheses only when read from
// it.  Source files nest on the input stack as deep as the system lets
// files be opened, the console (or a host program's text) below them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "core/context.h"

namespace ops5 {

namespace platform {
struct line_reader;
}

// The longest token: an atom's text, whose length the image keeps in a
// byte (core/symbols.h).
constexpr int max_token_text = max_atom_length;
constexpr int end_of_input = 255;  // lookahead value of the end of input
// Slots of the keyword table (keywords.h).
constexpr int keyword_slots = 111;

struct input_source {
  FILE* stream = nullptr;
  int lookahead = ' ';  // a fresh source starts with a blank to discard
  int32_t line = 1;     // counted for every newline read from this source
  // '(' tokens minus ')' tokens read from this source since the shell began
  // its current form: how far a failed form is still open.
  int32_t open_parens = 0;
  // The line where the top-level form being read or run began: where a
  // fatal limit met during the form is placed.
  int32_t form_line = 1;
  // A byte taken from the stream before its turn, read before the stream
  // (the '#' that began a file's first line, when no '!' followed it);
  // -1 when none.
  int held = -1;
};

struct current_token {
  token_code code = 0;
  int32_t ivalue = 0;  // an integer token's value, in the 32-bit range
  float fvalue = 0;
  char text[max_token_text + 1] = {};
  int16_t length = 0;
  bool quoted = false;
};

// Characters of the token actually stored (an overlong token keeps
// max_token_text).
inline int stored_length(const current_token& t) {
  return t.length < max_token_text ? t.length : max_token_text;
}

struct reader_state {
  input_source* input = nullptr;  // the current input
  current_token tok;
  bool newline_ends_input = false;
  uint8_t keyword_table[keyword_slots] = {};
};

// A source file on the input stack.
struct input_entry {
  input_source src;
  std::string name;  // whole name, never cut
};

struct input_stack {
  // The console input is a terminal (set at start-up): errors then never
  // end the session, and a normal end has status 0 whatever was reported.
  bool console_terminal = false;
  bool from_file = false;  // a source file is open (depth > 0)
  int depth = 0;
  // The open files are entries 0..depth-1; entries past them are kept for
  // reuse.  A deque, so an entry (and the input source in it that the
  // reader points at) never moves as the stack grows.
  std::deque<input_entry> stack;
  input_source console;  // console input
  // While a host program has the interpreter read its own text or file
  // (through the library), the input under the source files: no prompt is
  // written, and no number of errors ends the session.  Null otherwise.
  input_source* base = nullptr;
};

// The console input at a terminal (console.h).  Invariants: `next` <=
// line.size(); once the console input has ended every read reports the
// end, as a stream's end of file stays.
struct terminal_state {
  enum class kind : uint8_t { unknown, stream, terminal };
  kind console = kind::unknown;             // learnt at the first use
  platform::line_reader* editor = nullptr;  // started at the first prompt
  bool editor_tried = false;
  std::string line;         // the line being read, at a terminal
  size_t next = 0;          // its next byte
  bool prompt_due = false;  // the prompt goes with the next line read
  bool ended = false;
  bool batch = false;  // no prompt of any kind (--batch)
};

struct errors_state {
  int32_t error_count = 0;  // numbered errors since start-up
};

struct reader_ctx : core_ctx {
  reader_state reader;
  input_stack inputs;
  terminal_state term;
  errors_state errors;

  reader_ctx(FILE* in, FILE* out, FILE* err) : core_ctx(in, out, err) {
    inputs.console.stream = in;
    reader.input = &inputs.console;
    input_place = [](const core_ctx& c) {
      const input_stack& s = static_cast<const reader_ctx&>(c).inputs;
      if (s.depth == 0) return std::string();
      const input_entry& e = s.stack[s.depth - 1];
      return e.name + "(" + std::to_string(e.src.form_line) + "): ";
    };
  }
};

}  // namespace ops5
