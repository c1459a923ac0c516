// Productions entering and leaving the engine.
//
// Invariants: once a production is excised or replaced its record, its
// condition and action code, var_defs and compiled nodes stay allocated, its
// prod_node has a null `prod`, and it has left the match network: its members
// are out of the conflict set and the nodes and memories no other production
// reads are gone with their partial matches.
#pragma once

namespace ops5 {

struct match_ctx;
struct list_cell;
struct production;
struct parsed_production;

// A p form read by parse_production becomes a production with its
// network: one of the same name is excised first (with a warning), and
// the declarations close.  Takes its condition and action code and its
// variable lists.
void install_production(match_ctx& in, parsed_production& pp);
// Excises the productions of a chain (pointer elements), or all of them:
// their matches leave the conflict set and their memories are released.
void excise(match_ctx& in, list_cell* chain);
// Matches every live element again (after an edit replaced a production,
// so the new one sees them all); the recorded firings stay out of the
// conflict set.
void rematch_working_memory(match_ctx& in);

}  // namespace ops5
