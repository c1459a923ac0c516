// The match network as a Graphviz drawing.
//
// Drawn from the network the engine matches through (match/network.h),
// not from the compiled one: a memory or node that productions share is
// one box with every successor.  Names: alpha memories a1, a2, ... and
// beta nodes n1, n2, ... in the order the network keeps them, productions
// p1, p2, ... in the order they were installed; labels give the
// productions' names.  The text is ASCII whatever the atoms hold (see
// escaped), so any DOT reader takes it.
#include "program/network_dot.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/decls.h"
#include "compiler/net.h"
#include "compiler/productions.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "core/values.h"
#include "match/network.h"
#include "program/context.h"

namespace ops5 {

namespace {

const char* pred_text(uint8_t pred) {
  static const char* const texts[] = {"=", "<>", "<", "<=", ">", ">=", "<=>"};
  return pred >= code::eq && pred <= code::same_type ? texts[pred - code::eq]
                                                     : "?";
}

// The length of the UTF-8 sequence at s[i] and its code point, or 0.
size_t utf8_at(const std::string& s, size_t i, uint32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  const size_t n = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
  if (!n || i + n > s.size()) return 0;
  cp = c & (0x7fu >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (byte(i + k) & 0x3fu);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp < 0xe000)) return 0;
  return n;
}

// One line of a label, escaped for a DOT string.  An atom written in
// UTF-8 shows its characters; any other byte beyond ASCII is taken as the
// character of its own value.
std::string escaped(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '&') {
      out += "&amp;";
    } else if (c < 0x20 || c >= 0x7f) {
      if (const size_t n = c >= 0x80 ? utf8_at(s, i, cp) : 0) i += n - 1;
      out += "&#" + std::to_string(cp) + ";";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Lines joined into a DOT string, each escaped.
std::string label(const std::vector<std::string>& lines) {
  std::string s = "\"";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) s += "\\n";
    s += escaped(lines[i]);
  }
  return s + "\"";
}

struct drawing {
  program_ctx& in;
  FILE* f;
  std::unordered_map<const bnode*, std::string> names;

  drawing(program_ctx& i, FILE* stream) : in(i), f(stream) {
    const network_state& s = in.network;
    for (size_t k = 0; k < s.nodes.size(); ++k)
      names[s.nodes[k]] = "n" + std::to_string(k + 1);
  }
  const std::string& name(const bnode* n) { return names.at(n); }

  std::string symbol_text(symbol_id id) {
    return std::string(symbol_name(in, id),
                       static_cast<size_t>(symbol_length(in, id)));
  }

  // The class an alpha memory tests field 0 for, when declared.
  const class_def* class_of(const alpha_mem* a) {
    for (const alpha_test& t : a->tests)
      if (t.kind == node::const_test && t.field == 0 && t.pred == code::eq &&
          is_atom(t.value))
        return find_class(in, t.value->atom);
    return nullptr;
  }

  // A field by the name of the class's attribute there, else its number.
  std::string field_text(const class_def* cls, uint8_t field) {
    for (list_cell* c = cls ? cls->attrs : nullptr; c; c = c->next) {
      const attr_def* a = static_cast<const attr_def*>(c->p);
      if (a->index == field) return "^" + symbol_text(a->name);
    }
    return "^" + std::to_string(field);
  }

  // A memory's tests as a pattern: "(item ^color << red blue >> ^size > 2)".
  std::string alpha_text(const alpha_mem* a) {
    const class_def* cls = class_of(a);
    std::string s = "(";
    std::string tests;
    for (const alpha_test& t : a->tests) {
      if (t.kind == node::const_test && t.field == 0 && t.pred == code::eq) {
        s += value_text(in, t.value);
        continue;
      }
      tests += " " + field_text(cls, t.field) + " ";
      if (t.kind == node::or_) {
        tests += "<<";
        for (uint32_t k = 0; k < t.count; ++k)
          tests += " " + value_text(in, a->alternatives[t.first + k]);
        tests += " >>";
      } else if (t.kind == node::intra_test) {
        tests += std::string(pred_text(t.pred)) + " " +
                 field_text(cls, t.bound_field);
      } else {
        if (t.pred != code::eq) tests += std::string(pred_text(t.pred)) + " ";
        tests += value_text(in, t.value);
      }
    }
    if (tests.empty() && s.size() == 1) return "(todo elemento)";
    if (s.size() == 1 && !tests.empty()) tests.erase(0, 1);
    return s + tests + ")";
  }

