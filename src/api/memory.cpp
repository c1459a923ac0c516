// The calls that read and change working memory without text: elements
// read by time tag, a make and a remove as the top-level commands do them,
// copies of the conflict set, and the first error a call reported.
//
// Nothing here keeps a position inside the interpreter between calls: a
// walk of working memory is the host's array of time tags, and a look at
// the conflict set is a copy of its own.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "actions/streams.h"
#include "api/handle.h"
#include "compiler/decls.h"
#include "compiler/patterns.h"
#include "compiler/productions.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "core/values.h"
#include "interp.h"
#include "match/cs.h"
#include "match/wm.h"
#include "match/wm_commands.h"
#include "reader/context.h"
#include "reader/errors.h"

// Invariant: member i's time tags are tags[first .. first + count - 1].
struct ops5_cs {
  struct member {
    std::string production;
    size_t first;
    int count;
  };
  std::vector<member> members;
  std::vector<int32_t> tags;
};

namespace ops5 {

namespace {

// Reports made outside a reading of forms are the host's as much as those
// of the forms it gives: no number of them ends the interpreter.
struct host_reports {
  interp& in;
  input_source none;
  input_source* saved;
  explicit host_reports(interp& i) : in(i), saved(i.inputs.base) {
    if (!saved) in.inputs.base = &none;
  }
  ~host_reports() { in.inputs.base = saved; }
  host_reports(const host_reports&) = delete;
  host_reports& operator=(const host_reports&) = delete;
};

// The attributes of w's class that name a field, in the order of their
// positions (the order of `wm`), into out; returns their count.
int class_attributes(const interp& in, const wme* w, const attr_def** out) {
  const value_cell* head = wme_value(in, w, 0);
  const class_def* cls = is_atom(head) ? find_class(in, head->atom) : nullptr;
  int n = 0;
  if (!cls) return 0;
  for (list_cell* c = cls->attrs; c;) {
    attr_def* a = nullptr;
    c = next_ptr_as(c, a);
    // An attribute not numbered (yet) names no field but the class's.
    if (a && a->index > 0 && a->index <= max_field) out[n++] = a;
  }
  std::stable_sort(out, out + n, [](const attr_def* a, const attr_def* b) {
    return a->index < b->index;
  });
  return n;
}

// Whether one value of ops5_make is well formed, before anything is made.
int check_value(int type, const char* atom, const double* number) {
  switch (type) {
    case OPS5_ATOM:
      if (!atom) return OPS5_ERROR_ARGUMENT;
      return std::strlen(atom) > max_atom_length ? OPS5_ERROR_LIMIT : OPS5_OK;
    case OPS5_INTEGER:
      if (!number || !std::isfinite(*number) ||
          std::trunc(*number) != *number || *number < INT32_MIN ||
          *number > INT32_MAX)
        return OPS5_ERROR_ARGUMENT;
      return OPS5_OK;
    case OPS5_FLOAT:
      // Single precision is what the interpreter keeps.
      if (!number || !std::isfinite(*number) || std::fabs(*number) > FLT_MAX)
        return OPS5_ERROR_ARGUMENT;
      return OPS5_OK;
    default:
      return OPS5_ERROR_ARGUMENT;
  }
}

// Whether ops5_make's operands are well formed, before anything is made.
int check_make(const char* cls, int count, const int* types,
               const char* const* atoms, const double* numbers) {
  if (!cls || !*cls || count < 0 || (count > 0 && !types))
    return OPS5_ERROR_ARGUMENT;
  if (std::strlen(cls) > max_atom_length) return OPS5_ERROR_LIMIT;
  for (int i = 0; i < count; ++i) {
    int ok = check_value(types[i], atoms ? atoms[i] : nullptr,
                         numbers ? &numbers[i] : nullptr);
    if (ok != OPS5_OK) return ok;
  }
  return OPS5_OK;
}

// The position an attribute named by a host stands for, or -1 after the
// error make reports for it.
int attribute_position(interp& in, const char* name) {
  size_t length = std::strlen(name);
  symbol_id id = length <= max_atom_length
                     ? find_symbol(in, name, static_cast<int>(length))
                     : no_symbol;
  attr_def* a = id == no_symbol ? nullptr : find_attr(in, id);
  if (!a) {
    report_error(in, err::no_such_attribute, name);
    return -1;
  }
  // An unnumbered attribute would name the class field.
  if (a->index == 0) {
    report_error(in, err::out_of_range, name);
    return -1;
  }
  return a->index;
}

value_cell* host_value(interp& in, int type, const char* atom, double number) {
  switch (type) {
    case OPS5_ATOM:
      return atom_cell(in, intern_symbol(in, atom));
    case OPS5_INTEGER:
      return int_cell(in, static_cast<int32_t>(number));
    default:
      return float_cell(in, number);
  }
}

}  // namespace

}  // namespace ops5

using namespace ops5;

