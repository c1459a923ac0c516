// The matcher against a brute-force reference: random small programs are
// compiled and fed random makes and removes through the console; after every
// change the conflict set the interpreter lists must be exactly the set of
// instantiations found by enumerating the live elements against the
// productions' conditions, and in dominance order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "test_util.h"

namespace {

// Deterministic everywhere (the standard distributions are not).
struct rng {
  uint64_t s;
  int var_percent = 40;  // this program's share of variable terms
  uint32_t next() {
    s += 0x9e3779b97f4a7c15ull;
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 7);
  }
  int below(int n) {
    return static_cast<int>(next() % static_cast<uint32_t>(n));
  }
  bool chance(int percent) { return below(100) < percent; }
};

struct val {
  enum kind_t { atom, integer, flt } kind = atom;
  std::string a = "nil";
  double n = 0;  // integer or float payload
  std::string text() const {
    if (kind == atom) return a;
    std::ostringstream o;
    if (kind == integer)
      o << static_cast<int>(n);
    else
      o << (n == static_cast<int>(n)
                ? std::to_string(static_cast<int>(n)) + ".0"
                : std::to_string(n));
    return o.str();
  }
};

enum pred { eq, ne, lt, le, gt, ge, same };
const char* const pred_text[] = {"=", "<>", "<", "<=", ">", ">=", "<=>"};

// The language's comparison: element value a against the constant or bound b.
bool compare(pred p, const val& a, const val& b) {
  bool an = a.kind != val::atom, bn = b.kind != val::atom;
  if (!an && !bn) {
    switch (p) {
      case eq:
        return a.a == b.a;
      case ne:
        return a.a != b.a;
      case same:
        return true;
      default:
        return false;
    }
  }
  if (an != bn) return p == ne;
  double x = a.n, y = b.n;
  if (a.kind != b.kind) {  // int meets float: both as single floats
    x = static_cast<float>(x);
    y = static_cast<float>(y);
  }
  switch (p) {
    case eq:
      return x == y;
    case ne:
      return x != y;
    case lt:
      return x < y;
    case le:
      return x <= y;
    case gt:
      return x > y;
    case ge:
      return x >= y;
    case same:
      return true;
  }
  return false;
}

struct term {
  enum kind_t { constant, variable, disjunction } kind = constant;
  pred p = eq;
  val c;
  std::string var;
  std::vector<val> alts;
  // A variable's binding (positive element 1.., position), and whether
  // this occurrence is tested against it.
  int bce = 0, bpos = 0;
  bool tested = true;
};

struct item {
  int pos;
  std::vector<term> terms;  // more than one: a conjunction
};

struct cond {
  bool negated = false;
  std::string cls;   // empty: no class test
  std::string evar;  // element variable, positive only
  std::vector<item> items;
};

struct prod {
  std::string name;
  std::vector<cond> ces;
  int32_t visible_from = 1;  // first time tag made after compilation
  // Derived: variable binding (positive ce number 1.., position).
  std::map<std::string, std::pair<int, int>> binding;
  int tests = 0;
};

struct elem {
  int32_t tag;
  std::string cls;
  val f[6];  // f[0]: the class; 4 and 5 lie beyond the declared fields
  const val& at(int p) const { return f[p]; }
};

const char* const classes[] = {"a", "b", "c"};

val random_value(rng& r) {
  val v;
  switch (r.below(10)) {
    case 0:
      v.a = "p";
      break;
    case 1:
      v.a = "q";
      break;
    case 2:
      v.a = "nil";
      break;
    case 3:
    case 4:
    case 5:
    case 6:
      v.kind = val::integer;
      v.n = r.below(4) - 1;
      break;
    default:
      v.kind = val::flt;
      v.n = (r.below(5) - 1) * 0.5;
      break;
  }
  return v;
}

