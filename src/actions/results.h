// Term results and vectors: the temporaries of one firing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>

#include "core/free_chain.h"
#include "core/types.h"

namespace ops5 {

struct actions_ctx;

struct value_cell;
struct list_cell;

constexpr int max_vector = max_vector_values;

struct vector {
  uint8_t count;
  value_cell** elems;  // count slots + 1 spare (the field-array free lists)
  vector* link;        // in-use list or free list
};
static_assert(max_vector <= std::numeric_limits<decltype(vector::count)>::max(),
              "a vector's length is kept in its count byte");

enum class result_kind : uint8_t { constant, vector };

struct term_result {
  result_kind kind;
  union {
    value_cell* value;
    vector* vec;  // may be null: an empty sequence
  };
  term_result* link;  // in-use list or free list
};

struct results_state {
  free_chain<term_result, &term_result::link> free;
  term_result* in_use = nullptr;
  free_chain<vector, &vector::link> free_vectors;
  vector* vectors_in_use = nullptr;
};

term_result* make_constant(actions_ctx& in, value_cell* v);
term_result* make_vector_result(actions_ctx& in, vector* v);
// The value of a constant, the first element of a vector; nil for an
// empty vector result.
value_cell* scalar(actions_ctx& in, const term_result* r);
vector* expect_vector(actions_ctx& in, const term_result* r);
vector* new_vector(actions_ctx& in, int n);
vector* vector_from_list(actions_ctx& in, list_cell* list, int n);
vector* vector_from_array(actions_ctx& in, value_cell* const* array, int last);
vector* vector_slice(actions_ctx& in, const vector* v, int start, int end);
void print_result(actions_ctx& in, FILE* stream, const term_result* r);
void release_temporaries(actions_ctx& in);

}  // namespace ops5
