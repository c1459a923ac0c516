#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interp.h"
#include "match/invariants.h"
#include "shell/commands.h"
#include "shell/help.h"
#include "test_files.h"
#include "test_util.h"

namespace {

// Status is written only when parsing ends in program_exit, so a caller can preset a value no exit
// uses and see afterwards whether the arguments were refused. A refusal returns value-initialized
// options, which say nothing about the arguments.
ops5::options parse(std::vector<const char*> args, int* status = nullptr) {
  ops5::interp in(stdin, stdout, stderr);
  FILE* err = tmpfile();
  // Messages go to a temporary file, keeping expected refusals out of the test log; both the
  // normal and the exit path close it.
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
  EXPECT_EQ(o.files, std::vector<std::string>{"demo.ops"});
  EXPECT_FALSE(o.batch);

  o = parse({"/t100", "a", "--batch", "b"});  // lower case ignored
  EXPECT_EQ(o.symtab_size, 2000);
  EXPECT_TRUE(o.batch);
  EXPECT_EQ(o.files, (std::vector<std::string>{"a", "b"}));  // every name

  o = parse({"/X", "/tmp/demo.ops"});  // an absolute path is no option
  EXPECT_TRUE(o.timing_on);
  EXPECT_EQ(o.files, std::vector<std::string>{"/tmp/demo.ops"});

  // After "--" every argument is a file, also one that looks like an option.
  o = parse({"/B", "--", "--batch", "/X", "-q", "--"});
  EXPECT_FALSE(o.history_on);
  EXPECT_FALSE(o.batch);
  EXPECT_FALSE(o.timing_on);
  EXPECT_EQ(o.files, (std::vector<std::string>{"--batch", "/X", "-q", "--"}));

  o = parse({});
  EXPECT_EQ(o.symtab_size, 2000);
  EXPECT_TRUE(o.history_on);
  EXPECT_TRUE(o.files.empty());
}

// An argument beginning with '-' that is no option is refused before any
// session: its name and the synopsis on the error stream, status 2.
TEST(ParseOptions, UnknownOptionsRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {"-h"},           {"-v"}, {"-q", "prog.ops"},
      {"--helpme"},     {"-"},  {"--batch", "-x"},
      {"/T0", "--bad"},
  };
  for (const auto& args : cases) {
    const std::string& bad = args.back() == "prog.ops" ? args[0] : args.back();
    SCOPED_TRACE(bad);
    auto r = ops5_test::run_ops5("(wm)\n", args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(">>> erro: opcao desconhecida: " + bad +
                              "\nuso: ops5 [--extension BIBLIOTECA]... "
                              "[--batch] [/Tn] [/B] [/P] [/X]\n",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("     ops5 --help | --version\n"), std::string::npos);
  }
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
       "uso: ops5 [--extension BIBLIOTECA]... [--batch] [/Tn] [/B] [/P] [/X]\n"
       "          [--trace-json ARQUIVO] [--] [arquivo...]\n"},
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
  for (const char* named : {"/T", "/B", "/P", "/X", "--batch", "--version",
                            "#!", "man ", "guide.md", "(help)"})
    EXPECT_NE(r.out.find(named), std::string::npos) << named;
  // The guide named is there: installed, or the source tree's while the
  // program is not installed (as in the build tree the tests run in); so is
  // a manual page named by its path.
  size_t guide = r.out.find("guia: ");
  ASSERT_NE(guide, std::string::npos);
  std::string path =
      r.out.substr(guide + 6, r.out.find('\n', guide) - guide - 6);
  EXPECT_NE(std::ifstream(path).peek(), EOF) << path;
  if (size_t man = r.out.find("man -l "); man != std::string::npos) {
    path = r.out.substr(man + 7, r.out.find(';', man) - man - 7);
    EXPECT_NE(std::ifstream(path).peek(), EOF) << path;
  }
  // After "--" they are file names.
  r = ops5_test::run_ops5("", {"--", "--help"});
  EXPECT_EQ(r.err, ">>> erro 30: arquivo nao encontrado: --help\n");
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
                              "rematch",    "clear",   "help",
                              "exit"})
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

