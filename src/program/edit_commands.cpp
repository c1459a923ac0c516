// The editor, edit, rematch and matches commands.
//
// edit round-trips one production through the edit file "regra" and an
// external editor, then matches all of working memory again so the new
// production sees every element, keeping recorded firings from firing
// again; rematch does the same for every production compiled after its
// elements were made.
#include "program/edit_commands.h"

#include <string>

#include "compiler/productions.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "match/order.h"
#include "match/rules.h"
#include "program/context.h"
#include "program/edit.h"
#include "program/listing.h"
#include "reader/context.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

namespace {

constexpr const char* edit_file = "regra";

// A symbolic atom naming an existing production; reports undefined_production
// when none has that name.
production* named_production(program_ctx& in) {
  const current_token& t = in.reader.tok;
  symbol_id id = find_symbol(in, t.text, stored_length(t));
  production* p = id == no_symbol ? nullptr : find_production(in, id);
  if (!p) report_error_token(in, err::undefined_production);
  return p;
}

bool edit_production(program_ctx& in, production* p) {
  FILE* f = fopen(edit_file, "w");
  if (!f) {
    report_error(in, err::cannot_open, "arquivo de edicao");
    return false;
  }
  if (p)
    list_production(in, f, p);
  else
    fputs("\n", f);
  bool written = !ferror(f);
  if (fclose(f) != 0 || !written) {
    report_error(in, err::cannot_open, "arquivo de edicao");
    return false;
  }
  std::string command = in.edit.editor_name + " " + edit_file;
  if (!in.host.run_command(command.c_str())) return false;
  f = fopen(edit_file, "r");
  if (!f) {
    report_error(in, err::cannot_open, "arquivo de edicao");
    return false;
  }
  input_source src;
  src.stream = f;
  // The compile may end the program (the error limit): the console comes
  // back and the file is closed on that path too.
  struct restore {
    program_ctx& in;
    input_source* previous;
    FILE* f;
    ~restore() {
      switch_input(in, previous);
      fclose(f);
    }
  };
  bool ok;
  {
    restore r{in, switch_input(in, &src), f};
    next_token(in);
    ok = expect_token(in, code::lparen);
    if (ok) {
      next_token(in);
      parsed_production pp;
      ok = parse_production(in, pp);
      if (ok) install_production(in, pp);
    }
  }
  if (!ok) return false;
  rematch_working_memory(in);
  return true;
}

}  // namespace

bool cmd_editor(program_ctx& in) {
  next_token(in);
  if (in.reader.tok.code == code::rparen) {
    fprintf(in.out.write_stream, "%s\n", in.edit.editor_name.c_str());
    return true;
  }
  std::string name;
  if (!last_text_operand(in, err::missing_editor_name, name)) return false;
  in.edit.editor_name = name;
  return true;
}

bool cmd_edit(program_ctx& in) {
  if (in.edit.editor_name.empty()) {
    report_error(in, err::no_editor, "");
    return false;
  }
  next_token(in);
  if (in.reader.tok.code == code::rparen) return edit_production(in, nullptr);
  if (in.reader.tok.code != code::atom) {
    report_error_token(in, err::missing_production_name);
    return false;
  }
  production* p = named_production(in);
  if (!p) return false;
  next_token(in);
  if (!expect_token(in, code::rparen)) return false;
  // Written without its conditions, the production would come back as
  // something else (or not at all).
  if (!p->conditions) {
    fprintf(in.con_err, ">>> aviso: regra sem lado esquerdo nao editavel: %s\n",
            symbol_name(in, p->name));
    return false;
  }
  return edit_production(in, p);
}

bool cmd_rematch(program_ctx& in) {
  next_token(in);
  if (!expect_token(in, code::rparen)) return false;
  rematch_working_memory(in);
  return true;
}

bool cmd_matches(program_ctx& in) {
  list_cell* chain = nullptr;
  if (!parse_production_list(in, &chain)) return false;
  list_matches(in, chain);
  free_list(in, chain);
  return true;
}

command_table<program_ctx> edit_commands() {
  static constexpr command_def<program_ctx> table[] = {
      {"editor", cmd_editor, "(editor [COMANDO])"},
      {"edit", cmd_edit, "(edit [REGRA])"},
      {"rematch", cmd_rematch, "(rematch)"},
      {"matches", cmd_matches, "(matches REGRA...)"},
  };
  return table;
}

}  // namespace ops5
