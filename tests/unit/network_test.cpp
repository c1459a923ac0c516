// The match network of compiled programs: what it shares, where it joins
// a negated element, what an excised production leaves behind, and the
// storage it takes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compiler/external.h"
#include "core/values.h"
#include "match/beta.h"
#include "match/invariants.h"
#include "test_util.h"

using namespace ops5;

namespace {

class MatchNetwork : public ::testing::Test {
 protected:
  void SetUp() override { start_interp(t.in); }
  // Runs console commands, one after the other.
  void feed(std::string text) {
    ops5_test::feed_commands(t.in, std::move(text));
  }
  production* prod(const char* name) {
    return ops5_test::production_named(t.in, name);
  }
  // A production's chain, as kinds: t(op), j(oin), n(ot).
  std::string chain(const char* name) {
    std::string s;
    for (const bnode* n : prod(name)->match->chain)
      s += n->kind == bkind::top ? 't' : n->kind == bkind::join ? 'j' : 'n';
    return s;
  }
  std::string cs() {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    print_cs(t.in, f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
  }

  ops5_test::test_console t;
};

std::string makes(const char* cls, int from, int to) {
  std::string s;
  for (int i = from; i < to; ++i)
    s += "(make " + std::string(cls) + " ^x " + std::to_string(i) + ")\n";
  return s;
}

// A negated element joins as soon as the elements binding its variables
// are in, never before an earlier negated one; one without variables
// right after the first element.
TEST_F(MatchNetwork, NegationsJoinWhereTheirVariablesAreBound) {
  feed(
      "(literalize a x y)\n(literalize b x y)\n"
      "(p early (a ^x <x>) - (b ^x <x>) (b ^y <y>) (a ^y <y>) --> (halt))\n"
      "(p late (a ^x <x>) (b ^y <y>) - (b ^x <y>) (a ^y <x>) --> (halt))\n"
      "(p first (a ^x <x>) (b ^y <y>) - (b ^x <y>) - (a ^x 1) --> (halt))\n"
      "(p bare (a ^x <x>) (b ^y <x>) - (b) --> (halt))\n");
  EXPECT_EQ(chain("early"), "tnjj");
  EXPECT_EQ(chain("late"), "tjnj");
  EXPECT_EQ(chain("first"), "tjnn");
  EXPECT_EQ(chain("bare"), "tnj");
}

// Productions compiled together share the nodes of equal beginnings and
// the memories of equal tests in any order; split copies of a rule cost
// one prefix.  One compiled after a change shares no node (its memories
// must not see what came before it), but its alpha memories.
TEST_F(MatchNetwork, EqualBeginningsShareNodes) {
  feed(
      "(literalize a x y)\n(literalize b x y)\n"
      "(p r1 (a ^x <x> ^y 1) (b ^x <x>) (b ^y 1) --> (halt))\n"
      "(p r2 (a ^y 1 ^x <x>) (b ^x <x>) (b ^y 2) --> (halt))\n");
  const prod_match* m1 = prod("r1")->match;
  const prod_match* m2 = prod("r2")->match;
  EXPECT_EQ(m1->chain[0], m2->chain[0]);
  EXPECT_EQ(m1->chain[1], m2->chain[1]);
  EXPECT_NE(m1->chain[2], m2->chain[2]);
  EXPECT_EQ(t.in.network.nodes.size(), 4u);
  EXPECT_EQ(t.in.network.alphas.size(), 4u);
  feed("(make a ^x 5 ^y 1)\n(p r3 (a ^x <x> ^y 1) (b ^x <x>) --> (halt))\n");
  const prod_match* m3 = prod("r3")->match;
  EXPECT_NE(m3->chain[0], m1->chain[0]);
  EXPECT_EQ(m3->chain[0]->amem, m1->chain[0]->amem);
  // The compiled network's order, ties and all.
  feed("(make b ^x 5 ^y 1)\n(make b ^x 5 ^y 2)\n(make a ^x 5 ^y 1)\n");
  EXPECT_EQ(cs(),
            "r2, (4 3 3)\nr2, (4 2 3)\nr1, (4 3 2)\nr3, (4 3)\nr1, (4 2 2)\n"
            "r3, (4 2)\nr2, (1 3 3)\nr2, (1 2 3)\nr1, (1 3 2)\nr1, (1 2 2)\n\n");
  EXPECT_EQ(invariant_fault(t.in), "");
}

// A replaced or excised production's nodes go unless another production
// holds them; what remains goes on matching.
TEST_F(MatchNetwork, ExcisedProductionsLeaveSharedNodes) {
  feed(
      "(literalize a x)\n(literalize b x)\n"
      "(p r (a ^x <v>) (b ^x <v>) (b ^x 0) --> (halt))\n"
      "(p q (a ^x <v>) (b ^x <v>) --> (halt))\n" +
      makes("a", 0, 5) + makes("b", 0, 5));
  const bnode* shared = prod("q")->match->last;
  EXPECT_EQ(prod("r")->match->chain[1], shared);
  feed("(excise r)\n");
  EXPECT_EQ(t.in.network.nodes.size(), 2u);
  EXPECT_EQ(prod("q")->match->last, shared);
  feed("(make b ^x 0)\n");
  EXPECT_EQ(cs(), "q, (1 11)\nq, (5 10)\nq, (4 9)\nq, (3 8)\nq, (2 7)\nq, (1 6)\n\n");
  feed("(p q (b ^x <v>) --> (halt))\n");
  EXPECT_EQ(t.in.network.nodes.size(), 1u);
  EXPECT_EQ(invariant_fault(t.in), "");
}

// A not node of equalities and one <> counts its blockers by values and
// holds only whether a match is blocked; a value = never finds (not a
// number, from an external function) blocks through the <> and never
// through an equality.  The checker recounts every step.
TEST_F(MatchNetwork, CountedNegationsFollowTheirBlockers) {
  set_registration_hook(t.in, [](compiler_ctx& c) {
    register_external(c, "nan", [](compiler_ctx& x) {
      result_table_push(x, float_cell(x, std::nan("")));
    });
  });
  feed(
      "(literalize a x y)\n(literalize b x y)\n(literalize go what x y)\n"
      "(external nan)\n"
      "(p r (a ^x <k> ^y <v>) - (b ^x <k> ^y <> <v>) --> (halt))\n"
      "(p mk { <g> (go ^what <w> ^x <x> ^y <y>) } -->\n"
      "  (remove <g>) (make <w> ^x <x> ^y (nan)))\n");
  EXPECT_TRUE(prod("r")->match->negative[0]->counted);
  struct step {
    const char* form;
    const char* cs;
  } steps[] = {
      {"(make a ^x 1 ^y 5)", "r, (1)\n\n"},             // 1
      {"(make b ^x 1 ^y 5)", "r, (1)\n\n"},             // 2: 5 <> 5 fails
      {"(make b ^x 1 ^y 6)", "\n"},                      // 3 blocks
      {"(make b ^x 2 ^y 6)", "\n"},                      // 4: another x
      {"(remove 3)", "r, (1)\n\n"},                     // only 2 is left
      {"(make go ^what b ^x 1)\n(run 1)", "\n"},         // 6: b 1 NaN
      {"(remove 2)", "\n"},
      {"(make a ^x 1 ^y 6)", "\n"},                      // blocked by 6
      {"(remove 6)", "r, (7)\nr, (1)\n\n"},
      {"(make go ^what a ^x 2)\n(run 1)", "r, (7)\nr, (1)\n\n"},  // a 9: NaN
      {"(remove 4)", "r, (9)\nr, (7)\nr, (1)\n\n"},
      {"(make b ^x 2 ^y 3)", "r, (7)\nr, (1)\n\n"},    // NaN <> 3
  };
  for (const step& st : steps) {
    SCOPED_TRACE(st.form);
    feed(std::string(st.form) + "\n");
    EXPECT_EQ(cs(), st.cs);
    EXPECT_EQ(invariant_fault(t.in), "");
  }
}

// Past a long run of cells that are no blockers a counted node counts by
// values: before and after, the partial matches that pass are those no
// element blocks (checked against a direct reading at every step).
TEST_F(MatchNetwork, CountedNegationsCountPastLongRuns) {
  feed(
      "(literalize a x y)\n(literalize b x y)\n"
      "(p r (a ^x <k> ^y <v>) - (b ^x <k> ^y <> <v>) --> (halt))\n");
  const bnode* n = prod("r")->match->negative[0];
  ASSERT_TRUE(n->counted);
  struct elem {
    int64_t tag;
    int x, y;
  };
  std::vector<elem> as, bs;
  uint32_t seed = 12345;
  auto next = [&](uint32_t m) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % m;
  };
  for (int step = 0; step < 600; ++step) {
    // Most b have y 1, so long runs form and a rare other value blocks.
    const uint32_t r = next(10);
    std::vector<elem>& v = r < 3 ? as : bs;
    if (r >= 8 && !bs.empty()) {
      const size_t i = next(static_cast<uint32_t>(bs.size()));
      feed("(remove " + std::to_string(bs[i].tag) + ")\n");
      bs.erase(bs.begin() + static_cast<long>(i));
    } else if (r == 2 && !as.empty()) {
      const size_t i = next(static_cast<uint32_t>(as.size()));
      feed("(remove " + std::to_string(as[i].tag) + ")\n");
      as.erase(as.begin() + static_cast<long>(i));
    } else {
      const int x = 1 + static_cast<int>(next(2));
      const int y = &v == &bs && next(8) ? 1 : 1 + static_cast<int>(next(3));
      v.push_back({t.in.wm.next_time_tag, x, y});
      feed("(make " + std::string(&v == &as ? "a" : "b") + " ^x " +
           std::to_string(x) + " ^y " + std::to_string(y) + ")\n");
    }
    std::string want;
    for (auto a = as.rbegin(); a != as.rend(); ++a) {
      bool blocked = false;
      for (const elem& b : bs) blocked |= b.x == a->x && b.y != a->y;
      if (!blocked) want += "r, (" + std::to_string(a->tag) + ")\n";
    }
    ASSERT_EQ(cs(), want + "\n") << "step " << step;
    ASSERT_EQ(invariant_fault(t.in), "") << "step " << step;
  }
  EXPECT_TRUE(n->tallied);
}

// Indexes past 2^12 slots grow four times at once: every record stays on
// the chain of its hash, in its order, and the joins still find them.
TEST_F(MatchNetwork, LargeIndexesKeepTheirChains) {
  feed(
      "(literalize a x)\n(literalize b x)\n"
      "(p r (a ^x <v>) - (b ^x <v>) --> (halt))\n" +
      makes("a", 0, 10000));
  EXPECT_EQ(invariant_fault(t.in), "");
  // Every other a is blocked by a b of its value, made oldest first.
  feed(makes("b", 0, 10000));
  std::string removes = "(remove";
  for (int tag = 10001; tag <= 20000; tag += 2) removes += " " + std::to_string(tag);
  feed(removes + ")\n");
  EXPECT_EQ(invariant_fault(t.in), "");
  std::string want;
  for (int tag = 9999; tag >= 1; tag -= 2) want += "r, (" + std::to_string(tag) + ")\n";
  EXPECT_EQ(cs(), want + "\n");
}

// Rounds of the same elements made and removed leave the main area as
// the rounds before left it, and the pool empty.
TEST_F(MatchNetwork, IndexedChurnAllocatesNothingNew) {
  feed(
      "(literalize a x)\n(literalize b x)\n"
      "(p r (a ^x <v>) (b ^x <v>) - (b ^x <v> ^x 1000) --> (halt))\n");
  int32_t used = 0;
  for (int round = 0; round < 5; ++round) {
    int32_t first = t.in.wm.next_time_tag;
    feed(makes("a", 0, 200) + makes("b", 100, 300));
    std::string removes = "(remove";
    for (int32_t tag = first; tag < first + 400; ++tag)
      removes += " " + std::to_string(tag);
    feed(removes + ")\n");
    EXPECT_EQ(cs(), "\n");
    if (round == 1) used = area_used(t.in.main_area);
  }
  EXPECT_EQ(area_used(t.in.main_area), used);
  EXPECT_EQ(t.in.network.live_blocks, 0u);
}

}  // namespace
