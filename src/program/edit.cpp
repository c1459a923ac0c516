// Matching again after an edit, the memories of matches, and the editor
// the environment names.
#include "program/edit.h"

#include <cstdlib>

#include "compiler/net.h"
#include "core/lists.h"
#include "match/history.h"
#include "match/order.h"
#include "match/pump.h"
#include "match/wm.h"
#include "program/context.h"

namespace ops5 {

void rematch_working_memory(program_ctx& in) {
  for (wme* w : live_elements(in)) {
    pumpwme(in, code::del, w);
    pumpwme(in, code::add, w);
  }
  withdraw_recorded(in);
}

void list_matches(program_ctx& in, list_cell* productions) {
  for (list_cell* c = productions; c; c = c->next)
    list_compiled_memories(in, in.out.write_stream,
                           static_cast<production*>(c->p));
}

void editor_from_environment(program_ctx& in) {
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const char* name = std::getenv(variable);
    if (name && *name) {
      in.edit.editor_name = name;
      return;
    }
  }
}

}  // namespace ops5
