// RETE network nodes and the builder.
//
// Invariants: nodes are never freed or moved; alpha paths are shared,
// join chains never; following `next` (a fork's first branch) from a
// production's entry node leads through its own joins to its prod_node;
// after build_net no fork branch is empty.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/types.h"

namespace ops5 {

struct compiler_ctx;

struct token;
struct mem_cell;
struct production;
struct value_cell;
struct tree_cell;
struct node_index;
struct successor_table;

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
  union {
    node_index* ix;         // join, not, prod: the indexes of its memories
    successor_table* succ;  // other nodes with several successors
  };
};

// The successors of a node whose `next` is a fork structure, derived from
// the network: its leaves (the non-fork members, first branches before
// second ones) in the order the walk visits them, leaving out those that
// lead only to retired joins or excised productions.  When several leaves
// test one field for equality with a constant, an element visits only
// those whose constant hashes like its value, merged in order with the
// others: the skipped ones would fail their first test.
struct successor_table {
  std::vector<net_node*> leaves;
  int field = -1;               // the dispatched field, or -1
  std::vector<uint32_t> plain;  // leaves every element visits (ascending)
  struct group {
    uint32_t hash, first, end;  // into by_value
  };
  std::vector<group> groups;       // open addressing; end == 0: empty
  std::vector<uint32_t> by_value;  // ascending within each group
};

struct net_state {
  net_node* root = nullptr;
  int32_t node_count = 0;
  // The nodes that have a successor table, and the tables' storage.
  std::vector<net_node*> tabled;
  std::vector<std::unique_ptr<successor_table>> tables;
  bool tables_stale = false;  // an excise changed which leaves are live
};

net_node* new_node(compiler_ctx& in, uint8_t kind);
void net_init(compiler_ctx& in);  // the root
void build_net(compiler_ctx& in, production* p, tree_cell* lhs);
// Brings the successor tables up to date after productions were excised.
void refresh_successors(compiler_ctx& in);

}  // namespace ops5
