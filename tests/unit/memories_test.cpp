// Node memories of compiled programs: what an excised or replaced
// production leaves behind, and the storage indexed memories use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

using namespace ops5;

namespace {

class Memories : public ::testing::Test {
 protected:
  void SetUp() override { start_interp(t.in); }
  // Runs console commands, one after the other.
  void feed(std::string text) {
    ops5_test::feed_commands(t.in, std::move(text));
  }
  production* prod(const char* name) {
    return ops5_test::production_named(t.in, name);
  }
  // The join and not nodes of a production, in chain order.
  static std::vector<net_node*> joins(const production* p) {
    std::vector<net_node*> j;
    for (net_node* n = p->entry; n && n->kind != node::prod; n = n->next)
      if (n->kind == node::join || n->kind == node::not_) j.push_back(n);
    return j;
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

// A replaced or excised production's joins hold nothing and take nothing;
// the alpha tests it shared go on serving the productions that remain.
TEST_F(Memories, ExcisedJoinsAreRetiredSharedTestsGoOn) {
  feed(
      "(literalize a x)\n(literalize b x)\n"
      "(p r (a ^x <v>) (b ^x <v>) - (b ^x 0) --> (halt))\n" +
      makes("a", 0, 5) + makes("b", 0, 5));
  production* old = prod("r");
  std::vector<net_node*> old_joins = joins(old);
  ASSERT_EQ(old_joins.size(), 2u);
  ASSERT_NE(old_joins[0]->left_mem, nullptr);
  net_node* old_terminal = production_terminal(old);
  feed("(p r (a ^x <v>) (b ^x <v>) --> (halt))\n(p q (b ^x <v>) --> (halt))\n");
  production* now = prod("r");
  ASSERT_NE(now, old);
  for (const char* more : {"(make a ^x 1)\n(make b ^x 2)\n", "(excise r)\n"}) {
    feed(more);
    for (net_node* j : old_joins) {
      EXPECT_TRUE(j->retired);
      EXPECT_EQ(j->left_mem, nullptr);
      EXPECT_EQ(j->right_mem, nullptr);
      EXPECT_EQ(j->ix, nullptr);
    }
    EXPECT_EQ(old_terminal->insts, nullptr);
  }
  // r's alpha path is shared with q; the retired r still lets q match.
  feed("(make b ^x 7)\n");
  EXPECT_EQ(cs(), "q, (13)\nq, (12)\n\n");
  EXPECT_EQ(joins(now)[0]->left_mem, nullptr);  // excised too
}

// Memories indexed by their joins' equalities reuse their slot arrays:
// rounds of the same elements made and removed leave the main area as the
// rounds before left it.
TEST_F(Memories, IndexedChurnAllocatesNothingNew) {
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
  for (net_node* j : joins(prod("r"))) {
    EXPECT_EQ(j->left_mem, nullptr);
    EXPECT_EQ(j->right_mem, nullptr);
  }
}

}  // namespace
