// save, editor, edit and matches.
//
// save writes the program as source that load reads back to the same
// program (a production without its left-hand side is left out, with a
// warning, rather than written in a form load refuses); the target file is
// replaced only once the whole text is written.  edit round-trips one
// production through the edit file "regra" and an external editor, then
// re-matches all of working memory so the new production sees every element,
// keeping recorded firings from firing again.
#include "image/edit.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/decls.h"
#include "image/image.h"
#include "image/listing.h"
#include "image/replace.h"
#include "interp.h"
#include "match/pump.h"
#include "platform/platform.h"

namespace ops5 {

namespace {

constexpr const char* edit_file = "regra";

// A symbolic atom naming an existing production; reports error 15 when
// none has that name.
production* named_production(interp& in) {
  const current_token& t = in.reader.tok;
  symbol_id id = find_symbol(in, t.text, stored_length(t));
  production* p = id == no_symbol ? nullptr : find_production(in, id);
  if (!p) report_error_token(in, 15);
  return p;
}

void rematch_working_memory(interp& in) {
  for (wme* w = live_first(in); w; w = live_next(in)) {
    pumpwme(in, code::del, w);
    pumpwme(in, code::add, w);
  }
  const cycle_state& cy = in.cycle;
  int s = cy.ring_index;
  for (int k = 0; k < history_size; ++k) {
    s = (s + history_size - 1) % history_size;
    if (!cy.ring[s].inst) break;
    cs_remove_record(in, cy.ring[s].inst);
  }
}

// Attributes oldest first, as their declarations created them.
std::vector<attr_def*> attrs_oldest_first(const interp& in) {
  std::vector<attr_def*> attrs;
  for (list_cell* c = in.decls.attr_list; c; c = c->next)
    attrs.push_back(static_cast<attr_def*>(c->p));
  return {attrs.rbegin(), attrs.rend()};
}

bool vector_state(const attr_def* a) {
  return a->state == 0 || a->state == 2 || a->state == 4;
}

// Whether load gives the saved declarations the fields they have now: the
// vector-attribute form first, then the classes newest first as save
// lists them, then the numbering of the first production.  Shared
// attributes are numbered in the order load creates them, which differs
// from the declarations' order when two classes share two attributes.
bool numbering_reproduces(const interp& in) {
  struct sim {
    uint8_t state = 0;
    int index = 0;
  };
  std::unordered_map<const attr_def*, sim> at;
  std::vector<const attr_def*> created;  // in the order load creates them
  for (const attr_def* a : attrs_oldest_first(in))
    if (vector_state(a)) {
      at[a] = sim{};
      created.push_back(a);
    }
  std::vector<const class_def*> classes;  // as save lists them
  for (list_cell* c = in.decls.class_list; c; c = c->next)
    classes.push_back(static_cast<const class_def*>(c->p));
  for (const class_def* c : classes)
    for (list_cell* l = c->attrs; l; l = l->next) {
      const attr_def* a = static_cast<const attr_def*>(l->p);
      auto it = at.find(a);
      if (it == at.end()) {
        at[a] = sim{1, 0};
        created.push_back(a);
      } else if (it->second.state < 3) {
        it->second.state = static_cast<uint8_t>(it->second.state + 2);
      }
    }
  int shared = 0;
  for (auto a = created.rbegin(); a != created.rend(); ++a)
    if (at[*a].state == 3) at[*a].index = ++shared;
  // The order of the classes does not change the result: a vector
  // attribute ends above the scalars of every class that names it.
  for (const class_def* c : classes) {
    std::vector<bool> used(max_field + 2, false);
    int h = 0, p = 0;
    for (list_cell* l = c->attrs; l; l = l->next) {
      sim& s = at[static_cast<const attr_def*>(l->p)];
      if (s.state != 3) continue;
      if (s.index > max_field) return false;
      used[static_cast<size_t>(s.index)] = true;
      h = std::max(h, s.index);
    }
    for (list_cell* l = c->attrs; l; l = l->next) {
      sim& s = at[static_cast<const attr_def*>(l->p)];
      if (s.state != 1) continue;
      do ++p;
      while (p <= max_field && used[static_cast<size_t>(p)]);
      if (p > max_field) return false;
      s.index = p;
      h = std::max(h, p);
    }
    for (list_cell* l = c->attrs; l; l = l->next) {
      sim& s = at[static_cast<const attr_def*>(l->p)];
      if (s.state != 0 && s.state != 2 && s.state != 4) continue;
      if (s.index < h + 1)
        s.index = ++h;
      else
        h = s.index;
      if (h > max_field) return false;
      break;
    }
  }
  for (const auto& [a, s] : at)
    if (s.index != a->index) return false;
  return true;
}

// What the class listings cannot say: indexes given by literal, and which
// attributes are vectors.  Without these lines the saved program would
// load with other field positions or scalar attributes.  Positions that
// the numbering of the saved classes would not give again are kept by a
// literal form too (shared attributes load in another order, or a scalar
// was made a vector after the first production).  Attributes still at 0 are
// left out of it: literal refuses 0, and they come back at 0 anyway.
void save_attribute_declarations(interp& in, FILE* stream) {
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
    if (!vector_state(a)) continue;
    fputs(any ? "\n\t" : "(vector-attribute\n\t", stream);
    print_symbol(in, stream, a->name);
    any = true;
  }
  if (any) fputs(")\n", stream);
}

}  // namespace

