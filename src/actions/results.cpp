// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "actions/results.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

term_result* make_constant(interp& in, value_cell* v) { return {};}
term_result* make_vector_result(interp& in, vector* v) { return {};}
value_cell* scalar(interp& in, const term_result* r) { return {};}
vector* expect_vector(interp& in, const term_result* r) { return {};}
vector* new_vector(interp& in, int n) { return {};}
vector* vector_from_list(interp& in, list_cell* list, int n) { return {};}
vector* vector_from_array(interp& in, value_cell* const* array, int last) { return {};}
vector* vector_slice(interp& in, const vector* v, int start, int end) { return {};}
void print_result(interp& in, FILE* stream, const term_result* r) {}
void release_temporaries(interp& in) {}

}  // namespace ops5
