// Matching again after an edit, the memories of matches, and the editor
// the environment names.
#include "program/edit.h"

#include <cstdlib>
#include <string>

#include "compiler/net.h"
#include "core/lists.h"
#include "match/history.h"
#include "match/pump.h"
#include "match/tokens.h"
#include "match/wm.h"
#include "program/context.h"

namespace ops5 {

void rematch_working_memory(image_ctx& in) {
  for (wme* w : live_elements(in)) {
    pumpwme(in, code::del, w);
    pumpwme(in, code::add, w);
  }
  withdraw_recorded(in);
}

void list_matches(image_ctx& in, list_cell* productions) {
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
}

void editor_from_environment(image_ctx& in) {
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const char* name = std::getenv(variable);
    if (name && *name) {
      in.edit.editor_name = name;
      return;
    }
  }
}

}  // namespace ops5
