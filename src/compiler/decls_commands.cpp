// The declaration commands: literalize, literal, vector-attribute,
// external and ppclass.
#include "compiler/decls_commands.h"

#include "compiler/context.h"
#include "compiler/decls.h"
#include "compiler/external.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

namespace {

// Names (symbol ids) while the token is a symbolic atom; the list is
// returned, the first non-atom token is current.
list_cell* read_names(compiler_ctx& in) {
  // No check for repeats is made here: a name written twice is in the list twice, in the order
  // read.
  list_cell* names = nullptr;
  next_token(in);
  while (in.reader.tok.code == code::atom) {
    names = append_int(in, names, intern_token(in));
    next_token(in);
  }
  return names;
}

}  // namespace

// The whole form is read and checked before any declaration changes: names collects symbol ids
// only, and attributes are created or updated after the closing parenthesis and the class name
// have passed. A refused form thus leaves the class and attribute tables as they were.
bool cmd_literalize(compiler_ctx& in) {
  if (!in.decls.declarations_open) {
    report_error(in, err::late_declaration, "");
    return false;
  }
  next_token(in);
  if (in.reader.tok.code != code::atom) {
    report_error_token(in, err::missing_class_name);
    return false;
  }
  symbol_id cname = intern_token(in);
  list_cell* names = nullptr;
  int count = 0;
  next_token(in);
  while (in.reader.tok.code == code::atom) {
    symbol_id id = intern_token(in);
    // Each name may count once per class. Without this test, x written twice would be created as
    // scalar by the first and then put through after_literalize by the second, as if another class
    // had named it.
    if (holds_int(names, id)) {
      report_error_token(in, err::repeated_attribute);
      free_list(in, names);
      return false;
    }
    // The attribute count of a class is 8 bits (in the image too).
    if (++count > byte_max) {
      report_error_token(in, err::out_of_range);
      free_list(in, names);
      return false;
    }
    names = append_int(in, names, id);
    next_token(in);
  }
  // The loop ends at the first token that is not an atom, so a number or variable among the
  // attributes is refused here.
  if (!expect_token(in, code::rparen)) {
    free_list(in, names);
    return false;
  }
  // The current token is now the parenthesis, so the error takes its text from the saved class
  // name.
  if (find_class(in, cname)) {
    report_error(in, err::repeated_class, symbol_name(in, cname));
    free_list(in, names);
    return false;
  }
  // Classes naming the same attribute point to one attr_def, so a state change made here is seen
  // through all of them.
  list_cell* attrs = nullptr;
  for (list_cell* l = names; l; l = l->next) {
    symbol_id id = static_cast<symbol_id>(l->i);
    attr_def* a = find_attr(in, id);
    if (a)
      a->state = after_literalize(a->state);
    else
      a = create_attr(in, id, attr_state::scalar);
    attrs = append_ptr(in, attrs, a);
  }
  // Only the list of ids ends here; attrs goes on to create_class.
  free_list(in, names);
  create_class(in, cname, attrs);
  return true;
}

// Pairs take effect as they are read, unlike in cmd_literalize: those before a failing pair stay
// declared.
bool cmd_literal(compiler_ctx& in) {
  if (!in.decls.declarations_open) {
    report_error(in, err::late_declaration, "");
    return false;
  }
  next_token(in);
  while (in.reader.tok.code == code::atom) {
    symbol_id id = intern_token(in);
    // This also catches a name repeated within the form, since its first pair has already created
    // the attribute.
    if (find_attr(in, id)) {
      report_error_token(in, err::repeated_attribute);
      return false;
    }
    next_token(in);
    if (!expect_token(in, code::eq)) return false;
    next_token(in);
    if (!expect_token(in, code::integer)) return false;
    // 0 is the class field, next_field and var_field are position kinds.
    int v = in.reader.tok.ivalue;
    // The test is made on the int, before the cast to the index byte, where 257 would turn into 1.
    if (v < 1 || v > max_field) {
      report_error_token(in, err::out_of_range);
      return false;
    }
    attr_def* a = create_attr(in, id, attr_state::scalar);
    a->index = static_cast<uint8_t>(v);
    next_token(in);
  }
  if (!expect_token(in, code::rparen)) return false;
  in.decls.literal_used = true;
  return true;
}

bool cmd_vector_attribute(compiler_ctx& in) {
  list_cell* names = read_names(in);
  if (!expect_token(in, code::rparen)) {
    free_list(in, names);
    return false;
  }
  // Reached only after the closing parenthesis, so a malformed form changes no state.
  for (list_cell* l = names; l; l = l->next) {
    symbol_id id = static_cast<symbol_id>(l->i);
    attr_def* a = find_attr(in, id);
    if (a)
      a->state = after_vector(a->state);
    else
      create_attr(in, id, attr_state::vector);
  }
  free_list(in, names);
  return true;
}

bool cmd_external(compiler_ctx& in) {
  if (!in.decls.declarations_open) {
    report_error(in, err::late_declaration, "");
    return false;
  }
  // The names are read past and not stored; the functions come from the registration hook.
  next_token(in);
  while (in.reader.tok.code == code::atom) next_token(in);
  if (!expect_token(in, code::rparen)) return false;
  // Later forms find the flag set and only have their syntax checked.
  if (!in.ext.registration_done) {
    run_registration_hook(in);
    in.ext.registration_done = true;
  }
  return true;
}

bool cmd_ppclass(compiler_ctx& in) {
  list_cell* chain = nullptr;
  next_token(in);
  while (in.reader.tok.code == code::atom) {
    class_def* c = find_class(in, intern_token(in));
    if (!c) {
      report_error_token(in, err::undefined_class);
      free_list(in, chain);
      return false;
    }
    chain = append_ptr(in, chain, c);
    next_token(in);
  }
  if (!expect_token(in, code::rparen)) {
    free_list(in, chain);
    return false;
  }
  // Printing waits until every name is resolved, so one undefined class prints nothing. With no
  // names chain is still null, which lists every class.
  list_classes(in, in.out.write_stream, chain);
  free_list(in, chain);
  return true;
}

command_table<compiler_ctx> decls_commands() {
  // Static storage keeps the rows valid after the return.
  static constexpr command_def<compiler_ctx> table[] = {
      {"literalize", cmd_literalize, "(literalize CLASSE ATRIBUTO...)"},
      {"literal", cmd_literal, "(literal ATRIBUTO = N ...)"},
      {"vector-attribute", cmd_vector_attribute,
       "(vector-attribute ATRIBUTO...)"},
      {"external", cmd_external, "(external FUNCAO...)"},
      {"ppclass", cmd_ppclass, "(ppclass [CLASSE...])"},
  };
  return table;
}

}  // namespace ops5
