// Productions entering and leaving the engine.
#include "match/rules.h"

#include "compiler/net.h"
#include "compiler/productions.h"
#include "compiler/tree.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "match/context.h"
#include "match/cs.h"
#include "match/memories.h"
#include "match/tokens.h"

namespace ops5 {

namespace {

void excise_one(match_ctx& in, production* p) {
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

void index_production(match_ctx& in, const production* p) {
  net_node* t = production_terminal(p);
  for (net_node* n = p->entry; n && n != t; n = n->next)
    if (n->kind == node::join || n->kind == node::not_) index_node(in, n);
  if (t) index_node(in, t);
}

void install_production(match_ctx& in, parsed_production& pp) {
  if (production* old = find_production(in, pp.name)) {
    excise_one(in, old);
    fprintf(in.con_out, ">>> aviso: regra repetida: %s\n",
            symbol_name(in, pp.name));
  }
  production* p = create_production(in, pp.name, pp.vars, pp.evars);
  build_net(in, p, pp.lhs);
  index_production(in, p);
  in.decls.declarations_open = false;
  p->actions = store_action_code(in, pp.rhs);
  // The left-hand side is always kept: the image, save and edit need it.
  p->lhs = compact_copy(in, pp.lhs);
  release_tree(in, pp.lhs);
  pp = parsed_production{};
}

void excise(match_ctx& in, list_cell* chain) {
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

}  // namespace ops5
