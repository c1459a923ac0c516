// Declarations: literalize, literal, vector-attribute, external; the class
// and attribute tables; the numbering of attribute fields; ppclass.
//
// Invariants: one attr_def per attribute name and one class_def per class
// name, never freed; a class's attribute chain keeps the written order;
// an index is 0 until numbering (or literal) gives it one, and a numbered
// index lies in 1..max_field.
#include "compiler/decls.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "compiler/context.h"
#include "compiler/tree.h"
#include "core/area.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "reader/errors.h"

namespace ops5 {

namespace {

// Key functions for the two tables, which hand their records over as untyped pointers. Lookup and
// insertion in one table must pass the same function, or the name is read through the wrong record
// type.
symbol_id class_name_of(const void* r) {
  return static_cast<const class_def*>(r)->name;
}
symbol_id attr_name_of(const void* r) {
  return static_cast<const attr_def*>(r)->name;
}

}  // namespace

// The shared states are final, so a third class naming the attribute changes nothing. For example,
// vector becomes named_vector with the first class and shared_vector with the second.
attr_state after_literalize(attr_state s) {
  switch (s) {
    case attr_state::vector:
      return attr_state::named_vector;
    case attr_state::scalar:
      return attr_state::shared_scalar;
    case attr_state::named_vector:
      return attr_state::shared_vector;
    default:
      return s;
  }
}

// An attribute that is a vector already keeps its state, so declaring it twice is harmless.
attr_state after_vector(attr_state s) {
  switch (s) {
    case attr_state::scalar:
      return attr_state::named_vector;
    case attr_state::shared_scalar:
      return attr_state::shared_vector;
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

// Does not look for an existing class, so the caller must know the name is new. The list `attrs`
// is kept, not copied.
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

attr_def* create_attr(compiler_ctx& in, symbol_id name, attr_state state) {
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

// Example: newest class (x s v), older class (s y), with s shared and v a vector. First s gets 1;
// then x gets 2 and v gets 3; in the older class y gets 2 again, since own scalars need to differ
// only within their class.
bool number_plan(field_plan& plan, size_t* failed) {
  int shared = 0;
  for (size_t i = 0; i < plan.states.size(); ++i)
    if (plan.states[i] == attr_state::shared_scalar) {
      ++shared;
      // Zero marks a shared scalar that got no position; the first class found naming it fails
      // below.
      plan.index[i] = shared <= max_field ? shared : 0;
    }
  for (size_t k = 0; k < plan.classes.size(); ++k) {
    const std::vector<size_t>& attrs = plan.classes[k];
    bool used[max_field + 1] = {};
    int h = 0;
    bool too_many = false;
    for (size_t a : attrs) {
      if (plan.states[a] != attr_state::shared_scalar) continue;
      if (plan.index[a] == 0)
        too_many = true;  // a shared index beyond max_field
      used[plan.index[a]] = true;
      if (plan.index[a] > h) h = plan.index[a];
    }
    int p = 0;
    // `p` carries on from one attribute to the next, so positions rise in the written order. With
    // 1 and 3 used, three own scalars get 2, 4 and 5.
    for (size_t a : attrs) {
      if (too_many) break;
      if (plan.states[a] != attr_state::scalar) continue;
      // The range test must come first: it keeps `used[p]` inside the array.
      do ++p;
      while (p <= max_field && used[p]);
      if (p > max_field) {
        too_many = true;
        break;
      }
      plan.index[a] = p;
      if (p > h) h = p;
    }
    for (size_t a : attrs) {
      if (too_many) break;
      if (!is_vector(plan.states[a])) continue;
      // The vector may hold an index from a newer class. If that is 3 and `h` is 4 here, it rises
      // to 5 for both classes; if `h` is 1 it stays 3 and leaves a gap. Since it only rises, it
      // stays above the newer class's fields.
      if (plan.index[a] < h + 1) {
        if (h + 1 > max_field) {
          too_many = true;
          break;
        }
        plan.index[a] = ++h;
      } else {
        h = plan.index[a];
      }
      break;  // only the first vector attribute of the class
    }
    if (too_many) {
      *failed = k;
      return false;
    }
  }
  return true;
}

bool number_fields(compiler_ctx& in) {
  field_plan plan;
  std::vector<attr_def*> attrs;
  std::unordered_map<const attr_def*, size_t> at;
  for (list_cell* l = in.decls.attr_list; l; l = l->next) {
    attr_def* a = static_cast<attr_def*>(l->p);
    // Maps each record to its position in the plan, because classes refer to attributes by
    // pointer. An attribute in a class must therefore also be in `attr_list`.
    at[a] = attrs.size();
    attrs.push_back(a);
    plan.states.push_back(a->state);
    plan.index.push_back(a->index);
  }
  std::vector<const class_def*> classes;
  for (list_cell* cl = in.decls.class_list; cl; cl = cl->next) {
    const class_def* c = static_cast<const class_def*>(cl->p);
    classes.push_back(c);
    std::vector<size_t>& own = plan.classes.emplace_back();
    for (list_cell* l = c->attrs; l; l = l->next)
      own.push_back(at[static_cast<const attr_def*>(l->p)]);
  }
  size_t failed = 0;
  bool ok = number_plan(plan, &failed);
  // Done on failure too, so the definitions then hold a partial numbering.
  for (size_t i = 0; i < attrs.size(); ++i)
    attrs[i]->index = static_cast<uint8_t>(plan.index[i]);
  if (!ok)
    report_error(in, err::out_of_range, symbol_name(in, classes[failed]->name));
  return ok;
}

// A given chain is printed to its end, so one class needs a list of one cell. Attributes not yet
// numbered show index 0.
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
