// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "image/image.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

bool write_image(interp& in, FILE* f) { return {};}
bool read_image(interp& in, FILE* f) { return {};}
int cmd_write(interp& in) { return {};}
int cmd_read(interp& in) { return {};}

}  // namespace ops5
