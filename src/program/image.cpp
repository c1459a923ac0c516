// Binary program image: the one module that writes and reads it.
//
// Layout (all fields little-endian):
//   symbols:     u16 count, then per used slot in slot order:
//                u16 slot, u8 length, length bytes of text
//   attributes:  u16 count, then per attribute (attribute-list order):
//                u16 name, u8 state, u8 index
//   classes:     u16 count, then per class (class-list order):
//                u16 name, u8 n, n x u16 attribute names
//   productions: u16 count, then per production (compilation order):
//                u16 name, u8 test count, var list, element-var list,
//                lhs tree, action tree
//   var list:    u8 n, then n records of 8 bytes: u16 name, u8 kind, 0,
//                u8 ce, u8 field, 0, 0 (kinds 3 and 4: ce and field 0)
//   tree:        preorder; u8 kind, payload, u8 shape N/L/R/B, left, right
//   payloads:    0xcd, 0x7f: u16 variable name; 0xcf: u8 tag then u16 atom
//                (0xca), i16 integer (0xcc), i32 integer (0xd3) or f32
//                float (0xcb); 0xc9: u16 function name.
//   Tag 0xd3 holds an integer that i16 cannot; every other integer is
//   written as 0xcc, so a program of 16-bit values keeps the bytes of the
//   16-bit format, and the reader refuses a 0xd3 whose value fits i16 (an
//   image read and written again keeps its bytes).
//
// Invariants of the reader: nothing enters the program until every byte
// has been parsed and checked; every variable cell of a stored tree points
// to a record of its production; a variable in a designator place (remove,
// modify, the substr source, cbind) is taken from the element-variable
// list first, every other one from the variable list first.  Field cells
// of a left-hand side never keep a value: a field cell at position 127
// (the code of a variable position) still carries its u16 so the reader
// stays aligned, and that u16 is dropped.
#include "program/image.h"

#include <cassert>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <unordered_set>

#include "compiler/action_code.h"
#include "compiler/decls.h"
#include "compiler/external.h"
#include "compiler/net.h"
#include "compiler/productions.h"
#include "compiler/tree.h"
#include "compiler/vars.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "core/values.h"
#include "program/context.h"

