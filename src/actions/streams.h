// Streams: files opened under internal names, and the three defaults.
//
// Invariants: the entries in opening order, as many as the system lets
// files be opened; a default stream never
// refers to a closed file (closing a default's file puts it back on the
// console), and the accept default points into the table (or at the
// console) at the entry that holds its file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>

#include "compiler/stream_words.h"
#include "core/types.h"
#include "reader/context.h"

namespace ops5 {

struct actions_ctx;

struct stream_entry {
  symbol_id internal;
  symbol_id file;
  stream_direction direction;
  input_source src;  // src.stream is the open file
};

struct streams_state {
  // The open files are entries 0..count-1; entries past them are kept for
  // reuse.  A deque, so the accept default's pointer into an entry never
  // moves as the table grows.
  std::deque<stream_entry> table;
  int count = 0;
  // Where accept and acceptline read by default: the console input or the
  // source of an input file of the table.
  input_source* accept = nullptr;
};

bool stream_open(actions_ctx& in, stream_direction direction, symbol_id file,
                 symbol_id internal);
// Closes the stream of this internal name (a name with no stream is
// passed over; a failed close is reported as a failed write).
void stream_close(actions_ctx& in, symbol_id name);
bool set_default(actions_ctx& in, symbol_id name, default_stream which);
void list_open(actions_ctx& in);
// The first entry with that internal name, or null.
stream_entry* stream_find(actions_ctx& in, symbol_id internal);
// Closes every file without reports (the interpreter is going away).
void close_all_streams(actions_ctx& in);
// Closes every file as closefile does: a failed close is reported as a
// failed write.
void stream_close_all(actions_ctx& in);
// Whether every stream written so far took its output: the files of the
// table and the console output and error (pushed out first when `flush`).
// Each stream that failed is reported once (write_failed) and its error
// flag cleared.
bool check_output(actions_ctx& in, bool flush);
// check_output after pushing out the buffered output of the table's
// output files too (the program is ending).
bool flush_output(actions_ctx& in);

}  // namespace ops5