std::string cond_text(const cond& c) {
  std::string s = "(" + c.cls;
  for (const item& it : c.items) {
    s += " ^" + std::to_string(it.pos) + " ";
    if (it.terms.size() > 1) s += "{ ";
    for (const term& t : it.terms) {
      if (t.kind == term::disjunction) {
        s += "<<";
        for (const val& v : t.alts) s += " " + v.text();
        s += " >> ";
      } else {
        s += std::string(pred_text[t.p]) + " " +
             (t.kind == term::variable ? t.var : t.c.text()) + " ";
      }
    }
    if (it.terms.size() > 1) s += "} ";
  }
  s += ")";
  if (c.negated) return "- " + s;
  if (!c.evar.empty())
    return c.items.size() % 2 ? "{ " + c.evar + " " + s + " }"
                              : "{ " + s + " " + c.evar + " }";
  return s;
}

std::string prod_text(const prod& p) {
  std::string s = "(p " + p.name;
  for (const cond& c : p.ces) s += " " + cond_text(c);
  return s + " --> (halt))\n";
}

// The term where a variable is first met in a positive element.
const term* first_occ(const prod& p, const std::string& var);

// Bindings and the test count, as the compiler defines them.
void derive(prod& p) {
  p.binding.clear();
  int n = 0;
  for (const cond& c : p.ces) {
    if (c.negated) continue;
    ++n;
    for (const item& it : c.items)
      for (const term& t : it.terms)
        if (t.kind == term::variable && !p.binding.count(t.var))
          p.binding[t.var] = {n, it.pos};
  }
  auto bound = [&p](const std::string& v) {
    auto b = p.binding.find(v);
    return b == p.binding.end() ? std::pair<int, int>{0, 0} : b->second;
  };
  p.tests = 0;
  n = 0;
  for (cond& c : p.ces) {
    int own = c.negated ? 0 : ++n;
    if (!c.cls.empty()) ++p.tests;
    std::vector<std::pair<int, term*>> occs;  // (position, occurrence)
    for (item& it : c.items)
      for (term& t : it.terms) {
        if (t.kind != term::variable) {
          ++p.tests;
          continue;
        }
        std::tie(t.bce, t.bpos) = bound(t.var);
        // A binding occurrence tests nothing, unless an earlier occurrence
        // of this element sits at that position with a variable bound
        // there: its tests take in every later occurrence of a variable
        // bound at that position.
        t.tested = !(t.bce == own && first_occ(p, t.var) == &t);
        for (const auto& [pos, e] : occs)
          if (pos == t.bpos && e->bce == own && e->bpos == pos &&
              t.bce == own) {
            t.tested = true;
            ++p.tests;  // intra
          }
        if (t.bce != own) ++p.tests;  // join
        occs.push_back({it.pos, &t});
      }
  }
}

term random_term(rng& r, std::vector<std::string>& vars_seen) {
  term t;
  int k = r.below(100);
  if (k < r.var_percent) {
    t.kind = term::variable;
    const char* const names[] = {"<x>", "<y>", "<z>"};
    t.var = vars_seen.empty() || r.chance(40)
                ? names[r.below(3)]
                : vars_seen[r.below(static_cast<int>(vars_seen.size()))];
    t.p = r.chance(65) ? eq : static_cast<pred>(r.below(7));
    vars_seen.push_back(t.var);
  } else if (k < r.var_percent + (100 - r.var_percent) / 3) {
    t.kind = term::disjunction;
    int m = r.chance(4) ? 0 : 1 + r.below(3);
    for (int i = 0; i < m; ++i) t.alts.push_back(random_value(r));
  } else {
    t.p = r.chance(40) ? eq : static_cast<pred>(r.below(7));
    t.c = random_value(r);
  }
  return t;
}

item random_item(rng& r, bool classless, std::vector<std::string>& vars) {
  item it;
  it.pos = (classless && r.chance(25)) ? 0
           : r.chance(8)               ? 4 + r.below(2)
                                       : 1 + r.below(3);
  int terms = r.chance(20) ? 2 : 1;
  for (int j = 0; j < terms; ++j) it.terms.push_back(random_term(r, vars));
  return it;
}

