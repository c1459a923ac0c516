// The conflict set against a model: the set kept as a plain list, placed
// by walking it from the front.  Random runs of insertions (with many
// equal keys, equal tokens and productions sharing a name), removals,
// pops, reinsertions of popped members, removals by record and strategy
// changes must list the same members in the same order after every step,
// with the set's own structures (tree, member index, keys) consistent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "match/invariants.h"
#include "test_util.h"

using namespace ops5;

namespace {

// The standard engine gives the same numbers everywhere (the standard
// distributions would not).
struct rng {
  std::mt19937_64 e;
  explicit rng(uint64_t seed) : e(seed) {}
  int below(int n) { return static_cast<int>(e() % static_cast<uint64_t>(n)); }
};

// One member of the model: its production and time tags in slot order.
struct member {
  production* prod;
  std::vector<int32_t> tags;
  std::vector<int32_t> key;
};

std::vector<int32_t> key_of(const std::vector<int32_t>& tags, bool mea) {
  std::vector<int32_t> k;
  size_t from = 0;
  if (mea && !tags.empty()) {
    k.push_back(tags[0]);
    from = 1;
  }
  std::vector<int32_t> rest(tags.begin() + static_cast<long>(from), tags.end());
  std::sort(rest.rbegin(), rest.rend());
  k.insert(k.end(), rest.begin(), rest.end());
  return k;
}

// +1 when a comes first, -1 when b does, 0 for a tie.
int model_dominates(const member& a, const member& b) {
  size_t i = 0;
  for (; i < a.key.size(); ++i) {
    if (i >= b.key.size()) return 1;
    if (a.key[i] != b.key[i]) return a.key[i] > b.key[i] ? 1 : -1;
  }
  if (i < b.key.size()) return -1;
  int sa = a.prod->test_count, sb = b.prod->test_count;
  return sa == sb ? 0 : (sa > sb ? 1 : -1);
}

struct model {
  std::vector<member> list;
  void place(const member& m) {
    auto at = list.begin();
    while (at != list.end() && model_dominates(m, *at) < 0) ++at;
    list.insert(at, m);
  }
  // The first member of this name and tags, or end.
  std::vector<member>::iterator find(const production* p,
                                     const std::vector<int32_t>& tags) {
    return std::find_if(list.begin(), list.end(), [&](const member& m) {
      return m.prod->name == p->name && m.tags == tags;
    });
  }
  std::string listing(const interp& in) const {
    std::string s;
    for (const member& m : list) {
      s += symbol_name(in, m.prod->name);
      s += ", (";
      for (size_t i = 0; i < m.tags.size(); ++i)
        s += (i ? " " : "") + std::to_string(m.tags[i]);
      s += ")\n";
    }
    return s + "\n";
  }
};

class ConflictSetOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    t = std::make_unique<ops5_test::test_console>("");
    start_interp(t->in);
    for (int tag = 1; tag <= 9; ++tag) {
      wme w{};
      w.tag = tag;
      elems.push_back(w);
    }
  }
  interp& in() { return t->in; }
  production* prod(const char* name, int tests) {
    production* p = area_new<production>(in());
    p->name = intern_symbol(in(), name, static_cast<int>(strlen(name)));
    p->test_count = static_cast<uint8_t>(tests);
    return p;
  }
  token* tok(const std::vector<int32_t>& tags, uint8_t dir = code::add) {
    token* x = token_of(in(), dir, &elems[static_cast<size_t>(tags[0] - 1)]);
    for (size_t i = 1; i < tags.size(); ++i) {
      token* y =
          token_extend(in(), dir, x, &elems[static_cast<size_t>(tags[i] - 1)]);
      token_free(in(), x);
      x = y;
    }
    return x;
  }
  std::string listed() {
    FILE* f = open_memstream(&buf, &len);
    print_cs(in(), f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    buf = nullptr;
    return s;
  }

  std::unique_ptr<ops5_test::test_console> t;
  std::deque<wme> elems;  // stable addresses
  char* buf = nullptr;
  size_t len = 0;
};

TEST_F(ConflictSetOrder, MatchesTheListWalk) {
  // Two records share the name p (as after a redefinition); q and r tie
  // with p on specificity or not.
  std::vector<production*> prods = {prod("p", 3), prod("p", 3), prod("q", 3),
                                    prod("r", 5)};
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    rng g(seed);
    model m;
    std::vector<instantiation*> popped;
    std::vector<member> popped_model;
    in().cs.strategy = code::kw_lex;
    auto random_tags = [&] {
      std::vector<int32_t> tags(static_cast<size_t>(1 + g.below(4)));
      for (int32_t& x : tags) x = 1 + g.below(seed % 2 ? 4 : 9);
      return tags;
    };
    for (int step = 0; step < 300; ++step) {
      int op = g.below(100);
      if (op < 45) {
        member x{prods[static_cast<size_t>(g.below(4))], random_tags(), {}};
        x.key = key_of(x.tags, in().cs.strategy == code::kw_mea);
        cs_insert(in(), x.prod, tok(x.tags));
        m.place(x);
      } else if (op < 65 && !m.list.empty()) {
        // Mostly a member's own tokens, sometimes one it lacks.
        const member& x = m.list[static_cast<size_t>(
            g.below(static_cast<int>(m.list.size())))];
        production* p = prods[static_cast<size_t>(g.below(4))];
        std::vector<int32_t> tags = g.below(4) ? x.tags : random_tags();
        cs_remove(in(), p, tok(tags, code::del));
        auto at = m.find(p, tags);
        if (at != m.list.end()) m.list.erase(at);
      } else if (op < 78) {
        instantiation* i = cs_pop(in());
        ASSERT_EQ(i == nullptr, m.list.empty());
        if (i) {
          popped.push_back(i);
          popped_model.push_back(m.list.front());
          m.list.erase(m.list.begin());
        }
      } else if (op < 88 && !popped.empty()) {
        size_t k =
            static_cast<size_t>(g.below(static_cast<int>(popped.size())));
        instantiation* i = popped[k];
        member x = popped_model[k];
        bool expect = m.find(x.prod, x.tags) == m.list.end();
        EXPECT_EQ(cs_reinsert(in(), i), expect);
        popped.erase(popped.begin() + static_cast<long>(k));
        popped_model.erase(popped_model.begin() + static_cast<long>(k));
        if (expect)
          m.place(x);
        else
          free_instantiation(in(), i);
      } else if (op < 95 && !popped.empty()) {
        size_t k =
            static_cast<size_t>(g.below(static_cast<int>(popped.size())));
        cs_remove_record(in(), popped[k]);
        auto at = m.find(popped_model[k].prod, popped_model[k].tags);
        if (at != m.list.end()) m.list.erase(at);
      } else {
        in().cs.strategy =
            g.below(2) ? code::kw_mea : code::kw_lex;  // keys stay as made
      }
      ASSERT_EQ(listed(), m.listing(in())) << "step " << step;
      ASSERT_EQ(conflict_set_fault(in()), "") << "step " << step;
    }
    while (instantiation* i = cs_pop(in())) free_instantiation(in(), i);
    for (instantiation* i : popped) free_instantiation(in(), i);
  }
}

}  // namespace
