// Every top-level command, gathered from the tables of the modules that
// own them (reader/commands.h): the dispatch finds a form's handler here,
// and (help) and the hints for bare words read the usages.
#pragma once

#include <span>
#include <string>

namespace ops5 {

struct interp;

struct command_entry {
  const char* name;
  const char* usage;
  bool bare_hint;
  // Runs def, a command_def of its module, with the interpreter as the
  // record of that module's layer.
  bool (*call)(interp& in, const void* def);
  const void* def;
  bool run(interp& in) const { return call(in, def); }
};

// All commands, module by module from the lowest layer up; each name once.
std::span<const command_entry> all_commands();
// The command named by a word; null for none.
const command_entry* find_command(const char* word);

}  // namespace ops5
