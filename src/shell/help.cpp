// The usage text, the version and the command summary, in one place each.
#include "shell/help.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "reader/context.h"
#include "reader/errors.h"
#include "reader/lexer.h"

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

// One screen: at most 22 lines of at most 79 columns.
constexpr const char* command_summary =
    "Comandos ([ ] pode faltar, ... repete, | escolhe):\n"
    " (literalize CLASSE ATRIBUTO...)     (literal ATRIBUTO = N ...)\n"
    " (vector-attribute ATRIBUTO...)      (external FUNCAO...)\n"
    " (p NOME CONDICAO... --> ACAO...)    (excise [REGRA...])\n"
    " (make [CLASSE] [^ATRIBUTO] VALOR...)   (remove [* | MARCA...])\n"
    " (wm [MARCA...])   (ppwm [PADRAO])   (cs)   (matches REGRA...)\n"
    " (pm [REGRA...])   (ppclass [CLASSE...])   (why REGRA...)\n"
    " (run [N])   (step)   (pbreak [REGRA...])   (watch [0 | 1 | 2 | 3])\n"
    " (strategy [lex | mea])   (back [N])   (dump)   (info)\n"
    " (load ARQUIVO)   (save ARQUIVO)   (write ARQUIVO)   (read ARQUIVO)\n"
    " (editor [COMANDO])   (edit [REGRA])   (system COMANDO)\n"
    " (openfile [NOME ARQUIVO in | out])   (closefile NOME...)\n"
    " (default NOME trace | write | accept)   (call FUNCAO CONSTANTE...)\n"
    " (rematch)   (clear)   (help)   (exit)\n"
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

const char* bare_command_hint(const reader_ctx& in) {
  const current_token& t = in.reader.tok;
  if (t.code != code::atom || t.quoted) return nullptr;
  if (std::strcmp(t.text, "help") == 0) return "digite (help)";
  if (std::strcmp(t.text, "exit") == 0) return "digite (exit)";
  return nullptr;
}

bool cmd_help(reader_ctx& in) {
  next_token(in);
  if (!expect_token(in, code::rparen)) return false;
  fputs(command_summary, in.out.write_stream);
  return true;
}

}  // namespace ops5
