// The usage text, the version and the command summary, in one place each.
#include "shell/help.h"

#include <cstring>

#include "core/symbols.h"
#include "reader/context.h"
#include "reader/errors.h"
#include "reader/lexer.h"

#ifndef OPS5_VERSION
#define OPS5_VERSION "?"
#endif
#ifndef OPS5_DOC_DIR
#define OPS5_DOC_DIR "/usr/local/share/doc/ops5"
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
    " (pm [REGRA...])   (ppclass [CLASSE...])\n"
    " (run [N])   (step)   (pbreak [REGRA...])   (watch [0 | 1 | 2 | 3])\n"
    " (strategy [lex | mea])   (back [N])   (dump)   (info)\n"
    " (load ARQUIVO)   (save ARQUIVO)   (write ARQUIVO)   (read ARQUIVO)\n"
    " (editor [COMANDO])   (edit [REGRA])   (system COMANDO)\n"
    " (openfile [NOME ARQUIVO in | out])   (closefile NOME...)\n"
    " (default NOME trace | write | accept)   (call FUNCAO CONSTANTE...)\n"
    " (help)   (exit)\n"
    "Acoes nas regras: make remove modify write halt bind cbind call\n"
    "  openfile closefile default return\n"
    "Funcoes: compute litval substr genatom crlf rjust tabto accept "
    "acceptline\n"
    "No console, write e read gravam e leem a imagem binaria do programa.\n"
    "Em run ou step, Enter ou Ctrl-C para a execucao apos o disparo.\n"
    "Manual: man ops5 (ops5 --help diz onde esta o guia)\n";

}  // namespace

void write_usage(FILE* f) {
  fputs(  "uso: ops5 [--extension BIBLIOTECA]... [/Tn] [/B] [/P] [/X] "
          "[arquivo]\n"
          "     ops5 --help | --version\n"
          "  /Tn        tabela de simbolos inicial para n atomos, n >= 1 "
          "(sem /T: 2000)\n"
          "  /B         sem historico de disparos (back e dump nada fazem)\n"
          "  /P         sem listagem dos lados esquerdos (pm nada escreve)\n"
          "  /X         tempo de cada run, mostrado por info\n"
          "  arquivo    programa lido antes do console\n"
          "  --extension BIBLIOTECA\n"
          "             carrega funcoes externas de uma biblioteca "
          "compartilhada\n"
          "  --help     esta ajuda\n"
          "  --version  nome e versao\n"
          "No console, (help) resume os comandos; (exit) ou Ctrl-D "
          "termina.\n"
          "Manual: man ops5; guia: " OPS5_DOC_DIR "/guide.md\n",
        f);
}

void write_version(FILE* f) {
  fputs("ops5 " OPS5_VERSION "\n", f);
}

bool names_help(const reader_ctx& in) {
  const current_token& t = in.reader.tok;
  return t.code == code::atom && !t.quoted && std::strcmp(t.text, "help") == 0;
}

bool cmd_help(reader_ctx& in) {
  next_token(in);
  if (!expect_token(in, code::rparen)) return false;
  fputs(command_summary, in.out.write_stream);
  return true;
}

}  // namespace ops5