cond random_cond(rng& r, bool negated, std::vector<std::string>& vars) {
  cond c;
  c.negated = negated;
  if (r.chance(88)) c.cls = classes[r.below(3)];
  int items = r.below(4);
  if (c.cls.empty() && items == 0) items = 1;
  // Half the elements draw again on their own variables (tests inside the
  // element), the others on the production's (joins).
  std::vector<std::string> own;
  std::vector<std::string>& pick = r.chance(50) ? own : vars;
  for (int i = 0; i < items; ++i)
    c.items.push_back(random_item(r, c.cls.empty(), pick));
  if (&pick == &own) vars.insert(vars.end(), own.begin(), own.end());
  return c;
}

prod random_prod(rng& r, int index, std::vector<cond>& pool) {
  prod p;
  p.name = "r" + std::to_string(index);
  int positives = 1 + r.below(3);
  int negatives = r.below(std::min(3, 5 - positives));
  std::vector<char> shape(positives + negatives, 0);
  for (int i = 0; i < negatives; ++i) shape[positives + i] = 1;
  // Shuffle the negated ones in anywhere after the first element.
  for (size_t i = shape.size() - 1; i > 1; --i)
    std::swap(shape[i], shape[1 + r.below(static_cast<int>(i))]);
  std::vector<std::string> vars;
  int evars = 0;
  for (char neg : shape) {
    cond c;
    if (!pool.empty() && r.chance(35)) {
      // Earlier elements again, often changed in one place: alpha paths
      // that share a prefix and part at any test.
      c = pool[r.below(static_cast<int>(pool.size()))];
      c.negated = neg;
      c.evar.clear();
      if (!c.items.empty() && r.chance(60)) {
        item& it = c.items[r.below(static_cast<int>(c.items.size()))];
        switch (r.below(3)) {
          case 0:
            it.pos = 1 + r.below(3);
            break;
          case 1:
            it.terms[r.below(static_cast<int>(it.terms.size()))] =
                random_term(r, vars);
            break;
          default:
            c.items.push_back(random_item(r, c.cls.empty(), vars));
        }
      }
      if (c.items.empty() && c.cls.empty()) c.cls = classes[r.below(3)];
      pool.push_back(c);
    } else {
      c = random_cond(r, neg, vars);
      pool.push_back(c);
    }
    if (!neg && r.chance(20)) c.evar = "<e" + std::to_string(++evars) + ">";
    p.ces.push_back(c);
  }
  // A variable that no positive element binds becomes a constant.
  derive(p);
  for (cond& c : p.ces)
    for (item& it : c.items)
      for (term& t : it.terms)
        if (t.kind == term::variable && !p.binding.count(t.var)) {
          t.kind = term::constant;
          t.c = random_value(r);
        }
  derive(p);
  return p;
}

// Does element w satisfy ce c, where earlier slots are bound in tuple?
bool satisfies(const cond& c, int own, const elem& w,
               const std::vector<const elem*>& tuple) {
  if (!c.cls.empty() && w.cls != c.cls) return false;
  for (const item& it : c.items) {
    const val& v = w.at(it.pos);
    for (const term& t : it.terms) {
      switch (t.kind) {
        case term::constant:
          if (!compare(t.p, v, t.c)) return false;
          break;
        case term::disjunction: {
          bool any = false;
          for (const val& a : t.alts) any = any || compare(eq, v, a);
          if (!any) return false;
          break;
        }
        case term::variable: {
          if (!t.tested) break;
          const elem& u = t.bce == own ? w : *tuple[t.bce - 1];
          if (!compare(t.p, v, u.at(t.bpos))) return false;
          break;
        }
      }
    }
  }
  return true;
}

const term* first_occ(const prod& p, const std::string& var) {
  for (const cond& c : p.ces) {
    if (c.negated) continue;
    for (const item& it : c.items)
      for (const term& t : it.terms)
        if (t.kind == term::variable && t.var == var) return &t;
  }
  return nullptr;
}

using inst = std::pair<std::string, std::vector<int32_t>>;

