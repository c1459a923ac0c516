// The editor's name.
#pragma once

#include <string>

namespace ops5 {

struct program_ctx;

struct edit_state {
  std::string editor_name;  // empty until set
};

// The editor named by VISUAL, else EDITOR, as the editor name; an empty
// value names none.
void editor_from_environment(program_ctx& in);

}  // namespace ops5
