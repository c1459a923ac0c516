// RETE network nodes and the builder.
//
// The network is the compiled form of the program: info counts its nodes,
// and the order in which its walk reaches each condition element (the
// walk ranks of match/order.h) fixes the order of what users see.  The
// engine matches through a network of its own (match/alpha.h,
// match/beta.h) built from the shapes build_net records here.
//
// Invariants: nodes are never freed or moved; alpha paths are shared,
// join chains never; following `next` (a fork's first branch) from a
// production's entry node leads through its own joins to its prod_node;
// after build_net no fork branch is empty.  A production's shape lists
// exactly the tests its nodes make, with the constants of the nodes it
// shares (so a shared test compares with the value of the node it
// reuses).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/types.h"

namespace ops5 {

struct compiler_ctx;

struct production;
struct value_cell;
struct condition_code;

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
  net_node* next;  // fork: first branch; or: remaining alternatives
  union {
    net_node* second;   // fork
    net_node* alt;      // or
    value_cell* value;  // const_test
    production* prod;   // prod
  };
};

// One test of a condition element on the element alone: a const_test
// (pred, field, value), an intra_test (pred, field against bound_field)
// or a disjunction (kind node::or_: field equal to one of `count`
// constants from `first` in the shape's alternatives; none: never).
struct alpha_test {
  uint8_t kind;
  uint8_t pred;
  uint8_t field;
  uint8_t bound_field;
  value_cell* value;
  uint32_t first;
  uint32_t count;
};

// A join test: the element's `field` against `bound_field` of the
// token's element number `ce`.
struct join_test_shape {
  uint8_t ce;
  uint8_t pred;
  uint8_t bound_field;
  uint8_t field;
};

struct ce_shape {
  std::vector<alpha_test> alpha;
  std::vector<join_test_shape> joins;
  // Where the walk hands an element of this condition element on: its
  // right node, or for the first positive one the first node of the
  // production's chain (a join, a not node or the prod node).
  net_node* leaf = nullptr;
};

// What a production's network tests: its positive condition elements in
// order, then its negated ones in left-hand-side order.
struct lhs_shape {
  std::vector<ce_shape> positive;
  std::vector<ce_shape> negative;
  std::vector<value_cell*> alternatives;
};

struct net_state {
  net_node* root = nullptr;
  int32_t node_count = 0;
  std::vector<std::unique_ptr<lhs_shape>> shapes;  // of every production built
  uint32_t builds = 0;  // productions built, for the walk ranks' freshness
};

net_node* new_node(compiler_ctx& in, uint8_t kind);
void net_init(compiler_ctx& in);  // the root
// Builds the production's nodes and records its shape (p->shape).
void build_net(compiler_ctx& in, production* p, const condition_code& lhs);

}  // namespace ops5
