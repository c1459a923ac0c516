// The console input: where its bytes come from, the prompt, Ctrl-C at the
// prompt and the end of the input at a terminal.
//
// When the console input is no terminal every byte comes from its stream as
// read, and the prompt is written as soon as the loop asks for it.  At a
// terminal whole lines are read here and handed to the reader one byte at a
// time, exactly as typed, newline included: edited lines with history for
// the forms typed at the prompt (when the build has line editing and the
// output is a terminal that can show it), lines in the terminal's own mode
// otherwise and for reads in the middle of a run.  The prompt is then the
// one of the line read after it, a further line of a top-level form still
// open gets the continuation prompt (none under --batch), and Ctrl-C while
// a form's line is typed discards the line and prompts again.
#pragma once

#include "core/types.h"

namespace ops5 {

struct reader_ctx;

// Learns whether the console input is a terminal; at one, Ctrl-C no longer
// ends the program from now on (it stops runs and drops lines at the
// prompt).  Whatever else reads the console learns it too.
void console_open(reader_ctx& in);
// The prompt before a top-level form read from the console.
void console_prompt(reader_ctx& in);
// The next byte of the console input, EOF at its end; `editable`: a byte of
// the forms typed at the prompt, which may come from the line editor.
int console_byte(reader_ctx& in, bool editable = true);
// The next byte without taking it.
int console_peek(reader_ctx& in);
// The console input has ended: at a terminal the cursor goes to a new line.
void console_ended(reader_ctx& in);
// Ends line editing (the terminal gets its mode back); idempotent.
void close_console(reader_ctx& in);

}  // namespace ops5