// Every command a module registers stands on the (help) screen once, with
// the usage its module gives, and its word finds it.
TEST(ProgramInfo, EveryCommandIsOnTheHelpScreenOnce) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  ops5::write_command_summary(f);
  fclose(f);
  const std::string text(buf, len);
  free(buf);
  for (const ops5::command_entry& c : ops5::all_commands()) {
    EXPECT_EQ(ops5::find_command(c.name), &c) << c.name;
    const size_t at = text.find(std::string(" ") + c.usage);
    ASSERT_NE(at, std::string::npos) << c.name;
    EXPECT_EQ(text.find(std::string(" ") + c.usage, at + 1), std::string::npos)
        << c.name;
  }
  EXPECT_EQ(ops5::find_command("accept"), nullptr);  // a keyword, no command
}

// The editor named by VISUAL, else EDITOR, is the one (editor) shows at
// the start; (editor NAME) still sets it.
TEST(ProgramInfo, EditorFromEnvironment) {
  // An empty VISUAL counts as unset and falls through to EDITOR, as the last row shows.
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
  // Copied into strings because later setenv or unsetenv calls may invalidate what getenv
  // returned. The two flags keep an unset variable apart from an empty one, so the right state is
  // restored.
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
    // Setting the name prints nothing, so two prompts stand side by side before "ed".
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
  // The session still starts after the missing file, but the error makes the final status 1.
  EXPECT_EQ(r.out, "ops5: ");
  EXPECT_EQ(r.status, 1);
}

// A folder is no file to read forms, elements or an image from: every
// way of reading one names it in an error (it was read as empty).
TEST(CommandLine, FolderIsNoSource) {
  ops5_test::temp_dir d;
  const std::string folder = d.path;
  const std::string refused =
      ">>> erro 29: nao pode ser aberto: " + folder + "\n";
  struct {
    std::vector<std::string> args;
    std::string input, err;
  } cases[] = {
      {{folder}, "", refused},
      {{}, "(load " + folder + ")\n", refused},
      {{}, "(openfile f " + folder + " in)\n", refused},
      {{}, "(read " + folder + ")\n", refused},
      {{},
       "(literalize a)\n(p r (a) --> (openfile g " + folder +
           " in) (bind <x> (accept g)))\n(make a)\n(run)\n",
       refused + "regra: r\n"},
  };
  for (const auto& c : cases) {
    auto r = run_ops5(c.input, c.args);
    EXPECT_EQ(r.err, c.err) << c.input;
    EXPECT_EQ(r.status, 1) << c.input;
  }
}

}  // namespace

