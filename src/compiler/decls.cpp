// Declarations: literalize, literal, vector-attribute, external; the class
// and attribute tables; the numbering of attribute fields; ppclass.
//
// Invariants: one attr_def per attribute name and one class_def per class
// name, never freed; a class's attribute chain keeps the written order;
// an index is 0 until numbering (or literal) gives it one, and a numbered
// index lies in 1..125.
#include "compiler/decls.h"

#include <cmath>
#include <cstring>

#include "interp.h"

namespace ops5 {

namespace {

symbol_id class_name_of(const void* r) {
  return static_cast<const class_def*>(r)->name;
}
symbol_id attr_name_of(const void* r) {
  return static_cast<const attr_def*>(r)->name;
}

bool is_vector_state(uint8_t s) {
  return s == 0 || s == 2 || s == 4;
}

// State changes: a literalize naming the attribute, a vector-attribute.
uint8_t after_literalize(uint8_t s) {
  switch (s) {
    case 0:
      return 2;
    case 1:
      return 3;
    case 2:
      return 4;
    default:
      return s;
  }
}
uint8_t after_vector(uint8_t s) {
  switch (s) {
    case 1:
      return 2;
    case 3:
      return 4;
    default:
      return s;
  }
}

// Names (symbol ids) while the token is a symbolic atom; the list is
// returned, the first non-atom token is current.
list_cell* read_names(interp& in) {
  list_cell* names = nullptr;
  next_token(in);
  while (in.reader.tok.code == code::atom) {
    names = append_int(in, names, intern_token(in));
    next_token(in);
  }
  return names;
}

}  // namespace

int read_caret_position(interp& in, attr_def** attr) {
  const current_token& t = in.reader.tok;
  int pos = -1;
  *attr = nullptr;
  switch (t.code) {
    case code::atom:
      *attr = find_attr(in, intern_token(in));
      if (!*attr) {
        report_error_token(in, 21);
        return -1;
      }
      pos = (*attr)->index;
      // An unnumbered attribute would name the class-name field.
      if (pos == 0) {
        report_error_token(in, 31);
        return -1;
      }
      break;
    case code::integer:
      pos = t.ivalue;
      break;
    case code::flt: {
      float f = std::trunc(t.fvalue);
      pos = f >= -1.0f && f <= 1000.0f ? static_cast<int>(f) : -1;
      break;
    }
    default:
      report_error_token(in, 34);
      return -1;
  }
  if (pos < 0 || pos > code::next_field) {
    report_error_token(in, 31);
    return -1;
  }
  return pos;
}

class_def* find_class(const interp& in, symbol_id name) {
  return static_cast<class_def*>(
      table_lookup(in, in.decls.class_table, name, class_name_of));
}

attr_def* find_attr(const interp& in, symbol_id name) {
  return static_cast<attr_def*>(
      table_lookup(in, in.decls.attr_table, name, attr_name_of));
}

class_def* create_class(interp& in, symbol_id name, list_cell* attrs) {
  class_def* c = area_new<class_def>(in);
  c->name = name;
  c->attr_count = static_cast<uint8_t>(list_length(attrs));
  c->attrs = attrs;
  in.decls.class_table = table_insert(in, in.decls.class_table,
                                      code::class_table, c, class_name_of);
  in.decls.class_list = prepend_ptr(in, in.decls.class_list, c);
  ++in.decls.class_count;
  return c;
}

attr_def* create_attr(interp& in, symbol_id name, uint8_t state) {
  attr_def* a = area_new<attr_def>(in);
  a->name = name;
  a->state = state;
  a->index = 0;
  in.decls.attr_list = prepend_ptr(in, in.decls.attr_list, a);
  in.decls.attr_table =
      table_insert(in, in.decls.attr_table, code::attr_table, a, attr_name_of);
  ++in.decls.attr_count;
  return a;
}

int number_fields(interp& in) {
  int shared = 0;
  for (list_cell* l = in.decls.attr_list; l; l = l->next) {
    attr_def* a = static_cast<attr_def*>(l->p);
    if (a->state == 3) {
      ++shared;
      a->index = static_cast<uint8_t>(shared <= max_field ? shared : 0);
    }
  }
  for (list_cell* cl = in.decls.class_list; cl; cl = cl->next) {
    class_def* c = static_cast<class_def*>(cl->p);
    bool used[max_field + 1] = {};
    int h = 0;
    bool too_many = false;
    for (list_cell* l = c->attrs; l; l = l->next) {
      attr_def* a = static_cast<attr_def*>(l->p);
      if (a->state != 3) continue;
      if (a->index == 0) too_many = true;  // a shared index beyond 125
      used[a->index] = true;
      if (a->index > h) h = a->index;
    }
    int p = 0;
    for (list_cell* l = c->attrs; l && !too_many; l = l->next) {
      attr_def* a = static_cast<attr_def*>(l->p);
      if (a->state != 1) continue;
      do ++p;
      while (p <= max_field && used[p]);
      if (p > max_field) {
        too_many = true;
        break;
      }
      a->index = static_cast<uint8_t>(p);
      if (p > h) h = p;
    }
    for (list_cell* l = c->attrs; l && !too_many; l = l->next) {
      attr_def* a = static_cast<attr_def*>(l->p);
      if (!is_vector_state(a->state)) continue;
      if (a->index < h + 1) {
        if (h + 1 > max_field) {
          too_many = true;
          break;
        }
        a->index = static_cast<uint8_t>(h + 1);
        ++h;
      } else {
        h = a->index;
      }
      break;  // only the first vector attribute of the class
    }
    if (too_many) {
      report_error(in, 31, symbol_name(in, c->name));
      return 0;
    }
  }
  return 1;
}

void list_classes(interp& in, FILE* stream, list_cell* chain) {
  for (list_cell* cl = chain ? chain : in.decls.class_list; cl; cl = cl->next) {
    const class_def* c = static_cast<const class_def*>(cl->p);
    fputs("\n(literalize ", stream);
    print_symbol(in, stream, c->name);
    for (list_cell* l = c->attrs; l; l = l->next) {
      const attr_def* a = static_cast<const attr_def*>(l->p);
      fputs("\n\t", stream);
      print_symbol(in, stream, a->name);
      fprintf(stream, "\t\t; index = %d", a->index);
    }
    fputs("\n)\n", stream);
  }
}

int cmd_literalize(interp& in) {
  if (!in.decls.declarations_open) {
    report_error(in, 23, "");
    return 0;
  }
  next_token(in);
  if (in.reader.tok.code != code::atom) {
    report_error_token(in, 42);
    return 0;
  }
  symbol_id cname = intern_token(in);
  list_cell* names = nullptr;
  int count = 0;
  next_token(in);
  while (in.reader.tok.code == code::atom) {
    symbol_id id = intern_token(in);
    if (holds_int(names, id)) {
      report_error_token(in, 19);
      free_list(in, names);
      return 0;
    }
    // The attribute count of a class is 8 bits (in the image too).
    if (++count > 255) {
      report_error_token(in, 31);
      free_list(in, names);
      return 0;
    }
    names = append_int(in, names, id);
    next_token(in);
  }
  if (!expect_token(in, code::rparen)) {
    free_list(in, names);
    return 0;
  }
  if (find_class(in, cname)) {
    report_error(in, 17, symbol_name(in, cname));
    free_list(in, names);
    return 0;
  }
  list_cell* attrs = nullptr;
  for (list_cell* l = names; l; l = l->next) {
    symbol_id id = static_cast<symbol_id>(l->i);
    attr_def* a = find_attr(in, id);
    if (a)
      a->state = after_literalize(a->state);
    else
      a = create_attr(in, id, 1);
    attrs = append_ptr(in, attrs, a);
  }
  free_list(in, names);
  create_class(in, cname, attrs);
  return 1;
}

int cmd_literal(interp& in) {
  if (!in.decls.declarations_open) {
    report_error(in, 23, "");
    return 0;
  }
  next_token(in);
  while (in.reader.tok.code == code::atom) {
    symbol_id id = intern_token(in);
    if (find_attr(in, id)) {
      report_error_token(in, 19);
      return 0;
    }
    next_token(in);
    if (!expect_token(in, code::eq)) return 0;
    next_token(in);
    if (!expect_token(in, code::integer)) return 0;
    // 0 is the class field, 126 and 127 are reserved position kinds.
    int v = in.reader.tok.ivalue;
    if (v < 1 || v > max_field) {
      report_error_token(in, 31);
      return 0;
    }
    attr_def* a = create_attr(in, id, 1);
    a->index = static_cast<uint8_t>(v);
    next_token(in);
  }
  if (!expect_token(in, code::rparen)) return 0;
  in.decls.literal_used = true;
  return 1;
}

int cmd_vector_attribute(interp& in) {
  list_cell* names = read_names(in);
  if (!expect_token(in, code::rparen)) {
    free_list(in, names);
    return 0;
  }
  for (list_cell* l = names; l; l = l->next) {
    symbol_id id = static_cast<symbol_id>(l->i);
    attr_def* a = find_attr(in, id);
    if (a)
      a->state = after_vector(a->state);
    else
      create_attr(in, id, 0);
  }
  free_list(in, names);
  return 1;
}

int cmd_external(interp& in) {
  if (!in.decls.declarations_open) {
    report_error(in, 23, "");
    return 0;
  }
  next_token(in);
  while (in.reader.tok.code == code::atom) next_token(in);
  if (!expect_token(in, code::rparen)) return 0;
  if (!in.ext.registration_done) {
    run_registration_hook(in);
    in.ext.registration_done = true;
  }
  return 1;
}

int cmd_ppclass(interp& in) {
  list_cell* chain = nullptr;
  next_token(in);
  while (in.reader.tok.code == code::atom) {
    class_def* c = find_class(in, intern_token(in));
    if (!c) {
      report_error_token(in, 12);
      free_list(in, chain);
      return 0;
    }
    chain = append_ptr(in, chain, c);
    next_token(in);
  }
  if (!expect_token(in, code::rparen)) {
    free_list(in, chain);
    return 0;
  }
  list_classes(in, in.out.write_stream, chain);
  free_list(in, chain);
  return 1;
}

}  // namespace ops5
