// Action code and the image's tree of cells: the encoder that writes the
// tree the compiler once built from a right-hand side, and the decoder that
// reads such a tree back into action code, settling once, as it reads,
// which cells openfile and default hang after their terms.
#include <initializer_list>
#include <span>

#include "compiler/action_code.h"
#include "compiler/external.h"
#include "compiler/productions.h"
#include "compiler/vars.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "core/values.h"
#include "program/context.h"
#include "program/image_tree.h"

namespace ops5::image_tree {

namespace {

// ---- action code as a tree --------------------------------------------------
//
// The image keeps a right-hand side as the tree of cells it was once
// compiled into: a chain (by right) of action cells whose kind is the
// action's keyword and whose left holds its operands.  make: a chain of
// position cells (the field number, 0x7e the next field, 0x7f a field named
// by a variable), each with its term on the left.  remove: a chain of
// designators.  modify: the designator, with the chain of position cells
// on its left.  bind: the variable, with the chain of terms on its right.
// cbind: the variable.  call: the function cell 0xc9, with the chain of
// terms on its left.  write, closefile, return: a chain of terms.
// openfile: the name term, with the file term and then the direction cell
// (0x90 in, 0x91 out) hung at the end of its left chain; default: the
// name term, with the cell of the stream (0x93 trace, 0xa1 write, 0xab
// accept) hung the same way.  A term is a constant or variable cell, or a
// function cell whose left holds its operands: litval, rjust, tabto one
// operand; substr its designator, whose left is the start, whose left is
// the end (or the cell 0xd5 of inf); accept none or one; acceptline a
// chain; compute the expression (operators with their operands left and
// right, a leading minus 0x99 with one); an external function 0xa0 the
// function cell, with the chain of operands on its left.  To hang a cell
// at the end of a left chain is to follow left from the term while there
// is a cell there and put it on the last.  Which cells an openfile or
// default hangs is settled here when the image is read, once.

token_code action_keyword(action_kind k) {
  switch (k) {
    case action_kind::make:
      return code::kw_make;
    case action_kind::remove:
      return code::kw_remove;
    case action_kind::modify:
      return code::kw_modify;
    case action_kind::halt:
      return code::kw_halt;
    case action_kind::bind:
      return code::kw_bind;
    case action_kind::cbind:
      return code::kw_cbind;
    case action_kind::call:
      return code::kw_call;
    case action_kind::write:
      return code::kw_write;
    case action_kind::openfile:
      return code::kw_openfile;
    case action_kind::closefile:
      return code::kw_closefile;
    case action_kind::return_:
      return code::kw_return;
    case action_kind::default_:
      return code::kw_default;
  }
  return 0;
}

token_code term_keyword(term_kind k) {
  switch (k) {
    case term_kind::constant:
      return code::constant;
    case term_kind::variable:
      return code::variable;
    case term_kind::litval:
      return code::kw_litval;
    case term_kind::substr:
      return code::kw_substr;
    case term_kind::genatom:
      return code::kw_genatom;
    case term_kind::crlf:
      return code::kw_crlf;
    case term_kind::rjust:
      return code::kw_rjust;
    case term_kind::tabto:
      return code::kw_tabto;
    case term_kind::accept:
      return code::kw_accept;
    case term_kind::acceptline:
      return code::kw_acceptline;
    case term_kind::compute:
      return code::kw_compute;
    case term_kind::call:
      return code::kw_call;
  }
  return 0;
}

token_code operator_code(expr_kind k) {
  switch (k) {
    case expr_kind::plus:
      return code::plus;
    case expr_kind::minus:
      return code::minus;
    case expr_kind::times:
      return code::times;
    case expr_kind::divide:
      return code::slash2;
    case expr_kind::modulus:
      return code::backslash2;
    case expr_kind::negate:
      return code::unary_minus;
    case expr_kind::leaf:
      break;
  }
  return 0;
}

token_code stream_code(stream_direction d) {
  return d == stream_direction::in ? code::kw_in : code::kw_out;
}

token_code stream_code(default_stream w) {
  return w == default_stream::trace   ? code::kw_trace
         : w == default_stream::write ? code::kw_write
                                      : code::kw_accept;
}

// Action code to the tree the image keeps.
struct action_encoder : tree_builder {
  program_ctx& in;
  const action_code& code;
  bool ok = true;

