// RETE network nodes and the builder.
//
// Invariants: nodes are never freed or moved; alpha paths are shared,
// join chains never; following `next` (a fork's first branch) from a
// production's entry node leads through its own joins to its prod_node;
// after build_net no fork branch is empty.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace ops5 {

struct token;
struct mem_cell;
struct production;
struct value_cell;
struct tree_cell;
struct node_index;

namespace node {
constexpr uint8_t root = 1, fork = 2, or_ = 3, join = 4, not_ = 5, right = 6,
                  pass = 8, const_test = 9, intra_test = 11, join_test = 12,
                  prod = 13;
}

struct net_node {
  uint8_t kind;
  uint8_t count;  // join/not: join tests that follow; join_test: the ce
  uint8_t pred;
  uint8_t field;
  uint8_t bound_field;
  uint8_t retired;  // join, not: its production is gone; no activations
  net_node* next;   // fork: first branch; or: remaining alternatives
  union {
    net_node* second;   // fork
    net_node* alt;      // or
    value_cell* value;  // const_test
    token* left_mem;    // join, not
    production* prod;   // prod
  };
  union {
    mem_cell* right_mem;  // join, not
    token* insts;         // prod
  };
  node_index* ix;  // join, not, prod: the indexes of its memories
};

struct net_state {
  net_node* root = nullptr;
  int32_t node_count = 0;
};

net_node* new_node(interp& in, uint8_t kind);
void net_init(interp& in);  // the root
void build_net(interp& in, production* p, tree_cell* lhs);
// The token memory of a join, not or prod node.
token*& node_memory(net_node* n);

}  // namespace ops5
