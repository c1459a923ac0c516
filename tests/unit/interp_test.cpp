// Interpreters side by side: each owns all of its state, so two that run
// different programs with their steps interleaved write exactly what each
// writes alone.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ops5.h"

namespace {

int append(void* data, const char* text, size_t size) {
  static_cast<std::string*>(data)->append(text, size);
  return 0;
}

struct session {
  ops5_interp* in = nullptr;
  std::string out, err;
  session() {
    EXPECT_EQ(ops5_create(&in, 0, 0), OPS5_OK);
    EXPECT_EQ(ops5_set_input_file(in, nullptr), OPS5_OK);
    EXPECT_EQ(ops5_set_output(in, OPS5_OUTPUT, append, &out), OPS5_OK);
    EXPECT_EQ(ops5_set_output(in, OPS5_ERRORS, append, &err), OPS5_OK);
  }
  ~session() { EXPECT_EQ(ops5_destroy(in), OPS5_OK); }
  session(const session&) = delete;
  session& operator=(const session&) = delete;
};

// The same class names with other attributes (so other field numbers),
// atoms made by genatom, element time tags, the conflict set, firing
// counts and the history: all of it per interpreter.
const std::vector<std::string> countdown = {
    "(literalize count n)",
    "(literalize seen tag)",
    "(p down (count ^n { <n> > 0 }) --> (modify 1 ^n (compute <n> - 1))"
    " (make seen ^tag (genatom)))",
    "(p done (count ^n 0) --> (write done (crlf)) (halt))",
    "(make count ^n 4)",
    "(watch 1)",
};
const std::vector<std::string> pairs = {
    "(literalize seen a b c)",
    "(literalize count b n)",
    "(p pair (seen ^a <x>) (seen ^b <x> ^c nil) --> (modify 2 ^c (genatom))"
    " (write pair <x> (crlf)))",
    "(make seen ^a 1)",
    "(make seen ^b 1)",
    "(make seen ^a 2 ^b 1)",
    "(make count ^n 7)",
};
const std::vector<std::string> afterwards = {"(wm)", "(cs)", "(back 2)",
                                             "(wm)"};

// Each program's forms, then steps until it stops firing, then the
// closing commands; `a` and `b` advance in turn when both are given.
void play(session* a, session* b) {
  session* both[2] = {a, b};
  const std::vector<std::string>* programs[2] = {&countdown, &pairs};
  for (size_t i = 0; i < countdown.size() || i < pairs.size(); ++i)
    for (int k = 0; k < 2; ++k) {
      if (!both[k] || i >= programs[k]->size()) continue;
      EXPECT_NE(ops5_eval(both[k]->in, (*programs[k])[i].c_str()),
                OPS5_ERROR_FORM);
    }
  bool firing[2] = {a != nullptr, b != nullptr};
  for (int guard = 0; (firing[0] || firing[1]) && guard < 50; ++guard)
    for (int k = 0; k < 2; ++k) {
      if (!firing[k]) continue;
      int32_t fired = 0;
      int halted = 0;
      ops5_step(both[k]->in);
      ops5_last_run(both[k]->in, &fired, &halted, nullptr);
      firing[k] = fired > 0 && !halted;
    }
  for (const std::string& form : afterwards)
    for (session* s : both) {
      if (s) ops5_eval(s->in, form.c_str());
    }
}

TEST(Interp, TwoProgramsInterleavedAsEachAlone) {
  session a_alone, b_alone, a, b;
  play(&a_alone, nullptr);
  play(nullptr, &b_alone);
  play(&a, &b);
  EXPECT_NE(a_alone.out, b_alone.out);
  EXPECT_NE(a_alone.out.find("done"), std::string::npos);
  EXPECT_NE(b_alone.out.find("pair 1"), std::string::npos);
  EXPECT_EQ(a.out, a_alone.out);
  EXPECT_EQ(b.out, b_alone.out);
  EXPECT_EQ(a.err, a_alone.err);
  EXPECT_EQ(b.err, b_alone.err);
  EXPECT_EQ(a_alone.err + b_alone.err, "");
}

}  // namespace
