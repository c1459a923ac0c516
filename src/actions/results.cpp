// Term results and vectors: the temporaries of one firing.
//
// Invariants: every record handed out is on its in-use list until
// release_temporaries gives them all back at the end of the firing; a
// vector refers to its value cells without counting references (cells
// made during the firing are swept by the value layer); no vector holds
// more than max_vector values; a vector result may hold no vector at all
// (an empty sequence), and its scalar is then nil.
#include "actions/results.h"

#include "actions/context.h"
#include "core/area.h"
#include "core/lists.h"
#include "core/poison.h"
#include "core/values.h"
#include "match/wm.h"

namespace ops5 {

namespace {

term_result* new_result(actions_ctx& in) {
  results_state& rs = in.results;
  term_result* r = rs.free.take();
  if (!r) r = area_new<term_result>(in);
  r->link = rs.in_use;
  rs.in_use = r;
  return r;
}

}  // namespace

term_result* make_constant(actions_ctx& in, value_cell* v) {
  term_result* r = new_result(in);
  r->kind = result_kind::constant;
  r->value = v;
  return r;
}

term_result* make_vector_result(actions_ctx& in, vector* v) {
  term_result* r = new_result(in);
  r->kind = result_kind::vector;
  r->vec = v;
  return r;
}

value_cell* scalar(actions_ctx& in, const term_result* r) {
  if (r && r->kind == result_kind::constant && r->value) return r->value;
  if (r && r->kind == result_kind::vector && r->vec && r->vec->count > 0)
    return r->vec->elems[0];
  return in.values.nil_cell;
}

vector* expect_vector(actions_ctx& in, const term_result* r) {
  if (r && r->kind == result_kind::vector) return r->vec;
  run_error(in, "esperado vetor");
  return nullptr;
}

vector* new_vector(actions_ctx& in, int n) {
  if (n <= 0) return nullptr;
  if (n > max_vector) n = max_vector;
  results_state& rs = in.results;
  vector* v = rs.free_vectors.take();
  if (!v) v = area_new<vector>(in);
  v->count = static_cast<uint8_t>(n);
  v->elems = take_field_array(in, n);
  v->link = rs.vectors_in_use;
  rs.vectors_in_use = v;
  return v;
}

vector* vector_from_list(actions_ctx& in, list_cell* list, int n) {
  vector* v = new_vector(in, n);
  if (!v) return nullptr;
  for (int i = 0; i < v->count && list; ++i) {
    void* p = nullptr;
    list = next_ptr(list, p);
    v->elems[i] = static_cast<value_cell*>(p);
  }
  return v;
}

vector* vector_from_array(actions_ctx& in, value_cell* const* array, int last) {
  vector* v = new_vector(in, last + 1);
  if (!v) return nullptr;
  for (int i = 0; i < v->count; ++i) v->elems[i] = array[i];
  return v;
}

vector* vector_slice(actions_ctx& in, const vector* v, int start, int end) {
  if (!v) return nullptr;
  if (end > v->count - 1) end = v->count - 1;
  if (start < 0) start = 0;
  if (start > end) return nullptr;
  vector* s = new_vector(in, end - start + 1);
  for (int i = 0; i < s->count; ++i) s->elems[i] = v->elems[start + i];
  return s;
}

void print_result(actions_ctx& in, FILE* stream, const term_result* r) {
  if (!r) return;
  if (r->kind == result_kind::constant) {
    print_value(in, stream, r->value);
  } else if (r->vec) {
    for (int i = 0; i < r->vec->count; ++i) {
      if (i > 0) fputc(' ', stream);  // the separators take no column
      print_value(in, stream, r->vec->elems[i]);
    }
  }
}

void release_temporaries(actions_ctx& in) {
  results_state& rs = in.results;
  while (term_result* r = rs.in_use) {
    rs.in_use = r->link;
    scribble(r, sizeof *r);
    rs.free.give(r);
    poison_region(r, sizeof *r);
  }
  while (vector* v = rs.vectors_in_use) {
    rs.vectors_in_use = v->link;
    give_field_array(in, v->elems, v->count);
    scribble(v, sizeof *v);
    v->elems = nullptr;
    rs.free_vectors.give(v);
    poison_region(v, sizeof *v);
  }
}

}  // namespace ops5