void enumerate(const prod& p, const std::vector<const cond*>& pos,
               const std::vector<const cond*>& neg, const std::vector<elem>& wm,
               std::vector<const elem*>& tuple, std::vector<inst>& out) {
  size_t k = tuple.size();
  if (k == pos.size()) {
    for (const cond* c : neg)
      for (const elem& w : wm)
        if (w.tag >= p.visible_from && satisfies(*c, 0, w, tuple)) return;
    std::vector<int32_t> tags;
    for (const elem* e : tuple) tags.push_back(e->tag);
    out.push_back({p.name, tags});
    return;
  }
  for (const elem& w : wm) {
    if (w.tag < p.visible_from) continue;
    if (!satisfies(*pos[k], static_cast<int>(k) + 1, w, tuple)) continue;
    tuple.push_back(&w);
    enumerate(p, pos, neg, wm, tuple, out);
    tuple.pop_back();
  }
}

std::vector<inst> reference(const std::vector<prod>& prods,
                            const std::vector<elem>& wm) {
  std::vector<inst> out;
  for (const prod& p : prods) {
    std::vector<const cond*> pos, neg;
    for (const cond& c : p.ces) (c.negated ? neg : pos).push_back(&c);
    std::vector<const elem*> tuple;
    enumerate(p, pos, neg, wm, tuple, out);
  }
  return out;
}

std::vector<inst> parse_cs(const std::string& text) {
  std::vector<inst> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    size_t comma = line.find(", (");
    if (comma == std::string::npos) {
      out.push_back({"?" + line, {}});
      continue;
    }
    inst i{line.substr(0, comma), {}};
    std::istringstream tags(line.substr(comma + 3));
    int32_t t;
    while (tags >> t) i.second.push_back(t);
    out.push_back(i);
  }
  return out;
}

// The recency key: every time tag, most recent first; under MEA the first
// element's tag goes in front of the others.
std::vector<int32_t> recency_key(std::vector<int32_t> tags, bool mea) {
  std::sort(tags.begin() + (mea ? 1 : 0), tags.end(), std::greater<>());
  return tags;
}

