// Hostile console input: random streams of the language's own words must
// never crash, hang or corrupt the interpreter.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_util.h"

namespace {

// Words that build forms; nothing here touches files or the host.
const char* const vocabulary[] = {
    "(",      "(",          "(",       ")",
    ")",      ")",          "{",       "}",
    "^",      "-->",        "-",       "<<",
    ">>",     "//",         "+",       "*",
    "\\\\",   "=",          "<>",      "<",
    "<=",     ">",          ">=",      "<=>",
    "p",      "literalize", "literal", "vector-attribute",
    "make",   "remove",     "modify",  "bind",
    "cbind",  "halt",       "write",   "crlf",
    "tabto",  "rjust",      "compute", "substr",
    "litval", "genatom",    "accept",  "acceptline",
    "inf",    "wm",         "cs",      "ppwm",
    "pm",     "matches",    "excise",  "strategy",
    "lex",    "mea",        "watch",   "pbreak",
    "back",   "dump",       "info",    "ppclass",
    "step",   "(run 20)",   "a",       "b",
    "goal",   "x",          "y",       "<x>",
    "<y>",    "<e>",        "1",       "2",
    "0",      "-3",         "2.5",     "|q r|",
    "'z",     "\n",         "nil",     "127",
    "300",    "*",
};

std::string random_program(std::mt19937& rng, int words) {
  std::uniform_int_distribution<size_t> pick(0, std::size(vocabulary) - 1);
  std::string text =
      "(literalize goal x y)\n(p seed (goal ^x <x>) --> (make goal ^x 1))\n";
  for (int i = 0; i < words; ++i) {
    text += vocabulary[pick(rng)];
    text += ' ';
  }
  return text + "\n(wm)\n(cs)\n";
}

TEST(Robustness, RandomFormsNeverCrash) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 300; ++round) {
    std::string program = random_program(rng, 60);
    ops5_test::run_result r = ops5_test::run_ops5(program, {"/T200"});
    // Too many errors end with 0; a full symbol table or fatal limits with 1.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << program;
  }
}

}  // namespace
