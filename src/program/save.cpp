// save: the program as source that load reads back to the same program.
//
// The external names, the declarations that the class listings cannot
// say (literal indexes, vector attributes), the classes, then every
// production; a production without its left-hand side is left out, with
// a warning, rather than written in a form load refuses.
#include "program/save.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/decls.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "program/context.h"
#include "program/listing.h"

namespace ops5 {

namespace {

// Attributes oldest first, as their declarations created them.
std::vector<attr_def*> attrs_oldest_first(const program_ctx& in) {
  std::vector<attr_def*> attrs;
  for (list_cell* c = in.decls.attr_list; c; c = c->next)
    attrs.push_back(static_cast<attr_def*>(c->p));
  return {attrs.rbegin(), attrs.rend()};
}

// Whether load gives the saved declarations the fields they have now: the
// vector-attribute form first, then the classes newest first as save
// lists them, then the numbering of the first production.  Shared
// attributes are numbered in the order load creates them, which differs
// from the declarations' order when two classes share two attributes.
bool numbering_reproduces(const program_ctx& in) {
  // The attributes in the order load creates them, with the states its
  // declarations give them.
  std::unordered_map<const attr_def*, size_t> at;
  std::vector<const attr_def*> created;
  std::vector<attr_state> states;
  auto create = [&](const attr_def* a, attr_state s) {
    at[a] = created.size();
    created.push_back(a);
    states.push_back(s);
  };
  for (const attr_def* a : attrs_oldest_first(in))
    if (is_vector(a->state)) create(a, attr_state::vector);
  std::vector<const class_def*> classes;  // as save lists them
  for (list_cell* c = in.decls.class_list; c; c = c->next)
    classes.push_back(static_cast<const class_def*>(c->p));
  for (const class_def* c : classes)
    for (list_cell* l = c->attrs; l; l = l->next) {
      const attr_def* a = static_cast<const attr_def*>(l->p);
      auto it = at.find(a);
      if (it == at.end())
        create(a, attr_state::scalar);
      else
        states[it->second] = after_literalize(states[it->second]);
    }
  // The plan lists them newest first.  The order of the classes does not
  // change the result: a vector attribute ends above the scalars of every
  // class that names it.
  const size_t n = created.size();
  field_plan plan;
  plan.states.assign(states.rbegin(), states.rend());
  plan.index.assign(n, 0);
  for (const class_def* c : classes) {
    std::vector<size_t>& own = plan.classes.emplace_back();
    for (list_cell* l = c->attrs; l; l = l->next)
      own.push_back(n - 1 - at[static_cast<const attr_def*>(l->p)]);
  }
  size_t failed = 0;
  if (!number_plan(plan, &failed)) return false;
  for (size_t i = 0; i < n; ++i)
    if (plan.index[n - 1 - i] != created[i]->index) return false;
  return true;
}

// What the class listings cannot say: indexes given by literal, and which
// attributes are vectors.  Without these lines the saved program would
// load with other field positions or scalar attributes.  Positions that
// the numbering of the saved classes would not give again are kept by a
// literal form too (shared attributes load in another order, or a scalar
// was made a vector after the first production).  Attributes still at 0 are
// left out of it: literal refuses 0, and they come back at 0 anyway.
void save_attribute_declarations(program_ctx& in, FILE* stream) {
  std::vector<attr_def*> attrs = attrs_oldest_first(in);
  if (in.decls.literal_used ||
      (!in.decls.declarations_open && !numbering_reproduces(in))) {
    fputs("(literal", stream);
    for (attr_def* a : attrs) {
      if (a->index == 0) continue;
      fputs("\n\t", stream);
      print_symbol(in, stream, a->name);
      fprintf(stream, " = %d", a->index);
    }
    fputs(")\n", stream);
  }
  bool any = false;
  for (attr_def* a : attrs) {
    if (!is_vector(a->state)) continue;
    fputs(any ? "\n\t" : "(vector-attribute\n\t", stream);
    print_symbol(in, stream, a->name);
    any = true;
  }
  if (any) fputs(")\n", stream);
}

}  // namespace

void save_program(program_ctx& in, FILE* stream) {
  if (in.ext.names) {
    fputs("(external", stream);
    for (list_cell* c = in.ext.names; c; c = c->next) {
      fputs("\n\t", stream);
      list_name(in, stream, static_cast<symbol_id>(c->i));
    }
    fputs(")\n", stream);
  }
  save_attribute_declarations(in, stream);
  list_classes(in, stream, nullptr);
  for (list_cell* c = in.prods.list; c; c = c->next) {
    const auto* p = static_cast<const production*>(c->p);
    if (p->conditions)
      list_production(in, stream, p);
    else
      fprintf(in.con_err, ">>> aviso: regra sem lado esquerdo nao salva: %s\n",
              symbol_name(in, p->name));
  }
}

}  // namespace ops5
