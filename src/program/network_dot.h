// The match network as a Graphviz drawing (the network command).
#pragma once

#include <cstdio>
#include <string>

namespace ops5 {

struct program_ctx;
struct network_state;
struct bnode;

// The network the engine matches through, as a DOT graph: each alpha
// memory with its tests, each beta node with its join tests, each
// production at the node its chain ends in; on every memory and node what
// it holds now and its activations so far.  Excised productions are gone
// from the network, so they are not drawn.
void write_network_dot(program_ctx& in, FILE* stream);

// A beta node's name in the drawing and in profile: n1, n2, ... in the
// order the network keeps its nodes.
std::string node_label(const network_state& s, const bnode* n);
// The kind of a beta node as listings name it.
const char* node_kind_name(const bnode* n);

}  // namespace ops5
