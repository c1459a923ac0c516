// Production listing: compiled productions back to source text.
//
// The text is a fixed format (tabs, blanks and newlines included) that
// the reader reads back as the same production: save and edit rely on
// it.  Atoms are quoted so that none reads back as a keyword or number:
// between '"', or between '|' when the atom holds a '"'.
#include "image/listing.h"

#include "compiler/decls.h"
#include "compiler/external.h"
#include "compiler/productions.h"
#include "compiler/rhs.h"
#include "compiler/tree.h"
#include "compiler/vars.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "core/values.h"
#include "image/context.h"
#include "reader/errors.h"
#include "reader/lexer.h"

namespace ops5 {

namespace {

// Null-safe readers: a stored tree read from an image may lack a cell the
// parser always makes.
const tree_cell* left(const tree_cell* c) {
  return c ? tc_left(c) : nullptr;
}
const tree_cell* right(const tree_cell* c) {
  return c ? tc_right(c) : nullptr;
}
// T is the caller's choice and must suit the cell's kind: variable cells hold a var_def, constants
// a value_cell, named fields an attr_def.
template <class T>
const T* value(const tree_cell* c) {
  return c ? tc_value_as<T>(c) : nullptr;
}

// Walks one production's stored trees and writes each piece straight to s. Two links drive every
// method: left leads to what a cell contains, right to its next sibling. Write failures are not
// reported here, so a caller that needs to know must test the stream afterwards, as
// edit_production does with ferror.
struct lister {
  image_ctx& in;
  FILE* s;

  void put(const char* text) { fputs(text, s); }
  // Writes the symbol without quotes; constant atoms go through operand instead.
  void name(symbol_id id) { print_symbol(in, s, id); }

  // A variable as its name; a constant by print_value, atoms quoted.
  // Stored trees may come from an image: a missing record writes nothing.
  void var_name(const tree_cell* c) {
    if (const var_def* v = value<var_def>(c)) name(v->name);
  }

  void operand(const tree_cell* c) {
    if (!c) return;
    if (c->kind == code::variable) {
      var_name(c);
      return;
    }
    const value_cell* v = value<value_cell>(c);
    if (!v) return;
    // Numbers get no quote, which keeps the two types apart on reading back: the integer 12 is
    // written 12, an atom spelled 12 is written "12".
    const char quote = is_atom(v) ? quote_for(v->atom) : 0;
    if (quote) fputc(quote, s);
    print_value(in, s, v);
    if (quote) fputc(quote, s);
  }

  char quote_for(symbol_id id) {
    return atom_quote(symbol_name(in, id),
                      static_cast<size_t>(symbol_length(in, id)));
  }

  // Writes the external's name in quotes. When no symbol is found for it, the quotes are still
  // written with nothing between them, so the operand's place is kept.
  void ext_name(const tree_cell* ext) {
    symbol_id id = external_name(in, value<ext_entry>(ext));
    const char quote = id != no_symbol ? quote_for(id) : '"';
    fputc(quote, s);
    if (id != no_symbol) name(id);
    fputc(quote, s);
  }

  // -- left-hand side --

  void test(const tree_cell* t) {
    // Indexed by kind - code::eq, so the entries must follow the order of the token codes from eq
    // to same_type. Equality has an empty prefix because a bare operand already means =.
    static const char* const prefixes[] = {
        "", "<> ", "< ", "<= ", "> ", ">= ", "<=> "};
    // A disjunction keeps its alternatives on the left link, chained by right, and they are plain
    // operands with no predicate of their own.
    if (t->kind == code::disj_open) {
      put(" << ");
      for (const tree_cell* c = left(t); c; c = right(c)) {
        operand(c);
        if (right(c)) put(" ");
      }
      put(" >> ");
      return;
    }
    if (t->kind >= code::eq && t->kind <= code::same_type)
      put(prefixes[t->kind - code::eq]);
    operand(left(t));
  }

  // Writes one condition element: fields are chained by right, and each field's tests hang on its
  // left, again chained by right.
  void pattern(const tree_cell* fields) {
    put("(");
    for (const tree_cell* f = fields; f; f = right(f)) {
      // The class field comes without a ^ position; for other fields the kind is itself the field
      // number, which is printed when no attribute record is attached.
      if (f->kind != code::class_field) {
        put("\n\t\t ");
        if (const attr_def* a = value<attr_def>(f)) {
          put("^");
          name(a->name);
          put(" ");
        } else {
          fprintf(s, "^%d ", f->kind);
        }
      }
      const tree_cell* tests = left(f);
      // Braces are needed only for a conjunction. Two tests on field x give ^x { > 1 < 5 }, while
      // a single test gives ^x > 1.
      bool braces = tests && right(tests);
      if (braces) put("{ ");
      for (const tree_cell* t = tests; t; t = right(t)) {
        test(t);
        if (right(t)) put(" ");
      }
      if (braces) put(" }");
      if (right(f)) put(" ");
    }
    put(")\n");
  }

