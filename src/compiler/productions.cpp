// Production table and the p form.
//
// Invariants: a production is in the table, the list and the count from
// its creation until it is excised or replaced; afterwards its record,
// trees, var_defs and nodes stay allocated, its prod_node has a null
// `prod` and holds no tokens, and its own join and not nodes are retired:
// their memories are released and they take no more activations (the
// alpha nodes it shares with others go on).
#include "compiler/productions.h"

#include "compiler/lhs.h"
#include "compiler/rhs.h"
#include "interp.h"

namespace ops5 {

namespace {

symbol_id production_name_of(const void* r) {
  return static_cast<const production*>(r)->name;
}

void excise_one(interp& in, production* p) {
  // A name given twice in one excise form, or a record already replaced.
  if (find_production(in, p->name) != p) return;
  if (net_node* t = production_terminal(p)) {
    for (token* tk = t->insts; tk; tk = tk->link)
      cs_remove(in, p, token_copy(in, code::del, tk));
    release_memories(in, t);
    t->prod = nullptr;
  }
  // The chain from the entry node is the production's own.
  for (net_node* n = p->entry; n && n->kind != node::prod; n = n->next)
    if (n->kind == node::join || n->kind == node::not_) {
      release_memories(in, n);
      n->retired = 1;
    }
  in.net.tables_stale = true;
  remove_from_table(in, p);
}

}  // namespace

production* create_production(interp& in, symbol_id name, list_cell* vars,
                              list_cell* evars) {
  production* p = area_new<production>(in);
  p->name = name;
  p->vars = vars;
  p->evars = evars;
  in.prods.table =
      table_insert(in, in.prods.table, code::kw_p, p, production_name_of);
  in.prods.list = append_ptr(in, in.prods.list, p);
  ++in.prods.count;
  return p;
}

production* find_production(const interp& in, symbol_id name) {
  return static_cast<production*>(
      table_lookup(in, in.prods.table, name, production_name_of));
}

void excise(interp& in, list_cell* chain) {
  if (!chain) {
    // Each pass takes the head off the list.
    while (list_cell* head = in.prods.list) {
      production* p = static_cast<production*>(head->p);
      if (find_production(in, p->name) == p)
        excise_one(in, p);
      else
        in.prods.list = remove_ptr(in, head, p);
    }
    refresh_successors(in);
    return;
  }
  for (list_cell* l = chain; l; l = l->next)
    excise_one(in, static_cast<production*>(l->p));
  refresh_successors(in);
}

void remove_from_table(interp& in, production* p) {
  in.prods.table =
      table_remove(in, in.prods.table, p->name, production_name_of);
  in.prods.list = remove_ptr(in, in.prods.list, p);
  --in.prods.count;
  free_list(in, p->vars);
  free_list(in, p->evars);
  p->vars = nullptr;
  p->evars = nullptr;
}

net_node* production_terminal(const production* p) {
  net_node* n = p->entry;
  while (n && n->kind != node::prod) n = n->next;
  return n;
}

int cmd_p(interp& in) {
  if (in.decls.declarations_open && !in.decls.literal_used &&
      !number_fields(in))
    return 0;
  next_token(in);
  if (in.reader.tok.code != code::atom) {
    report_error_token(in, 43);
    return 0;
  }
  symbol_id name = intern_token(in);
  next_token(in);
  in.prods.refusal.clear();
  list_cell* vars = nullptr;
  list_cell* evars = nullptr;
  tree_cell* lhs = parse_lhs(in, &vars, &evars);
  tree_cell* rhs = nullptr;
  bool ok = lhs && expect_token(in, code::arrow);
  if (ok) {
    next_token(in);
    rhs = parse_rhs(in, &vars, &evars);
    ok = rhs && expect_token(in, code::rparen);
  }
  if (!ok) {
    // Complete trees go back to the free list; a tree cut short by an
    // error was never returned and stays abandoned.
    if (lhs) release_tree(in, lhs);
    if (rhs) release_tree(in, rhs);
    free_list(in, vars);
    free_list(in, evars);
    if (!in.prods.refusal.empty())
      fprintf(in.con_err, ">>> aviso: regra nao compilada: %s: %s\n",
              symbol_name(in, name), in.prods.refusal.c_str());
    return 0;
  }
  if (production* old = find_production(in, name)) {
    excise_one(in, old);
    fprintf(in.con_out, ">>> aviso: regra repetida: %s\n",
            symbol_name(in, name));
  }
  production* p = create_production(in, name, vars, evars);
  build_net(in, p, lhs);
  in.decls.declarations_open = false;
  p->actions = compact_copy(in, rhs);
  // The left-hand side is always kept: the image, save and edit need it.
  p->lhs = compact_copy(in, lhs);
  release_tree(in, lhs);
  release_tree(in, rhs);
  return 1;
}

int parse_production_list(interp& in, list_cell** chain) {
  *chain = nullptr;
  next_token(in);
  while (in.reader.tok.code == code::atom) {
    production* p = find_production(in, intern_token(in));
    if (!p) {
      report_error_token(in, 15);
      free_list(in, *chain);
      *chain = nullptr;
      return 0;
    }
    *chain = append_ptr(in, *chain, p);
    next_token(in);
  }
  if (!expect_token(in, code::rparen)) {
    free_list(in, *chain);
    *chain = nullptr;
    return 0;
  }
  return 1;
}

int cmd_excise(interp& in) {
  list_cell* chain = nullptr;
  if (!parse_production_list(in, &chain)) return 0;
  excise(in, chain);  // no names: every production
  free_list(in, chain);
  return 1;
}

}  // namespace ops5
