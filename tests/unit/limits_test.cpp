// Limits as a session meets them: the tables that grow with no limit but
// memory, and each limit that stays, at its boundary, with its message.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "interp.h"
#include "shell/shell.h"
#include "test_files.h"
#include "test_util.h"

namespace {

using ops5_test::run_ops5;
using ops5_test::temp_dir;
using ops5_test::without_prompts;

// A rule so that make is accepted, and a class with one attribute.
const std::string prelude = "(literalize a x)\n(p ok (a ^x 0) --> (halt))\n";

// Far past the 54602 atoms the table once held, without /T: data read
// with accept interns an atom per record and the session goes on, every
// atom found again by the matcher.
TEST(Limits, AtomsFarPastTheOldCeilingWithoutT) {
  temp_dir d;
  const int n = 70000;
  std::string words;
  for (int i = 0; i < n; ++i) words += "w" + std::to_string(i) + "\n";
  std::string data = d.file("words.txt");
  FILE* f = fopen(data.c_str(), "w");
  fputs(words.c_str(), f);
  fclose(f);
  auto r = run_ops5(
      "(literalize w x)\n"
      "(p next { <e> (w ^x <> ||) } --> (modify <e> ^x (accept data)))\n"
      "(p found (w ^x w69999) --> (write found (crlf)))\n"
      "(openfile data " +
      data + " in)\n(make w ^x start)\n(run)\n(info)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("found \n"), std::string::npos);
  // nil, the program's own atoms and the file's words
  EXPECT_NE(r.out.find("Atomos simbolicos  : 70010\n"), std::string::npos)
      << r.out;
}

// Memory is the one fatal limit left.  Its message names the remedy and,
// read from a file, the file and the line where the form that ran out
// began; the session ends with status 1.
TEST(Limits, OutOfMemoryNamesItsRemedyAndPlace) {
  temp_dir d;
  std::string grow = d.file("grow.ops");
  FILE* f = fopen(grow.c_str(), "w");
  fputs(
      "(literalize n x)\n"
      "(p grow (n ^x <x>) --> (make n ^x (compute <x> + 1)))\n"
      "(make n ^x 1)\n"
      "(run)\n",
      f);
  fclose(f);
  const std::string remedy =
      "erro limite: esgotou area: o sistema nao da mais memoria; de mais "
      "memoria ao ops5 ou reduza a memoria de trabalho\n";
  struct {
    std::string input;
    std::string err;
  } cases[] = {
      {"(load " + grow + ")\n", ">>> " + grow + "(4): " + remedy},
      {"(literalize n x)\n(p grow (n ^x <x>) --> (make n ^x (compute <x> + "
       "1)))\n(make n ^x 1)\n(run)\n",
       ">>> " + remedy},
  };
  for (const auto& c : cases) {
    ops5_test::test_console t(c.input);
    t.in.host.memory_budget = 1 << 20;
    int status = ops5::run_main(t.in, 0, nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(t.err(), c.err);
  }
}

// Time tags are the language's 32-bit integers: the element given the last
// one is made, and the next is refused with what ran out, at the prompt
// and in a firing alike; the session goes on.
TEST(Limits, TheLastTimeTag) {
  ops5_test::test_console t(
      "(literalize a x)\n(p r (a ^x 1) --> (make a ^x 2))\n(make a ^x 1)\n"
      "(make a ^x 3)\n(run)\n(wm)\n");
  t.in.wm.next_time_tag = INT32_MAX;
  EXPECT_EQ(ops5::run_main(t.in, 0, nullptr), 1);
  EXPECT_EQ(without_prompts(t.out()),
            "*** erro de execucao: fora do limite: marcas de tempo esgotadas "
            "(2147483647)\n"
            "2147483647: (a ^x 1)\n");
  EXPECT_EQ(t.err(),
            ">>> erro 31: fora do limite: marcas de tempo esgotadas "
            "(2147483647)\n"
            "regra: r\n");
}

// A number beyond the 32-bit integers (or the floats) is refused where it
// is read, as typed, and nothing of its form is kept; the ends of the range
// themselves are numbers.
TEST(Limits, NumbersBeyondTheRangeAreRefusedAsTyped) {
  const std::string missing_r = ">>> erro 15: regra nao definida: r\n";
  struct {
    const char* name;
    std::string input;
    std::string err;
    std::string wm;  // what (wm) lists at the end
  } cases[] = {
      {"an element", prelude + "(make a ^x 99999999999)\n",
       ">>> erro 31: fora do limite: 99999999999\n", ""},
      {"below the range", prelude + "(make a ^x -2147483649)\n",
       ">>> erro 31: fora do limite: -2147483649\n", ""},
      {"a float", prelude + "(make a ^x 1e39)\n",
       ">>> erro 31: fora do limite: 1e39\n", ""},
      {"the ends of the range",
       prelude + "(make a ^x 2147483647)\n(make a ^x -2147483648)\n", "",
       "1: (a ^x 2147483647)\n2: (a ^x -2147483648)\n"},
      {"a condition", prelude + "(p r (a ^x 2147483648) --> (halt))\n(pm r)\n",
       ">>> erro 31: fora do limite: 2147483648\n" + missing_r, ""},
      {"an action", prelude + "(p r (a ^x 1) --> (write 4294967296))\n(pm r)\n",
       ">>> erro 31: fora do limite: 4294967296\n" + missing_r, ""},
      {"compute",
       prelude +
           "(p r (a ^x 1) --> (write (compute 1 + 99999999999)))\n(pm r)\n",
       ">>> erro 31: fora do limite: 99999999999\n" + missing_r, ""},
      {"literal", "(literal x = 99999999999)\n" + prelude,
       ">>> erro 31: fora do limite: 99999999999\n", ""},
      {"run", prelude + "(make a ^x 0)\n(run 99999999999)\n",
       ">>> erro 31: fora do limite: 99999999999\n", "1: (a ^x 0)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_ops5(c.input + "(wm)\n");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(without_prompts(r.out), c.wm);
  }
}

// Read as data, such a number is a run-time error with its text: the
// firing stops and the record is not made.
TEST(Limits, NumbersBeyondTheRangeReadAsDataStopTheFiring) {
  temp_dir d;
  std::string data = d.file("nums.txt");
  FILE* f = fopen(data.c_str(), "w");
  fputs("k1 5\nk2 99999999999\nk3 7\n", f);
  fclose(f);
  auto r = run_ops5(
      "(literalize r key n)\n"
      "(p read (r ^key <> ||) --> (make r ^key (accept f) ^n (accept f)))\n"
      "(openfile f " +
      data + " in)\n(make r ^key start)\n(run)\n(wm)\n");
  EXPECT_EQ(without_prompts(r.out),
            "*** erro de execucao: fora do limite: 99999999999\n"
            "funcao: accept\n"
            "1: (r ^key start)\n2: (r ^key k1 ^n 5)\n");
  EXPECT_EQ(r.err, "regra: read\n");
  EXPECT_EQ(r.status, 1);
}

// A production of 255 positive condition elements fires with a match of
// 255 elements; one more is refused when it is compiled, and the session
// goes on.
TEST(Limits, MatchesOfUpTo255Elements) {
  std::string ces;
  for (int i = 0; i < 255; ++i) ces += " (a ^x 1)";
  auto r = run_ops5("(literalize a x)\n(p most" + ces +
                    " --> (write fired (crlf)))\n(p more" + ces +
                    " (a ^x 1) --> (halt))\n(make a ^x 1)\n(run)\n");
  EXPECT_EQ(r.err,
            ">>> erro 32: erro no lado esquerdo: mais de 255 condicoes "
            "positivas\n");
  EXPECT_EQ(without_prompts(r.out), "fired \n");
}

// n values, "v1 v2 ...".
std::string values(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += (i > 1 ? " v" : "v") + std::to_string(i);
  return s;
}

// A vector holds 126 values, the fields of one element: one more is never
// dropped without a word.  bind refuses it when compiled; a line read by
// acceptline, or values handed to return or call, fail the firing.
TEST(Limits, VectorsOf126Values) {
  temp_dir d;
  std::string lines = d.file("lines.txt");
  FILE* f = fopen(lines.c_str(), "w");
  fputs((values(126) + "\n" + values(127) + "\nlast\n").c_str(), f);
  fclose(f);
  const std::string run_rule =
      "(literalize go n)\n"
      "(p read (go ^n <n>) --> (modify 1 ^n (compute <n> + 1)) "
      "(bind <v> (acceptline f)) (write (substr <v> 0 0) (substr <v> 125 125) "
      "(crlf)))\n"
      "(openfile f " +
      lines + " in)\n(make go ^n 1)\n";
  auto r = run_ops5(run_rule + "(run 1)\n(run 1)\n(run 1)\n");
  EXPECT_EQ(without_prompts(r.out),
            "v1v126 \n*** erro de execucao: fora do limite\n"
            "funcao: acceptline\n"
            "last \n");  // the long line was read to its end
  EXPECT_EQ(r.err, "regra: read\n");

  struct {
    const char* name;
    std::string rule;
    std::string out, err;
  } cases[] = {
      {"bind of 126",
       "(p b (go) --> (bind <v> " + values(126) +
           ") (write (substr <v> 125 inf) (crlf)))\n",
       "v126\n", ""},
      {"bind of 127", "(p b (go) --> (bind <v> " + values(127) + "))\n", "",
       ">>> erro 31: fora do limite: mais de 126 valores\n"},
      {"return of 127",
       "(p b (go) --> (bind <v> " + values(126) + ") (return <v> more))\n",
       "*** erro de execucao: fora do limite\n", "regra: b\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    r = run_ops5("(literalize go n)\n(p ok (go ^n 0) --> (halt))\n" + c.rule +
                 "(make go ^n 1)\n(run)\n");
    EXPECT_EQ(without_prompts(r.out), c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Loads nest, and files open under internal names, as far as the system
// lets files be opened (past the nine and ten of the old tables); where it
// refuses, the load or openfile fails as a file that cannot be opened and
// the session goes on.
TEST(Limits, FilesOpenAsFarAsTheSystemAllows) {
  temp_dir d;
  const int deep = 200;
  for (int i = 1; i <= deep; ++i) {
    std::string next =
        i < deep
            ? "(load " + d.file("f" + std::to_string(i + 1) + ".ops") + ")\n"
            : "(system |echo deepest|)\n";
    FILE* f = fopen(d.file("f" + std::to_string(i) + ".ops").c_str(), "w");
    fputs(next.c_str(), f);
    fclose(f);
  }
  std::string opens;
  for (int i = 0; i < deep; ++i)
    opens += "(openfile s" + std::to_string(i) + " " +
             d.file("o" + std::to_string(i) + ".txt") + " out)\n";
  auto r = run_ops5("(load " + d.file("f1.ops") + ")\n" + opens +
                    "(closefile s0 s199)\n(exit)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // A file that loads itself nests until the system refuses the next open:
  // that load fails with error 29 and every level ends in turn.
  std::string self = d.file("self.ops");
  FILE* f = fopen(self.c_str(), "w");
  fputs(("(load " + self + ")\n").c_str(), f);
  fclose(f);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  r = run_ops5("(load " + self + ")\n(openfile x " + d.file("x.txt") +
               " out)\n(wm)\n");
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(r.err, ">>> " + self +
                       "(2): erro 29: nao pode ser aberto: " + self + "\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
