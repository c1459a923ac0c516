// Lines typed at a terminal: edited lines with history (through libedit,
// where the build has it) and lines in the terminal's own mode; Ctrl-C
// while a line is being typed discards it.
//
// A line comes back exactly as typed or edited, with its newline (without
// one when the input ended in the middle of the line).  The history file is
// bounded: only a regular file within the bound is read (and then written),
// never a device or a FIFO; a failure to read or write it is never
// reported: the session goes on without it.
#pragma once

#include <cstdio>
#include <string>

namespace ops5::platform {

struct line_reader;

enum class line_status {
  line,         // a line was read
  interrupted,  // Ctrl-C: what was typed of the line is gone
  ended,        // the end of the input
};

// Whether this build can edit lines.
bool line_editing_built_in();

// Starts line editing on `in`, echoed on `out` (both terminals), with the
// history kept in history_file (none when it is empty).  Null when editing
// is not built in or the terminal cannot be set up for it.
line_reader* open_line_reader(FILE* in, FILE* out,
                              const std::string& history_file);
// Ends editing: the terminal has the mode it had at the open.
void close_line_reader(line_reader* r);

// One edited line after `prompt`; a line that holds more than blanks goes
// into the history (and the history file) unless it repeats the last one.
// Ctrl-C ends the line as `interrupted` with the cursor where it was.
line_status read_edited_line(line_reader* r, const char* prompt,
                             std::string& text);

// One line of the terminal `in` in the mode the terminal is in (its own
// line editing, when canonical).  Ctrl-C ends the read as `interrupted`:
// with `take_key` the key is taken; otherwise it is left to whoever armed
// it (a run, which stops after its firing), and a key already pressed ends
// the read before it begins.
line_status read_terminal_line(FILE* in, bool take_key, std::string& text);

// Columns of the terminal `out`; 0 when unknown.
int terminal_columns(FILE* out);

}  // namespace ops5::platform
