// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "core/area.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

void* area_alloc(interp& in, size_t n) { return {};}
char* string_alloc(interp& in, size_t n) { return {};}
void* area_take(interp& in, area& a, size_t n) { return {};}
int32_t area_used(const area& a) { return {};}

}  // namespace ops5
