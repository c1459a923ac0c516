// A top-level command as the module that owns it registers it.
//
// Each engine module's *_commands.cpp lists its commands in a table of
// command_def, whose handlers take the record of that module's layer; the
// shell gathers the tables, dispatches a form by the word after its '(',
// and writes (help) from the usages.  A handler is entered with the
// command's word current and reads the rest of the form itself; false
// when the form failed (its error reported).
#pragma once

#include <span>

namespace ops5 {

template <class Ctx>
struct command_def {
  const char* name;        // the word, unquoted, that names the command
  bool (*run)(Ctx& in);    // reads the rest of the form and runs it
  const char* usage;       // its form, as (help) shows it
  bool bare_hint = false;  // typed without '(' it gets "digite USAGE"
};

template <class Ctx>
using command_table = std::span<const command_def<Ctx>>;

}  // namespace ops5
