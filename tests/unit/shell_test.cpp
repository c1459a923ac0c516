#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "interp.h"
#include "test_util.h"

namespace {

ops5::options parse(std::vector<const char*> args, int* status = nullptr) {
  ops5::interp in(stdin, stdout, stderr);
  FILE* err = tmpfile();
  in.con_err = err;
  try {
    ops5::options o =
        ops5::parse_options(in, static_cast<int>(args.size()), args.data());
    fclose(err);
    return o;
  } catch (const ops5::program_exit& e) {
    if (status) *status = e.status;
    fclose(err);
    return {};
  }
}

TEST(ParseOptions, SwitchesAndSize) {
  ops5::options o = parse({"/B", "/P", "/X", "/T100", "demo.ops"});
  EXPECT_FALSE(o.history_on);
  EXPECT_FALSE(o.listing_on);
  EXPECT_TRUE(o.timing_on);
  EXPECT_EQ(o.symtab_size, 100);
  EXPECT_EQ(o.file_name, "demo.ops");

  o = parse({"/t100", "a", "b"});  // lower case ignored; the last name counts
  EXPECT_EQ(o.symtab_size, 2000);
  EXPECT_EQ(o.file_name, "b");

  o = parse({"/X", "/tmp/demo.ops"});  // an absolute path is no option
  EXPECT_TRUE(o.timing_on);
  EXPECT_EQ(o.file_name, "/tmp/demo.ops");

  o = parse({});
  EXPECT_EQ(o.symtab_size, 2000);
  EXPECT_TRUE(o.history_on);
}

TEST(ParseOptions, SizeRange) {
  struct {
    const char* arg;
    bool refused;
  } cases[] = {{"/T8500", false},       {"/T1", false},
               {"/T8501", false},       {"/T54601", false},
               {"/T54602", false},      {"/T2147483647", false},
               {"/T2147483648", true},  {"/T0", true},
               {"/T", true},            {"/T-3", true}};
  for (auto& c : cases) {
    int status = -1;
    parse({c.arg}, &status);
    EXPECT_EQ(status, c.refused ? 1 : -1) << c.arg;
  }
}

// --help and --version answer at once, whatever else is given, and leave
// nothing else on the console.
TEST(ProgramInfo, HelpAndVersionOptions) {
  struct {
    std::vector<std::string> args;
    const char* begins;
  } cases[] = {
      {{"--help"},
       "uso: ops5 [--extension BIBLIOTECA]... [/Tn] [/B] [/P] [/X] "
       "[arquivo]\n"},
      {{"/T0", "nosuch.ops", "--help"}, "uso: ops5"},
      {{"--version"}, "ops5 "},
      {{"--version", "--help"}, "ops5 "},
  };
  for (const auto& c : cases) {
    auto r = ops5_test::run_ops5("(make x)\n", c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(c.begins, 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("ops5: "), std::string::npos) << r.out;
  }
  auto r = ops5_test::run_ops5("", {"--help"});
  for (const char* named :
       {"/T", "/B", "/P", "/X", "--version", "man ops5", "guide.md", "(help)"})
    EXPECT_NE(r.out.find(named), std::string::npos) << named;
  // An argument that merely looks like them is a file name.
  r = ops5_test::run_ops5("", {"--helpme"});
  EXPECT_EQ(r.err, ">>> erro 30: arquivo nao encontrado: --helpme\n");
}

// (help) names every command on one screen; help is no keyword, so the
// word keeps its meaning everywhere else.
TEST(ProgramInfo, HelpCommand) {
  auto r = ops5_test::run_ops5("(help)\n");
  EXPECT_EQ(r.err, "");
  std::string text = r.out.substr(6, r.out.size() - 12);  // the prompts
  std::istringstream lines(text);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count)
    EXPECT_LE(line.size(), 79u) << line;
  EXPECT_LE(count, 22);
  for (const char* command : {"literalize", "literal", "vector-attribute",
                              "external",   "p",       "excise",
                              "make",       "remove",  "wm",
                              "ppwm",       "cs",      "matches",
                              "pm",         "ppclass", "run",
                              "step",       "pbreak",  "watch",
                              "strategy",   "back",    "dump",
                              "info",       "load",    "save",
                              "write",      "read",    "editor",
                              "edit",       "system",  "openfile",
                              "closefile",  "default", "call",
                              "help",       "exit"})
    EXPECT_TRUE(
        text.find(std::string("(") + command + " ") != std::string::npos ||
        text.find(std::string("(") + command + ")") != std::string::npos)
        << command;
  r = ops5_test::run_ops5(
      "(help me)\n(literalize help x)\n(p help (help ^x 1) --> (halt))\n"
      "(make help ^x 1)\n(wm)\n");
  EXPECT_EQ(r.err, ">>> erro 7: falta ')': \n");
  EXPECT_NE(r.out.find("1: (help ^x 1)"), std::string::npos) << r.out;
}

// The editor named by VISUAL, else EDITOR, is the one (editor) shows at
// the start; (editor NAME) still sets it.
TEST(ProgramInfo, EditorFromEnvironment) {
  struct {
    const char* visual;  // null: unset
    const char* editor;
    const char* shown;
  } cases[] = {
      {nullptr, nullptr, ""},
      {"vi", nullptr, "vi"},
      {nullptr, "nano -w", "nano -w"},
      {"vi", "nano", "vi"},
      {"", "nano", "nano"},
  };
  std::string saved_visual = std::getenv("VISUAL") ? std::getenv("VISUAL") : "";
  std::string saved_editor = std::getenv("EDITOR") ? std::getenv("EDITOR") : "";
  bool had_visual = std::getenv("VISUAL"), had_editor = std::getenv("EDITOR");
  auto set = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  for (const auto& c : cases) {
    set("VISUAL", c.visual);
    set("EDITOR", c.editor);
    auto r = ops5_test::run_ops5("(editor)\n(editor ed)\n(editor)\n");
    EXPECT_EQ(r.out,
              std::string("ops5: ") + c.shown + "\nops5: ops5: ed\nops5: ")
        << c.shown;
  }
  set("VISUAL", had_visual ? saved_visual.c_str() : nullptr);
  set("EDITOR", had_editor ? saved_editor.c_str() : nullptr);
}

}  // namespace

namespace {

using ops5_test::run_ops5;

// Sizes beyond the 32-bit range must not wrap into the accepted range, nor
// be held at its end: they are refused as typed.
TEST(CommandLine, HugeSymbolTableSizesAreRefused) {
  struct {
    const char* arg;
    const char* message;
  } cases[] = {
      {"/T4294967297", ">>> erro: fora limites: 4294967297\n"},
      {"/T-4294967295", ">>> erro: fora limites: -4294967295\n"},
      {"/T99999999999", ">>> erro: fora limites: 99999999999\n"},
      {"/T99999999999999999999",
       ">>> erro: fora limites: 99999999999999999999\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    auto r = run_ops5("(wm)\n", {c.arg});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
}

// An empty argument is a file name too: it names no file.
TEST(CommandLine, EmptyFileNameArgument) {
  auto r = run_ops5("\n", {""});
  EXPECT_EQ(r.err, ">>> erro 30: arquivo nao encontrado: \n");
  EXPECT_EQ(r.out, "ops5: ");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
