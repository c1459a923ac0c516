// Reference counts of value cells: a cell is released exactly when its last
// holder lets go, whatever order make and modify apply their pairs in.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "test_util.h"

using namespace ops5;
using ops5_test::init_core;
using ops5_test::test_console;
using ops5_test::without_prompts;

namespace {

// A temporary cell made in a firing and given twice in one action.
TEST(RefCount, ValueGivenTwiceSurvivesItsFiring) {
  const std::string decl = "(literalize a x y)\n";
  struct {
    const char* name;
    const char* rule;
    const char* out;
  } cases[] = {
      {"make",
       "(p r (a ^x 1) --> (bind <v> (compute 1 + 1))"
       " (make a ^x <v> ^y red ^y <v>) (bind <g>) (make a ^y red ^y <g>)"
       " (write <g> (crlf)))\n",
       "?0 \n1: (a ^x 1)\n2: (a ^x 2 ^y red)\n3: (a ^y red)\n"},
      {"modify",
       "(p r (a ^x 1) --> (bind <v> (compute 1 + 1))"
       " (modify 1 ^x <v> ^y red ^y <v>) (bind <g>)"
       " (write (compute <v> * 10) (crlf)))\n",
       "20 \n2: (a ^x 2 ^y red)\n"},
  };
  for (const auto& c : cases) {
    ops5_test::run_result r =
        ops5_test::run_ops5(decl + c.rule + "(make a ^x 1)\n(run 1)\n(wm)\n");
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(without_prompts(r.out), c.out) << c.name;
  }
}

// Every arrangement of two fresh cells over positions, repeated positions
// included, leaves each cell counted once per field holding it.
TEST(RefCount, CountsFollowTheFieldsInEveryOrder) {
  // (position, cell index) in the order an action writes them.
  using pairs_written = std::vector<std::pair<int, int>>;
  const pairs_written orders[] = {
      {{1, 0}, {2, 1}, {2, 0}},         {{2, 0}, {2, 1}, {1, 0}},
      {{1, 0}, {1, 0}, {1, 1}},         {{1, 1}, {1, 0}, {1, 0}},
      {{1, 0}, {2, 0}, {3, 0}, {2, 1}}, {{3, 1}, {1, 0}, {3, 0}, {1, 1}},
      {{0, 0}, {0, 1}, {0, 0}},
  };
  for (bool modify : {false, true}) {
    for (const pairs_written& order : orders) {
      test_console t;
      interp& in = t.in;
      init_core(in);
      value_cell* cells[2] = {int_cell(in, 7), int_cell(in, 8)};
      // An element for modify to copy, holding one of the cells already.
      const field_value first[] = {{2, cells[1]}};
      wme* old = make_wme(in, first, 3);
      std::vector<field_value> written;
      int top = 3;
      for (auto [p, k] : order) written.push_back({p, cells[k]});
      wme* w =
          modify ? copy_wme(in, old, written, top) : make_wme(in, written, top);
      std::map<const value_cell*, int> held;
      for (const wme* e : {old, w})
        for (int i = 0; i < e->count; ++i) ++held[e->fields[i]];
      std::string where = std::string(modify ? "modify" : "make") + " of " +
                          std::to_string(order.size()) + " pairs";
      for (value_cell* c : cells) {
        EXPECT_EQ(c->tag, code::integer) << where;
        EXPECT_EQ(c->refs, held[c]) << where;
      }
      // The first value written for a position wins.
      std::map<int, int> first_written;
      for (auto [p, k] : order) first_written.emplace(p, k);
      for (auto [p, k] : first_written)
        EXPECT_EQ(w->fields[p], cells[k]) << where << " at " << p;
      release_wme(in, w);
      release_wme(in, old);
    }
  }
}

}  // namespace

// In the sanitized build every record on a free list is unaddressable, and
// taking it again makes it usable.
TEST(Poisoning, FreedRecordsAreUnaddressableUntilTaken) {
#if !defined(OPS5_HAS_ASAN)
  GTEST_SKIP() << "no AddressSanitizer interface in this build";
#else
  test_console t;
  interp& in = t.in;
  init_core(in);
  value_cell* c = int_cell(in, 7);
  hold_cell(c);
  const field_value written[] = {{1, c}};
  wme* w = make_wme(in, written, 2);
  value_cell** fields = w->fields;
  term_result* r = make_constant(in, c);
  tree_cell* tree = new_tree_cell(in, code::constant, c);
  list_cell* list = prepend_ptr(in, nullptr, c);
  free_list(in, list);
  release_temporaries(in);
  release_tree(in, tree);
  release_cell(in, c);  // the element still holds it
  EXPECT_FALSE(is_poisoned(c));
  release_wme(in, w);
  for (const void* p :
       {static_cast<const void*>(c), static_cast<const void*>(w),
        static_cast<const void*>(fields), static_cast<const void*>(list),
        static_cast<const void*>(r), static_cast<const void*>(tree)})
    EXPECT_TRUE(is_poisoned(p));
  EXPECT_EQ(int_cell(in, 9), c);
  EXPECT_FALSE(is_poisoned(c));
  EXPECT_EQ(c->ival, 9);
#endif
}
