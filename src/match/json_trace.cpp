// The JSON trace: events formatted into a buffer, written out in large
// pieces (see json_trace.h for the format).
//
// A trace must not slow a run much, so an event is copied together from
// pieces made once: each atom's JSON string, each class's attribute keys.
// Every writer makes room for the most it may write, then writes freely.
#include "match/json_trace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/decls.h"
#include "compiler/productions.h"
#include "core/lists.h"
#include "core/output.h"
#include "core/symbols.h"
#include "core/values.h"
#include "match/context.h"
#include "match/tokens.h"
#include "match/wm.h"

namespace ops5 {

namespace {

// Written in pieces this large, the file costs the run little more than
// the copying of its bytes.
constexpr size_t flush_at = size_t{1} << 20;
constexpr size_t number_room = 32;  // an integer or a float's text

[[gnu::noinline]] void grow(json_trace_state& j, size_t n) {
  size_t size = std::max(2 * j.size, j.used + n + flush_at);
  std::unique_ptr<char[]> bigger(new char[size]);
  if (j.used) std::memcpy(bigger.get(), j.buffer.get(), j.used);
  j.buffer = std::move(bigger);
  j.size = size;
}

// Room for n more bytes; returns where they go.
inline char* room(json_trace_state& j, size_t n) {
  if (j.used + n > j.size) [[unlikely]]
    grow(j, n);
  return j.buffer.get() + j.used;
}

inline void put(json_trace_state& j, const char* s, size_t n) {
  std::memcpy(room(j, n), s, n);
  j.used += n;
}

template <size_t n>
inline void put(json_trace_state& j, const char (&literal)[n]) {
  put(j, literal, n - 1);
}

inline void put(json_trace_state& j, char c) {
  *room(j, 1) = c;
  ++j.used;
}

inline void put(json_trace_state& j, const std::string& s) {
  put(j, s.data(), s.size());
}

// Time tags, cycles and most values are small and not negative: their
// digits two at a time, from the end, in place.
void put_integer(json_trace_state& j, int32_t v) {
  static const char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233"
      "34353637383940414243444546474849505152535455565758596061626364656667"
      "6869707172737475767778798081828384858687888990919293949596979899";
  char* at = room(j, number_room);
  if (v < 0) {
    j.used = static_cast<size_t>(std::to_chars(at, at + number_room, v).ptr -
                                 j.buffer.get());
    return;
  }
  auto u = static_cast<uint32_t>(v);
  size_t n = 1;
  for (uint32_t k = u; k >= 10; k /= 10) ++n;
  char* d = at + n;
  while (u >= 100) {
    d -= 2;
    std::memcpy(d, pairs + 2 * (u % 100), 2);
    u /= 100;
  }
  if (u >= 10)
    std::memcpy(d - 2, pairs + 2 * u, 2);
  else
    d[-1] = static_cast<char>('0' + u);
  j.used += n;
}

// A text that reads back as the same single-precision float (the
// shortest of 6 to 9 digits), with a point or an exponent so that a
// reader keeps it a float.
void put_float(json_trace_state& j, float v) {
  if (!std::isfinite(v)) {
    put(j, "null");
    return;
  }
  char* at = room(j, number_room + 2);
  int n = 0;
  for (int digits = 6; digits <= 9; ++digits) {
    n = std::snprintf(at, number_room, "%.*g", digits, static_cast<double>(v));
    if (std::strtof(at, nullptr) == v) break;
  }
  char* end = at + n;
  if (!std::any_of(at, end, [](char c) { return c == '.' || c == 'e'; })) {
    *end++ = '.';
    *end++ = '0';
  }
  j.used = static_cast<size_t>(end - j.buffer.get());
}

std::string json_string(const char* s, size_t n) {
  static const char hex[] = "0123456789abcdef";
  std::string b(1, '"');
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        b += "\\\"";
        break;
      case '\\':
        b += "\\\\";
        break;
      case '\n':
        b += "\\n";
        break;
      case '\t':
        b += "\\t";
        break;
      case '\r':
        b += "\\r";
        break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          b += static_cast<char>(c);
        } else {  // other controls, DEL and every byte beyond ASCII
          b += "\\u00";
          b += hex[c >> 4];
          b += hex[c & 15];
        }
    }
  }
  b += '"';
  return b;
}

