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

#include "compiler/context.h"
#include "reader/errors.h"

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

}  // namespace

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

class_def* find_class(const compiler_ctx& in, symbol_id name) {
  return static_cast<class_def*>(
      table_lookup(in, in.decls.class_table, name, class_name_of));
}

attr_def* find_attr(const compiler_ctx& in, symbol_id name) {
  return static_cast<attr_def*>(
      table_lookup(in, in.decls.attr_table, name, attr_name_of));
}

class_def* create_class(compiler_ctx& in, symbol_id name, list_cell* attrs) {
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

attr_def* create_attr(compiler_ctx& in, symbol_id name, uint8_t state) {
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

int number_fields(compiler_ctx& in) {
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
      report_error(in, err::out_of_range, symbol_name(in, c->name));
      return 0;
    }
  }
  return 1;
}

void list_classes(compiler_ctx& in, FILE* stream, list_cell* chain) {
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

}  // namespace ops5
