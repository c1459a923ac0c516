// Memory running out under the C interface: whatever the interpreter was
// doing, the call gives OPS5_ERROR_MEMORY with the message, the handle is
// dead, and destroying it frees everything.  The host's budget of the
// storage areas stands in for a heap that refuses.
#include <gtest/gtest.h>

#include <string>

#include "api/handle.h"
#include "interp.h"
#include "ops5.h"

namespace {

int append(void* data, const char* text, size_t size) {
  static_cast<std::string*>(data)->append(text, size);
  return 0;
}

struct bounded {
  ops5_interp* h = nullptr;
  std::string out, err;
  bounded() {
    EXPECT_EQ(ops5_create(&h, 0, 0), OPS5_OK);
    EXPECT_EQ(ops5_set_input_file(h, nullptr), OPS5_OK);
    EXPECT_EQ(ops5_set_output(h, OPS5_OUTPUT, append, &out), OPS5_OK);
    EXPECT_EQ(ops5_set_output(h, OPS5_ERRORS, append, &err), OPS5_OK);
  }
  ~bounded() { EXPECT_EQ(ops5_destroy(h), OPS5_OK); }
  bounded(const bounded&) = delete;
  bounded& operator=(const bounded&) = delete;
  ops5::interp& in() { return *h->in; }
  void expect_dead(const char* where) {
    EXPECT_EQ(err,
              ">>> erro limite: esgotou area: o sistema nao da mais memoria; "
              "de mais memoria ao ops5 ou reduza a memoria de trabalho\n")
        << where;
    EXPECT_EQ(ops5_eval(h, "(wm)"), OPS5_ERROR_FATAL) << where;
  }
};

// An endless run that makes an element at every firing, its bound met at
// start-up, while compiling, and in the middle of the run.
TEST(OutOfMemory, EveryCallEndsWithTheStatusAndADeadHandle) {
  const std::string program =
      "(literalize n v)\n(literalize m w)\n"
      "(p grow (n ^v <v>) --> (modify 1 ^v (compute <v> + 1))"
      " (make m ^w <v>))\n"
      "(make n ^v 0)\n";
  for (int64_t limit : {int64_t{0}, int64_t{3000}, int64_t{1} << 20}) {
    bounded b;
    b.in().host.memory_budget = limit;
    int rc = ops5_eval(b.h, program.c_str());
    if (rc == OPS5_OK) rc = ops5_run(b.h, -1);
    EXPECT_EQ(rc, OPS5_ERROR_MEMORY) << limit;
    b.expect_dead(std::to_string(limit).c_str());
  }
}

}  // namespace