void save_program(interp& in, FILE* stream) {
  if (in.ext.names) {
    fputs("(external", stream);
    for (list_cell* c = in.ext.names; c; c = c->next) {
      fputs("\n\t", stream);
      print_symbol(in, stream, static_cast<symbol_id>(c->i));
    }
    fputs(")\n", stream);
  }
  save_attribute_declarations(in, stream);
  list_classes(in, stream, nullptr);
  for (list_cell* c = in.prods.list; c; c = c->next) {
    const auto* p = static_cast<const production*>(c->p);
    if (p->lhs)
      list_production(in, stream, p);
    else
      fprintf(in.con_err, ">>> aviso: regra sem lado esquerdo nao salva: %s\n",
              symbol_name(in, p->name));
  }
}

bool edit_production(interp& in, production* p) {
  FILE* f = fopen(edit_file, "w");
  if (!f) {
    report_error(in, 29, "arquivo de edicao");
    return false;
  }
  if (p)
    list_production(in, f, p);
  else
    fputs("\n", f);
  bool written = !ferror(f);
  if (fclose(f) != 0 || !written) {
    report_error(in, 29, "arquivo de edicao");
    return false;
  }
  std::string command = in.edit.editor_name + " " + edit_file;
  if (!in.host.run_command(command.c_str())) return false;
  f = fopen(edit_file, "r");
  if (!f) {
    report_error(in, 29, "arquivo de edicao");
    return false;
  }
  input_source src;
  src.stream = f;
  // The compile may end the program (the error limit): the console comes
  // back and the file is closed on that path too.
  struct restore {
    interp& in;
    input_source* previous;
    FILE* f;
    ~restore() {
      switch_input(in, previous);
      fclose(f);
    }
  };
  bool ok;
  {
    restore r{in, switch_input(in, &src), f};
    next_token(in);
    ok = expect_token(in, code::lparen) == 1;
    if (ok) {
      next_token(in);
      ok = cmd_p(in) == 1;
    }
  }
  if (!ok) return false;
  rematch_working_memory(in);
  return true;
}

bool list_matches(interp& in, list_cell* productions) {
  FILE* st = in.out.write_stream;
  for (list_cell* c = productions; c; c = c->next) {
    auto* p = static_cast<production*>(c->p);
    std::string label = "1";
    int n = 1;
    for (net_node* x = p->entry; x && x->kind != node::prod; x = x->next) {
      if (x->kind != node::join && x->kind != node::not_) continue;
      fprintf(st, "%s:\n\t", label.c_str());
      print_token_list(in, st, x->left_mem);
      ++n;
      fprintf(st, "%d:\n\t", n);
      print_right_memory(in, st, x->right_mem);
      label += x->kind == node::not_ ? " & -" : " & ";
      label += std::to_string(n);
    }
  }
  return true;
}

int cmd_save(interp& in) {
  next_token(in);
  if (in.reader.tok.code != code::atom) {
    report_error_token(in, 44);
    return 0;
  }
  std::string name(in.reader.tok.text, stored_length(in.reader.tok));
  next_token(in);
  if (!expect_token(in, code::rparen)) return 0;
  replacement_file r;
  if (!open_replacement(in, r, name)) {
    report_error(in, 29, name.c_str());
    return 0;
  }
  save_program(in, r.f);
  if (!commit_replacement(r)) {
    report_error(in, 29, name.c_str());
    return 0;
  }
  return 1;
}

void editor_from_environment(interp& in) {
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const char* name = std::getenv(variable);
    if (name && *name) {
      in.edit.editor_name = name;
      return;
    }
  }
}

int cmd_editor(interp& in) {
  next_token(in);
  if (in.reader.tok.code == code::rparen) {
    fprintf(in.out.write_stream, "%s\n", in.edit.editor_name.c_str());
    return 1;
  }
  if (in.reader.tok.code != code::atom) {
    report_error_token(in, 49);
    return 0;
  }
  std::string name(in.reader.tok.text, stored_length(in.reader.tok));
  next_token(in);
  if (!expect_token(in, code::rparen)) return 0;
  in.edit.editor_name = name;
  return 1;
}

int cmd_edit(interp& in) {
  if (in.edit.editor_name.empty()) {
    report_error(in, 48, "");
    return 0;
  }
  next_token(in);
  if (in.reader.tok.code == code::rparen)
    return edit_production(in, nullptr) ? 1 : 0;
  if (in.reader.tok.code != code::atom) {
    report_error_token(in, 43);
    return 0;
  }
  production* p = named_production(in);
  if (!p) return 0;
  next_token(in);
  if (!expect_token(in, code::rparen)) return 0;
  // Written without its conditions, the production would come back as
  // something else (or not at all).
  if (!p->lhs) {
    fprintf(in.con_err, ">>> aviso: regra sem lado esquerdo nao editavel: %s\n",
            symbol_name(in, p->name));
    return 0;
  }
  return edit_production(in, p) ? 1 : 0;
}

int cmd_matches(interp& in) {
  list_cell* chain = nullptr;
  if (!parse_production_list(in, &chain)) return 0;
  list_matches(in, chain);
  free_list(in, chain);
  return 1;
}

}  // namespace ops5