  int32_t named(token_code kind, symbol_id name) {
    int32_t x = cell(kind);
    t[x].payload = true;
    t[x].name = static_cast<uint16_t>(name);
    return x;
  }
  void hang(int32_t x, int32_t item) {
    while (t[x].left >= 0) x = t[x].left;
    t[x].left = item;
  }

  int32_t operand_cell(const operand& o) {
    if (o.kind == operand_kind::variable)
      return named(code::variable, o.var->name);
    int32_t x = cell(code::constant);
    t[x].payload = true;
    if (!constant_payload(t[x], o.value)) ok = false;
    return x;
  }
  int32_t operands(std::span<const operand> run) {
    std::vector<int32_t> cells;
    for (const operand& o : run) cells.push_back(operand_cell(o));
    return chain(cells);
  }
  int32_t function_cell(const ext_entry* fn) {
    symbol_id name = external_name(in, fn);
    if (name == no_symbol) ok = false;
    return named(code::ext_fn_cell, name);
  }
  int32_t expression(uint32_t n) {
    const expr_node& e = code.node(n);
    if (e.kind == expr_kind::leaf) return operand_cell(e.leaf);
    int32_t x = cell(operator_code(e.kind));
    int32_t l = expression(e.ops.left);
    t[x].left = l;
    if (e.kind != expr_kind::negate) {
      int32_t r = expression(e.ops.right);
      t[x].right = r;
    }
    return x;
  }
  int32_t term_cell(const term& v) {
    if (v.kind == term_kind::constant || v.kind == term_kind::variable)
      return operand_cell(v.value);
    int32_t x = cell(term_keyword(v.kind));
    int32_t l = -1;
    switch (v.kind) {
      case term_kind::litval:
      case term_kind::rjust:
      case term_kind::tabto:
        l = operand_cell(v.value);
        break;
      case term_kind::substr: {
        l = operand_cell(code.operand_at(v.substr.source));
        int32_t start = operand_cell(code.operand_at(v.substr.start));
        t[l].left = start;
        int32_t end = v.substr.to_end
                          ? cell(code::inf)
                          : operand_cell(code.operand_at(v.substr.end));
        t[start].left = end;
        break;
      }
      case term_kind::accept:
      case term_kind::acceptline:
        l = operands(code.of(v.args));
        break;
      case term_kind::compute:
        l = expression(v.root);
        break;
      case term_kind::call: {
        l = function_cell(v.call.fn);
        int32_t args = operands(code.of(v.call.args));
        t[l].left = args;
        break;
      }
      case term_kind::constant:
      case term_kind::variable:
      case term_kind::genatom:
      case term_kind::crlf:
        break;
    }
    t[x].left = l;
    return x;
  }
  int32_t terms(record_list<term> run) {
    std::vector<int32_t> cells;
    for (const term& v : code.of(run)) cells.push_back(term_cell(v));
    return chain(cells);
  }
  int32_t items(record_list<field_item> run) {
    std::vector<int32_t> cells;
    for (const field_item& i : code.of(run)) {
      int32_t x = i.where == position_kind::named_by
                      ? named(code::var_field, i.var->name)
                  : i.where == position_kind::next ? cell(code::next_field)
                                                   : cell(i.position);
      int32_t v = term_cell(i.value);
      t[x].left = v;
      cells.push_back(x);
    }
    return chain(cells);
  }
  int32_t action_cell(const action& a) {
    int32_t x = cell(action_keyword(a.kind));
    int32_t l = -1;
    switch (a.kind) {
      case action_kind::make:
        l = items(a.make.items);
        break;
      case action_kind::remove:
        l = operands(code.of(a.remove.elements));
        break;
      case action_kind::modify: {
        l = operand_cell(a.modify.element);
        int32_t chain = items(a.modify.items);
        t[l].left = chain;
        break;
      }
      case action_kind::halt:
        break;
      case action_kind::bind: {
        l = named(code::variable, a.bind.var->name);
        int32_t values = terms(a.bind.values);
        t[l].right = values;
        break;
      }
      case action_kind::cbind:
        l = named(code::variable, a.cbind.var->name);
        break;
      case action_kind::call: {
        l = function_cell(a.call.fn);
        int32_t args = terms(a.call.args);
        t[l].left = args;
        break;
      }
      case action_kind::write:
      case action_kind::closefile:
      case action_kind::return_:
        l = terms(a.terms.terms);
        break;
      case action_kind::openfile: {
        l = term_cell(code.term_at(a.openfile.name));
        hang(l, term_cell(code.term_at(a.openfile.file)));
        hang(l, cell(stream_code(a.openfile.direction)));
        break;
      }
      case action_kind::default_:
        l = term_cell(code.term_at(a.default_to.name));
        hang(l, cell(stream_code(a.default_to.which)));
        break;
    }
    t[x].left = l;
    return x;
  }
};

// The tree of a right-hand side to action code: the inverse of
// action_encoder, refusing every tree it would not make.
struct action_decoder {
  const std::vector<st_node>& t;
  decode_refs refs;
  action_code_draft& code;

