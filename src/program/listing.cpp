// Production listing: compiled productions back to source text.
//
// The text is a fixed format (tabs, blanks and newlines included) that
// the reader reads back as the same production: save and edit rely on
// it.  Atoms are quoted so that none reads back as a keyword or number:
// between '"', or between '|' when the atom holds a '"'.
#include "program/listing.h"

#include "compiler/action_code.h"
#include "compiler/condition_code.h"
#include "compiler/decls.h"
#include "compiler/external.h"
#include "compiler/productions.h"
#include "compiler/vars.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "core/values.h"
#include "program/context.h"
#include "reader/lexer.h"

namespace ops5 {

namespace {

// Turns one compiled production back into text by walking its records and writing straight to the
// stream; nothing is buffered, so the order of calls is the order of the text. The left-hand side
// goes from lhs through pattern to test, the right-hand side from actions through action, item and
// term to operands or expressions. Records refer to their parts by runs and indexes, so the
// methods pass along the condition_code or action_code that resolves them. Blanks and newlines
// belong to particular methods, and moving one changes the fixed format.
struct lister {
  program_ctx& in;
  FILE* s;

  void put(const char* text) { fputs(text, s); }
  void name(symbol_id id) { print_symbol(in, s, id); }

  // A constant of either side: by print_value, atoms quoted.
  void constant(const value_cell* v) {
    // Zero means no quotes, which is how a number prints: the number 12 comes out as 12, an atom
    // spelled 12 as "12".
    const char quote = is_atom(v) ? quote_for(v->atom) : 0;
    if (quote) fputc(quote, s);
    print_value(in, s, v);
    if (quote) fputc(quote, s);
  }

  char quote_for(symbol_id id) {
    return atom_quote(symbol_name(in, id),
                      static_cast<size_t>(symbol_length(in, id)));
  }

  void ext_name(const ext_entry* e) {
    symbol_id id = external_name(in, e);
    // An entry without a name still prints an empty pair of quotes, so the call keeps a word in
    // the function's place.
    const char quote = id != no_symbol ? quote_for(id) : '"';
    fputc(quote, s);
    if (id != no_symbol) name(id);
    fputc(quote, s);
  }

  // -- left-hand side --

  void test(const condition_code& code, const cond_test& t) {
    // Indexed by predicate code counted from code::eq, so the order here must follow those codes
    // up to same_type. Equality prints nothing: a bare value means equal.
    static const char* const prefixes[] = {
        "", "<> ", "< ", "<= ", "> ", ">= ", "<=> "};
    switch (t.kind) {
      case cond_test_kind::disjunction: {
        put(" << ");
        std::span<value_cell* const> consts = code.of(t.alternatives);
        for (size_t k = 0; k < consts.size(); ++k) {
          if (consts[k]) constant(consts[k]);
          // The blank depends on the position alone, so a null constant is left out but its
          // separator is still written.
          if (k + 1 < consts.size()) put(" ");
        }
        put(" >> ");
        return;
      }
      case cond_test_kind::constant:
      case cond_test_kind::variable:
        // The range check guards the index into prefixes; a predicate outside it prints no prefix,
        // and the value still follows.
        if (t.pred >= code::eq && t.pred <= code::same_type)
          put(prefixes[t.pred - code::eq]);
        // Records read from an image may lack what they name.
        if (t.kind == cond_test_kind::variable) {
          if (t.var) name(t.var->name);
        } else if (t.value) {
          constant(t.value);
        }
        return;
    }
  }

  // Writes one parenthesized element. The class field's tests follow the parenthesis directly,
  // while each other field starts a new line with its attribute name, or its number when no
  // attribute is recorded. A color field tested for > 2 and >= 1 gives ^color { > 2 >= 1 }.
  void pattern(const condition_code& code, record_list<cond_field> run) {
    put("(");
    std::span<const cond_field> fields = code.of(run);
    for (size_t k = 0; k < fields.size(); ++k) {
      const cond_field& f = fields[k];
      if (f.position != code::class_field) {
        put("\n\t\t ");
        if (f.attr) {
          put("^");
          name(f.attr->name);
          put(" ");
        } else {
          fprintf(s, "^%d ", f.position);
        }
      }
      std::span<const cond_test> tests = code.of(f.tests);
      // Several tests on one field must all hold, which the source writes in braces. A disjunction
      // counts as one test and brings its own brackets.
      bool braces = tests.size() > 1;
      if (braces) put("{ ");
      for (size_t i = 0; i < tests.size(); ++i) {
        test(code, tests[i]);
        if (i + 1 < tests.size()) put(" ");
      }
      if (braces) put(" }");
      if (k + 1 < fields.size()) put(" ");
    }
    put(")\n");
  }