const std::string& atom_json(match_ctx& in, symbol_id id) {
  std::vector<std::string>& atoms = in.json.atoms;
  if (id >= atoms.size()) atoms.resize(size_t{id} + 1);
  std::string& s = atoms[id];
  if (s.empty())  // a made one holds its quotes at least
    s = json_string(symbol_name(in, id),
                    static_cast<size_t>(symbol_length(in, id)));
  return s;
}

bool is_nil(const match_ctx& in, const value_cell* v) {
  return is_atom(v) && v->atom == in.values.nil_cell->atom;
}

void put_value(match_ctx& in, const value_cell* v) {
  json_trace_state& j = in.json;
  if (is_nil(in, v)) {
    put(j, "null");
    return;
  }
  switch (v->tag) {
    case code::atom:
      put(j, atom_json(in, v->atom));
      return;
    case code::integer:
      put_integer(j, v->ival);
      return;
    case code::flt:
      put_float(j, v->fval);
      return;
    default:
      put(j, "null");
  }
}

// The attributes of a class in the order of their positions, each with
// its key and, for a vector, where the next attribute begins.
const json_trace_state::layout& class_layout(match_ctx& in, symbol_id name) {
  std::vector<json_trace_state::layout>& classes = in.json.classes;
  if (name >= classes.size()) classes.resize(size_t{name} + 1);
  json_trace_state::layout& l = classes[name];
  if (l.known) return l;
  l.known = true;
  const class_def* cls = find_class(in, name);
  for (list_cell* c = cls ? cls->attrs : nullptr; c; c = c->next) {
    const auto* a = static_cast<const attr_def*>(c->p);
    if (!a || a->index == 0 || a->index > max_field) continue;
    l.attrs.push_back(
        {a->index, max_field, is_vector(a->state), atom_json(in, a->name)});
    l.attrs.back().key += ':';
  }
  std::stable_sort(
      l.attrs.begin(), l.attrs.end(),
      [](const auto& a, const auto& b) { return a.index < b.index; });
  for (size_t i = 0; i + 1 < l.attrs.size(); ++i)
    for (size_t k = i + 1; k < l.attrs.size(); ++k)
      if (l.attrs[k].index > l.attrs[i].index) {
        l.attrs[i].last = l.attrs[k].index - 1;
        break;
      }
  return l;
}

void put_attrs(match_ctx& in, const wme* w) {
  json_trace_state& j = in.json;
  static const json_trace_state::layout none;
  const value_cell* head = wme_value(in, w, 0);
  const json_trace_state::layout& l =
      is_atom(head) ? class_layout(in, head->atom) : none;
  bool first = true;
  auto comma = [&] {
    if (!first) put(j, ',');
    first = false;
  };
  // The set fields no attribute names, by position.
  auto unnamed = [&](int from, int to) {
    for (int p = from; p < to && p < w->count; ++p) {
      if (is_nil(in, w->fields[p])) continue;
      comma();
      put(j, '"');
      put_integer(j, p);
      put(j, "\":");
      put_value(in, w->fields[p]);
    }
  };
  put(j, '{');
  int next = 1;  // the first position not yet written
  for (const json_trace_state::attr_key& a : l.attrs) {
    if (a.index < next) continue;  // a position two attributes name
    unnamed(next, a.index);
    if (a.vector) {
      int last = std::min(a.last, w->count - 1);
      if (last >= a.index) {
        comma();
        put(j, a.key);
        put(j, '[');
        for (int p = a.index; p <= last; ++p) {
          if (p > a.index) put(j, ',');
          put_value(in, w->fields[p]);
        }
        put(j, ']');
      }
      next = std::max(last, a.index) + 1;
    } else {
      if (a.index < w->count && !is_nil(in, w->fields[a.index])) {
        comma();
        put(j, a.key);
        put_value(in, w->fields[a.index]);
      }
      next = a.index + 1;
    }
  }
  unnamed(next, w->count);
  put(j, '}');
}