  int32_t left(int32_t x) const { return t[x].left; }
  int32_t right(int32_t x) const { return t[x].right; }
  bool is(int32_t x, token_code kind) const {
    return x >= 0 && t[x].kind == kind;
  }
  bool simple(int32_t x) const {
    return is(x, code::constant) || is(x, code::variable);
  }
  // A cell that stands alone: no children.
  bool bare(int32_t x) const { return left(x) < 0 && right(x) < 0; }

  operand operand_at(int32_t x) {
    if (t[x].kind == code::variable)
      return variable_operand(refs.variable(t[x]));
    return code.constant(refs.constant(t[x]));
  }
  bool designator(int32_t x, operand& out) {
    if (!is(x, code::variable) &&
        !(is(x, code::constant) && t[x].tag != code::atom))
      return false;
    out = operand_at(x);
    return true;
  }
  // A chain of simple cells from x; the first may carry a hung cell on its
  // left (returned in `follower`), the others carry none.
  bool operand_chain(int32_t x, record_list<operand>& out, int32_t& follower) {
    std::vector<operand> run;
    follower = x >= 0 ? left(x) : -1;
    for (int32_t c = x; c >= 0; c = right(c)) {
      if (!simple(c) || (c != x && left(c) >= 0)) return false;
      run.push_back(operand_at(c));
    }
    out = code.add(std::span<const operand>(run));
    return true;
  }
  // The first operand of a function whose operands may be left out
  // (accept, acceptline, the function cell of a call), or -1.  With two
  // cells hung after the term (the file term and the direction of
  // openfile), a simple cell whose left is the last cell of the chain is
  // the file term, not an operand.
  int32_t optional_operand(int32_t fn, int hung) const {
    int32_t op = left(fn);
    if (!simple(op) || hung < 2) return simple(op) ? op : -1;
    int32_t last = fn;
    while (left(last) >= 0) last = left(last);
    return left(op) != last ? op : -1;
  }

  bool expression(int32_t x, bool leftmost, int32_t& follower, uint32_t& out) {
    if (x < 0) return false;
    const st_node& n = t[x];
    if (n.kind == code::variable ||
        (n.kind == code::constant && n.tag != code::atom)) {
      if (right(x) >= 0) return false;
      if (leftmost)
        follower = left(x);
      else if (left(x) >= 0)
        return false;
      out = code.add(leaf_node(operand_at(x)));
      return true;
    }
    expr_kind k;
    switch (n.kind) {
      case code::plus:
        k = expr_kind::plus;
        break;
      case code::minus:
        k = expr_kind::minus;
        break;
      case code::times:
        k = expr_kind::times;
        break;
      case code::slash2:
        k = expr_kind::divide;
        break;
      case code::backslash2:
        k = expr_kind::modulus;
        break;
      case code::unary_minus: {
        uint32_t l;
        if (right(x) >= 0 || !expression(left(x), leftmost, follower, l))
          return false;
        out = code.add(operator_node(expr_kind::negate, l));
        return true;
      }
      default:
        return false;
    }
    uint32_t l, r;
    int32_t none = -1;
    if (!expression(left(x), leftmost, follower, l) ||
        !expression(right(x), false, none, r))
      return false;
    out = code.add(operator_node(k, l, r));
    return true;
  }