  // The element variable of positive element n; a record that cbind
  // rebinds at run time keeps its parser kind in matched_kind.
  const var_def* element_variable(const production* p, int n) {
    // Returns null when the element has no variable, and lhs then prints the pattern without the
    // braces around it.
    for (list_cell* l = p->evars; l; l = l->next) {
      const var_def* v = static_cast<const var_def*>(l->p);
      if (v->matched_kind == var_kind::element && v->ce == n) return v;
    }
    return nullptr;
  }

  // Reads p->conditions without a check, so the caller must know that the left-hand side was kept.
  void lhs(const production* p) {
    const condition_code& code = *p->conditions;
    int n = 0;
    for (const condition_element& ce : code.elements) {
      if (ce.kind == ce_kind::positive) {
        // Only positive elements advance n, matching the numbering in var_def::ce: in a positive,
        // negated, positive sequence the last one is element 2. The increment must run whether or
        // not a variable is found.
        const var_def* ev = element_variable(p, ++n);
        if (ev) {
          put("\t{");
          pattern(code, ce.fields);
          // The pattern has already ended its line, so these tabs place the variable on a line of
          // its own before the closing brace.
          put("\t\t\t\t\t\t\t");
          name(ev->name);
          put("}\n");
        } else {
          put("\t");
          pattern(code, ce.fields);
        }
      } else {
        put("\t- ");
        pattern(code, ce.fields);
      }
    }
  }

  // -- right-hand side --

  void put_operand(const ops5::operand& o) {
    // Variables print bare and constants go through the quoting, which is what tells the two apart
    // when the text is read back.
    if (o.kind == operand_kind::variable)
      name(o.var->name);
    else
      constant(o.value);
  }

  // Recurses from node n. Each binary node writes its own parentheses, so the grouping never rests
  // on operator precedence: a product of 1 + 2 and 3 prints as ((1 + 2) * 3).
  void expression(const action_code& code, uint32_t n) {
    const expr_node& e = code.node(n);
    const char* op = nullptr;
    switch (e.kind) {
      case expr_kind::leaf:
        put_operand(e.leaf);
        return;
      case expr_kind::negate:
        put(" - (");
        // A negation keeps its operand on the left; the right index is not used.
        expression(code, e.ops.left);
        put(")");
        return;
      case expr_kind::plus:
        op = " + ";
        break;
      case expr_kind::minus:
        op = " - ";
        break;
      case expr_kind::times:
        op = " * ";
        break;
      case expr_kind::divide:
        op = " // ";
        break;
      case expr_kind::modulus:
        // The four backslashes of this literal print as two.
        op = " \\\\ ";
        break;
    }
    put("(");
    expression(code, e.ops.left);
    put(op);
    expression(code, e.ops.right);
    put(")");
  }

  // Each kind writes its own leading blank or newline, so callers put no separator before a term.
  void term(const action_code& code, const ops5::term& t) {
    switch (t.kind) {
      case term_kind::constant:
      case term_kind::variable:
        put(" ");
        put_operand(t.value);
        break;
      case term_kind::litval:
        put("\n\t\t(litval ");
        put_operand(t.value);
        put(")");
        break;
      case term_kind::substr:
        put("\n\t\t(substr ");
        put_operand(code.operand_at(t.substr.source));
        put(" ");
        put_operand(code.operand_at(t.substr.start));
        put(" ");
        // With to_end set, the end operand is not looked up.
        if (t.substr.to_end)
          put("inf");
        else
          put_operand(code.operand_at(t.substr.end));
        put(")");
        break;
      case term_kind::genatom:
        put(" (genatom)");
        break;
      case term_kind::crlf:
        put("\n\t\t(crlf)");
        break;
      case term_kind::rjust:
        put(" (rjust ");
        put_operand(t.value);
        put(")");
        break;
      case term_kind::tabto:
        put(" (tabto ");
        put_operand(t.value);
        put(")");
        break;
      case term_kind::accept:
      case term_kind::acceptline:
        put(t.kind == term_kind::accept ? " (accept" : " (acceptline");
        for (const ops5::operand& o : code.of(t.args)) {
          put(" ");
          put_operand(o);
        }
        put(")");
        break;
      case term_kind::compute:
        put(" (compute ");
        expression(code, t.root);
        put(")");
        break;
      case term_kind::call:
        put("\n\t\t(");
        ext_name(t.call.fn);
        for (const ops5::operand& o : code.of(t.call.args)) {
          put(" ");
          put_operand(o);
        }
        put(")");
        break;
    }
  }

  void terms(const action_code& code, record_list<ops5::term> run) {
    for (const ops5::term& t : code.of(run)) term(code, t);
  }

