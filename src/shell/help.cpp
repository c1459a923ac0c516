// The usage text, the version and the command summary, in one place each.
#include "shell/help.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "interp.h"
#include "reader/context.h"
#include "reader/errors.h"
#include "reader/lexer.h"
#include "shell/commands.h"

#ifndef OPS5_VERSION
#define OPS5_VERSION "?"
#endif
#ifndef OPS5_DOC_DIR
#define OPS5_DOC_DIR "/usr/local/share/doc/ops5"
#endif
// The documentation of the source tree the program was built from.
#ifndef OPS5_SOURCE_DOC_DIR
#define OPS5_SOURCE_DOC_DIR ""
#endif

namespace ops5 {

namespace {

// The summary fills one screen: at most 22 lines of at most 79 columns.
// Which commands share a line, in their order there; every command stands
// on it once.
constexpr const char* const screen[][4] = {
    {"literalize", "literal"},
    {"vector-attribute", "external"},
    {"p", "excise"},
    {"make", "remove"},
    {"wm", "ppwm", "cs", "matches"},
    {"pm", "ppclass", "why"},
    {"network", "profile"},
    {"run", "step", "pbreak", "watch"},
    {"strategy", "back", "dump", "info"},
    {"load", "save", "write", "read"},
    {"editor", "edit", "system"},
    {"openfile", "closefile"},
    {"default", "call"},
    {"rematch", "clear", "help", "exit"},
};
// On a line of two the second command starts in this column, or three
// blanks after the first when that one is longer.
constexpr size_t second_column = 37;

constexpr const char* summary_head =
    "Comandos ([ ] pode faltar, ... repete, | escolhe):\n";
constexpr const char* summary_tail =
    "Acoes nas regras: make remove modify write halt bind cbind call\n"
    "  openfile closefile default return\n"
    "Funcoes: compute litval substr genatom crlf rjust tabto accept "
    "acceptline\n"
    "No console, write e read gravam e leem a imagem binaria do programa.\n"
    "Em run ou step, Enter ou Ctrl-C para a execucao apos o disparo.\n"
    "Manual: man ops5 (ops5 --help diz onde esta o guia)\n";

bool readable(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f) std::fclose(f);
  return f != nullptr;
}

}  // namespace

void write_synopsis(FILE* f) {
  fputs(
      "uso: ops5 [--extension BIBLIOTECA]... [--batch] [/Tn] [/B] [/P] [/X]\n"
      "          [--trace-json ARQUIVO] [--] [arquivo...]\n"
      "     ops5 --help | --version\n",
      f);
}

void write_usage(FILE* f) {
  write_synopsis(f);
  fputs(  "  --batch    sem prompt: so o que o programa escreve (scripts)\n"
          "  /Tn        tabela de simbolos inicial para n atomos, n >= 1 "
          "(sem /T: 2000)\n"
          "  /B         sem historico de disparos (back e dump nada fazem)\n"
          "  /P         sem listagem dos lados esquerdos (pm nada escreve)\n"
          "  /X         tempo de cada run, mostrado por info\n"
          "  arquivo    programa lido antes do console; varios: um apos o "
          "outro;\n"
          "             uma primeira linha #! e pulada\n"
          "  --         fim das opcoes: o resto sao arquivos\n"
          "  --extension BIBLIOTECA\n"
          "             carrega funcoes externas de uma biblioteca "
          "compartilhada\n"
          "  --trace-json ARQUIVO\n"
          "             cada disparo, mudanca da memoria de trabalho e erro "
          "em JSON,\n"
          "             um por linha, no ARQUIVO\n"
          "  --help     esta ajuda\n"
          "  --version  nome e versao\n"
          "No console, (help) resume os comandos; (exit) ou Ctrl-D "
          "termina.\n",
        f);
  // Uninstalled (in the build tree), the manual and the guide are read
  // where they are; the place an install gives them is named otherwise.
  const std::string installed = OPS5_DOC_DIR "/guide.md";
  const std::string source = OPS5_SOURCE_DOC_DIR;
  if (!readable(installed) && !source.empty() && readable(source + "/guide.md"))
    fprintf(f, "Manual: man -l %s/ops5.1; guia: %s/guide.md\n", source.c_str(),
            source.c_str());
  else
    fprintf(f, "Manual: man ops5; guia: %s\n", installed.c_str());
}

void write_version(FILE* f) {
  fputs("ops5 " OPS5_VERSION "\n", f);
}

void write_command_summary(FILE* f) {
  fputs(summary_head, f);
  for (const auto& names : screen) {
    const size_t n = std::size(names) -
                     std::count(std::begin(names), std::end(names), nullptr);
    size_t column = 0;
    for (size_t i = 0; i < n; ++i) {
      const command_entry* c = find_command(names[i]);
      assert(c);
      size_t blanks = i == 0 ? 1 : 3;
      if (i == 1 && n == 2 && column + blanks < second_column)
        blanks = second_column - column;
      fprintf(f, "%*s%s", static_cast<int>(blanks), "", c->usage);
      column += blanks + std::strlen(c->usage);
    }
    fputc('\n', f);
  }
  fputs(summary_tail, f);
}

std::string bare_command_hint(const reader_ctx& in) {
  const current_token& t = in.reader.tok;
  if (t.code != code::atom || t.quoted) return {};
  const command_entry* c = find_command(t.text);
  if (!c || !c->bare_hint) return {};
  std::string hint = "digite ";
  hint += c->usage;
  return hint;
}

bool cmd_help(interp& in) {
  next_token(in);
  if (!expect_token(in, code::rparen)) return false;
  write_command_summary(in.out.write_stream);
  return true;
}

command_table<interp> help_commands() {
  static constexpr command_def<interp> table[] = {
      {"help", cmd_help, "(help)", true},
  };
  return table;
}

}  // namespace ops5
