// The JSON trace through the C interface: every kind of event, exactly as
// written, and the trace started, replaced and stopped.
#include <gtest/gtest.h>

#include <string>

#include "ops5.h"
#include "test_files.h"

namespace {

int append(void* data, const char* text, size_t size) {
  static_cast<std::string*>(data)->append(text, size);
  return 0;
}

struct traced {
  ops5_interp* in = nullptr;
  std::string out, err;
  traced() {
    EXPECT_EQ(ops5_create(&in, 0, 0), OPS5_OK);
    EXPECT_EQ(ops5_set_input_file(in, nullptr), OPS5_OK);
    EXPECT_EQ(ops5_set_output(in, OPS5_OUTPUT, append, &out), OPS5_OK);
    EXPECT_EQ(ops5_set_output(in, OPS5_ERRORS, append, &err), OPS5_OK);
  }
  ~traced() { EXPECT_EQ(ops5_destroy(in), OPS5_OK); }
  traced(const traced&) = delete;
  traced& operator=(const traced&) = delete;
};

const char* const program =
    "(vector-attribute tags)\n"
    "(literalize item name size tags)\n"
    "(literalize note text)\n"
    "(p grow (item ^size { <s> < 3 }) --> (modify 1 ^size (compute <s> + 1)))\n"
    "(p done (item ^size 3) --> (remove 1) (make note ^text |q\"b\\c|) "
    "(halt))\n"
    "(p fail (note ^text bad) --> (make note ^text (compute 1 // 0)))\n";

TEST(JsonTrace, EveryEventAsWritten) {
  ops5_test::temp_dir d;
  const std::string path = d.file("trace.json");
  traced t;
  ASSERT_EQ(ops5_trace_json(t.in, path.c_str()), OPS5_OK);
  ASSERT_EQ(ops5_eval(t.in, program), OPS5_OK);
  // Quote, backslash, a tab, a control byte, a byte beyond ASCII.
  ASSERT_EQ(ops5_eval(t.in,
                      "(make item ^name |a\"b\\c\td\x01\xe9| ^size 1"
                      " ^tags x nil 2.5 -4)\n"
                      "(make thing 3.0 x)\n"
                      "(run)\n"),
            OPS5_OK);
  EXPECT_EQ(ops5_eval(t.in, "(foo)\n"), OPS5_ERROR_FORM);
  ASSERT_EQ(ops5_eval(t.in, "(back 1)\n"), OPS5_OK);
  const char* text[] = {"text"};
  const char* bad[] = {"bad"};
  int atom[] = {OPS5_ATOM};
  int32_t tag = 0;
  ASSERT_EQ(ops5_make(t.in, "note", 1, text, atom, bad, nullptr, &tag),
            OPS5_OK);
  EXPECT_EQ(ops5_run(t.in, 1), OPS5_ERROR_RUN);
  ASSERT_EQ(ops5_remove(t.in, tag), OPS5_OK);
  ASSERT_EQ(ops5_eval(t.in, "(clear)\n"), OPS5_OK);
  // The trace is written by the time each call returns.
  const std::string before_stop = ops5_test::file_text(path);
  ASSERT_EQ(ops5_trace_json(t.in, nullptr), OPS5_OK);
  ASSERT_EQ(ops5_eval(t.in,
                      "(literalize a b)\n(p r (a) --> (halt))\n"
                      "(make a)\n(run)\n"),
            OPS5_OK);
  EXPECT_EQ(ops5_test::file_text(path), before_stop);
  EXPECT_EQ(before_stop,
            "{\"event\":\"make\",\"timetag\":1,\"class\":\"item\",\"attrs\":"
            "{\"name\":\"a\\\"b\\\\c\\td\\u0001\\u00e9\",\"size\":1,"
            "\"tags\":[\"x\",null,2.5,-4]}}\n"
            "{\"event\":\"make\",\"timetag\":2,\"class\":\"thing\",\"attrs\":"
            "{\"1\":3.0,\"2\":\"x\"}}\n"
            "{\"event\":\"fire\",\"cycle\":1,\"production\":\"grow\","
            "\"timetags\":[1]}\n"
            "{\"event\":\"remove\",\"cycle\":1,\"timetag\":1}\n"
            "{\"event\":\"make\",\"cycle\":1,\"timetag\":3,\"class\":\"item\","
            "\"attrs\":{\"name\":\"a\\\"b\\\\c\\td\\u0001\\u00e9\",\"size\":2,"
            "\"tags\":[\"x\",null,2.5,-4]}}\n"
            "{\"event\":\"fire\",\"cycle\":2,\"production\":\"grow\","
            "\"timetags\":[3]}\n"
            "{\"event\":\"remove\",\"cycle\":2,\"timetag\":3}\n"
            "{\"event\":\"make\",\"cycle\":2,\"timetag\":4,\"class\":\"item\","
            "\"attrs\":{\"name\":\"a\\\"b\\\\c\\td\\u0001\\u00e9\",\"size\":3,"
            "\"tags\":[\"x\",null,2.5,-4]}}\n"
            "{\"event\":\"fire\",\"cycle\":3,\"production\":\"done\","
            "\"timetags\":[4]}\n"
            "{\"event\":\"remove\",\"cycle\":3,\"timetag\":4}\n"
            "{\"event\":\"make\",\"cycle\":3,\"timetag\":5,\"class\":\"note\","
            "\"attrs\":{\"text\":\"q\\\"b\\\\c\"}}\n"
            "{\"event\":\"halt\",\"cycle\":3}\n"
            "{\"event\":\"error\",\"number\":24,\"message\":"
            "\">>> erro 24: comando inexistente: foo\"}\n"
            "{\"event\":\"make\",\"timetag\":4,\"class\":\"item\",\"attrs\":"
            "{\"name\":\"a\\\"b\\\\c\\td\\u0001\\u00e9\",\"size\":3,"
            "\"tags\":[\"x\",null,2.5,-4]}}\n"
            "{\"event\":\"remove\",\"timetag\":5}\n"
            "{\"event\":\"make\",\"timetag\":6,\"class\":\"note\",\"attrs\":"
            "{\"text\":\"bad\"}}\n"
            "{\"event\":\"fire\",\"cycle\":3,\"production\":\"fail\","
            "\"timetags\":[6]}\n"
            "{\"event\":\"error\",\"cycle\":3,\"message\":"
            "\"*** erro de execucao: divisao por zero\"}\n"
            "{\"event\":\"remove\",\"timetag\":6}\n"
            "{\"event\":\"clear\"}\n");
  // A new trace empties its file; a file that cannot be made is refused.
  ASSERT_EQ(ops5_trace_json(t.in, path.c_str()), OPS5_OK);
  EXPECT_EQ(ops5_test::file_text(path), "");
  ASSERT_EQ(ops5_eval(t.in, "(make a ^b 1)\n"), OPS5_OK);
  EXPECT_EQ(ops5_test::file_text(path),
            "{\"event\":\"make\",\"timetag\":2,\"class\":\"a\",\"attrs\":"
            "{\"b\":1}}\n");
  t.err.clear();
  EXPECT_EQ(ops5_trace_json(t.in, d.file("no/such/folder").c_str()),
            OPS5_ERROR_FILE);
  EXPECT_EQ(t.err, ">>> erro: nao pode ser aberto: " +
                       d.file("no/such/folder") + "\n");
  EXPECT_EQ(ops5_trace_json(nullptr, nullptr), OPS5_ERROR_ARGUMENT);
}

}  // namespace