  // The element variable of positive element n; a record that cbind
  // rebinds at run time keeps its parser kind in matched_kind.
  const var_def* element_variable(const production* p, int n) {
    for (list_cell* l = p->evars; l; l = l->next) {
      const var_def* v = static_cast<const var_def*>(l->p);
      if (v->matched_kind == var_kind::element && v->ce == n) return v;
    }
    return nullptr;
  }

  void lhs(const production* p) {
    int n = 0;
    for (const tree_cell* ce = p->lhs; ce; ce = right(ce)) {
      if (ce->kind == code::plus) {
        // Only positive elements advance n. With a positive, a negated and a positive element, the
        // last one is looked up as 2, not 3.
        const var_def* ev = element_variable(p, ++n);
        if (ev) {
          // pattern ends its own line, so the variable lands on the next one, before the closing
          // brace.
          put("\t{");
          pattern(left(ce));
          put("\t\t\t\t\t\t\t");
          name(ev->name);
          put("}\n");
        } else {
          put("\t");
          pattern(left(ce));
        }
      } else {
        put("\t- ");
        pattern(left(ce));
      }
    }
  }

  // -- right-hand side --

  void expression(const tree_cell* e) {
    // Writes an arithmetic tree, recursing into both operands.
    if (!e) return;
    switch (e->kind) {
      case code::constant:
      case code::variable:
        operand(e);
        return;
      case code::unary_minus:
        put(" - (");
        expression(left(e));
        put(")");
        return;
      default:
        break;
    }
    // Every binary node gets its own parentheses, so the grouping survives whatever precedence the
    // reader applies: 1 + (2 * 3) is written (1 + (2 * 3)).
    put("(");
    expression(left(e));
    switch (e->kind) {
      case code::plus:
        put(" + ");
        break;
      case code::minus:
        put(" - ");
        break;
      case code::times:
        put(" * ");
        break;
      case code::slash2:
        put(" // ");
        break;
      case code::backslash2:
        put(" \\\\ ");
        break;
      default:
        put(" operador desconhecido ");
        break;
    }
    expression(right(e));
    put(")");
  }

  // `following`: the items hung after the term (term_follower).
  void term(const tree_cell* t, int following = 0) {
    // Each form starts with its own blank or newline, so callers put no separator before a term.
    if (!t) return;
    const tree_cell* a = left(t);
    switch (t->kind) {
      case code::constant:
      case code::variable:
        put(" ");
        operand(t);
        break;
      case code::kw_litval:
        put("\n\t\t(litval ");
        operand(a);
        put(")");
        break;
      case code::kw_substr: {
        // The three operands hang in a chain of left links: the element, then the start, then the
        // end.
        const tree_cell* start = left(a);
        const tree_cell* end = left(start);
        put("\n\t\t(substr ");
        operand(a);
        put(" ");
        operand(start);
        put(" ");
        // The keyword inf must stay unquoted; written through operand as an atom it would be
        // quoted and lose its meaning.
        if (end && end->kind == code::inf)
          put("inf");
        else
          operand(end);
        put(")");
        break;
      }
      case code::kw_genatom:
        put(" (genatom)");
        break;
      case code::kw_crlf:
        put("\n\t\t(crlf)");
        break;
      case code::kw_rjust:
        put(" (rjust ");
        operand(a);
        put(")");
        break;
      case code::kw_tabto:
        put(" (tabto ");
        operand(a);
        put(")");
        break;
      case code::kw_accept:
      case code::kw_acceptline: {
        put(t->kind == code::kw_accept ? " (accept" : " (acceptline");
        // Stop before an operand hung here by openfile or default.
        const tree_cell* follow = term_follower(t, following);
        for (const tree_cell* c = a; c && c != follow; c = right(c)) {
          put(" ");
          operand(c);
          // accept takes at most one operand, whereas acceptline lists all of them up to the
          // follower.
          if (t->kind == code::kw_accept) break;
        }
        put(")");
        break;
      }
      case code::kw_compute:
        put(" (compute ");
        expression(a);
        put(")");
        break;
      case code::kw_call: {
        put("\n\t\t(");
        ext_name(a);
        const tree_cell* follow = term_follower(t, following);
        // Arguments start on the left link of the name cell and continue by right.
        for (const tree_cell* c = left(a); c && c != follow; c = right(c)) {
          put(" ");
          operand(c);
        }
        put(")");
        break;
      }
      default:
        break;
    }
  }

  void terms(const tree_cell* chain) {
    for (const tree_cell* t = chain; t; t = right(t)) term(t);
  }