  void item(const action_code& code, const field_item& i) {
    // A next item prints no position, only its value; the other two name the field first, and the
    // blank before the value comes from term.
    switch (i.where) {
      case position_kind::at:
        put("\n\t\t^");
        if (i.attr)
          name(i.attr->name);
        else
          fprintf(s, "%d", i.position);
        break;
      case position_kind::named_by:
        put("\n\t\t^");
        name(i.var->name);
        break;
      case position_kind::next:
        break;
    }
    term(code, i.value);
  }

  void items(const action_code& code, std::span<const field_item> run) {
    for (const field_item& i : run) item(code, i);
  }

  void action(const action_code& code, const ops5::action& a) {
    switch (a.kind) {
      case action_kind::make: {
        put("\t(make ");
        std::span<const field_item> run = code.of(a.make.items);
        // The class of a make stands first without a position mark. The emptiness test must come
        // before run[0] is read.
        if (!run.empty() && run[0].where == position_kind::at &&
            run[0].position == code::class_field) {
          const ops5::term& t = run[0].value;
          // The blank after make is already written, so a plain class skips term, which would add
          // a second one.
          if (t.kind == term_kind::constant || t.kind == term_kind::variable)
            put_operand(t.value);
          else
            term(code, t);
          // Drops the class from the run so that items does not print it again with a position.
          run = run.subspan(1);
        }
        items(code, run);
        put(")");
        break;
      }
      case action_kind::remove:
        put("\t(remove ");
        // Each operand brings its own blank after the one in the opening text, so two blanks
        // follow remove.
        for (const ops5::operand& d : code.of(a.remove.elements)) {
          put(" ");
          put_operand(d);
        }
        put(")");
        break;
      case action_kind::modify:
        put("\t(modify ");
        put_operand(a.modify.element);
        items(code, code.of(a.modify.items));
        put(")");
        break;
      case action_kind::halt:
        put("\t(halt)");
        break;
      case action_kind::bind:
        put("\t(bind ");
        name(a.bind.var->name);
        terms(code, a.bind.values);
        put(")");
        break;
      case action_kind::cbind:
        put("\t(cbind ");
        name(a.cbind.var->name);
        put(")");
        break;
      case action_kind::call:
        put("\t(call\n\t\t");
        ext_name(a.call.fn);
        terms(code, a.call.args);
        put(")");
        break;
      case action_kind::write:
        put("\t(write");
        terms(code, a.terms.terms);
        put(")");
        break;
      case action_kind::closefile:
        put("\t(closefile");
        terms(code, a.terms.terms);
        put(")");
        break;
      case action_kind::return_:
        put("\t(return\n\t\t");
        terms(code, a.terms.terms);
        put(")");
        break;
      case action_kind::openfile:
        put("\t(openfile");
        term(code, code.term_at(a.openfile.name));
        term(code, code.term_at(a.openfile.file));
        // Any direction other than in is written as out.
        put(a.openfile.direction == stream_direction::in ? " in" : " out");
        put(")");
        break;
      case action_kind::default_:
        put("\t(default");
        term(code, code.term_at(a.default_to.name));
        // Anything that is neither trace nor write prints as accept.
        put(a.default_to.which == default_stream::trace   ? " trace"
            : a.default_to.which == default_stream::write ? " write"
                                                          : " accept");
        put(")");
        break;
    }
  }

  void actions(const action_code& code) {
    // Newlines go between actions only; the parenthesis that closes the production follows the
    // last action on its line.
    bool first = true;
    for (const ops5::action& a : code.actions) {
      if (!first) put("\n");
      first = false;
      action(code, a);
    }
  }
};

}  // namespace

// Quotes only when the text would not read back bare, unlike lister::constant, which quotes
// whenever the value is an atom.
void list_name(program_ctx& in, FILE* stream, symbol_id id) {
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

void list_production(program_ctx& in, FILE* stream, const production* p) {
  lister l{in, stream};
  l.put("\n(p ");
  l.name(p->name);
  l.put("\n");
  // Without conditions the arrow comes right after the name line; without actions the closing
  // parenthesis comes right after the arrow.
  if (p->conditions) l.lhs(p);
  l.put("-->\n");
  if (p->actions) l.actions(*p->actions);
  l.put(")\n");
}

void list_productions(program_ctx& in, FILE* stream, list_cell* chain) {
  // The chain is only walked, never freed, so it stays with the caller. A null chain selects the
  // program's own list.
  for (list_cell* l = chain ? chain : in.prods.list; l; l = l->next)
    list_production(in, stream, static_cast<const production*>(l->p));
}

}  // namespace ops5
