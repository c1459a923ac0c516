// Writes that fail are reported: a run-time error of the firing during a
// run, a failed command otherwise, and status 1 when the console output
// could not be written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "test_util.h"

using namespace ops5;

namespace {

// A whole program read from a source file, as `ops5 prog.ops > /dev/full`
// runs it: the console output on /dev/full (or on memory), no console input.
struct full_console {
  std::string empty;
  FILE* in_f;
  FILE* out_f;
  FILE* err_f;
  char* out_buf = nullptr;
  size_t out_len = 0;
  char* err_buf = nullptr;
  size_t err_len = 0;
  int status = -1;

  full_console(const std::string& program, bool full_output)
      : in_f(fmemopen(empty.data(), 0, "r")),
        out_f(full_output ? fopen("/dev/full", "w")
                          : open_memstream(&out_buf, &out_len)),
        err_f(open_memstream(&err_buf, &err_len)) {
    char name[] = "/tmp/ops5_write_errors_XXXXXX";
    int fd = mkstemp(name);
    FILE* src = fdopen(fd, "w");
    fputs(program.c_str(), src);
    fclose(src);
    {
      interp in(in_f, out_f, err_f);
      const char* argv[] = {name};
      status = run_main(in, 1, argv);
    }
    unlink(name);
  }
  ~full_console() {
    fclose(in_f);
    fclose(out_f);
    fclose(err_f);
    free(out_buf);
    free(err_buf);
  }
  std::string err() {
    fflush(err_f);
    return {err_buf, err_len};
  }
  std::string out() {
    fflush(out_f);
    return out_buf ? std::string(out_buf, out_len) : "";
  }
};

// Enough output to fill any stdio buffer several times over.
const char* const chatty =
    "(literalize c n)\n"
    "(p count (c ^n {<n> < 300})\n"
    "   --> (write line <n> of a text long enough to fill buffers (crlf))\n"
    "       (modify 1 ^n (compute <n> + 1)))\n";

TEST(WriteErrors, ConsoleOutputOnAFullDevice) {
  struct {
    const char* name;
    std::string input;
    std::string err;
  } cases[] = {
      // The run stops at the firing whose output could not be written; the
      // rest of that output, the next command's and the end are reported.
      {"during a run", std::string(chatty) + "(make c ^n 0)\n(run)\n(wm)\n",
       "*** erro de execucao: escrita falhou: saida padrao\nregra: count\n"
       ">>> erro escrita: saida padrao\n>>> erro escrita: saida padrao\n"
       ">>> erro escrita: saida padrao\n"},
      // A little output at the top level: reported at its command.
      {"at the top level", "(literalize c n)\n(ppclass)\n",
       ">>> erro escrita: saida padrao\n>>> erro escrita: saida padrao\n"},
  };
  for (auto& c : cases) {
    full_console f(c.input, true);
    EXPECT_EQ(f.status, 1) << c.name;
    EXPECT_EQ(f.err(), c.err) << c.name;
  }
  // Nothing written, nothing reported.
  full_console quiet("(literalize c n)\n", true);
  EXPECT_EQ(quiet.status, 1);  // the prompt could not be written either
  full_console none("", false);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.err(), "");
}

TEST(WriteErrors, FilesOnAFullDevice) {
  struct {
    const char* name;
    std::string input;
    std::string err;
    std::string out = "";  // the console output's last line, if any
  } cases[] = {
      {"default write during a run",
       std::string("(openfile f /dev/full out)\n(default f write)\n") + chatty +
           "(make c ^n 0)\n(run)\n(closefile f)\n",
       "*** erro de execucao: escrita falhou: /dev/full\nregra: count\n"
       ">>> erro escrita: /dev/full\n"},
      // What stays in the buffer fails when the file is closed.
      {"closefile at the top level",
       "(openfile f /dev/full out)\n(default f write)\n(literalize c n)\n"
       "(ppclass)\n(closefile f)\n(ppclass)\n",
       ">>> erro escrita: /dev/full\n"},
      // ...or when the program ends with the file still open.
      {"left open",
       "(openfile f /dev/full out)\n(default f trace)\n(watch 2)\n"
       "(literalize c n)\n(p r (c) --> (halt))\n(make c)\n",
       ">>> erro escrita: /dev/full\n"},
      // closefile in an action: the firing stops there.
      {"closefile in an action",
       "(literalize c n)\n(p r (c) --> (write (crlf) hello) (closefile f)"
       " (make c))\n(openfile f /dev/full out)\n(default f write)\n"
       "(make c)\n(run)\n(wm)\n",
       "regra: r\n",
       "*** erro de execucao: escrita falhou: /dev/full\n1: (c)\nops5: "},
      // Writing into a file opened for reading fails too.
      {"write to an input file",
       "(openfile f /dev/null in)\n(literalize c n)\n"
       "(p r (c) --> (write f hello))\n(make c)\n(run)\n",
       "regra: r\n", "*** erro de execucao: escrita falhou: /dev/null\nops5: "},
  };
  for (auto& c : cases) {
    full_console f(c.input, false);
    // The console is no terminal: a failed write makes the status 1, as
    // any other reported failure does.
    EXPECT_EQ(f.status, 1) << c.name;
    EXPECT_EQ(f.err(), c.err) << c.name;
    EXPECT_TRUE(f.out().ends_with(c.out)) << c.name << ": " << f.out();
  }
}

}  // namespace