  void position(const tree_cell* c) {
    // Kinds up to max_field are field numbers, written by attribute name where one is recorded. A
    // kind that is neither a number nor var_field writes no ^ part, only its value.
    if (c->kind <= max_field) {
      put("\n\t\t^");
      if (const attr_def* a = value<attr_def>(c))
        name(a->name);
      else
        fprintf(s, "%d", c->kind);
    } else if (c->kind == code::var_field) {
      put("\n\t\t^");
      var_name(c);
    }
    term(left(c));
  }

  void positions(const tree_cell* chain) {
    for (const tree_cell* c = chain; c; c = right(c)) position(c);
  }

  void action(const tree_cell* a) {
    const tree_cell* ops = left(a);
    switch (a->kind) {
      case code::kw_make:
        put("\t(make ");
        if (ops && ops->kind == code::class_field) {
          const tree_cell* t = left(ops);
          // A plain class name is written by operand, since term would add a second blank after
          // "(make ".
          if (t && (t->kind == code::constant || t->kind == code::variable))
            operand(t);
          else
            term(t);
          ops = right(ops);
        }
        positions(ops);
        put(")");
        break;
      case code::kw_remove:
        put("\t(remove ");
        for (const tree_cell* d = ops; d; d = right(d)) {
          put(" ");
          operand(d);
        }
        put(")");
        break;
      case code::kw_modify:
        put("\t(modify ");
        operand(ops);
        // The changed fields hang on the left link of the element designator, not on its right.
        if (ops) positions(left(ops));
        put(")");
        break;
      case code::kw_halt:
        put("\t(halt)");
        break;
      case code::kw_bind:
        put("\t(bind ");
        var_name(ops);
        // The value follows the variable on the right link; a bind without a value writes just the
        // variable.
        if (ops) terms(right(ops));
        put(")");
        break;
      case code::kw_cbind:
        put("\t(cbind ");
        var_name(ops);
        put(")");
        break;
      case code::kw_call:
        put("\t(call\n\t\t");
        ext_name(ops);
        if (ops) terms(left(ops));
        put(")");
        break;
      case code::kw_write:
        put("\t(write");
        terms(ops);
        put(")");
        break;
      case code::kw_closefile:
        put("\t(closefile");
        terms(ops);
        put(")");
        break;
      case code::kw_return:
        put("\t(return\n\t\t");
        terms(ops);
        put(")");
        break;
      case code::kw_openfile: {
        put("\t(openfile");
        // The operands form one right chain: the first term has two items after it, the file has
        // one, and the last is the direction. The counts let term_follower tell an operand of
        // accept or call from the next item of openfile.
        term(ops, 2);
        const tree_cell* file = term_follower(ops, 2);
        term(file, 1);
        const tree_cell* dir = file ? term_follower(file, 1) : nullptr;
        // Anything but kw_in, a missing direction included, is written as out.
        put(dir && dir->kind == code::kw_in ? " in" : " out");
        put(")");
        break;
      }
      case code::kw_default: {
        put("\t(default");
        term(ops, 1);
        const tree_cell* which = term_follower(ops, 1);
        // A missing selector gives 0, which falls through to accept below.
        uint8_t k = which ? which->kind : 0;
        put(k == code::kw_trace   ? " trace"
            : k == code::kw_write ? " write"
                                  : " accept");
        put(")");
        break;
      }
      default:
        // The error is reported but the listing goes on, so the text lacks this action.
        report_error(in, err::no_such_action, "");
        break;
    }
  }

  void actions(const tree_cell* chain) {
    for (const tree_cell* a = chain; a; a = right(a)) {
      // The newline goes between actions only; list_production closes the last one's line.
      if (a != chain) put("\n");
      action(a);
    }
  }
};

}  // namespace

// Quotes the name only when it would not read back bare, unlike lister::operand, which quotes
// constant atoms regardless.
void list_name(image_ctx& in, FILE* stream, symbol_id id) {
  const char* text = symbol_name(in, id);
  const size_t length = static_cast<size_t>(symbol_length(in, id));
  if (atom_reads_bare(text, length)) {
    print_symbol(in, stream, id);
    return;
  }
  const char quote = atom_quote(text, length);
  fputc(quote, stream);
  print_symbol(in, stream, id);
  fputc(quote, stream);
}

void list_production(image_ctx& in, FILE* stream, const production* p) {
  lister l{in, stream};
  l.put("\n(p ");
  l.name(p->name);
  l.put("\n");
  // Without a left-hand side only the name, the arrow and the actions are written, a form load
  // refuses; save_program and cmd_edit therefore test lhs before calling.
  if (p->lhs) l.lhs(p);
  l.put("-->\n");
  l.actions(p->actions);
  l.put(")\n");
}

// A null chain means every production in the program, so a caller whose selection came out empty
// must not pass it on expecting no output.
void list_productions(image_ctx& in, FILE* stream, list_cell* chain) {
  for (list_cell* l = chain ? chain : in.prods.list; l; l = l->next)
    list_production(in, stream, static_cast<const production*>(l->p));
}

}  // namespace ops5