// +1 when a comes before b, -1 when after, 0 when tied.
int dominates(const std::vector<int32_t>& ta, int sa,
              const std::vector<int32_t>& tb, int sb, bool mea) {
  std::vector<int32_t> a = recency_key(ta, mea), b = recency_key(tb, mea);
  for (size_t i = 0; i < a.size(); ++i) {
    if (i == b.size()) return 1;
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  if (a.size() < b.size()) return -1;
  return sa == sb ? 0 : (sa > sb ? 1 : -1);
}

std::string show(const std::vector<inst>& v) {
  std::string s;
  for (const inst& i : v) {
    s += "  " + i.first + " (";
    for (int32_t t : i.second) s += " " + std::to_string(t);
    s += " )\n";
  }
  return s;
}

struct program {
  std::string input;
  std::vector<size_t> cs_commands;  // command numbers of the (cs) forms
  std::vector<std::vector<inst>> expected;
  std::vector<prod> prods;  // all, with their compile points
};

program random_program(uint64_t seed, bool late_compiles, bool mea) {
  rng r{seed};
  r.var_percent = 20 + r.below(60);
  program g;
  size_t commands = 0;
  auto emit = [&](const std::string& s) {
    g.input += s;
    ++commands;
  };
  for (const char* c : classes)
    emit(std::string("(literalize ") + c + " x y z)\n");
  if (mea) emit("(strategy mea)\n");
  std::vector<cond> pool;
  int nprods = 3 + r.below(6);
  int early = late_compiles ? 1 + r.below(nprods) : nprods;
  std::vector<prod> active;
  std::vector<elem> wm;
  int32_t next_tag = 1;
  auto compile = [&](int i) {
    prod p = random_prod(r, i, pool);
    p.visible_from = next_tag;
    emit(prod_text(p));
    active.push_back(p);
  };
  for (int i = 0; i < early; ++i) compile(i);
  int steps = 20 + r.below(16);
  int late = early;
  for (int s = 0; s < steps; ++s) {
    if (late < nprods && r.chance(15)) {
      compile(late++);
    } else if (!wm.empty() && r.below(12) < static_cast<int>(wm.size())) {
      size_t k = static_cast<size_t>(r.below(static_cast<int>(wm.size())));
      emit("(remove " + std::to_string(wm[k].tag) + ")\n");
      wm.erase(wm.begin() + static_cast<long>(k));
    } else {
      elem e;
      e.tag = next_tag++;
      e.cls = classes[r.below(3)];
      e.f[0].a = e.cls;
      std::string s = "(make " + e.cls;
      for (int p = 1; p <= 5; ++p)
        if (r.chance(p <= 3 ? 75 : 5)) {
          e.f[p] = random_value(r);
          s += " ^" + std::to_string(p) + " " + e.f[p].text();
        }
      s += ")\n";
      emit(s);
      wm.push_back(e);
    }
    g.cs_commands.push_back(commands);
    emit("(cs)\n");
    g.expected.push_back(reference(active, wm));
  }
  while (late < nprods) compile(late++);
  g.prods = active;
  emit("(exit)\n");
  return g;
}

void check_program(uint64_t seed, bool late_compiles, bool mea = false) {
  program g = random_program(seed, late_compiles, mea);
  ops5_test::run_result res = ops5_test::run_ops5(g.input);
  // Productions compiled late are warned about; nothing else is written.
  std::string err;
  {
    const std::string late =
        ">>> aviso: regra nao ve os elementos ja "
        "existentes: ";
    std::istringstream lines(res.err);
    for (std::string line; std::getline(lines, line);)
      if (!late_compiles || line.rfind(late, 0) != 0) err += line + "\n";
  }
  ASSERT_EQ(err, "") << "seed " << seed << "\n" << g.input;
  ASSERT_EQ(res.status, 0) << "seed " << seed;
  // Each form read is preceded by the prompt; the text after the prompt
  // of form k is form k's output.
  const std::string prompt = "ops5: ";
  std::vector<std::string> chunks;
  size_t at = 0;
  for (;;) {
    size_t p = res.out.find(prompt, at);
    if (p == std::string::npos) {
      chunks.push_back(res.out.substr(at));
      break;
    }
    chunks.push_back(res.out.substr(at, p - at));
    at = p + prompt.size();
  }
  std::map<std::string, int> tests;
  for (const prod& p : g.prods) tests[p.name] = p.tests;
  std::map<inst, size_t> entered;
  for (size_t s = 0; s < g.cs_commands.size(); ++s) {
    size_t k = g.cs_commands[s] + 1;
    ASSERT_LT(k, chunks.size()) << "seed " << seed;
    std::vector<inst> got = parse_cs(chunks[k]);
    std::vector<inst> want = g.expected[s];
    std::vector<inst> got_sorted = got;
    std::sort(got_sorted.begin(), got_sorted.end());
    std::sort(want.begin(), want.end());
    ASSERT_TRUE(got_sorted == want) << "listed:\n"
                                    << show(got_sorted) << "expected:\n"
                                    << show(want) << "seed " << seed << " step "
                                    << s << "\nprogram so far:\n"
                                    << g.input;
    // When each instantiation last entered the set.
    std::map<inst, size_t> now;
    for (const inst& i : want) {
      auto e = entered.find(i);
      now[i] = e == entered.end() ? s : e->second;
    }
    entered = now;
    for (size_t i = 1; i < got.size(); ++i) {
      const inst& a = got[i - 1];
      const inst& b = got[i];
      int d =
          dominates(a.second, tests[a.first], b.second, tests[b.first], mea);
      ASSERT_TRUE(d > 0 || (d == 0 && entered[a] >= entered[b]))
          << "seed " << seed << " step " << s << ": out of order\n"
          << show(got) << "program so far:\n"
          << g.input;
    }
  }
}

TEST(DifferentialMatch, ConflictSetEqualsBruteForce) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    check_program(seed, false);
    if (HasFatalFailure()) return;
  }
}

TEST(DifferentialMatch, MeaOrdersByTheFirstElementFirst) {
  for (uint64_t seed = 2001; seed <= 2060; ++seed) {
    check_program(seed, false, true);
    if (HasFatalFailure()) return;
  }
}

TEST(DifferentialMatch, ProductionsCompiledLateSeeOnlyLaterElements) {
  for (uint64_t seed = 1001; seed <= 1100; ++seed) {
    check_program(seed, true);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
