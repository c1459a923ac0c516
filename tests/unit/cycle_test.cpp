// The recognize-act cycle: what a run keeps of its firings (the history
// of the last 32, or nothing under /B) and a firing stopped by a run-time
// error, recorded and cleaned up as any other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

using namespace ops5;
using ops5_test::test_console;

namespace {

// Runs a whole program on the console and keeps the interpreter.
struct program {
  test_console t;
  explicit program(const std::string& input, std::vector<const char*> args = {})
      : t(input) {
    try {
      run_main(t.in, static_cast<int>(args.size()), args.data());
    } catch (const program_exit&) {
    }
  }
  std::vector<time_tag> kept() {  // elements in wm_list that are not live
    std::vector<time_tag> tags;
    for (wme* w = t.in.wm.head; w; w = w->next)
      if (!w->live) tags.push_back(w->tag);
    return tags;
  }
};

std::string eat_program(int n) {
  std::string s = "(p eat (food <n>) --> (remove 1))\n";
  for (int i = 1; i <= n; ++i) s += "(make food " + std::to_string(i) + ")\n";
  return s + "(run)\n";
}

TEST(Cycle, HistoryKeepsTheLast32FiringsRemovedElements) {
  program p(eat_program(40));
  interp& in = p.t.in;
  EXPECT_EQ(in.history.firing_count, 40);
  EXPECT_EQ(in.history.ring_index, 40 % history_size);
  // Firings 1 to 8 removed elements 40 to 33: released when their slots
  // were reused; elements 32 to 1 are still held for the history.
  std::vector<time_tag> want;
  for (int i = 1; i <= 32; ++i) want.push_back(i);
  EXPECT_EQ(p.kept(), want);
  for (const history_slot& s : in.history.ring) {
    ASSERT_NE(s.inst, nullptr);
    ASSERT_NE(s.removed, nullptr);
  }
}

TEST(Cycle, WithoutHistoryRemovedElementsAreReleasedAtOnce) {
  program p(eat_program(5), {"/B"});
  EXPECT_EQ(p.t.in.history.firing_count, 5);
  EXPECT_EQ(p.t.in.wm.head, nullptr);
  EXPECT_EQ(p.t.in.history.ring[0].inst, nullptr);
}

TEST(Cycle, FiringStoppedByAnErrorIsRecorded) {
  program p(
      "(p bad (a) --> (remove 1) (make b) (remove 7) (make c))\n"
      "(make a)\n(run)\n");
  interp& in = p.t.in;
  EXPECT_EQ(p.t.err(), "regra: bad\n");
  EXPECT_EQ(in.history.firing_count, 1);
  ASSERT_NE(in.history.ring[0].inst, nullptr);
  ASSERT_NE(in.history.ring[0].removed, nullptr);
  EXPECT_EQ(in.history.ring[0].removed->elem->tag, 1);
  ASSERT_NE(in.history.ring[0].made, nullptr);
  EXPECT_EQ(in.history.ring[0].made->elem->tag,
            2);  // the make before the error
  EXPECT_EQ(in.history.ring_index, 1);
  EXPECT_EQ(in.history.removed, nullptr);
  EXPECT_EQ(in.results.in_use, nullptr);
  EXPECT_FALSE(in.eval.running);
}

}  // namespace