  // A join test: the element's field against the field of the element
  // an earlier node matched ("^name = ^want de n1").
  std::string join_text(const bnode* n, const bjoin_test& t) {
    if (!t.ce) return "nunca passa";
    const bnode* x = n->parent;
    for (int h = t.hops; h > 0 && x; --h) x = x->parent;
    std::string s = field_text(class_of(n->amem), t.field) + " " +
                    pred_text(t.pred) + " ";
    if (!x) return s + "?";
    return s + field_text(class_of(x->amem), t.bound_field) + " de " +
           name(x);
  }

  void write() {
    const network_state& s = in.network;
    fputs("digraph rede {\n", f);
    fputs("  node [fontname=\"Helvetica\", fontsize=10];\n", f);
    fputs("  edge [fontname=\"Helvetica\", fontsize=9];\n", f);
    for (size_t i = 0; i < s.alphas.size(); ++i) {
      const alpha_mem* a = s.alphas[i];
      fprintf(f, "  a%zu [shape=box, label=%s];\n", i + 1,
              label({"a" + std::to_string(i + 1) + " " + alpha_text(a),
                     "elementos " + std::to_string(a->count) + ", ativacoes " +
                         std::to_string(a->activations)})
                  .c_str());
    }
    for (const bnode* n : s.nodes) {
      std::vector<std::string> lines{name(n) + " " + node_kind_name(n)};
      for (const bjoin_test& t : n->tests) lines.push_back(join_text(n, t));
      std::string counts = "parciais " + std::to_string(n->count) +
                           ", ativacoes " + std::to_string(n->activations);
      if (!n->tests.empty())
        counts += ", testes " + std::to_string(n->tests_made);
      lines.push_back(counts);
      fprintf(f, "  %s [shape=%s, label=%s];\n", name(n).c_str(),
              n->kind == bkind::not_ ? "octagon" : "ellipse",
              label(lines).c_str());
    }
    for (size_t i = 0; i < s.prods.size(); ++i)
      fprintf(f, "  p%zu [shape=box, style=\"rounded,bold\", label=%s];\n",
              i + 1, label({symbol_text(s.prods[i]->prod->name)}).c_str());
    for (size_t i = 0; i < s.alphas.size(); ++i)
      for (const bnode* n : s.alphas[i]->succ)
        fprintf(f, "  a%zu -> %s [style=dashed];\n", i + 1,
                name(n).c_str());
    for (const bnode* n : s.nodes)
      for (const bnode* c : n->children)
        fprintf(f, "  %s -> %s;\n", name(n).c_str(),
                name(c).c_str());
    for (size_t i = 0; i < s.prods.size(); ++i)
      fprintf(f, "  %s -> p%zu;\n", name(s.prods[i]->last).c_str(),
              i + 1);
    fputs("}\n", f);
  }
};

}  // namespace

std::string node_label(const network_state& s, const bnode* n) {
  return "n" + std::to_string(static_cast<size_t>(
                   std::find(s.nodes.begin(), s.nodes.end(), n) -
                   s.nodes.begin()) +
               1);
}

const char* node_kind_name(const bnode* n) {
  switch (n->kind) {
    case bkind::top:
      return "topo";
    case bkind::join:
      return "juncao";
    default:
      return "negacao";
  }
}

void write_network_dot(program_ctx& in, FILE* stream) {
  drawing(in, stream).write();
}

}  // namespace ops5