namespace ops5 {

namespace {

// Deepest tree the reader accepts: the compiler walks trees recursively,
// and no source production comes near this.
constexpr int max_tree_depth = 10000;
// Largest image file read: far above what the symbol table and the main
// area could ever hold as a program.
constexpr size_t max_image_bytes = size_t{64} << 20;
// The constant tag of an integer beyond the 16-bit range.
constexpr uint8_t wide_integer_tag = 0xd3;
// The atom name a field cell carries when it has no attribute.
constexpr unsigned no_image_atom = 0xffff;

bool fits_int16(int32_t v) {
  return v >= INT16_MIN && v <= INT16_MAX;
}

// ---- writing -------------------------------------------------------------

struct out_buf {
  std::vector<uint8_t>& b;
  void u8(unsigned v) { b.push_back(static_cast<uint8_t>(v)); }
  void u16(unsigned v) {
    u8(v & 0xff);
    u8((v >> 8) & 0xff);
  }
  void u32(uint32_t v) {
    u16(v & 0xffff);
    u16(v >> 16);
  }
  void f32(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    u32(bits);
  }
};

// Where a cell stands: decides its payload and how variables resolve.
enum class place : uint8_t {
  cond,       // a condition cell of a left-hand side
  field,      // a field cell of a pattern
  lhs_term,   // tests and operands of a pattern
  action,     // an action cell of the action chain
  term,       // any other cell of an action tree
  designator  // remove/modify/substr element, cbind variable
};

bool payload_kind(uint8_t kind) {
  return kind == code::variable || kind == code::var_field ||
         kind == code::constant || kind == code::ext_fn_cell;
}

place left_place(place p, uint8_t kind) {
  switch (p) {
    case place::cond:
      return place::field;
    case place::field:
      return place::lhs_term;
    case place::lhs_term:
      return place::lhs_term;
    case place::action:
      if (kind == code::kw_remove || kind == code::kw_modify ||
          kind == code::kw_cbind)
        return place::designator;
      return place::term;
    case place::term:
      return kind == code::kw_substr ? place::designator : place::term;
    case place::designator:
      return place::term;
  }
  return place::term;
}

place right_place(place p) {
  switch (p) {
    case place::cond:
      return place::cond;
    case place::field:
      return place::field;
    case place::lhs_term:
      return place::lhs_term;
    case place::action:
      return place::action;
    case place::term:
      return place::term;
    case place::designator:
      return place::designator;  // remove's chain
  }
  return place::term;
}

bool has_payload(place p, uint8_t kind) {
  if (p == place::cond) return false;
  if (p == place::field) return kind == code::var_field;
  return payload_kind(kind);
}

// One cell of a tree as the image holds it, between the bytes and the
// program: the payload of its kind (a variable's or function's name, an
// attribute's name or no_image_atom in a field cell, a constant's tag and
// value) and its children by index, -1 for none.
struct st_node {
  uint8_t kind;
  place where = place::term;
  bool payload = false;
  uint8_t tag = 0;  // constants
  uint16_t name = 0;
  int32_t ival = 0;
  float fval = 0;
  int32_t left = -1, right = -1;
};

// A constant's payload; false for none (a damaged record).
bool constant_payload(st_node& n, const value_cell* v) {
  if (!v) return false;
  n.tag = v->tag;
  if (v->tag == code::atom)
    n.name = static_cast<uint16_t>(v->atom);
  else if (v->tag == code::integer)
    n.ival = v->ival;
  else
    n.fval = v->fval;
  return true;
}

// Writes the nodes below `root` in preorder (kind, payload, shape letter,
// left subtree, right subtree); false beyond the deepest tree the reader
// takes.
bool write_nodes(out_buf& o, const std::vector<st_node>& t, int32_t root,
                 place where) {
  struct item {
    int32_t x;
    place p;
    int depth;
  };
  std::vector<item> stack{{root, where, 1}};
  while (!stack.empty()) {
    item it = stack.back();
    stack.pop_back();
    if (it.depth > max_tree_depth) return false;
    const st_node& n = t[it.x];
    o.u8(n.kind);
    if (has_payload(it.p, n.kind)) {
      if (n.kind == code::constant && it.p != place::field) {
        bool wide = n.tag == code::integer && !fits_int16(n.ival);
        o.u8(wide ? wide_integer_tag : n.tag);
        if (n.tag == code::atom)
          o.u16(n.name);
        else if (wide)
          o.u32(static_cast<uint32_t>(n.ival));
        else if (n.tag == code::integer)
          o.u16(static_cast<uint16_t>(n.ival));
        else
          o.f32(n.fval);
      } else {
        o.u16(n.name);
      }
    }
    int32_t l = n.left, r = n.right;
    o.u8(l >= 0 && r >= 0 ? 'B' : l >= 0 ? 'L' : r >= 0 ? 'R' : 'N');
    if (r >= 0) stack.push_back({r, right_place(it.p), it.depth + 1});
    if (l >= 0) stack.push_back({l, left_place(it.p, n.kind), it.depth + 1});
  }
  return true;
}

// A tree of cells (a left-hand side) as nodes, in preorder; false when a
// cell cannot be imaged.
bool tree_nodes(image_ctx& in, const tree_cell* root, place where,
                std::vector<st_node>& out) {
  struct item {
    const tree_cell* c;
    place p;
    int32_t parent;
    bool is_left;
  };
  std::vector<item> stack{{root, where, -1, false}};
  while (!stack.empty()) {
    item it = stack.back();
    stack.pop_back();
    const tree_cell* c = it.c;
    st_node n;
    n.kind = c->kind;
    n.where = it.p;
    if (has_payload(it.p, c->kind)) {
      n.payload = true;
      void* v = tc_value(c);
      if (it.p == place::field) {
        auto* a = static_cast<attr_def*>(v);
        n.name = static_cast<uint16_t>(a ? a->name : no_image_atom);
      } else if (c->kind == code::variable || c->kind == code::var_field) {
        if (!v) return false;
        n.name = static_cast<uint16_t>(static_cast<var_def*>(v)->name);
      } else if (c->kind == code::constant) {
        if (!constant_payload(n, static_cast<value_cell*>(v))) return false;
      } else {
        symbol_id name = external_name(in, static_cast<ext_entry*>(v));
        if (!v || name == no_symbol) return false;
        n.name = static_cast<uint16_t>(name);
      }
    }
    const auto x = static_cast<int32_t>(out.size());
    out.push_back(n);
    if (it.parent >= 0)
      (it.is_left ? out[it.parent].left : out[it.parent].right) = x;
    if (const tree_cell* r = tc_right(c))
      stack.push_back({r, right_place(it.p), x, false});
    if (const tree_cell* l = tc_left(c))
      stack.push_back({l, left_place(it.p, c->kind), x, true});
  }
  return true;
}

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
struct action_encoder {
  image_ctx& in;
  const action_code& code;
  std::vector<st_node>& t;
  bool ok = true;

