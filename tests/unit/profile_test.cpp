// profile: the counts of a run worked out by hand, and (profile reset).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "test_util.h"

namespace {

// The times vary from run to run: each becomes T.
std::string untimed(const std::string& s) {
  return std::regex_replace(s, std::regex("[0-9]+\\.[0-9]{3}"), "T");
}

// count fires at 3, 2 and 1, done at 0.  Alpha memories: counter > 0,
// stop, counter, limit; nodes: n1 top of count, n2 its not node, n3 top
// of done, n4 its join.  The limit enters first (n4: 1); each counter
// value 3..0 goes into n3 and on into n4, whose one test (>=) meets the
// one limit each time (n3: 4, n4: 5, 4 tests), and values 3..1 into n1
// and on into n2 (3 each).  After the reset a counter 1 goes through
// every node once, then stop blocks it at n2.  The actions are not
// timed.
TEST(Profile, CountsOfAKnownRun) {
  const std::string program =
      "(literalize counter value)\n(literalize limit value)\n(literalize stop)\n"
      "(p count (counter ^value { <v> > 0 }) - (stop)"
      " --> (modify 1 ^value (compute <v> - 1)))\n"
      "(p done (counter ^value <v>) (limit ^value >= <v>) --> (remove 1))\n"
      "(make limit ^value 0)\n(make counter ^value 3)\n(run)\n(profile)\n"
      "(profile reset)\n(profile)\n"
      "(make counter ^value 1)\n(make stop)\n(run)\n(profile)\n";
  auto r = ops5_test::run_ops5(program, {"--batch"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "REGRAS: 2, disparos 4, tempo das acoes nao medido (profile on), ativacoes 15\n"
            "regra   disparos   tempo ms   ativacoes\n"
            "count          3          -       40.0%\n"
            "done           1          -       60.0%\n"
            "\n"
            "NOS MAIS ATIVOS:\n"
            "no           ativacoes   testes   parciais   regras\n"
            "n4 juncao            5        4          0   done\n"
            "n3 topo              4        0          0   done\n"
            "n1 topo              3        0          0   count\n"
            "n2 negacao           3        0          0   count\n"
            "REGRAS: 2, disparos 0, tempo das acoes nao medido (profile on), ativacoes 0\n"
            "regra   disparos   tempo ms   ativacoes\n"
            "count          0          -        0.0%\n"
            "done           0          -        0.0%\n"
            "\n"
            "NOS MAIS ATIVOS:\n"
            "no           ativacoes   testes   parciais   regras\n"
            "n1 topo              0        0          0   count\n"
            "n2 negacao           0        0          0   count\n"
            "n3 topo              0        0          0   done\n"
            "n4 juncao            0        0          0   done\n"
            "REGRAS: 2, disparos 0, tempo das acoes nao medido (profile on), ativacoes 5\n"
            "regra   disparos   tempo ms   ativacoes\n"
            "count          0          -       60.0%\n"
            "done           0          -       40.0%\n"
            "\n"
            "NOS MAIS ATIVOS:\n"
            "no           ativacoes   testes   parciais   regras\n"
            "n2 negacao           2        0          0   count\n"
            "n1 topo              1        0          1   count\n"
            "n3 topo              1        0          1   done\n"
            "n4 juncao            1        1          0   done\n");
}

// (profile on) times the actions of the productions that fire; (profile
// off) stops it, and after a reset no production shows a time.
TEST(Profile, OnTimesTheActionsUntilOff) {
  const std::string program =
      "(literalize counter value)\n"
      "(p count (counter ^value { <v> > 0 }) --> (modify 1 ^value (compute <v> - 1)))\n"
      "(p never (counter ^value -1) --> (halt))\n"
      "(profile on)\n(profile)\n(make counter ^value 3)\n(run)\n(profile)\n"
      "(profile reset)\n(profile)\n(profile off)\n(profile)\n"
      "(make counter ^value 3)\n(run)\n(profile)\n";
  auto r = ops5_test::run_ops5(program, {"--batch"});
  EXPECT_EQ(r.err, "");
  const std::string timed_none =
      "REGRAS: 2, disparos 0, tempo das acoes T ms, ativacoes 0\n"
      "regra   disparos   tempo ms   ativacoes\n"
      "count          0      T        0.0%\n"
      "never          0      T        0.0%\n";
  const std::string untimed_none =
      "REGRAS: 2, disparos 0, tempo das acoes nao medido (profile on), ativacoes 0\n"
      "regra   disparos   tempo ms   ativacoes\n"
      "count          0          -        0.0%\n"
      "never          0          -        0.0%\n";
  const std::string nodes =
      "\nNOS MAIS ATIVOS:\n"
      "no        ativacoes   testes   parciais   regras\n"
      "n1 topo           0        0          0   count\n"
      "n2 topo           0        0          0   never\n";
  const std::string out = untimed(r.out);
  EXPECT_EQ(out.substr(0, timed_none.size() + nodes.size()), timed_none + nodes);
  EXPECT_NE(out.find("REGRAS: 2, disparos 3, tempo das acoes T ms, ativacoes 3\n"
                     "regra   disparos   tempo ms   ativacoes\n"
                     "count          3      T      100.0%\n"
                     "never          0      T        0.0%\n"),
            std::string::npos)
      << out;
  // Off, a production that fires is not timed.
  EXPECT_NE(out.find(timed_none + nodes + untimed_none + nodes +
                     "REGRAS: 2, disparos 3, tempo das acoes nao medido (profile on), ativacoes 3\n"
                     "regra   disparos   tempo ms   ativacoes\n"
                     "count          3          -      100.0%\n"),
            std::string::npos)
      << out;
}

// Twelve productions on one shared first element: ten nodes are listed,
// the shared one first, naming three of its productions; each share
// counts the shared node: (2 + 2) of 2 + 12 * 2 activations.
TEST(Profile, TenBusiestNodesAndSharedOnes) {
  std::string program = "(literalize a x)\n(literalize b x)\n";
  for (int i = 1; i <= 12; ++i)
    program += "(p r" + std::to_string(i) + " (a ^x <v>) (b ^x " +
               std::to_string(i) + ") --> (halt))\n";
  program += "(make a ^x 1)\n(make a ^x 2)\n(profile)\n";
  auto r = ops5_test::run_ops5(program, {"--batch"});
  const std::string out = untimed(r.out);
  const size_t nodes = out.find("NOS MAIS ATIVOS:\n");
  ASSERT_NE(nodes, std::string::npos) << out;
  const std::string listing = out.substr(nodes);
  EXPECT_EQ(listing.substr(0, listing.find('\n', listing.find("n1 "))),
            "NOS MAIS ATIVOS:\n"
            "no           ativacoes   testes   parciais   regras\n"
            "n1 topo              2        0          2   r1 r2 r3 e mais 9");
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 12) << listing;
  EXPECT_NE(out.find("r12            0          -       15.4%\n"), std::string::npos)
      << out;
}

}  // namespace
