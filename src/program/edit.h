// The editor's name, matching again after an edit, and the memories
// matches lists.
#pragma once

#include <string>

namespace ops5 {

struct program_ctx;
struct list_cell;

struct edit_state {
  std::string editor_name;  // empty until set
};

// Matches every live element again (after an edit replaced a production,
// so the new one sees them all); the recorded firings stay out of the
// conflict set.
void rematch_working_memory(program_ctx& in);
// The memories of each production's joins, for matches.
void list_matches(program_ctx& in, list_cell* productions);

// The editor named by VISUAL, else EDITOR, as the editor name; an empty
// value names none.
void editor_from_environment(program_ctx& in);

}  // namespace ops5
