// Numbered error reports and the token check every parser uses.
//
// Every report counts, from every input, for the whole run; the report
// that passes max_errors ends the program when the console is no terminal.
#include "reader/errors.h"

#include <cstdio>
#include <string>

#include "core/output.h"
#include "reader/context.h"
#include "reader/input.h"

namespace ops5 {

const char* error_message(err e) {
  // The table expands to one case per error, so a number used twice in it fails to compile as a
  // duplicate case label.
  switch (e) {
#define OPS5_ERROR_CASE(number, name, text) \
  case err::name:                           \
    return text;
    OPS5_ERROR_TABLE(OPS5_ERROR_CASE)
#undef OPS5_ERROR_CASE
  }
  return "";
}

void report_error(reader_ctx& in, err e, const char* detail) {
  // Whatever a parser missed where a number too large for any value
  // stands, the fault is the number: it is reported as typed.
  if (in.reader.tok.code == code::big_number) {
    e = err::out_of_range;
    detail = in.reader.tok.text;
  }
  const char* message = error_message(e);
  const int number = static_cast<int>(e);
  if (!detail) detail = "";
  const input_entry* file = in.inputs.depth > 0 ? innermost_input(in) : nullptr;
  std::string line = ">>> ";
  if (file) line += file->name + "(" + std::to_string(file->src.line) + "): ";
  line += "erro " + std::to_string(number) + ": " + message + ": " + detail;
  fprintf(in.con_err, "%s\n", line.c_str());
  note_error(in, number, "", line.c_str());
  if (in.errors.error_count < INT32_MAX) ++in.errors.error_count;
  if (in.errors.error_count > max_errors && !in.inputs.console_terminal &&
      !in.inputs.base)
    fatal(in, ">>> excedeu numero maximo de erros", 1);
}

void report_error_token(reader_ctx& in, err e) {
  report_error(in, e, in.reader.tok.text);
}

bool expect_token(reader_ctx& in, token_code c) {
  if (in.reader.tok.code == c) return true;
  err e;
  switch (c) {
    case code::atom:
      e = err::missing_atom;
      break;
    case code::eq:
      e = err::missing_equals;
      break;
    // The test above is exact: a caller that expects an integer also turns down a flt token, with
    // this same error.
    case code::integer:
    case code::flt:
      e = err::missing_number;
      break;
    case code::arrow:
      e = err::missing_arrow;
      break;
    case code::variable:
      e = err::missing_variable;
      break;
    case code::rbrace:
      e = err::missing_rbrace;
      break;
    case code::minus:
      e = err::missing_minus;
      break;
    case code::lparen:
      e = err::missing_lparen;
      break;
    case code::rparen:
      e = err::missing_rparen;
      break;
    case code::caret:
      e = err::missing_caret;
      break;
    case code::disj_close:
      e = err::missing_disjunction_end;
      break;
    // Codes with no message of their own, such as lbrace, end here, so e is set on every path.
    default:
      e = err::bad_item;
  }
  report_error(in, e, "");
  return false;
}

}  // namespace ops5
