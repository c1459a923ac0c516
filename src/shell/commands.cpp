// The commands of every module in one table, built once from the modules'
// own tables.
#include "shell/commands.h"

#include <cassert>
#include <cstring>
#include <vector>

#include "actions/act_commands.h"
#include "actions/streams_commands.h"
#include "compiler/decls_commands.h"
#include "interp.h"
#include "match/cs_commands.h"
#include "match/history_commands.h"
#include "match/rules_commands.h"
#include "match/wm_commands.h"
#include "program/edit_commands.h"
#include "program/image_commands.h"
#include "program/info_commands.h"
#include "program/listing_commands.h"
#include "program/network_commands.h"
#include "program/save_commands.h"
#include "program/why_commands.h"
#include "run/cycle_commands.h"
#include "shell/help.h"
#include "shell/shell.h"

namespace ops5 {

namespace {

// A handler of any layer, called with the interpreter, which is the
// record of every layer.
template <class Ctx>
bool call_with(interp& in, const void* def) {
  return static_cast<const command_def<Ctx>*>(def)->run(in);
}

template <class Ctx>
void gather(std::vector<command_entry>& all, command_table<Ctx> table) {
  for (const command_def<Ctx>& d : table) {
    for ([[maybe_unused]] const command_entry& c : all)
      assert(std::strcmp(c.name, d.name) != 0);  // one command a name
    all.push_back({d.name, d.usage, d.bare_hint, &call_with<Ctx>, &d});
  }
}

std::vector<command_entry> gather_all() {
  std::vector<command_entry> all;
  gather(all, decls_commands());
  gather(all, rules_commands());
  gather(all, wm_commands());
  gather(all, cs_commands());
  gather(all, history_commands());
  gather(all, streams_commands());
  gather(all, act_commands());
  gather(all, cycle_commands());
  gather(all, edit_commands());
  gather(all, save_commands());
  gather(all, image_commands());
  gather(all, info_commands());
  gather(all, listing_commands());
  gather(all, why_commands());
  gather(all, network_commands());
  gather(all, shell_commands());
  gather(all, help_commands());
  return all;
}

}  // namespace

std::span<const command_entry> all_commands() {
  // Built once and never changed: the same for every interpreter.
  static const std::vector<command_entry> all = gather_all();
  return all;
}

const command_entry* find_command(const char* word) {
  for (const command_entry& c : all_commands())
    if (std::strcmp(c.name, word) == 0) return &c;
  return nullptr;
}

}  // namespace ops5
