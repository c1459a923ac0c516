// The editor the environment names.
#include "program/edit.h"

#include <cstdlib>

#include "program/context.h"

namespace ops5 {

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
