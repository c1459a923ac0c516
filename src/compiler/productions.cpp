// Production table, the p form and lists of production names.
//
// Invariants: a production is in the table, the list and the count from
// its creation until it is excised or replaced (match/rules.h says what
// the engine keeps of it afterwards).
#include "compiler/productions.h"

#include <utility>

#include "compiler/context.h"
#include "compiler/decls.h"
#include "compiler/lhs.h"
#include "compiler/net.h"
#include "compiler/rhs.h"
#include "compiler/tree.h"
#include "compiler/vars.h"
#include "core/area.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

namespace {

// Key reader for the production tree, which holds untyped records: insert, lookup and removal must
// all pass this same function, or they would disagree on the order.
symbol_id production_name_of(const void* r) {
  return static_cast<const production*>(r)->name;
}

}  // namespace

// Does not look for a production already holding the name, so the caller settles duplicates first.
// The record takes over both variable lists, which remove_from_table later frees.
production* create_production(compiler_ctx& in, symbol_id name, list_cell* vars,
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

production* find_production(const compiler_ctx& in, symbol_id name) {
  return static_cast<production*>(
      table_lookup(in, in.prods.table, name, production_name_of));
}

void remove_from_table(compiler_ctx& in, production* p) {
  // The tree finds the record by its name, so p->name must be unchanged since the insertion.
  in.prods.table =
      table_remove(in, in.prods.table, p->name, production_name_of);
  in.prods.list = remove_ptr(in, in.prods.list, p);
  --in.prods.count;
  free_list(in, p->vars);
  free_list(in, p->evars);
  // The record outlives its removal, so it must not keep pointers to the freed lists.
  p->vars = nullptr;
  p->evars = nullptr;
}

net_node* production_terminal(const production* p) {
  net_node* n = p->entry;
  while (n && n->kind != node::prod) n = n->next;
  return n;
}

bool parse_production(compiler_ctx& in, parsed_production& out) {
  out = parsed_production{};
  // Fields must be numbered before the form is read: read_caret_position refuses an attribute
  // whose index is still 0.
  if (in.decls.declarations_open && !in.decls.literal_used &&
      !number_fields(in))
    return false;
  next_token(in);
  if (in.reader.tok.code != code::atom) {
    report_error_token(in, err::missing_production_name);
    return false;
  }
  symbol_id name = intern_token(in);
  next_token(in);
  // A reason left by an earlier form would otherwise be printed for this one.
  in.prods.refusal.clear();
  list_cell* vars = nullptr;
  list_cell* evars = nullptr;
  condition_code_draft lhs;
  action_code_draft rhs;
  // Both lists go by address because parse_rhs resolves names in what parse_lhs collected and
  // appends the variables that bind and cbind introduce.
  bool ok = parse_lhs(in, &vars, &evars, lhs) && expect_token(in, code::arrow);
  if (ok) {
    next_token(in);
    ok = parse_rhs(in, &vars, &evars, rhs) && expect_token(in, code::rparen);
  }
  if (!ok) {
    // Nothing of the form stays: its condition code (whole or cut short)
    // and action code with their constants, its variable records.
    discard_condition_code(in, lhs);
    // Needed when the actions parsed but the closing ')' is missing; when parse_rhs itself failed,
    // it has already discarded the draft.
    discard_action_code(in, rhs);
    discard_var_list(in, vars);
    discard_var_list(in, evars);
    // With nothing after the arrow, for example, parse_rhs reports no error but sets "sem acoes",
    // printed here.
    if (!in.prods.refusal.empty())
      fprintf(in.con_err, ">>> aviso: regra nao compilada: %s: %s\n",
              symbol_name(in, name), in.prods.refusal.c_str());
    return false;
  }
  out = parsed_production{name, std::move(lhs), std::move(rhs), vars, evars};
  return true;
}

// An immediate ')' succeeds with a null chain, and a name written twice appears twice.
bool parse_production_list(compiler_ctx& in, list_cell** chain) {
  *chain = nullptr;
  next_token(in);
  while (in.reader.tok.code == code::atom) {
    production* p = find_production(in, intern_token(in));
    if (!p) {
      report_error_token(in, err::undefined_production);
      free_list(in, *chain);
      *chain = nullptr;
      return false;
    }
    *chain = append_ptr(in, *chain, p);
    next_token(in);
  }
  if (!expect_token(in, code::rparen)) {
    free_list(in, *chain);
    *chain = nullptr;
    return false;
  }
  return true;
}

}  // namespace ops5