extern "C" {

int ops5_wm_tags(ops5_interp* h, int32_t* tags, size_t capacity,
                 size_t* count) {
  return guarded(h, [&] {
    if ((capacity > 0 && !tags) || !count) return OPS5_ERROR_ARGUMENT;
    size_t n = 0;
    for (const wme* w = live_after(*h->in, nullptr); w;
         w = live_after(*h->in, w), ++n)
      if (n < capacity) tags[n] = w->tag;
    *count = n;
    return OPS5_OK;
  });
}

int ops5_wme_size(ops5_interp* h, int32_t tag, int* fields, int* attributes) {
  return guarded(h, [&] {
    const wme* w = find_live(*h->in, tag);
    if (!w) return OPS5_ERROR_ARGUMENT;
    const attr_def* attrs[byte_max + 1];
    if (fields) *fields = w->count;
    if (attributes) *attributes = class_attributes(*h->in, w, attrs);
    return OPS5_OK;
  });
}

int ops5_wme_attribute(ops5_interp* h, int32_t tag, int i, const char** name,
                       int* position, int* vector, int* last) {
  return guarded(h, [&] {
    interp& in = *h->in;
    const wme* w = find_live(in, tag);
    if (!w) return OPS5_ERROR_ARGUMENT;
    const attr_def* attrs[byte_max + 1];
    int n = class_attributes(in, w, attrs);
    if (i < 0 || i >= n) return OPS5_ERROR_ARGUMENT;
    const attr_def* a = attrs[i];
    int end = a->index;
    if (is_vector(a->state)) {
      // Up to the element's last field, short of the next attribute's.
      end = w->count - 1;
      for (int k = i + 1; k < n; ++k)
        if (attrs[k]->index > a->index) {
          end = std::min(end, attrs[k]->index - 1);
          break;
        }
    }
    if (name) *name = symbol_name(in, a->name);
    if (position) *position = a->index;
    if (vector) *vector = is_vector(a->state);
    if (last) *last = end;
    return OPS5_OK;
  });
}

int ops5_wme_value(ops5_interp* h, int32_t tag, int position, int* type,
                   const char** atom, int32_t* integer, double* number) {
  return guarded(h, [&] {
    interp& in = *h->in;
    const wme* w = find_live(in, tag);
    if (!w || position < 0 || position > max_field) return OPS5_ERROR_ARGUMENT;
    const value_cell* v = wme_value(in, w, position);
    switch (v->tag) {
      case code::atom:
        if (type) *type = OPS5_ATOM;
        if (atom) *atom = symbol_name(in, v->atom);
        break;
      case code::integer:
        if (type) *type = OPS5_INTEGER;
        if (integer) *integer = v->ival;
        if (number) *number = v->ival;
        break;
      default:
        if (type) *type = OPS5_FLOAT;
        if (number) *number = v->fval;
    }
    return OPS5_OK;
  });
}

int ops5_make(ops5_interp* h, const char* cls, int count,
              const char* const* attributes, const int* types,
              const char* const* atoms, const double* numbers, int32_t* tag) {
  if (tag) *tag = 0;
  return guarded(h, [&] {
    int ok = check_make(cls, count, types, atoms, numbers);
    if (ok != OPS5_OK) return ok;
    start_handle(h);
    interp& in = *h->in;
    h->first_error = {};
    host_reports reports(in);
    if (!make_allowed(in)) return OPS5_ERROR_FORM;
    wm_pattern pattern(in);
    pattern.add(0, atom_cell(in, intern_symbol(in, cls)));
    for (int i = 0; i < count; ++i) {
      int designator = code::next_field;
      if (attributes && attributes[i]) {
        designator = attribute_position(in, attributes[i]);
        if (designator < 0) return OPS5_ERROR_FORM;
      }
      value_cell* v = host_value(in, types[i], atoms ? atoms[i] : nullptr,
                                 numbers ? numbers[i] : 0);
      pattern.add(designator, v);
    }
    wme* w = make_from_pattern(in, pattern);
    check_output(in, true);
    if (!w) return OPS5_ERROR_FORM;
    if (tag) *tag = w->tag;
    return OPS5_OK;
  });
}

int ops5_remove(ops5_interp* h, int32_t tag) {
  return guarded(h, [&] {
    interp& in = *h->in;
    h->first_error = {};
    wme* w = find_live(in, tag);
    if (!w) return OPS5_ERROR_ARGUMENT;
    host_reports reports(in);
    remove_element(in, w);
    check_output(in, true);
    return OPS5_OK;
  });
}

int ops5_cs_copy(ops5_interp* h, ops5_cs** out) {
  if (out) *out = nullptr;
  return guarded(h, [&] {
    if (!out) return OPS5_ERROR_ARGUMENT;
    interp& in = *h->in;
    auto copy = std::make_unique<ops5_cs>();
    for (const instantiation* i = in.cs.first; i; i = i->next) {
      wme* elems[max_elements + 1];
      const int n = inst_elements(i, elems);
      copy->members.push_back(
          {symbol_name(in, i->prod->name), copy->tags.size(), n});
      for (int k = 1; k <= n; ++k) copy->tags.push_back(elems[k]->tag);
    }
    *out = copy.release();
    return OPS5_OK;
  });
}

int ops5_cs_size(const ops5_cs* cs) {
  return cs ? static_cast<int>(cs->members.size()) : 0;
}

int ops5_cs_member(const ops5_cs* cs, int i, const char** production,
                   const int32_t** tags, int* count) {
  if (!cs || i < 0 || static_cast<size_t>(i) >= cs->members.size())
    return OPS5_ERROR_ARGUMENT;
  const ops5_cs::member& m = cs->members[static_cast<size_t>(i)];
  if (production) *production = m.production.c_str();
  if (tags) *tags = cs->tags.data() + m.first;
  if (count) *count = m.count;
  return OPS5_OK;
}

int ops5_cs_free(ops5_cs* cs) {
  delete cs;
  return OPS5_OK;
}

int ops5_last_error(const ops5_interp* h, int* number, const char** line) {
  if (!h) return OPS5_ERROR_ARGUMENT;
  if (number) *number = h->first_error.number;
  if (line) *line = h->first_error.line.c_str();
  return h->state == ops5_interp::life::dead ? OPS5_ERROR_FATAL : OPS5_OK;
}

}  // extern "C"
