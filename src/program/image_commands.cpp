// The write and read commands: the binary image in a file.
#include "program/image_commands.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/output.h"
#include "core/symbols.h"
#include "platform/platform.h"
#include "program/context.h"
#include "program/image.h"
#include "program/replace.h"
#include "reader/context.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

namespace {

// The file name of write and read: the token's text, not interned, so a
// read finds the symbol table as the image expects it.
bool read_file_name(program_ctx& in, std::string& name) {
  next_token(in);
  return last_text_operand(in, err::missing_file_name, name);
}

// The image names atoms by 16-bit slots, which only the first /T + 1
// atoms have: says how many there are, how many the image holds and what
// to do, a larger /T while one is enough.
void report_too_many_atoms(program_ctx& in) {
  const symbols_state& t = in.symbols;
  const int32_t held = std::min(t.symtab_size + 1, t.slot_count);
  char text[200];
  if (t.atom_count <= max_slot_capacity + 1)
    snprintf(text, sizeof text,
             "escrita: %d atomos simbolicos, a imagem guarda %d com /T%d; "
             "comece com /T%d ou grave o programa com save",
             t.atom_count, held, t.symtab_size,
             std::min(t.atom_count, max_slot_capacity));
  else
    snprintf(text, sizeof text,
             "escrita: %d atomos simbolicos, uma imagem guarda no maximo %d; "
             "grave o programa com save",
             t.atom_count, max_slot_capacity + 1);
  run_error(in, text);
}

}  // namespace

bool cmd_write(program_ctx& in) {
  std::string name;
  if (!read_file_name(in, name)) return false;
  if (!number_open_fields(in)) return false;
  if (!symbols_fit_slots(in)) {
    report_too_many_atoms(in);
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!image_bytes(in, bytes)) {
    run_error(in, "escrita: programa sem imagem possivel");
    return false;
  }
  // A short write leaves the stream's error set, and the commit fails.
  return write_replacing(in, name, [&](FILE* f) {
    fwrite(bytes.data(), 1, bytes.size(), f);
  });
}

bool cmd_read(program_ctx& in) {
  std::string name;
  if (!read_file_name(in, name)) return false;
  // Closed also when memory runs out in the middle of the image: that
  // ends the interpreter by an exception, and the file is no table's.
  std::unique_ptr<FILE, int (*)(FILE*)> f(
      host_open(in.host, name.c_str(), "rb"), fclose);
  if (!f) {
    report_error(in, err::cannot_open, name.c_str());
    return false;
  }
  return read_image(in, f.get());
}

command_table<program_ctx> image_commands() {
  static constexpr command_def<program_ctx> table[] = {
      {"write", cmd_write, "(write ARQUIVO)"},
      {"read", cmd_read, "(read ARQUIVO)"},
  };
  return table;
}

}  // namespace ops5
