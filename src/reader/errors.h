// Numbered error reports and the token check every parser uses.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace ops5 {

struct reader_ctx;

// The 26th report ends the program, unless the console is a terminal: a
// user at the keyboard keeps the session and its working memory; so does a
// host program that drives the interpreter through the library.
constexpr int max_errors = 25;

// The numbered errors: number, name and message, in one table that gives
// both the names below and the messages report_error writes.
// clang-format off
#define OPS5_ERROR_TABLE(X) \
  X(1, missing_variable, "falta variavel") \
  X(2, missing_atom, "falta atomo simbolico") \
  X(3, missing_arrow, "falta '-->'") \
  X(4, missing_rbrace, "falta '}'") \
  X(5, missing_minus, "falta '-'") \
  X(6, missing_lparen, "falta '('") \
  X(7, missing_rparen, "falta ')'") \
  X(8, missing_caret, "falta '^'") \
  X(9, missing_disjunction_end, "falta '>>'") \
  X(10, missing_stream_kind, "falta 'trace', 'write' ou 'accept'") \
  X(11, undefined_function, "funcao nao definida") \
  X(12, undefined_class, "classe nao definida") \
  X(13, undefined_attribute, "atributo nao definido") \
  X(14, undefined_variable, "variavel nao definida") \
  X(15, undefined_production, "regra nao definida") \
  X(16, undefined_level, "nivel nao definido") \
  X(17, repeated_class, "classe repetida") \
  X(18, repeated_variable, "variavel repetida") \
  X(19, repeated_attribute, "atributo repetido") \
  X(20, no_such_class, "classe inexistente") \
  X(21, no_such_attribute, "atributo inexistente") \
  X(22, variable_in_negation, "variavel associada a condicao negativa") \
  X(23, late_declaration, "declaracoes devem vir no comeco") \
  X(24, no_such_command, "comando inexistente") \
  X(25, no_such_action, "acao inexistente") \
  X(26, no_such_function, "funcao inexistente") \
  X(27, bad_item, "item invalido") \
  X(28, negative, "nao pode ser negativo") \
  X(29, cannot_open, "nao pode ser aberto") \
  X(30, file_not_found, "arquivo nao encontrado") \
  X(31, out_of_range, "fora do limite") \
  X(32, lhs_error, "erro no lado esquerdo") \
  X(33, rhs_error, "erro no lado direito") \
  X(34, not_atom_or_number, "deve ser atomo ou numero") \
  X(35, repeated_production, "producao repetida") \
  X(36, missing_direction, "falta 'in', ou 'out'") \
  X(37, missing_quote, "falta '\"' ou '|'") \
  X(38, line_too_long, "linha demasiado longa") \
  X(39, missing_equals, "falta '='") \
  X(40, missing_number, "falta numero") \
  X(41, make_before_production, "make antes da primeira regra") \
  X(42, missing_class_name, "falta nome da classe") \
  X(43, missing_production_name, "falta nome da regra") \
  X(44, missing_file_name, "falta nome do arquivo") \
  X(45, missing_stream_name, "falta nome interno do arquivo") \
  X(46, missing_command, "falta comando externo") \
  X(47, missing_function_name, "falta nome da funcao externa") \
  X(48, no_editor, "editor nao definido") \
  X(49, missing_editor_name, "falta nome do editor")
// clang-format on

enum class err : uint8_t {
#define OPS5_ERROR_NAME(number, name, text) name = number,
  OPS5_ERROR_TABLE(OPS5_ERROR_NAME)
#undef OPS5_ERROR_NAME
};

// The message of a numbered error.
const char* error_message(err e);
// Reports the error with `detail` (console or file form) and counts it;
// the 26th ends the program with status 1 when the console is no terminal
// (and no host program drives the interpreter).
void report_error(reader_ctx& in, err e, const char* detail);
// Reports with the current token's text as the detail.
void report_error_token(reader_ctx& in, err e);
// True when the current token has this code (not consumed); otherwise the
// matching numbered error with an empty detail, and false.
bool expect_token(reader_ctx& in, token_code code);

}  // namespace ops5