  int32_t cell(token_code kind) {
    st_node n;
    n.kind = kind;
    t.push_back(n);
    return static_cast<int32_t>(t.size() - 1);
  }
  int32_t named(token_code kind, symbol_id name) {
    int32_t x = cell(kind);
    t[x].payload = true;
    t[x].name = static_cast<uint16_t>(name);
    return x;
  }
  // Links cells by right; the first, or -1 for none.
  int32_t chain(const std::vector<int32_t>& cells) {
    for (size_t i = 0; i + 1 < cells.size(); ++i)
      t[cells[i]].right = cells[i + 1];
    return cells.empty() ? -1 : cells[0];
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

// The tree of an action code; its first action is node 0.  False when a
// record cannot be imaged (a function with no name).
bool action_nodes(image_ctx& in, const action_code& code,
                  std::vector<st_node>& out) {
  action_encoder e{in, code, out};
  std::vector<int32_t> cells;
  // Each action's cell is made before its parts: the first is node 0.
  for (const action& a : code.actions) cells.push_back(e.action_cell(a));
  e.chain(cells);
  return !cells.empty() && e.ok;
}

bool write_var_list(out_buf& o, list_cell* list) {
  int n = list_length(list);
  if (n > byte_max) return false;
  o.u8(n);
  for (list_cell* c = list; c; c = c->next) {
    auto* v = static_cast<var_def*>(c->p);
    var_kind kind = v->matched_kind;
    bool bound = kind == var_kind::field || kind == var_kind::element;
    o.u16(v->name);
    o.u8(static_cast<uint8_t>(kind));
    o.u8(0);
    o.u8(bound ? v->ce : 0);
    o.u8(bound ? v->field : 0);
    o.u8(0);
    o.u8(0);
  }
  return true;
}

// ---- reading -------------------------------------------------------------

struct in_buf {
  const std::vector<uint8_t>& b;
  size_t pos = 0;
  bool ok = true;
  bool have(size_t n) {
    if (b.size() - pos < n) ok = false;
    return ok;
  }
  unsigned u8() {
    if (!have(1)) return 0;
    return b[pos++];
  }
  unsigned u16() {
    if (!have(2)) return 0;
    unsigned v = b[pos] | (b[pos + 1] << 8);
    pos += 2;
    return v;
  }
  uint32_t u32() {
    if (!have(4)) return 0;
    uint32_t v = b[pos] | (b[pos + 1] << 8) | (b[pos + 2] << 16) |
                 (static_cast<uint32_t>(b[pos + 3]) << 24);
    pos += 4;
    return v;
  }
  float f32() {
    uint32_t bits = u32();
    float x;
    std::memcpy(&x, &bits, 4);
    return x;
  }
};

struct st_atom {
  uint16_t slot;
  std::string text;
};
struct st_attr {
  uint16_t name;
  attr_state state;
  uint8_t index;
};
struct st_class {
  uint16_t name;
  std::vector<uint16_t> attrs;
};
struct st_var {
  uint16_t name;
  var_kind kind;
  uint8_t ce, field;
};
struct st_prod {
  uint16_t name;
  uint8_t test_count;
  std::vector<st_var> vars, evars;
  std::vector<st_node> lhs, acts;
};

struct staged {
  std::vector<st_atom> atoms;
  std::vector<uint8_t> new_slot;  // per slot: 1 when the image stores it
  std::vector<st_attr> attrs;
  std::vector<st_class> classes;
  std::vector<st_prod> prods;
};

// Whether a slot holds an atom once the image's atoms are in place (an
// image names no atom beyond the slots).
bool used_after(const image_ctx& in, const staged& s, unsigned slot) {
  return slot < static_cast<unsigned>(in.symbols.slot_count) &&
         (symbol_used(in, slot) || s.new_slot[slot]);
}

enum class fault { none, atoms, atoms_table, attrs, classes, rules };

fault parse_symbols(image_ctx& in, in_buf& r, staged& s) {
  const int32_t S = in.symbols.slot_count;
  unsigned n = r.u16();
  if (!r.ok) return fault::atoms;
  s.new_slot.assign(S, 0);
  bool mismatch = false;
  int prev = -1;
  for (unsigned i = 0; i < n; ++i) {
    unsigned slot = r.u16();
    unsigned len = r.u8();
    if (!r.have(len)) return fault::atoms;
    std::string text(reinterpret_cast<const char*>(&r.b[r.pos]), len);
    r.pos += len;
    // A NUL would be cut when the atom is printed or saved.
    if (text.find('\0') != std::string::npos) return fault::atoms;
    if (static_cast<int>(slot) <= prev || static_cast<int32_t>(slot) >= S) {
      mismatch = true;
      continue;
    }
    prev = static_cast<int>(slot);
    if (!symbol_fits(in, static_cast<int32_t>(slot), text.data(),
                     static_cast<int>(len))) {
      mismatch = true;
      continue;
    }
    if (symbol_used(in, slot)) continue;
    s.new_slot[slot] = 1;
    s.atoms.push_back({static_cast<uint16_t>(slot), std::move(text)});
  }
  if (mismatch) return fault::atoms_table;
  // Every new atom must be where this table's probing finds it: its text
  // held nowhere else (in the table or the image), and every slot the walk
  // from its home meets before its own slot full once the image's atoms
  // are in place.  The full slots are counted over probe order, so each
  // atom is checked in constant time however long the runs of full slots.
  std::unordered_set<std::string_view> texts;
  for (const st_atom& a : s.atoms) {
    if (find_symbol(in, a.text.data(), static_cast<int>(a.text.size())) !=
            no_symbol ||
        !texts.insert(a.text).second)
      return fault::atoms_table;
  }
  std::vector<int32_t> full_before(S + 1, 0);  // by probe position
  for (int32_t slot = 0; slot < S; ++slot)
    if (used_after(in, s, slot))
      full_before[probe_position(in.symbols, slot) + 1] = 1;
  for (int32_t k = 0; k < S; ++k) full_before[k + 1] += full_before[k];
  for (const st_atom& a : s.atoms) {
    const auto home = static_cast<int32_t>(
        symbol_hash(a.text.data(), static_cast<int>(a.text.size()), S));
    const int32_t from = probe_position(in.symbols, home);
    const int32_t to = probe_position(in.symbols, a.slot);
    const int32_t run = to >= from ? to - from : S - from + to;
    const int32_t full = to >= from ? full_before[to] - full_before[from]
                                    : full_before[S] - full_before[from] +
                                          full_before[to];
    if (full != run) return fault::atoms_table;
  }
  int32_t total = in.symbols.slot_atoms + static_cast<int32_t>(s.atoms.size());
  if (total > in.symbols.symtab_size + 1) return fault::atoms_table;
  return fault::none;
}

fault parse_attrs(image_ctx& in, in_buf& r, staged& s) {
  unsigned n = r.u16();
  std::vector<uint8_t> seen(in.symbols.slot_count, 0);
  for (unsigned i = 0; i < n && r.ok; ++i) {
    st_attr a;
    a.name = static_cast<uint16_t>(r.u16());
    unsigned state = r.u8();
    a.index = static_cast<uint8_t>(r.u8());
    if (!r.ok) break;
    if (!used_after(in, s, a.name) || seen[a.name] ||
        state > static_cast<unsigned>(attr_state::shared_vector))
      return fault::attrs;
    a.state = static_cast<attr_state>(state);
    seen[a.name] = 1;
    s.attrs.push_back(a);
  }
  return r.ok ? fault::none : fault::attrs;
}

fault parse_classes(image_ctx& in, in_buf& r, staged& s) {
  unsigned n = r.u16();
  std::vector<uint8_t> is_attr(in.symbols.slot_count, 0);
  for (const st_attr& a : s.attrs) is_attr[a.name] = 1;
  std::vector<uint8_t> seen(in.symbols.slot_count, 0);
  for (unsigned i = 0; i < n && r.ok; ++i) {
    st_class c;
    c.name = static_cast<uint16_t>(r.u16());
    unsigned k = r.u8();
    if (!r.ok) break;
    if (!used_after(in, s, c.name) || seen[c.name]) return fault::classes;
    seen[c.name] = 1;
    for (unsigned j = 0; j < k; ++j) {
      unsigned a = r.u16();
      if (!r.ok) return fault::classes;
      if (a >= is_attr.size() || !is_attr[a]) return fault::classes;
      c.attrs.push_back(static_cast<uint16_t>(a));
    }
    s.classes.push_back(std::move(c));
  }
  return r.ok ? fault::none : fault::classes;
}

bool parse_var_list(image_ctx& in, in_buf& r, const staged& s,
                    std::vector<st_var>& out) {
  unsigned n = r.u8();
  for (unsigned i = 0; i < n; ++i) {
    st_var v;
    v.name = static_cast<uint16_t>(r.u16());
    unsigned kind = r.u8();
    r.u8();
    v.ce = static_cast<uint8_t>(r.u8());
    v.field = static_cast<uint8_t>(r.u8());
    r.u8();
    r.u8();
    if (!r.ok || !used_after(in, s, v.name) ||
        kind < static_cast<unsigned>(var_kind::field) ||
        kind > static_cast<unsigned>(var_kind::made))
      return false;
    v.kind = static_cast<var_kind>(kind);
    if (v.kind == var_kind::field || v.kind == var_kind::element) {
      if (v.ce == 0 || v.field > code::var_field) return false;
    } else {
      v.ce = v.field = 0;
    }
    for (const st_var& w : out)
      if (w.name == v.name) return false;
    out.push_back(v);
  }
  return r.ok;
}

bool known_var(uint16_t name, const std::vector<st_var>& a,
               const std::vector<st_var>& b) {
  for (const st_var& v : a)
    if (v.name == name) return true;
  for (const st_var& v : b)
    if (v.name == name) return true;
  return false;
}

bool parse_tree(image_ctx& in, in_buf& r, const staged& s, const st_prod& p,
                place root, std::vector<st_node>& nodes) {
  struct pending {
    int32_t parent;
    bool is_left;
    place where;
    int depth;
  };
  std::vector<pending> stack{{-1, false, root, 1}};
  while (!stack.empty()) {
    pending pd = stack.back();
    stack.pop_back();
    if (pd.depth > max_tree_depth) return false;
    st_node n;
    n.kind = static_cast<uint8_t>(r.u8());
    n.where = pd.where;
    if (!r.ok) return false;
    if (has_payload(pd.where, n.kind)) {
      n.payload = pd.where != place::field;
      if (pd.where == place::field) {
        r.u16();
      } else if (n.kind == code::constant) {
        n.tag = static_cast<uint8_t>(r.u8());
        if (n.tag == code::atom) {
          n.name = static_cast<uint16_t>(r.u16());
          if (r.ok && !used_after(in, s, n.name)) return false;
        } else if (n.tag == code::integer) {
          n.ival = static_cast<int16_t>(r.u16());
        } else if (n.tag == wide_integer_tag) {
          n.ival = static_cast<int32_t>(r.u32());
          n.tag = code::integer;
          if (r.ok && fits_int16(n.ival)) return false;
        } else if (n.tag == code::flt) {
          n.fval = r.f32();
        } else {
          return false;
        }
      } else {
        n.name = static_cast<uint16_t>(r.u16());
        if (!r.ok) return false;
        if (n.kind == code::ext_fn_cell) {
          if (!used_after(in, s, n.name)) return false;
        } else if (!known_var(n.name, p.vars, p.evars)) {
          return false;
        }
      }
    }
    unsigned shape = r.u8();
    if (!r.ok) return false;
    int32_t idx = static_cast<int32_t>(nodes.size());
    nodes.push_back(n);
    if (pd.parent >= 0) {
      if (pd.is_left)
        nodes[pd.parent].left = idx;
      else
        nodes[pd.parent].right = idx;
    }
    bool l = shape == 'L' || shape == 'B';
    bool rt = shape == 'R' || shape == 'B';
    if (!l && !rt && shape != 'N') return false;
    if (rt) stack.push_back({idx, false, right_place(pd.where), pd.depth + 1});
    if (l)
      stack.push_back({idx, true, left_place(pd.where, n.kind), pd.depth + 1});
  }
  return true;
}

// The shape the network builder relies on: a chain of condition cells
// (the first positive), each with a non-empty pattern of field cells
// whose tests hold operands.  Returns the number of positive elements,
// 0 when the tree is unfit.
int check_lhs(const std::vector<st_node>& t) {
  if (t.empty() || t[0].kind != code::add) return 0;
  int positives = 0;
  for (int32_t c = 0; c >= 0; c = t[c].right) {
    if (t[c].kind == code::add)
      ++positives;
    else if (t[c].kind != code::del)
      return 0;
    if (t[c].left < 0) return 0;
    for (int32_t f = t[c].left; f >= 0; f = t[f].right) {
      if (t[f].kind > code::var_field || t[f].left < 0) return 0;
      for (int32_t x = t[f].left; x >= 0; x = t[x].right) {
        uint8_t k = t[x].kind;
        int32_t op = t[x].left;
        if (op < 0) return 0;
        if (k >= code::eq && k <= code::same_type) {
          if (t[op].kind != code::constant && t[op].kind != code::variable)
            return 0;
        } else if (k == code::disj_open) {
          for (int32_t v = op; v >= 0; v = t[v].right)
            if (t[v].kind != code::constant) return 0;
        } else {
          return 0;
        }
      }
    }
  }
  return positives <= max_elements ? positives : 0;
}

// What the records of a decoded tree refer to: nothing while the image is
// only checked, the production's records when it is committed.
struct decode_refs {
  image_ctx* in = nullptr;
  const production* p = nullptr;

  value_cell* constant(const st_node& n) const {
    if (!in) return nullptr;
    return n.tag == code::atom      ? atom_cell(*in, n.name)
           : n.tag == code::integer ? int_cell(*in, n.ival)
                                    : float_cell(*in, n.fval);
  }
  var_def* variable(const st_node& n) const;
  ext_entry* function(const st_node& n) const {
    return in ? external_lookup(*in, n.name) : nullptr;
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

// Decodes a production's action tree into `code`; false (nothing kept)
// when the tree is none that the compiler makes.
bool decode_actions(const std::vector<st_node>& t, decode_refs refs,
                    action_code_draft& code) {
  action_decoder d{t, refs, code};
  if (!t.empty() && d.actions()) return true;
  if (refs.in) discard_action_code(*refs.in, code);
  return false;
}

fault parse_prods(image_ctx& in, in_buf& r, staged& s) {
  unsigned n = r.u16();
  if (!r.ok) return fault::rules;
  std::vector<uint8_t> seen(in.symbols.slot_count, 0);
  for (unsigned i = 0; i < n; ++i) {
    st_prod p;
    p.name = static_cast<uint16_t>(r.u16());
    p.test_count = static_cast<uint8_t>(r.u8());
    if (!r.ok || !used_after(in, s, p.name) || seen[p.name])
      return fault::rules;
    seen[p.name] = 1;
    if (!parse_var_list(in, r, s, p.vars) || !parse_var_list(in, r, s, p.evars))
      return fault::rules;
    if (!parse_tree(in, r, s, p, place::cond, p.lhs) ||
        !parse_tree(in, r, s, p, place::action, p.acts))
      return fault::rules;
    int positives = check_lhs(p.lhs);
    if (positives == 0) return fault::rules;
    for (const auto* list : {&p.vars, &p.evars})
      for (const st_var& v : *list)
        if (v.ce > positives) return fault::rules;
    action_code_draft checked;
    if (!decode_actions(p.acts, {}, checked)) return fault::rules;
    s.prods.push_back(std::move(p));
  }
  if (r.pos != r.b.size()) return fault::rules;  // trailing bytes
  return fault::none;
}

// ---- committing ------------------------------------------------------------

void commit_symbols(image_ctx& in, const staged& s) {
  for (const st_atom& a : s.atoms) {
    store_symbol_at(in, a.slot, a.text.data(), static_cast<int>(a.text.size()));
  }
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

// The functions an action tree names, each registered by name without an
// entry point when no extension of this session gives it (so listings and
// a later write still know it; calling it is refused at run time), last
// cell first.
void register_named_functions(image_ctx& in, const std::vector<st_node>& t) {
  for (size_t i = t.size(); i-- > 0;)
    if (t[i].kind == code::ext_fn_cell && t[i].payload &&
        !external_lookup(in, t[i].name))
      register_external(in, symbol_name(in, t[i].name), {});
}

tree_cell* build_tree(image_ctx& in, const std::vector<st_node>& nodes,
                      production* p) {
  std::vector<tree_cell*> cells(nodes.size(), nullptr);
  for (size_t i = nodes.size(); i-- > 0;) {
    const st_node& n = nodes[i];
    void* value = nullptr;
    if (n.payload) {
      if (n.kind == code::constant) {
        value_cell* vc = n.tag == code::atom      ? atom_cell(in, n.name)
                         : n.tag == code::integer ? int_cell(in, n.ival)
                                                  : float_cell(in, n.fval);
        hold_cell(vc);
        value = vc;
      } else if (n.where == place::designator) {
        value = var_of(n, p->evars, p->vars);
      } else {
        value = var_of(n, p->vars, p->evars);
      }
    }
    tree_cell* c = new_tree_cell(in, n.kind, value);
    if (n.left >= 0) set_left(c, cells[n.left]);
    if (n.right >= 0) set_right(c, cells[n.right]);
    cells[i] = c;
  }
  return cells[0];
}

list_cell* build_vars(image_ctx& in, const std::vector<st_var>& vars) {
  list_cell* list = nullptr;
  for (const st_var& v : vars) {
    list =
        prepend_ptr(in, list, new_var_def(in, v.name, v.kind, v.ce, v.field));
  }
  return list;
}

void commit(image_ctx& in, const staged& s) {
  commit_symbols(in, s);
  for (const st_attr& a : s.attrs) {
    attr_def* d = create_attr(in, a.name, a.state);
    d->index = a.index;
  }
  in.decls.attr_count = static_cast<int32_t>(s.attrs.size());
  for (const st_class& c : s.classes) {
    list_cell* chain = nullptr;
    for (uint16_t a : c.attrs) chain = prepend_ptr(in, chain, find_attr(in, a));
    create_class(in, c.name, chain);
  }
  for (const st_prod& sp : s.prods) {
    list_cell* vars = build_vars(in, sp.vars);
    list_cell* evars = build_vars(in, sp.evars);
    production* p = create_production(in, sp.name, vars, evars);
    p->test_count = sp.test_count;
    tree_cell* lhs = build_tree(in, sp.lhs, p);
    register_named_functions(in, sp.acts);
    action_code_draft acts;
    [[maybe_unused]] bool decoded = decode_actions(sp.acts, {&in, p}, acts);
    assert(decoded);  // checked when the image was parsed
    build_net(in, p, lhs);
    p->lhs = compact_copy(in, lhs);
    p->actions = store_action_code(in, acts);
    release_tree(in, lhs);
  }
  in.decls.declarations_open = false;
  in.listing.on = false;
}

const char* fault_message(fault f) {
  switch (f) {
    case fault::atoms:
      return "leitura atomos";
    case fault::atoms_table:
      return "leitura atomos: imagem incompativel com a tabela de simbolos";
    case fault::attrs:
      return "leitura atributos";
    case fault::classes:
      return "leitura classes";
    case fault::rules:
      return "leitura regras";
    case fault::none:
      break;
  }
  return "";
}

}  // namespace

// A read closes the declarations, so fields the first production would
// have numbered are numbered now: otherwise an image of declarations alone
// would come back with attributes no production could use.  False (error
// 31 reported) when a class has too many fields.
bool number_open_fields(image_ctx& in) {
  return !in.decls.declarations_open || in.decls.literal_used ||
         number_fields(in);
}

bool image_bytes(image_ctx& in, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (!number_open_fields(in)) return false;
  // Every atom must have a slot id: the image names atoms by 16 bits.
  if (!symbols_fit_slots(in)) return false;
  out_buf o{bytes};
  o.u16(in.symbols.atom_count);
  for (int32_t i = 0; i < in.symbols.slot_count; ++i) {
    if (!symbol_used(in, i)) continue;
    const char* text = symbol_name(in, i);
    const int length = symbol_length(in, i);
    o.u16(static_cast<unsigned>(i));
    o.u8(length);
    bytes.insert(bytes.end(), text, text + length);
  }
  o.u16(list_length(in.decls.attr_list));
  for (list_cell* c = in.decls.attr_list; c; c = c->next) {
    auto* a = static_cast<attr_def*>(c->p);
    o.u16(a->name);
    o.u8(static_cast<uint8_t>(a->state));
    o.u8(a->index);
  }
  o.u16(list_length(in.decls.class_list));
  for (list_cell* c = in.decls.class_list; c; c = c->next) {
    auto* k = static_cast<class_def*>(c->p);
    int n = list_length(k->attrs);
    if (n > byte_max) return false;
    o.u16(k->name);
    o.u8(n);
    for (list_cell* a = k->attrs; a; a = a->next)
      o.u16(static_cast<attr_def*>(a->p)->name);
  }
  o.u16(list_length(in.prods.list));
  for (list_cell* c = in.prods.list; c; c = c->next) {
    auto* p = static_cast<production*>(c->p);
    if (!p->lhs || !p->actions) return false;
    o.u16(p->name);
    o.u8(p->test_count);
    if (!write_var_list(o, p->vars) || !write_var_list(o, p->evars))
      return false;
    std::vector<st_node> lhs, acts;
    if (!tree_nodes(in, p->lhs, place::cond, lhs) ||
        !write_nodes(o, lhs, 0, place::cond) ||
        !action_nodes(in, *p->actions, acts) ||
        !write_nodes(o, acts, 0, place::action))
      return false;
  }
  return true;
}

bool write_image(image_ctx& in, FILE* f) {
  std::vector<uint8_t> bytes;
  if (!image_bytes(in, bytes)) return false;
  if (fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return false;
  return fflush(f) == 0 && !ferror(f);
}

bool read_image_bytes(image_ctx& in, const std::vector<uint8_t>& bytes) {
  if (in.decls.class_count > 0 || in.decls.attr_count > 0 ||
      in.prods.count > 0 || in.prods.list) {
    run_error(in, "leitura: o programa nao esta vazio");
    return false;
  }
  run_registration_hook(in);
  staged s;
  in_buf r{bytes};
  fault f = parse_symbols(in, r, s);
  if (f == fault::none) f = parse_attrs(in, r, s);
  if (f == fault::none) f = parse_classes(in, r, s);
  if (f == fault::none) f = parse_prods(in, r, s);
  if (f != fault::none) {
    run_error(in, fault_message(f));
    return false;
  }
  commit(in, s);
  return true;
}

bool read_image(image_ctx& in, FILE* f) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t n;
  // A device that never ends (/dev/zero) must not be read for ever: one
  // byte past the limit is kept, so the reader refuses what is left over.
  while (bytes.size() <= max_image_bytes &&
         (n = fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  if (bytes.size() > max_image_bytes) bytes.resize(max_image_bytes + 1);
  return read_image_bytes(in, bytes);
}

}  // namespace ops5
