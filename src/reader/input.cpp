// The input stack: source files pushed by load and the command line,
// popped at their end.
#include "reader/input.h"

#include <cerrno>

#include "core/output.h"
#include "platform/platform.h"
#include "reader/context.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

void push_input(reader_ctx& in, FILE* stream, const std::string& name) {
  input_stack& s = in.inputs;
  if (static_cast<size_t>(s.depth) == s.stack.size()) s.stack.emplace_back();
  in.inputs.from_file = true;
  input_entry& e = s.stack[s.depth++];
  e.name = name;
  e.src = input_source{};
  e.src.stream = stream;
}

// Only hands back the source below: the caller must make it current with switch_input, as the
// reader may still point at the popped slot.
input_source* pop_input(reader_ctx& in) {
  input_source* bottom = in.inputs.base ? in.inputs.base : &in.inputs.console;
  if (in.inputs.depth == 0) return bottom;
  input_entry& e = in.inputs.stack[--in.inputs.depth];
  FILE* f = e.src.stream;
  e.src.stream = nullptr;
  if (fclose(f) != 0) fatal(in, ">>> erro fechamento arquivo\n", 1);
  if (in.inputs.depth == 0) {
    in.inputs.from_file = false;
    return bottom;
  }
  return &in.inputs.stack[in.inputs.depth - 1].src;
}

namespace {

// A first line "#!..." names the program that runs the file as a script
// (#!/usr/bin/env -S ops5 --batch): it is passed over up to its newline,
// which is read as usual, so the next line is still line 2.
void skip_script_line(input_source& src) {
  FILE* f = src.stream;
  int c = getc(f);
  if (c != '#') {
    if (c != EOF) ungetc(c, f);
    return;
  }
  int d = getc(f);
  if (d != '!') {
    if (d != EOF) ungetc(d, f);
    src.held = c;  // a stream takes back only one byte
    return;
  }
  do c = getc(f);
  while (c != '\n' && c != EOF);
  if (c != EOF) ungetc(c, f);
}

}  // namespace

bool open_source(reader_ctx& in, const std::string& name, err error) {
  FILE* f = host_open(in.host, name.c_str(), "r");
  if (!f) {
    // A folder is there, but no source.
    report_error(in, errno == EISDIR ? err::cannot_open : error, name.c_str());
    return false;
  }
  push_input(in, f, name);
  input_source& src = in.inputs.stack[in.inputs.depth - 1].src;
  skip_script_line(src);
  switch_input(in, &src);
  return true;
}

const input_entry* innermost_input(const reader_ctx& in) {
  if (in.inputs.depth == 0) return nullptr;
  return &in.inputs.stack[in.inputs.depth - 1];
}

}  // namespace ops5
