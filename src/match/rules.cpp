// Productions entering and leaving the engine.
#include "match/rules.h"

#include "compiler/condition_code.h"
#include "compiler/net.h"
#include "compiler/productions.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "match/beta.h"
#include "match/context.h"
#include "match/history.h"
#include "match/pump.h"
#include "match/wm.h"

namespace ops5 {

namespace {

void excise_one(match_ctx& in, production* p) {
  // A name given twice in one excise form, or a record already replaced.
  if (find_production(in, p->name) != p) return;
  network_remove(in, p);  // its matches leave the conflict set
  if (net_node* t = production_terminal(p)) t->prod = nullptr;
  remove_from_table(in, p);
}

}  // namespace

void install_production(match_ctx& in, parsed_production& pp) {
  if (production* old = find_production(in, pp.name)) {
    excise_one(in, old);
    fprintf(in.con_out, ">>> aviso: regra repetida: %s\n",
            symbol_name(in, pp.name));
  }
  production* p = create_production(in, pp.name, pp.vars, pp.evars);
  build_net(in, p, pp.lhs.view());
  network_install(in, p);
  in.decls.declarations_open = false;
  p->actions = store_action_code(in, pp.rhs);
  // The left-hand side is always kept: the image, save and edit need it.
  p->conditions = store_condition_code(in, pp.lhs);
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
    return;
  }
  for (list_cell* l = chain; l; l = l->next)
    excise_one(in, static_cast<production*>(l->p));
}

void rematch_working_memory(match_ctx& in) {
  for (wme* w : live_elements(in)) {
    propagate_change(in, code::del, w);
    propagate_change(in, code::add, w);
  }
  withdraw_recorded(in);
}

}  // namespace ops5