namespace {

// (clear) leaves the interpreter as start-up leaves it, its storage
// included, so a program built and cleared again and again takes no more
// memory; the options and the editor stay.
TEST(Clear, BackToAFreshStartAndStorageStaysFlat) {
  ops5_test::test_console fresh;
  ops5::start_interp(fresh.in);
  ops5_test::test_console t;
  t.in.opt.listing_on = false;
  ops5::start_interp(t.in);
  t.in.edit.editor_name = "vi";
  const std::string program =
      "(literalize a x y)\n(vector-attribute v)\n(literalize b v)\n"
      "(external f)\n"
      "(p r (a ^x <x>) - (b ^v 9) --> (make a ^x (genatom)) (make b ^v 1 2)"
      " (remove 1))\n"
      "(p s (b ^v <v>) --> (halt))\n"
      "(make a ^x 1 ^y 2)\n(make a ^x 3)\n(pbreak s)\n(strategy mea)\n"
      "(watch 3)\n(openfile f /dev/null out)\n(default f trace)\n(run 3)\n";
  const ops5::interp& c = t.in;
  for (int i = 0; i < 20; ++i) {
    ops5_test::feed_commands(t.in, program);
    ASSERT_GT(c.history.firing_count, 0);
    ops5_test::feed_commands(t.in, "(clear)\n");
    SCOPED_TRACE(i);
    EXPECT_EQ(ops5::area_used(c.main_area),
              ops5::area_used(fresh.in.main_area));
    EXPECT_EQ(ops5::area_used(c.string_area),
              ops5::area_used(fresh.in.string_area));
    EXPECT_EQ(c.symbols.atom_count, fresh.in.symbols.atom_count);
    EXPECT_TRUE(c.decls.declarations_open);
    EXPECT_EQ(c.decls.class_count, 0);
    EXPECT_EQ(c.prods.count, 0);
    EXPECT_EQ(c.ext.names, nullptr);
    EXPECT_EQ(c.wm.next_time_tag, 1);
    EXPECT_EQ(c.wm.by_tag.count, 0u);
    EXPECT_EQ(c.cs.members.count, 0u);
    EXPECT_EQ(c.cs.strategy, ops5::code::kw_lex);
    EXPECT_EQ(c.history.firing_count, 0);
    EXPECT_EQ(c.cycle.break_list, nullptr);
    EXPECT_EQ(c.history.ring[0].inst, nullptr);
    EXPECT_EQ(c.streams.count, 0);
    EXPECT_EQ(c.streams.accept, &c.inputs.console);
    EXPECT_EQ(c.out.trace_stream, c.con_out);
    EXPECT_EQ(c.watch.level, 0);
    EXPECT_EQ(c.functions.genatom_counter, 0);
    EXPECT_EQ(ops5::invariant_fault(t.in), "");
    EXPECT_FALSE(c.listing.on);
    EXPECT_EQ(c.edit.editor_name, "vi");
  }
  EXPECT_EQ(t.err(), "");
}

}  // namespace

namespace {

// After a failed form the rest of it is discarded, up to where its
// parentheses balance or a line begins with '(' in its first column.
TEST(FailedForm, DiscardedUpToWhereItBalances) {
  struct {
    const char* name;
    std::string input;
    std::string err;  // after the prelude
    std::string wm;   // what (wm) lists at the end
  } cases[] = {
      {"nested lines", "(foo (\nbar)\n  (make a ^x 1))\n(wm)\n",
       ">>> erro 24: comando inexistente: foo\n", ""},
      {"a line in column 1 starts a form", "(foo (\n(make a ^x 1)\n(wm)\n",
       ">>> erro 24: comando inexistente: foo\n", "1: (a ^x 1)\n"},
      {"failed at the end of its line", "(run x\n)\n(wm)\n",
       ">>> erro 7: falta ')': \n", ""},
      {"quoted text ends at the line end", "(foo |((\n(make a ^x 1)\n(wm)\n",
       ">>> erro 24: comando inexistente: foo\n", "1: (a ^x 1)\n"},
      {"a quote inside a word opens nothing",
       "(foo a|b (\n  x|)) (make a ^x 1)\n(wm)\n",
       ">>> erro 24: comando inexistente: foo\n", ""},
      {"balanced earlier on its last line",
       "(foo\n  x) (make a ^x 1) (\n  (make a ^x 2)\n(wm)\n",
       ">>> erro 24: comando inexistente: foo\n", "1: (a ^x 2)\n"},
      {"a comment hides its parentheses",
       "(foo ; (((\n  bar)\n  (make a ^x 1)\n(wm)\n",
       ">>> erro 24: comando inexistente: foo\n", "1: (a ^x 1)\n"},
      {"lines ending in CR LF", "(foo\r\n  (make a ^x 1))\r\n(wm)\r\n",
       ">>> erro 24: comando inexistente: foo\n", ""},
      {"no '(' at all: the line alone", "x (\n  (make a ^x 1)\n(wm)\n",
       ">>> erro 6: falta '(': \n", "1: (a ^x 1)\n"},
      {"open at the end of the input", "(foo\n  (make a ^x 1)\n",
       ">>> erro 24: comando inexistente: foo\n", ""},
  };
  for (const auto& c : cases) {
    auto r = ops5_test::run_ops5(ops5_test::one_rule_prelude + c.input);
    EXPECT_EQ(r.err, c.err) << c.name;
    // Without the prompts, what remains is the listing of (wm).
    EXPECT_EQ(ops5_test::without_prompts(r.out), c.wm) << c.name;
  }
}

}  // namespace
