// Placeholder definitions; replaced by the real implementation.
#include "core/interp.h"
#include "shell/shell.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace ops5 {

options parse_options(interp& in, int argc, const char* const* argv) { return {};}
void shell_init(interp& in) {}
bool open_source(interp& in, const std::string& name) { return {};}
void push_input(interp& in, FILE* stream, const std::string& name) {}
input_source* pop_input(interp& in) { return {};}
int dispatch_command(interp& in) { return {};}
int run_main(interp& in, int argc, const char* const* argv) { return {};}
void main_loop(interp& in) {}
const input_entry* innermost_input(const interp& in) { return {};}
int cmd_exit(interp& in) { return {};}
int cmd_load(interp& in) { return {};}
int cmd_system(interp& in) { return {};}
int32_t token_number(const interp& in, bool wide) { return {};}
bool token_is_number(const interp& in) { return {};}

}  // namespace ops5
