// Second-reading checks of the shell and the reader: command-line sizes,
// quoted atoms cut by a byte 255, and working-memory patterns naming an
// attribute that never got a field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp.h"
#include "reader/keywords.h"
#include "test_util.h"

namespace {

using ops5_test::run_ops5;

// Sizes beyond the int range must not wrap into the accepted range.
TEST(ShellReview, HugeSymbolTableSizesAreRefused) {
  struct {
    const char* arg;
    const char* message;
  } cases[] = {
      {"/T4294967297", ">>> erro: fora limites: 2147483647\n"},
      {"/T-4294967295", ">>> erro: fora limites: -2147483648\n"},
      {"/T99999999999999999999", ">>> erro: fora limites: 2147483647\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    auto r = run_ops5("(wm)\n", {c.arg});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
}

// A quoted atom stopped by a byte 255 drops it like a closing quote, so the
// input goes on after it; only a newline turned into the end of an
// accepted line is kept.
TEST(ShellReview, QuotedAtomStoppedByByte255) {
  ops5_test::test_console t(
      "|abc\xff"
      "def ghi");
  ops5::build_keyword_table(t.in.reader.keyword_table);
  std::vector<std::string> texts;
  for (int i = 0; i < 4; ++i) {
    ops5::next_token(t.in);
    texts.push_back(t.in.reader.tok.code == ops5::code::eof
                        ? "<eof>"
                        : t.in.reader.tok.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"abc", "def", "ghi", "<eof>"}));
  EXPECT_EQ(t.err(), ">>> erro 37: falta '\"' ou '|': \n");

  // At top level the failed form then skips the rest of its line.
  auto r = run_ops5("(|abc\xff(bar)\n(baz)\n");
  EXPECT_EQ(r.err,
            ">>> erro 37: falta '\"' ou '|': \n"
            ">>> erro 24: comando inexistente: abc\n"
            ">>> erro 24: comando inexistente: baz\n");
  EXPECT_EQ(r.out, "ops5: ops5: ops5: ");
}

// An attribute only literalize named, in a program that uses literal, has
// no field: a pattern naming it is refused instead of hitting field 0.
TEST(ShellReview, PatternRefusesUnnumberedAttribute) {
  const std::string program =
      "(literal c = 1)\n(literalize a x)\n(p r (a) --> (halt))\n";
  struct {
    const char* form;
    const char* err;
  } cases[] = {
      {"(make a ^x 5)\n", ">>> erro 31: fora do limite: x\n"},
      {"(make a ^c 5 ^x 6)\n", ">>> erro 31: fora do limite: x\n"},
      {"(ppwm a ^x a)\n", ">>> erro 31: fora do limite: x\n"},
      {"(make a ^c 5)\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    auto r = run_ops5(program + "(make a ^c 7)\n" + c.form + "(wm)\n");
    EXPECT_EQ(r.err, c.err);
    std::string listing = "1: (a 7)\n";
    if (!*c.err) listing += "2: (a 5)\n";
    EXPECT_EQ(r.out,
              "ops5: ops5: ops5: ops5: ops5: ops5: " + listing + "ops5: ");
  }
}

}  // namespace

// An overlong word keeps its first 160 characters wherever it is read, so
// the element made at top level matches the production's constant, and the
// atom holds no byte from beyond the token text.
TEST(ShellReview, OverlongAtomInPatternKeepsItsStoredText) {
  const std::string word(163, 'y');
  const std::string stored(160, 'y');
  auto r = run_ops5("(literalize a x)\n(p r (a ^x " + word +
                    ") --> (write hit))\n(make a ^x " + word +
                    ")\n(ppwm a ^x " + word + ")\n(run)\n(exit)\n");
  const std::string e38 =
      ">>> erro 38: linha demasiado longa: " + stored + "\n";
  std::string errs;
  for (int i = 0; i < 3; ++i) errs += e38;  // one per word
  EXPECT_EQ(r.err, errs);
  EXPECT_EQ(r.out, "ops5: ops5: ops5: ops5: 1: (a ^x " + stored +
                       ")\nops5: hit ops5: ");
  EXPECT_EQ(r.status, 1);  // errors were reported
}

// An empty argument is a file name too: it names no file.
TEST(ShellReview, EmptyFileNameArgument) {
  auto r = run_ops5("\n", {""});
  EXPECT_EQ(r.err, ">>> erro 30: arquivo nao encontrado: \n");
  EXPECT_EQ(r.out, "ops5: ");
  EXPECT_EQ(r.status, 1);
}
