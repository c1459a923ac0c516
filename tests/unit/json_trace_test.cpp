// The JSON trace through the C interface (every kind of event, exactly as
// written, and the trace started, replaced and stopped) and on the
// command line (its file refused, a file that fills up).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ops5.h"
#include "test_files.h"
#include "test_util.h"

namespace {

// An output callback for ops5_set_output: data is the std::string registered with it. Copying by
// size keeps control bytes and needs no terminator.
int append(void* data, const char* text, size_t size) {
  static_cast<std::string*>(data)->append(text, size);
  return 0;
}

// ASSERT_NE returns from the function it stands in, so this must return void, and a failed open
// ends only the helper: the calling test goes on.
void write_file_for_test(const std::string& name, const std::string& text) {
  FILE* f = fopen(name.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(text.c_str(), f);
  fclose(f);
}

// The interpreter holds the addresses of out and err, so a copy would leave it writing to the
// first object's strings. The destructor body destroys the interpreter before the member strings
// go.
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

// With ^size 1, grow fires twice (1 to 2, 2 to 3), then done fires once on 3 and halts. The rule
// fail waits for a note with text bad, which is made later through the C interface.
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
  // Started before the program is loaded, yet the expected text begins with the first make:
  // declarations and productions leave no event.
  ASSERT_EQ(ops5_trace_json(t.in, path.c_str()), OPS5_OK);
  ASSERT_EQ(ops5_eval(t.in, program), OPS5_OK);
  // Quote, backslash, a tab, a control byte, a byte beyond ASCII.
  ASSERT_EQ(ops5_eval(t.in,
                      "(make item ^name |a\"b\\c\td\x01\xe9| ^size 1"
                      " ^tags x nil 2.5 -4)\n"
                      "(make thing 3.0 x)\n"
                      "(run)\n"),
            OPS5_OK);
  // An error at the top level is traced with its number and without a cycle, since no firing is
  // under way.
  EXPECT_EQ(ops5_eval(t.in, "(foo)\n"), OPS5_ERROR_FORM);
  // Undoes the third firing: element 4 returns under its old tag, then the note 5 goes, both
  // without a cycle.
  ASSERT_EQ(ops5_eval(t.in, "(back 1)\n"), OPS5_OK);
  const char* text[] = {"text"};
  const char* bad[] = {"bad"};
  int atom[] = {OPS5_ATOM};
  int32_t tag = 0;
  ASSERT_EQ(ops5_make(t.in, "note", 1, text, atom, bad, nullptr, &tag),
            OPS5_OK);
  // This firing is cycle 3 again because back took one away. Its error event carries the cycle but
  // no number.
  EXPECT_EQ(ops5_run(t.in, 1), OPS5_ERROR_RUN);
  ASSERT_EQ(ops5_remove(t.in, tag), OPS5_OK);
  // Element 4 is still in working memory here, but clear is traced as one event, with no remove
  // for it.
  ASSERT_EQ(ops5_eval(t.in, "(clear)\n"), OPS5_OK);
  // The trace is written by the time each call returns.
  const std::string before_stop = ops5_test::file_text(path);
  ASSERT_EQ(ops5_trace_json(t.in, nullptr), OPS5_OK);
  // Makes, fires and halts with the trace off, so any line still written would show as a
  // difference in the file.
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
  // Tags began again at 1 after the clear, and the untraced (make a) took that one, so this
  // element is 2.
  ASSERT_EQ(ops5_eval(t.in, "(make a ^b 1)\n"), OPS5_OK);
  EXPECT_EQ(ops5_test::file_text(path),
            "{\"event\":\"make\",\"timetag\":2,\"class\":\"a\",\"attrs\":"
            "{\"b\":1}}\n");
  // The messages of the earlier errors are still in err and would spoil the exact comparison
  // below.
  t.err.clear();
  EXPECT_EQ(ops5_trace_json(t.in, d.file("no/such/folder").c_str()),
            OPS5_ERROR_FILE);
  EXPECT_EQ(t.err, ">>> erro: nao pode ser aberto: " +
                       d.file("no/such/folder") + "\n");
  // A null path alone is a valid request to stop; it is the null interpreter that is refused.
  EXPECT_EQ(ops5_trace_json(nullptr, nullptr), OPS5_ERROR_ARGUMENT);
}

// The option's file: missing, not creatable (both before anything is
// read), written by --trace-json=FILE, and failing in the middle of a run
// (a run-time error of the firing, and the trace ends).
TEST(JsonTrace, CommandLine) {
  ops5_test::temp_dir d;
  // Each firing makes the element that the next one matches, so the rule never runs dry and only
  // the count of 20000 ends the run.
  write_file_for_test(d.file("p.ops"),
                      "(literalize a b)\n"
                      "(p r (a ^b <x>) --> (make a ^b (compute <x> + 1)))\n"
                      "(make a ^b 1)\n(run 20000)\n");
  const std::string program = d.file("p.ops");
  struct {
    std::vector<std::string> args;
    int status;
    const char* out;
    // A std::string, as some of the messages contain the path of the temporary folder.
    std::string err;
  } cases[] = {
      {{"--trace-json"},
       1,
       "",
       ">>> erro: falta arquivo depois de --trace-json\n"},
      {{"--trace-json=", program},
       1,
       "",
       ">>> erro: falta arquivo depois de --trace-json\n"},
      {{"--trace-json", d.file("no/x.json"), program},
       1,
       "",
       ">>> erro: nao pode ser aberto: " + d.file("no/x.json") + "\n"},
      {{"--batch", "--trace-json=" + d.file("t.json"), program},
       0,
       "1: (a ^b 1)\n",
       ""},
      {{"--batch", "--trace-json", "/dev/full", program},
       1,
       "*** erro de execucao: escrita falhou: /dev/full\n1: (a ^b 1)\n",
       "regra: r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    // The (wm 1) on standard input shows whether the session was reached: a refused option prints
    // nothing, while the run that fails on /dev/full still lists element 1 afterwards.
    auto r = ops5_test::run_ops5("(wm 1)\n", c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  const std::string trace = ops5_test::file_text(d.file("t.json"));
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(trace.rfind("{\"event\":\"make\",\"timetag\":1,", 0), 0u);
  // The last firing of the run must be in the file; the comma keeps a longer cycle number from
  // matching.
  EXPECT_NE(trace.find("{\"event\":\"fire\",\"cycle\":20000,"),
            std::string::npos);
}

}  // namespace
