// Binary program image: the one module that writes and reads it, with
// image_conditions.cpp and image_actions.cpp, which turn a production's
// condition and action code into the trees below and back (image_tree.h
// between them).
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
#include <string_view>
#include <unordered_set>

#include "compiler/action_code.h"
#include "compiler/condition_code.h"
#include "compiler/decls.h"
#include "compiler/external.h"
#include "compiler/net.h"
#include "compiler/productions.h"
#include "compiler/vars.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "core/values.h"
#include "match/beta.h"
#include "program/context.h"
#include "program/image_tree.h"

namespace ops5 {

using namespace image_tree;

namespace {

// Deepest tree the reader accepts: the compiler walks trees recursively,
// and no source production comes near this.
constexpr int max_tree_depth = 10000;
// Largest image file read: far above what the symbol table and the main
// area could ever hold as a program.
constexpr size_t max_image_bytes = size_t{64} << 20;
// The constant tag of an integer beyond the 16-bit range.
constexpr uint8_t wide_integer_tag = 0xd3;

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
bool used_after(const program_ctx& in, const staged& s, unsigned slot) {
  return slot < static_cast<unsigned>(in.symbols.slot_count) &&
         (symbol_used(in, slot) || s.new_slot[slot]);
}

enum class fault { none, atoms, atoms_table, attrs, classes, rules };

fault parse_symbols(program_ctx& in, in_buf& r, staged& s) {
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
    const int32_t full =
        to >= from ? full_before[to] - full_before[from]
                   : full_before[S] - full_before[from] + full_before[to];
    if (full != run) return fault::atoms_table;
  }
  int32_t total = in.symbols.slot_atoms + static_cast<int32_t>(s.atoms.size());
  if (total > in.symbols.symtab_size + 1) return fault::atoms_table;
  return fault::none;
}

fault parse_attrs(program_ctx& in, in_buf& r, staged& s) {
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

fault parse_classes(program_ctx& in, in_buf& r, staged& s) {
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

bool parse_var_list(program_ctx& in, in_buf& r, const staged& s,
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

bool parse_tree(program_ctx& in, in_buf& r, const staged& s, const st_prod& p,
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

fault parse_prods(program_ctx& in, in_buf& r, staged& s) {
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
    condition_code_draft conditions;
    const int positives = decode_conditions(p.lhs, {}, conditions);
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

void commit_symbols(program_ctx& in, const staged& s) {
  for (const st_atom& a : s.atoms) {
    store_symbol_at(in, a.slot, a.text.data(), static_cast<int>(a.text.size()));
  }
}

list_cell* build_vars(program_ctx& in, const std::vector<st_var>& vars) {
  list_cell* list = nullptr;
  for (const st_var& v : vars) {
    list =
        prepend_ptr(in, list, new_var_def(in, v.name, v.kind, v.ce, v.field));
  }
  return list;
}

void commit(program_ctx& in, const staged& s) {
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
    condition_code_draft conditions;
    [[maybe_unused]] const int positives =
        decode_conditions(sp.lhs, {&in, p}, conditions);
    assert(positives > 0);  // checked when the image was parsed
    register_named_functions(in, sp.acts);
    action_code_draft acts;
    [[maybe_unused]] bool decoded = decode_actions(sp.acts, {&in, p}, acts);
    assert(decoded);
    build_net(in, p, conditions.view());
    network_install(in, p);
    p->conditions = store_condition_code(in, conditions);
    p->actions = store_action_code(in, acts);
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

bool image_tree::constant_payload(st_node& n, const value_cell* v) {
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

// A read closes the declarations, so fields the first production would
// have numbered are numbered now: otherwise an image of declarations alone
// would come back with attributes no production could use.  False (error
// 31 reported) when a class has too many fields.
bool number_open_fields(program_ctx& in) {
  return !in.decls.declarations_open || in.decls.literal_used ||
         number_fields(in);
}

bool image_bytes(program_ctx& in, std::vector<uint8_t>& bytes) {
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
    if (!p->conditions || !p->actions) return false;
    o.u16(p->name);
    o.u8(p->test_count);
    if (!write_var_list(o, p->vars) || !write_var_list(o, p->evars))
      return false;
    std::vector<st_node> lhs, acts;
    if (!condition_nodes(*p->conditions, lhs) ||
        !write_nodes(o, lhs, 0, place::cond) ||
        !action_nodes(in, *p->actions, acts) ||
        !write_nodes(o, acts, 0, place::action))
      return false;
  }
  return true;
}

bool write_image(program_ctx& in, FILE* f) {
  std::vector<uint8_t> bytes;
  if (!image_bytes(in, bytes)) return false;
  if (fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return false;
  return fflush(f) == 0 && !ferror(f);
}

bool read_image_bytes(program_ctx& in, const std::vector<uint8_t>& bytes) {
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

bool read_image(program_ctx& in, FILE* f) {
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
