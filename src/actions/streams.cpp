// Streams: files opened under internal names, and the three defaults.
//
// Invariants: the table holds its entries in opening order; each entry owns its FILE and an input_source of its own, so a
// file read by accept keeps its own lookahead and line count; a default
// stream never refers to a closed file: closing a default's file puts
// that default back on the console.
#include "actions/streams.h"

#include "actions/context.h"
#include "core/output.h"
#include "core/symbols.h"
#include "platform/platform.h"
#include "reader/errors.h"

namespace ops5 {

namespace {

// Closes entry i, moves the later entries down, and keeps the defaults
// (and the accept source, which points into the table) valid.  False when
// the file's last output could not be written.
bool close_entry(actions_ctx& in, int i) {
  streams_state& st = in.streams;
  FILE* f = st.table[i].src.stream;
  if (in.out.write_stream == f) in.out.write_stream = in.con_out;
  if (in.out.trace_stream == f) in.out.trace_stream = in.con_out;
  if (in.streams.accept == &st.table[i].src)
    in.streams.accept = &in.inputs.console;
  bool ok = true;
  if (f) {
    ok = !ferror(f);
    ok = fclose(f) == 0 && ok;
  }
  for (int j = i + 1; j < st.count; ++j) {
    if (in.streams.accept == &st.table[j].src)
      in.streams.accept = &st.table[j - 1].src;
    st.table[j - 1] = st.table[j];
  }
  --st.count;
  st.table[st.count] = stream_entry{};
  return ok;
}

// The error flag alone: the check runs after every firing, and the
// interpreter is the only user of its streams.
bool failed(FILE* f) {
#if defined(__GLIBC__)
  return ferror_unlocked(f) != 0;
#else
  return ferror(f) != 0;
#endif
}

// Reports a stream whose error flag is set, and clears the flag so that one
// failure is reported once.
bool check_stream(actions_ctx& in, FILE* f, const char* what) {
  if (!f || !failed(f)) return true;
  clearerr(f);
  write_failed(in, what, f);
  return false;
}

}  // namespace

bool stream_open(actions_ctx& in, stream_direction direction, symbol_id file,
                 symbol_id internal) {
  streams_state& st = in.streams;
  const char* name = symbol_name(in, file);
  FILE* f =
      host_open(in.host, name, direction == stream_direction::in ? "r" : "w");
  if (!f) {
    report_error(in, err::cannot_open, name);
    return false;
  }
  if (static_cast<size_t>(st.count) == st.table.size()) st.table.emplace_back();
  stream_entry& e = st.table[st.count++];
  e.internal = internal;
  e.file = file;
  e.direction = direction;
  e.src = input_source{};
  e.src.stream = f;
  return true;
}

void stream_close(actions_ctx& in, symbol_id name) {
  for (int i = 0; i < in.streams.count; ++i) {
    if (in.streams.table[i].internal == name) {
      symbol_id file = in.streams.table[i].file;
      if (!close_entry(in, i)) write_failed(in, symbol_name(in, file), nullptr);
      return;
    }
  }
}

bool set_default(actions_ctx& in, symbol_id name, default_stream which) {
  output_state& o = in.out;
  if (name == in.values.nil_cell->atom) {
    if (which == default_stream::accept)
      in.streams.accept = &in.inputs.console;
    else if (which == default_stream::trace)
      o.trace_stream = in.con_out;
    else
      o.write_stream = in.con_out;
    return true;
  }
  stream_entry* e = stream_find(in, name);
  if (!e) {
    report_error(in, err::file_not_found, symbol_name(in, name));
    return false;
  }
  if (which == default_stream::accept)
    in.streams.accept = &e->src;
  else if (which == default_stream::trace)
    o.trace_stream = e->src.stream;
  else
    o.write_stream = e->src.stream;
  return true;
}

void list_open(actions_ctx& in) {
  FILE* w = in.out.write_stream;
  for (int i = 0; i < in.streams.count; ++i) {
    const stream_entry& e = in.streams.table[i];
    fputs("\n\t", w);
    print_symbol(in, w, e.internal);
    fputs(": ", w);
    print_symbol(in, w, e.file);
    fputs(e.direction == stream_direction::in ? " (entrada)" : " (saida)", w);
  }
  fputs("\n", w);
}

stream_entry* stream_find(actions_ctx& in, symbol_id internal) {
  for (int i = 0; i < in.streams.count; ++i)
    if (in.streams.table[i].internal == internal) return &in.streams.table[i];
  return nullptr;
}

void close_all_streams(actions_ctx& in) {
  while (in.streams.count > 0) close_entry(in, in.streams.count - 1);
}

void stream_close_all(actions_ctx& in) {
  while (in.streams.count > 0) {
    int last = in.streams.count - 1;
    symbol_id file = in.streams.table[last].file;
    if (!close_entry(in, last))
      write_failed(in, symbol_name(in, file), nullptr);
  }
}

bool check_output(actions_ctx& in, bool flush) {
  bool ok = true;
  for (int i = 0; i < in.streams.count; ++i) {
    const stream_entry& e = in.streams.table[i];
    ok = check_stream(in, e.src.stream, symbol_name(in, e.file)) && ok;
  }
  if (flush) {
    fflush(in.con_out);
    fflush(in.con_err);
  }
  ok = check_stream(in, in.con_out, "saida padrao") && ok;
  return check_stream(in, in.con_err, "saida de erros") && ok;
}

bool flush_output(actions_ctx& in) {
  for (int i = 0; i < in.streams.count; ++i) {
    const stream_entry& e = in.streams.table[i];
    if (e.direction == stream_direction::out && e.src.stream)
      fflush(e.src.stream);
  }
  return check_output(in, true);
}

}  // namespace ops5