  // The term at x, with `hung` cells hung at the end of its left chain
  // (openfile, default); `follower` is the first of them, -1 for none.
  bool term_at(int32_t x, int hung, term& out, int32_t& follower) {
    if (x < 0) return false;
    const int32_t l = left(x);
    follower = l;
    switch (t[x].kind) {
      case code::constant:
      case code::variable:
        out = operand_term(operand_at(x));
        return true;
      case code::kw_litval:
      case code::kw_rjust:
      case code::kw_tabto: {
        if (!simple(l) || right(l) >= 0) return false;
        follower = left(l);
        const token_code k = t[x].kind;
        out = term_of(k == code::kw_litval  ? term_kind::litval
                      : k == code::kw_rjust ? term_kind::rjust
                                            : term_kind::tabto,
                      operand_at(l));
        return true;
      }
      case code::kw_substr: {
        substr_operands sub{};
        operand source;
        const int32_t start = l >= 0 ? left(l) : -1;
        const int32_t end = start >= 0 ? left(start) : -1;
        if (!designator(l, source) || right(l) >= 0 || !simple(start) ||
            right(start) >= 0 || end < 0 || right(end) >= 0)
          return false;
        sub.source = code.add(source);
        sub.start = code.add(operand_at(start));
        if (is(end, code::inf))
          sub.to_end = true;
        else if (simple(end))
          sub.end = code.add(operand_at(end));
        else
          return false;
        follower = left(end);
        out = substr_term(sub);
        return true;
      }
      case code::kw_genatom:
      case code::kw_crlf:
        out = term_of(t[x].kind == code::kw_genatom ? term_kind::genatom
                                                    : term_kind::crlf);
        return true;
      case code::kw_accept:
      case code::kw_acceptline: {
        const int32_t op = optional_operand(x, hung);
        record_list<operand> args{};
        if (op >= 0) {
          if (t[x].kind == code::kw_accept && right(op) >= 0) return false;
          if (!operand_chain(op, args, follower)) return false;
        }
        out = args_term(t[x].kind == code::kw_accept ? term_kind::accept
                                                     : term_kind::acceptline,
                        args);
        return true;
      }
      case code::kw_compute: {
        uint32_t root;
        if (!expression(l, true, follower, root)) return false;
        out = compute_term(root);
        return true;
      }
      case code::kw_call: {
        if (!is(l, code::ext_fn_cell) || right(l) >= 0) return false;
        const int32_t op = optional_operand(l, hung);
        record_list<operand> args{};
        follower = left(l);
        if (op >= 0 && !operand_chain(op, args, follower)) return false;
        out = call_term(refs.function(t[l]), args);
        return true;
      }
      default:
        return false;
    }
  }
  // A term with nothing hung after it.
  bool term_at(int32_t x, term& out) {
    int32_t follower;
    return term_at(x, 0, out, follower) && follower < 0;
  }
  bool terms(int32_t x, record_list<term>& out) {
    std::vector<term> run;
    for (; x >= 0; x = right(x)) {
      term v;
      if (!term_at(x, v)) return false;
      run.push_back(v);
    }
    out = code.add(std::span<const term>(run));
    return true;
  }
  bool items(int32_t x, record_list<field_item>& out) {
    std::vector<field_item> run;
    for (; x >= 0; x = right(x)) {
      field_item i{};
      const uint8_t k = t[x].kind;
      if (k > code::var_field) return false;
      if (k == code::var_field) {
        i.where = position_kind::named_by;
        i.var = refs.variable(t[x]);
      } else if (k == code::next_field) {
        i.where = position_kind::next;
      } else {
        i.where = position_kind::at;
        i.position = k;
      }
      if (!term_at(left(x), i.value) || right(left(x)) >= 0) return false;
      run.push_back(i);
    }
    out = code.add(std::span<const field_item>(run));
    return true;
  }
  // The cell hung last in openfile or default: one of `kinds`, alone.
  bool hung_cell(int32_t x, std::initializer_list<token_code> kinds) const {
    if (x < 0 || !bare(x)) return false;
    for (token_code k : kinds)
      if (t[x].kind == k) return true;
    return false;
  }

