// The JSON trace: one JSON object per line for every event of the
// session, written to a file named on the command line (--trace-json) or
// by the library, for programs to read.
//
// Events, one a line, keys in this order:
//   {"event":"fire","cycle":N,"production":NAME,"timetags":[T,...]}
//   {"event":"make","cycle":N,"timetag":T,"class":C,"attrs":{...}}
//   {"event":"remove","cycle":N,"timetag":T}
//   {"event":"halt","cycle":N}
//   {"event":"error","cycle":N,"number":E,"message":LINE}
//   {"event":"clear"}
// "cycle" is the firing whose actions made the change (or stopped it, or
// reported the error), and is left out outside a firing: at the top level,
// in back, from the host.  A modify is a remove of the old element and a
// make of the new one, in that order.  "number" is left out for an error
// that has none (a run-time error, a failed write).  attrs holds the set
// (not nil) attributes of the element's class, a vector attribute as an
// array, and any other set field by its position ("7"); atoms are
// strings, integers and floats numbers (a float always with a point or
// an exponent), nil null.  Strings are escaped as JSON wants; a byte
// beyond ASCII is written as \u0080 to \u00ff, its own value, so the
// trace is ASCII and a reader gets the bytes back by encoding the string
// as Latin-1.
//
// Invariants: tracing is on exactly while `file` is open; events go to
// `buffer`, which reaches the file when it grows past a limit, when the
// console or the host is about to be read, and when the trace closes; a
// failed write is reported once and ends the trace.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/types.h"

namespace ops5 {

struct match_ctx;

struct production;
struct token;
struct wme;

struct json_trace_state {
  FILE* file = nullptr;
  std::string name;  // as given, for the report of a failed write
  // Events not yet written: buffer[0, used) of size bytes.
  std::unique_ptr<char[]> buffer;
  size_t size = 0;
  size_t used = 0;
  int32_t firing = 0;  // the firing whose actions run, 0 outside one
  // Made as they are first needed, dropped by a clear (which gives ids and
  // classes anew): each atom's text as a JSON string, by symbol id, and
  // the field layout of each class, by its name's id.
  struct attr_key {
    int index;  // the attribute's position
    int last;   // a vector's last position before the next attribute
    bool vector;
    std::string key;  // "name":
  };
  struct layout {
    bool known = false;           // looked up (a class may be undeclared)
    std::vector<attr_key> attrs;  // by position
  };
  std::vector<std::string> atoms;
  std::vector<layout> classes;
};

// Starts the trace on a new (or emptied) file, ending any trace before;
// false, with tracing off, when the file cannot be created.
bool json_trace_open(match_ctx& in, const char* path);
// Writes what is buffered and closes the file; `report` a failed write.
void json_trace_close(match_ctx& in, bool report = true);
// Writes what is buffered.
void json_trace_flush(match_ctx& in);
// (clear) starts over: the event, written out at once.
void json_trace_clear(match_ctx& in);

// The events.  The engine's entry points call these only while the trace
// is on (`if (in.json.file)`), so that without one each costs a test.
// A firing begins (its instantiation chosen) and ends (its actions run;
// `halted` when they asked the run to stop).
void json_trace_fire(match_ctx& in, const production* p, const token* t);
void json_trace_fired(match_ctx& in, bool halted);
// An element enters working memory (made, or brought back by back) or
// leaves it.
void json_trace_make(match_ctx& in, const wme* w);
void json_trace_remove(match_ctx& in, const wme* w);

}  // namespace ops5
