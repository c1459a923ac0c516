// why: how far working memory matches a production, and where it stops.
//
// Computed from the production's stored left-hand side and working memory
// alone, with the comparison the network uses, never from the network's
// memories: the answer says what the program means, whatever the matcher
// keeps.  Condition elements go in written order, except that a negated
// element waits until the elements that bind its variables have joined.
// Partial matches are built element by element (an equality join finds
// its partners by hash); at most keep_max of them are kept per element
// and at most work_max pairs tested per production (shared out among its
// elements), so a large working memory costs a bounded time.  A count is exact
// unless it was cut short or built on partial matches that were; such a count
// is a least count, written "N+", and is never taken for the place where
// matches stop.
#include "program/why.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/condition_code.h"
#include "compiler/decls.h"
#include "compiler/productions.h"
#include "compiler/vars.h"
#include "core/lists.h"
#include "core/symbols.h"
#include "core/values.h"
#include "match/cs.h"
#include "match/wm.h"
#include "program/context.h"

namespace ops5 {

namespace {

// Partial matches kept for the next element: enough for any program a
// person reads through, small enough to hold for 255 elements.
constexpr size_t keep_max = 10000;
// Pairs (partial match, element) tested per production: a tenth of a
// second or so.
constexpr size_t work_max = 5000000;
// Near misses shown for the element where matches stop.
constexpr size_t misses_shown = 3;
// Atoms are told apart by their first letters: a typo shows there, and
// the edit distance of longer texts would cost more than it tells.
constexpr size_t compared_letters = 32;

// The edit distance of two texts (their first compared_letters bytes).
size_t edit_distance(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), compared_letters);
  size_t m = std::min(b.size(), compared_letters);
  std::vector<size_t> row(m + 1);
  for (size_t k = 0; k <= m; ++k) row[k] = k;
  for (size_t i = 1; i <= n; ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t k = 1; k <= m; ++k) {
      size_t up = row[k];
      row[k] = std::min({row[k] + 1, row[k - 1] + 1,
                         diagonal + (a[i - 1] == b[k - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[m];
}

enum class test_kind : uint8_t { constant, disjunction, intra, join };

// One test of a condition element, as the network makes it.
struct ce_test {
  test_kind kind;
  uint8_t pred = code::eq;            // constant, intra, join
  uint8_t field = 0;                  // the position tested
  uint8_t bound_field = 0;            // intra, join: where the other value is
  int bound_ce = 0;                   // join: the positive element binding it
  const cond_field* at;               // its field (the position's name)
  const class_def* cls = nullptr;     // the element's class, when declared
  const cond_test* test;              // the test record
  const value_cell* value = nullptr;  // constant
  const var_def* var = nullptr;       // intra, join
};

struct element {
  int written = 0;  // 1 for the first condition element
  bool negated = false;
  int positive = 0;  // its number among the positive ones (0: negated)
  record_list<cond_field> fields{};
  std::vector<ce_test> own;  // constants, disjunctions, intra tests
  std::vector<ce_test> joins;
  const ce_test* class_test = nullptr;
  const class_def* cls = nullptr;  // the class it tests for, if declared
  int needs = 0;                   // the last positive element its joins read
  int prior = 0;                   // positive elements written before it
  int after = 0;  // negated: applied after this positive element
  std::vector<const wme*> passing;
  size_t count = 0;
  bool least = false;
};

// Rows of partial matches: positive element k's element in slot k - 1.
struct rows {
  size_t stride = 0;
  std::vector<const wme*> elems;
  size_t size() const { return stride ? elems.size() / stride : 0; }
  const wme* const* row(size_t i) const { return &elems[i * stride]; }
};

struct explainer {
  program_ctx& in;
  FILE* st;
  const condition_code* code = nullptr;  // of the production explained
  std::vector<element> ces;
  int positives = 0;
  size_t work = 0;    // pairs tested in this step
  size_t budget = 0;  // pairs this step may test

  // -- text --

  std::string value_text(const value_cell* v) {
    return ops5::value_text(in, v);
  }

  std::string symbol_text(symbol_id id) {
    return std::string(symbol_name(in, id),
                       static_cast<size_t>(symbol_length(in, id)));
  }

  static const char* pred_prefix(uint8_t pred) {
    static const char* const prefixes[] = {
        "", "<> ", "< ", "<= ", "> ", ">= ", "<=> "};
    if (pred >= code::eq && pred <= code::same_type)
      return prefixes[pred - code::eq];
    return "? ";
  }

  // A position by its attribute's name: the one written, else (records
  // read from an image keep none) the class's attribute there.
  std::string position_text(const cond_field& at, const class_def* cls) {
    const attr_def* a = at.attr;
    for (list_cell* c = cls && !a ? cls->attrs : nullptr; c; c = c->next)
      if (static_cast<const attr_def*>(c->p)->index == at.position)
        a = static_cast<const attr_def*>(c->p);
    std::string s = "^";
    s += a ? symbol_text(a->name) : std::to_string(at.position);
    return s;
  }

  std::string test_text(const cond_test& t) {
    switch (t.kind) {
      case cond_test_kind::disjunction: {
        std::string s = "<<";
        for (const value_cell* c : code->of(t.alternatives)) {
          s += " ";
          s += value_text(c);
        }
        return s + " >>";
      }
      case cond_test_kind::variable:
        return pred_prefix(t.pred) +
               (t.var ? symbol_text(t.var->name) : std::string());
      case cond_test_kind::constant:
        break;
    }
    return pred_prefix(t.pred) + value_text(t.value);
  }

  // The pattern on one line, as it was written.
  std::string pattern_text(record_list<cond_field> run, const class_def* cls) {
    std::string s = "(";
    std::span<const cond_field> fields = code->of(run);
    for (size_t k = 0; k < fields.size(); ++k) {
      const cond_field& f = fields[k];
      if (k) s += " ";
      if (f.position != code::class_field) s += position_text(f, cls) + " ";
      std::span<const cond_test> tests = code->of(f.tests);
      bool braces = tests.size() > 1;
      if (braces) s += "{ ";
      for (size_t i = 0; i < tests.size(); ++i) {
        if (i) s += " ";
        s += test_text(tests[i]);
      }
      if (braces) s += " }";
    }
    return s + ")";
  }

  static std::string count_text(size_t n, bool least) {
    return std::to_string(n) + (least ? "+" : "");
  }

  static std::string tags_text(const wme* const* row, int n) {
    std::string s = "(";
    for (int k = 0; k < n; ++k) {
      if (k) s += " ";
      s += std::to_string(row[k]->tag);
    }
    return s + ")";
  }

  // -- the tests --

  const value_cell* value(const wme* w, int p) { return wme_value(in, w, p); }

  bool passes(const ce_test& t, const wme* w, const wme* const* row) {
    const value_cell* v = value(w, t.field);
    switch (t.kind) {
      case test_kind::constant:
        return compare_values(in, t.pred, v, t.value);
      case test_kind::disjunction:
        for (const value_cell* k : code->of(t.test->alternatives))
          if (k && o_const_comp(in, code::eq, v, k)) return true;
        return false;
      case test_kind::intra:
        return compare_values(in, t.pred, v, value(w, t.bound_field));
      case test_kind::join:
        return compare_values(in, t.pred, v,
                              value(row[t.bound_ce - 1], t.bound_field));
    }
    return false;
  }

  // The value the test wants, after its position: "^name clik",
  // "^x > <v>=5" (the variable with its value here).
  std::string wanted(const ce_test& t, const wme* w, const wme* const* row) {
    std::string s = position_text(*t.at, t.cls) + " ";
    switch (t.kind) {
      case test_kind::constant:
      case test_kind::disjunction:
        return s + test_text(*t.test);
      case test_kind::intra:
        return s + pred_prefix(t.pred) + symbol_text(t.var->name) + "=" +
               value_text(value(w, t.bound_field));
      case test_kind::join:
        return s + pred_prefix(t.pred) + symbol_text(t.var->name) + "=" +
               value_text(value(row[t.bound_ce - 1], t.bound_field));
    }
    return s;
  }

  // How far the value found is from the atom an equality wants (0 for
  // any other test): of misses that fail as many tests, those with a typo
  // come first.
  size_t distance(const ce_test& t, const wme* w, const wme* const* row) {
    const value_cell* found = value(w, t.field);
    if (!is_atom(found) || t.pred != code::eq) return 0;
    auto apart = [&](const value_cell* want) {
      return is_atom(want) ? edit_distance(value_text(want), value_text(found))
                           : compared_letters;
    };
    switch (t.kind) {
      case test_kind::constant:
        return apart(t.value);
      case test_kind::disjunction: {
        size_t best = compared_letters;
        for (const value_cell* c : code->of(t.test->alternatives))
          best = std::min(best, apart(c));
        return best;
      }
      case test_kind::intra:
        return apart(value(w, t.bound_field));
      case test_kind::join:
        return apart(value(row[t.bound_ce - 1], t.bound_field));
    }
    return 0;
  }

  std::string failure(const ce_test& t, const wme* w, const wme* const* row) {
    return std::string("quer ") + wanted(t, w, row) + ", tem " +
           value_text(value(w, t.field));
  }

  // -- reading the left-hand side --

  void add_test(element& e, const cond_field& f, const cond_test& t,
                std::vector<const var_def*>& seen) {
    ce_test x{};
    x.at = &f;
    x.test = &t;
    x.field = f.position;
    if (t.kind == cond_test_kind::disjunction) {
      x.kind = test_kind::disjunction;
      e.own.push_back(x);
      return;
    }
    x.pred = t.pred;
    if (x.pred < code::eq || x.pred > code::same_type) return;
    if (t.kind == cond_test_kind::constant) {
      if (!t.value) return;  // records from an image may lack it
      x.kind = test_kind::constant;
      x.value = t.value;
      e.own.push_back(x);
      return;
    }
    const var_def* v = t.var;
    if (!v) return;
    x.var = v;
    x.bound_field = v->field;
    if (!e.negated && v->ce == e.positive) {
      // The variable's first occurrence here binds it and tests nothing.
      if (std::find(seen.begin(), seen.end(), v) == seen.end()) {
        seen.push_back(v);
        return;
      }
      x.kind = test_kind::intra;
      e.own.push_back(x);
      return;
    }
    if (v->ce < 1 || v->ce > positives) return;  // never bound: refused
    x.kind = test_kind::join;
    x.bound_ce = v->ce;
    e.needs = std::max(e.needs, x.bound_ce);
    e.joins.push_back(x);
  }

  void read_lhs(const production* p) {
    code = p->conditions;
    for (const condition_element& c : code->elements)
      if (c.kind == ce_kind::positive) ++positives;
    int written = 0, positive = 0;
    for (const condition_element& c : code->elements) {
      element e;
      e.written = ++written;
      e.negated = c.kind == ce_kind::negated;
      e.positive = e.negated ? 0 : ++positive;
      e.prior = e.negated ? positive : positive - 1;
      e.fields = c.fields;
      std::vector<const var_def*> seen;
      for (const cond_field& f : code->of(e.fields))
        for (const cond_test& t : code->of(f.tests)) add_test(e, f, t, seen);
      if (e.negated) e.after = std::max(e.prior, e.needs);
      ces.push_back(std::move(e));
    }
    // Pointers into `own` once no element moves any more.
    for (element& e : ces)
      for (const ce_test& t : e.own)
        if (t.kind == test_kind::constant && t.field == code::class_field &&
            t.pred == code::eq && is_atom(t.value)) {
          e.class_test = &t;
          e.cls = find_class(in, t.value->atom);
          break;
        }
    for (element& e : ces) {
      for (ce_test& t : e.own) t.cls = e.cls;
      for (ce_test& t : e.joins) t.cls = e.cls;
    }
  }

  // -- the walk --

  bool own_tests_pass(const element& e, const wme* w) {
    for (const ce_test& t : e.own)
      if (!passes(t, w, nullptr)) return false;
    return true;
  }

  bool joins_pass(const element& e, const wme* w, const wme* const* row) {
    for (const ce_test& t : e.joins)
      if (!passes(t, w, row)) return false;
    return true;
  }

  // The partners of a row among an element's passing elements: those
  // whose value hashes like the row's for the first equality join, or
  // all of them.
  struct partners {
    const ce_test* key = nullptr;
    std::unordered_map<uint32_t, std::vector<const wme*>> by_hash;
    const std::vector<const wme*>* all = nullptr;
    const std::vector<const wme*> none{};  // clang wants it initialised

    const std::vector<const wme*>& of(explainer& x, const wme* const* row) {
      if (!key) return *all;
      auto it = by_hash.find(
          value_hash(x.value(row[key->bound_ce - 1], key->bound_field)));
      return it == by_hash.end() ? none : it->second;
    }
  };

  void index_partners(element& e, partners& ps) {
    ps.all = &e.passing;
    for (const ce_test& t : e.joins)
      if (t.pred == code::eq) {
        ps.key = &t;
        break;
      }
    if (!ps.key) return;
    for (const wme* w : e.passing)
      ps.by_hash[value_hash(value(w, ps.key->field))].push_back(w);
  }

  // Joins positive element e to the rows; returns the rows kept.
  rows join(element& e, const rows& before, bool before_least) {
    rows out;
    out.stride = static_cast<size_t>(positives);
    partners ps;
    index_partners(e, ps);
    bool cut = false;
    for (size_t r = 0; r < before.size() && !cut; ++r) {
      const wme* const* row = before.row(r);
      for (const wme* w : ps.of(*this, row)) {
        if (++work > budget) {
          cut = true;
          break;
        }
        if (!joins_pass(e, w, row)) continue;
        ++e.count;
        if (out.size() >= keep_max) continue;
        out.elems.insert(out.elems.end(), row, row + before.stride);
        out.elems[out.elems.size() - before.stride + e.positive - 1] = w;
      }
    }
    e.least = cut || before_least;
    return out;
  }

  rows block(element& e, const rows& before, bool before_least) {
    rows out;
    out.stride = before.stride;
    partners ps;
    index_partners(e, ps);
    bool cut = false;
    for (size_t r = 0; r < before.size() && !cut; ++r) {
      const wme* const* row = before.row(r);
      bool blocked = false;
      for (const wme* w : ps.of(*this, row)) {
        if (++work > budget) {
          cut = true;
          break;
        }
        if (joins_pass(e, w, row)) {
          blocked = true;
          break;
        }
      }
      if (cut || blocked) continue;
      ++e.count;
      if (out.size() < keep_max)
        out.elems.insert(out.elems.end(), row, row + before.stride);
    }
    e.least = cut || before_least;
    return out;
  }

  // -- near misses --

  void miss_line(const std::string& head, const std::string& text) {
    fprintf(st, "      %s: %s\n", head.c_str(), text.c_str());
  }

  void more_line(size_t more) {
    if (more > 0) fprintf(st, "      e mais %zu\n", more);
  }

  // Elements of the right class, fewest failed own tests first.
  void own_misses(const element& e) {
    auto failed = [&](const wme* w) {
      size_t n = 0;
      for (const ce_test& t : e.own)
        if (!passes(t, w, nullptr)) ++n;
      return n;
    };
    std::vector<std::pair<size_t, const wme*>> misses;
    for (const wme* w = live_after(in, nullptr); w; w = live_after(in, w))
      if (!e.class_test || passes(*e.class_test, w, nullptr))
        misses.emplace_back(failed(w), w);
    if (misses.empty()) {
      if (e.class_test)
        fprintf(st, "      nenhum elemento da classe %s\n",
                value_text(e.class_test->value).c_str());
      else
        fputs("      nenhum elemento\n", st);
      return;
    }
    std::stable_sort(
        misses.begin(), misses.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    // Only the nearest: those that fail the fewest tests, the closest
    // values first.
    size_t nearest = 0;
    while (nearest < misses.size() && misses[nearest].first == misses[0].first)
      ++nearest;
    misses.resize(nearest);
    for (auto& m : misses) {
      size_t d = 0;
      for (const ce_test& t : e.own)
        if (!passes(t, m.second, nullptr)) d += distance(t, m.second, nullptr);
      m.first = d;
    }
    std::stable_sort(
        misses.begin(), misses.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t shown = std::min(misses.size(), misses_shown);
    for (size_t i = 0; i < shown; ++i) {
      const wme* w = misses[i].second;
      std::string text;
      for (const ce_test& t : e.own)
        if (!passes(t, w, nullptr)) {
          if (!text.empty()) text += "; ";
          text += failure(t, w, nullptr);
        }
      miss_line(std::to_string(w->tag), text);
    }
    more_line(misses.size() - shown);
  }

  // Elements that pass their own tests, each with the partial match it
  // fails the fewest joins with.
  void join_misses(const element& e, const rows& before) {
    struct miss {
      const wme* w;
      size_t row;
      size_t failed;
      size_t apart = 0;
    };
    std::vector<miss> misses;
    for (const wme* w : e.passing) {
      miss best{w, 0, e.joins.size() + 1, 0};
      for (size_t r = 0; r < before.size() && work < work_max; ++r) {
        ++work;
        size_t failed = 0;
        for (const ce_test& t : e.joins)
          if (!passes(t, w, before.row(r))) ++failed;
        if (failed < best.failed) best = {w, r, failed, 0};
      }
      if (best.failed <= e.joins.size()) misses.push_back(best);
    }
    std::stable_sort(
        misses.begin(), misses.end(),
        [](const miss& a, const miss& b) { return a.failed < b.failed; });
    size_t nearest = 0;
    while (nearest < misses.size() &&
           misses[nearest].failed == misses[0].failed)
      ++nearest;
    misses.resize(nearest);
    for (miss& m : misses)
      for (const ce_test& t : e.joins)
        if (!passes(t, m.w, before.row(m.row)))
          m.apart += distance(t, m.w, before.row(m.row));
    std::stable_sort(
        misses.begin(), misses.end(),
        [](const miss& a, const miss& b) { return a.apart < b.apart; });
    size_t shown = std::min(misses.size(), misses_shown);
    for (size_t i = 0; i < shown; ++i) {
      const wme* const* row = before.row(misses[i].row);
      std::string text;
      for (const ce_test& t : e.joins)
        if (!passes(t, misses[i].w, row)) {
          if (!text.empty()) text += "; ";
          text += failure(t, misses[i].w, row);
        }
      miss_line(std::to_string(misses[i].w->tag) + " com " +
                    tags_text(row, e.positive - 1),
                text);
    }
    more_line(misses.size() - shown);
  }

  // The elements that match a negated element, each with a partial match
  // it stops.
  void blockers(const element& e, const rows& before) {
    std::vector<std::pair<const wme*, size_t>> found;
    for (const wme* w : e.passing)
      for (size_t r = 0; r < before.size() && work < work_max; ++r) {
        ++work;
        if (joins_pass(e, w, before.row(r))) {
          found.emplace_back(w, r);
          break;
        }
      }
    size_t shown = std::min(found.size(), misses_shown);
    for (size_t i = 0; i < shown; ++i)
      miss_line(std::to_string(found[i].first->tag) + " com " +
                    tags_text(before.row(found[i].second), e.after),
                "casa, e a condicao e negada");
    more_line(found.size() - shown);
  }

  // -- the report --

  size_t instantiations(const production* p) {
    size_t n = 0;
    for (const instantiation* i = in.cs.first; i; i = i->next)
      if (i->prod == p) ++n;
    return n;
  }

  void line(const element& e, bool stop) {
    std::string moved;  // a negated element that waits for its variables
    if (e.negated && e.after > e.prior)
      moved = ", depois de " + std::to_string(written_of(e.after));
    fprintf(st, " %s%d %s elementos %zu, combinacoes %s%s%s\n",
            e.negated ? "-" : " ", e.written,
            pattern_text(e.fields, e.cls).c_str(), e.passing.size(),
            count_text(e.count, e.least).c_str(), moved.c_str(),
            stop ? " <- para aqui" : "");
  }

  // The written number of positive element k.
  int written_of(int k) {
    for (const element& e : ces)
      if (e.positive == k) return e.written;
    return 0;
  }

  void explain(const production* p) {
    fputs(symbol_text(p->name).c_str(), st);
    size_t members = instantiations(p);
    if (members > 0)
      fprintf(st, ": no conjunto de conflito, instanciacoes %zu\n", members);
    else
      fputs(": fora do conjunto de conflito\n", st);
    if (!p->conditions) {
      fputs("   lado esquerdo nao guardado\n", st);
      return;
    }
    read_lhs(p);
    for (element& e : ces)
      for (const wme* w = live_after(in, nullptr); w; w = live_after(in, w))
        if (own_tests_pass(e, w)) e.passing.push_back(w);

    // The walk, remembering the rows each element started from for the
    // one where matches stop.
    rows current;
    current.stride = static_cast<size_t>(positives);
    current.elems.assign(current.stride, nullptr);  // one empty row
    size_t count = 1;    // partial matches so far (current holds some)
    bool least = false;  // count is a least count
    element* stop = nullptr;
    rows stop_rows;
    auto step = [&](element& e) {
      bool cut_short = least || count > current.size();
      rows next;
      next.stride = current.stride;
      work = 0;
      budget = work_max / ces.size();
      if (e.passing.empty()) {
        // Nothing passes the element's own tests: the count is known.
        e.count = e.negated ? count : 0;
        e.least = e.negated && least;
        if (e.negated) next = current;
      } else {
        next = e.negated ? block(e, current, cut_short)
                         : join(e, current, cut_short);
      }
      if (!stop && e.count == 0 && !e.least) {
        stop = &e;
        stop_rows = std::move(current);
      }
      count = e.count;
      least = e.least;
      current = std::move(next);
    };
    for (element& e : ces) {
      if (e.negated) continue;
      step(e);
      for (element& n : ces)
        if (n.negated && n.after == e.positive) step(n);
    }
    bool any_least = false;
    for (const element& e : ces) {
      line(e, &e == stop);
      if (&e == stop) {
        work = 0;
        if (e.negated)
          blockers(e, stop_rows);
        else if (e.passing.empty())
          own_misses(e);
        else
          join_misses(e, stop_rows);
      }
      any_least = any_least || e.least;
    }
    if (any_least) fputs("   N+: pelo menos N (contagem limitada)\n", st);
    if (!stop && members == 0 && !any_least)
      fputs(
          "   casa, mas ja disparou ou os elementos sao anteriores a regra "
          "(rematch)\n",
          st);
  }
};

}  // namespace

void explain_productions(program_ctx& in, FILE* stream,
                         list_cell* productions) {
  for (list_cell* c = productions; c; c = c->next) {
    explainer x{in, stream, nullptr, {}, 0, 0};
    x.explain(static_cast<const production*>(c->p));
  }
}

}  // namespace ops5