  bool action_at(int32_t x, action& a) {
    a = {};
    const int32_t l = left(x);
    switch (t[x].kind) {
      case code::kw_make:
        a.kind = action_kind::make;
        return items(l, a.make.items);
      case code::kw_remove: {
        a.kind = action_kind::remove;
        std::vector<operand> run;
        for (int32_t d = l; d >= 0; d = right(d)) {
          operand o;
          if (!designator(d, o) || left(d) >= 0) return false;
          run.push_back(o);
        }
        a.remove.elements = code.add(std::span<const operand>(run));
        return true;
      }
      case code::kw_modify:
        a.kind = action_kind::modify;
        return designator(l, a.modify.element) && right(l) < 0 &&
               items(left(l), a.modify.items);
      case code::kw_halt:
        a.kind = action_kind::halt;
        return l < 0;
      case code::kw_bind:
        a.kind = action_kind::bind;
        if (!is(l, code::variable) || left(l) >= 0) return false;
        a.bind.var = refs.variable(t[l]);
        return terms(right(l), a.bind.values);
      case code::kw_cbind:
        a.kind = action_kind::cbind;
        if (!is(l, code::variable) || !bare(l)) return false;
        a.cbind.var = refs.variable(t[l]);
        return true;
      case code::kw_call:
        a.kind = action_kind::call;
        if (!is(l, code::ext_fn_cell) || right(l) >= 0) return false;
        a.call.fn = refs.function(t[l]);
        return terms(left(l), a.call.args);
      case code::kw_write:
      case code::kw_closefile:
      case code::kw_return:
        a.kind = t[x].kind == code::kw_write       ? action_kind::write
                 : t[x].kind == code::kw_closefile ? action_kind::closefile
                                                   : action_kind::return_;
        return terms(l, a.terms.terms);
      case code::kw_openfile: {
        a.kind = action_kind::openfile;
        int32_t file, dir;
        term name, file_term;
        if (l < 0 || right(l) >= 0 || !term_at(l, 2, name, file) || file < 0 ||
            right(file) >= 0 || !term_at(file, 1, file_term, dir) ||
            !hung_cell(dir, {code::kw_in, code::kw_out}))
          return false;
        a.openfile.name = code.add(name);
        a.openfile.file = code.add(file_term);
        a.openfile.direction = t[dir].kind == code::kw_in
                                   ? stream_direction::in
                                   : stream_direction::out;
        return true;
      }
      case code::kw_default: {
        a.kind = action_kind::default_;
        int32_t which;
        term name;
        if (l < 0 || right(l) >= 0 || !term_at(l, 1, name, which) ||
            !hung_cell(which,
                       {code::kw_trace, code::kw_write, code::kw_accept}))
          return false;
        a.default_to.name = code.add(name);
        a.default_to.which =
            t[which].kind == code::kw_trace   ? default_stream::trace
            : t[which].kind == code::kw_write ? default_stream::write
                                              : default_stream::accept;
        return true;
      }
      default:
        return false;
    }
  }

  bool actions() {
    for (int32_t x = 0; x >= 0; x = right(x)) {
      action a;
      if (!action_at(x, a)) return false;
      code.actions.push_back(a);
    }
    return true;
  }
};

}  // namespace

bool action_nodes(program_ctx& in, const action_code& code,
                  std::vector<st_node>& out) {
  action_encoder e{{out}, in, code};
  std::vector<int32_t> cells;
  // Each action's cell is made before its parts: the first is node 0.
  for (const action& a : code.actions) cells.push_back(e.action_cell(a));
  e.chain(cells);
  return !cells.empty() && e.ok;
}

value_cell* decode_refs::constant(const st_node& n) const {
  if (!in) return nullptr;
  return n.tag == code::atom      ? atom_cell(*in, n.name)
         : n.tag == code::integer ? int_cell(*in, n.ival)
                                  : float_cell(*in, n.fval);
}

ext_entry* decode_refs::function(const st_node& n) const {
  return in ? external_lookup(*in, n.name) : nullptr;
}

var_def* var_of(const st_node& n, list_cell* first, list_cell* second) {
  var_def* v = find_by_key(n.name, first);
  return v ? v : find_by_key(n.name, second);
}

var_def* decode_refs::variable(const st_node& n) const {
  if (!p) return nullptr;
  return n.where == place::designator ? var_of(n, p->evars, p->vars)
                                      : var_of(n, p->vars, p->evars);
}

void register_named_functions(program_ctx& in, const std::vector<st_node>& t) {
  for (size_t i = t.size(); i-- > 0;)
    if (t[i].kind == code::ext_fn_cell && t[i].payload &&
        !external_lookup(in, t[i].name))
      register_external(in, symbol_name(in, t[i].name), {});
}

bool decode_actions(const std::vector<st_node>& t, decode_refs refs,
                    action_code_draft& code) {
  action_decoder d{t, refs, code};
  if (!t.empty() && d.actions()) return true;
  if (refs.in) discard_action_code(*refs.in, code);
  return false;
}

}  // namespace ops5::image_tree
