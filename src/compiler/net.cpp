// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "compiler/net.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

net_node* new_node(interp& in, uint8_t kind) { return {};}
void net_init(interp& in) {}
void build_net(interp& in, production* p, tree_cell* lhs) {}
token*& node_memory(net_node* n) { static token* dummy = nullptr; return dummy;}

}  // namespace ops5