// Begins an event (`head` is its opening, up to the name's closing
// quote) and, inside a firing, gives the cycle.
template <size_t n>
void begin(match_ctx& in, const char (&head)[n]) {
  json_trace_state& j = in.json;
  put(j, head);
  if (j.firing > 0) {
    put(j, ",\"cycle\":");
    put_integer(j, j.firing);
  }
}

void end(match_ctx& in) {
  put(in.json, "}\n");
  if (in.json.used >= flush_at) json_trace_flush(in);
}

// Tracing off: the file, no longer the trace's, for its caller to close.
FILE* shut(match_ctx& in) {
  FILE* f = in.json.file;
  in.json.file = nullptr;
  in.out.trace_errors = nullptr;
  in.out.trace_errors_data = nullptr;
  return f;
}

void on_error(void* data, int number, const char* line) {
  auto& in = *static_cast<match_ctx*>(data);
  if (!in.json.file) return;
  begin(in, "{\"event\":\"error\"");
  json_trace_state& j = in.json;
  if (number > 0) {
    put(j, ",\"number\":");
    put_integer(j, number);
  }
  put(j, ",\"message\":");
  put(j, json_string(line, std::strlen(line)));
  end(in);
}

}  // namespace

bool json_trace_open(match_ctx& in, const char* path) {
  json_trace_close(in);
  FILE* f = std::fopen(path, "w");
  if (!f) return false;
  // The buffer is the trace's own: the file writes each piece at once.
  setvbuf(f, nullptr, _IONBF, 0);
  json_trace_state& j = in.json;
  j.file = f;
  j.name = path;
  j.used = 0;
  in.out.trace_errors = on_error;
  in.out.trace_errors_data = &in;
  return true;
}

void json_trace_flush(match_ctx& in) {
  json_trace_state& j = in.json;
  if (!j.file || j.used == 0) return;
  bool ok = std::fwrite(j.buffer.get(), 1, j.used, j.file) == j.used;
  j.used = 0;
  if (ok) return;
  // Reported once, with the trace already off: the report is an error
  // the trace would hear of.
  std::fclose(shut(in));
  write_failed(in, j.name.c_str(), nullptr);
}

void json_trace_close(match_ctx& in, bool report) {
  json_trace_state& j = in.json;
  if (!j.file) return;
  json_trace_flush(in);
  if (!j.file) return;  // the flush failed, and closed it
  if (std::fclose(shut(in)) != 0 && report)
    write_failed(in, j.name.c_str(), nullptr);
  j.buffer.reset();
  j.size = 0;
}

void json_trace_clear(match_ctx& in) {
  in.json.atoms.clear();
  in.json.classes.clear();
  if (!in.json.file) return;
  begin(in, "{\"event\":\"clear\"");
  end(in);
  json_trace_flush(in);
}

void json_trace_fire(match_ctx& in, const production* p, const token* t) {
  json_trace_state& j = in.json;
  j.firing = in.history.firing_count;
  begin(in, "{\"event\":\"fire\"");
  put(j, ",\"production\":");
  put(j, atom_json(in, p->name));
  put(j, ",\"timetags\":[");
  for (int i = 1; t && i <= t->count; ++i) {
    if (i > 1) put(j, ',');
    put_integer(j, t->elems[i]->tag);
  }
  put(j, ']');
  end(in);
}

void json_trace_fired(match_ctx& in, bool halted) {
  if (halted) {
    begin(in, "{\"event\":\"halt\"");
    end(in);
  }
  in.json.firing = 0;
}

void json_trace_make(match_ctx& in, const wme* w) {
  json_trace_state& j = in.json;
  begin(in, "{\"event\":\"make\"");
  put(j, ",\"timetag\":");
  put_integer(j, w->tag);
  put(j, ",\"class\":");
  put_value(in, wme_value(in, w, 0));
  put(j, ",\"attrs\":");
  put_attrs(in, w);
  end(in);
}

void json_trace_remove(match_ctx& in, const wme* w) {
  json_trace_state& j = in.json;
  begin(in, "{\"event\":\"remove\"");
  put(j, ",\"timetag\":");
  put_integer(j, w->tag);
  end(in);
}

}  // namespace ops5
