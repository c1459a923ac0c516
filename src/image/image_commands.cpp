// The write and read commands: the binary image in a file.
#include "image/image_commands.h"

#include <string>
#include <vector>

#include "image/context.h"
#include "image/image.h"
#include "image/replace.h"
#include "platform/platform.h"
#include "reader/context.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

namespace {

// The file name of write and read: the token's text, not interned, so a
// read finds the symbol table as the image expects it.
bool read_file_name(image_ctx& in, std::string& name) {
  next_token(in);
  return last_text_operand(in, err::missing_file_name, name);
}

}  // namespace

bool cmd_write(image_ctx& in) {
  std::string name;
  if (!read_file_name(in, name)) return false;
  if (!number_open_fields(in)) return false;
  std::vector<uint8_t> bytes;
  if (!image_bytes(in, bytes)) {
    run_error(in, "escrita: programa sem imagem possivel");
    return false;
  }
  replacement_file r;
  if (!open_replacement(in, r, name)) {
    report_error(in, err::cannot_open, name.c_str());
    return false;
  }
  if (fwrite(bytes.data(), 1, bytes.size(), r.f) != bytes.size() ||
      !commit_replacement(r)) {
    abandon_replacement(r);
    report_error(in, err::cannot_open, name.c_str());
    return false;
  }
  return true;
}

bool cmd_read(image_ctx& in) {
  std::string name;
  if (!read_file_name(in, name)) return false;
  FILE* f = host_open(in.host, name.c_str(), "rb");
  if (!f) {
    report_error(in, err::cannot_open, name.c_str());
    return false;
  }
  bool ok = read_image(in, f);
  fclose(f);
  return ok;
}

}  // namespace ops5
