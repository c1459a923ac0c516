// Numbered error reports and the token check every parser uses.
//
// Every report counts, from every input, for the whole run; the report
// that passes max_errors ends the program when the console is no terminal.
#include "reader/errors.h"

#include "core/output.h"
#include "reader/context.h"
#include "reader/input.h"

namespace ops5 {

const char* const error_messages[50] = {
    "",
    "falta variavel",
    "falta atomo simbolico",
    "falta '-->'",
    "falta '}'",
    "falta '-'",
    "falta '('",
    "falta ')'",
    "falta '^'",
    "falta '>>'",
    "falta 'trace', 'write' ou 'accept'",
    "funcao nao definida",
    "classe nao definida",
    "atributo nao definido",
    "variavel nao definida",
    "regra nao definida",
    "nivel nao definido",
    "classe repetida",
    "variavel repetida",
    "atributo repetido",
    "classe inexistente",
    "atributo inexistente",
    "variavel associada a condicao negativa",
    "declaracoes devem vir no comeco",
    "comando inexistente",
    "acao inexistente",
    "funcao inexistente",
    "item invalido",
    "nao pode ser negativo",
    "nao pode ser aberto",
    "arquivo nao encontrado",
    "fora do limite",
    "erro no lado esquerdo",
    "erro no lado direito",
    "deve ser atomo ou numero",
    "producao repetida",
    "falta 'in', ou 'out'",
    "falta '\"' ou '|'",
    "linha demasiado longa",
    "falta '='",
    "falta numero",
    "make antes da primeira regra",
    "falta nome da classe",
    "falta nome da regra",
    "falta nome do arquivo",
    "falta nome interno do arquivo",
    "falta comando externo",
    "falta nome da funcao externa",
    "editor nao definido",
    "falta nome do editor",
};

void report_error(reader_ctx& in, int number, const char* detail) {
  const char* message =
      number >= 1 && number <= 49 ? error_messages[number] : "";
  if (!detail) detail = "";
  const input_entry* file = in.inputs.depth > 0 ? innermost_input(in) : nullptr;
  if (file)
    fprintf(in.con_err, ">>> %s(%d): erro %d: %s: %s\n", file->name.c_str(),
            file->src.line, number, message, detail);
  else
    fprintf(in.con_err, ">>> erro %d: %s: %s\n", number, message, detail);
  if (in.errors.error_count < INT32_MAX) ++in.errors.error_count;
  if (in.errors.error_count > max_errors && !in.inputs.console_terminal &&
      !in.inputs.base)
    fatal(in, ">>> excedeu numero maximo de erros", 1);
}

void report_error_token(reader_ctx& in, int number) {
  report_error(in, number, in.reader.tok.text);
}

int expect_token(reader_ctx& in, token_code c) {
  if (in.reader.tok.code == c) return 1;
  int number;
  switch (c) {
    case code::atom:
      number = 2;
      break;
    case code::eq:
      number = 39;
      break;
    case code::integer:
    case code::flt:
      number = 40;
      break;
    case code::arrow:
      number = 3;
      break;
    case code::variable:
      number = 1;
      break;
    case code::rbrace:
      number = 4;
      break;
    case code::minus:
      number = 5;
      break;
    case code::lparen:
      number = 6;
      break;
    case code::rparen:
      number = 7;
      break;
    case code::caret:
      number = 8;
      break;
    case code::disj_close:
      number = 9;
      break;
    default:
      number = 27;
  }
  report_error(in, number, "");
  return 0;
}

}  // namespace ops5
