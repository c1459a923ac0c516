// The C interface (include/ops5.h) as a host program uses it: handles,
// console routing, forms and runs, external functions, fatal conditions,
// and interpreters on several threads at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "api/handle.h"
#include "interp.h"
#include "ops5.h"

namespace {

// Drives the C interface the way an embedding program does: a handle is created, OPS5 source text
// or direct calls go in, and statuses and console text are compared exactly. The host struct owns
// one handle and routes both console streams through append into its own strings, which take_out
// and take_err empty, so a later check sees just the new text. C++ functions are registered on a
// handle under a name and take part in programs once an external form has been read; echo is the
// usual one. Later tests read working memory by time tag, copy the conflict set, starve the
// interpreter of memory, and run sessions on two threads or in interleaved steps.
int append(void* data, const char* text, size_t size) {
  static_cast<std::string*>(data)->append(text, size);
  return 0;
}

// One interpreter with its console output and errors collected, reading
// an empty console.
struct host {
  // Stays null if creation fails; the destructor may still pass it on, since ops5_destroy accepts
  // null.
  ops5_interp* in = nullptr;
  std::string out, err;
  // Zero is accepted for both arguments. EXPECT is used here and in the destructor because the
  // ASSERT macros return from the function, which gtest cannot do in a constructor or destructor;
  // a failure is recorded and the test goes on.
  explicit host(int32_t symtab_size = 0, unsigned flags = 0) {
    EXPECT_EQ(ops5_create(&in, symtab_size, flags), OPS5_OK);
    EXPECT_EQ(ops5_set_input_file(in, nullptr), OPS5_OK);
    EXPECT_EQ(ops5_set_output(in, OPS5_OUTPUT, append, &out), OPS5_OK);
    EXPECT_EQ(ops5_set_output(in, OPS5_ERRORS, append, &err), OPS5_OK);
  }
  // The strings out and err are members, so they outlive this body and can still take text while
  // the handle is being destroyed.
  ~host() { EXPECT_EQ(ops5_destroy(in), OPS5_OK); }
  // A copy would own the same handle and destroy it a second time, and the output callbacks hold
  // the addresses of this object's out and err, so the object must stay where it was built.
  host(const host&) = delete;
  host& operator=(const host&) = delete;

  int eval(const std::string& text) { return ops5_eval(in, text.c_str()); }
  // Output and errors since the last look.
  std::string take_out() { return std::exchange(out, std::string()); }
  // The exchange empties the string in place: the callback goes on appending to the same object,
  // so collection continues without setting the stream again.
  std::string take_err() { return std::exchange(err, std::string()); }
};

// The -1 values mark what ops5_last_run did not fill in, which keeps them apart from a true 0.
struct run_result {
  int32_t fired = -1;
  int halted = -1, run_error = -1;
};

// The figures cover the latest run or step, not the life of the interpreter: in the counting test
// below a run of 1, a step and an open run report 1, 1 and 2 firings, four in total.
run_result last_run(ops5_interp* in) {
  run_result r;
  EXPECT_EQ(ops5_last_run(in, &r.fired, &r.halted, &r.run_error), OPS5_OK);
  return r;
}

// A temporary folder that the test runs in.
struct in_folder {
  // The working directory belongs to the whole process, so the old one is kept for the destructor.
  // Tests declare the folder before their hosts; destruction goes in reverse, so the interpreters
  // close while the folder still exists.
  std::string path, previous;
  in_folder() {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable array
    // and not a string literal.
    char name[] = "/tmp/ops5capiXXXXXX";
    path = mkdtemp(name);
    char here[4096];
    previous = getcwd(here, sizeof here) ? here : ".";
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  ~in_folder() {
    // Leaves the folder before it is deleted, so that the next test does not start in a directory
    // that is gone.
    EXPECT_EQ(chdir(previous.c_str()), 0);
    std::string command = "rm -rf '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
};

// ASSERT_NE returns from this helper alone: when the file cannot be opened the failure is
// recorded, but the calling test carries on.
void write_file(const std::string& name, const std::string& text) {
  FILE* f = fopen(name.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(text.c_str(), f);
  fclose(f);
}

// (echo X ...): for each argument its type and its value, as a vector.
int echo(ops5_call* call, void*) {
  // Indexed directly by what ops5_arg_type returns, so the order must follow the codes: 0 none, 1
  // atom, 2 integer, 3 float.
  static const char* const types[] = {"none", "atom", "integer", "float"};
  for (int i = 0; i < ops5_arg_count(call); ++i) {
    const char* text;
    int32_t k;
    double x;
    int rc = ops5_result_atom(call, types[ops5_arg_type(call, i)]);
    // A getter refuses an argument of another type, so the chain falls through to the one that
    // fits. The float is doubled to show that it arrived as a number: 2.5 gives the two results
    // "float" and 5.
    if (rc == OPS5_OK && ops5_arg_atom(call, i, &text) == OPS5_OK)
      rc = ops5_result_atom(call, text);
    else if (rc == OPS5_OK && ops5_arg_integer(call, i, &k) == OPS5_OK)
      rc = ops5_result_integer(call, k);
    else if (rc == OPS5_OK && ops5_arg_float(call, i, &x) == OPS5_OK)
      rc = ops5_result_float(call, x * 2);
    // Ends at the first refused result and hands its status back, which makes the calling form or
    // firing fail.
    if (rc != OPS5_OK) return rc;
  }
  return OPS5_OK;
}

// The four arguments make echo give eight results, and bind keeps them all in <r>: with x at 12
// the line written is "integer 12 atom q integer 7 float 5". The element is removed by the rule
// itself, so a later run prints lines for new elements alone.
const char* const call_program =
    "(external f)\n"
    "(literalize a x)\n"
    "(p r (a ^x <v>) --> (remove 1) (bind <r> (f <v> q 7 2.5))"
    " (write <r> (crlf)))\n";

TEST(CApi, CreateRefusesBadOptions) {
  struct {
    int32_t size;
    unsigned flags;
  } cases[] = {{-1, 0}, {INT32_MIN, 0}, {2000, 0x10}};
  for (const auto& c : cases) {
    // Starts as a non-null junk pointer, so that finding null afterwards proves the refused call
    // wrote to it.
    ops5_interp* in = reinterpret_cast<ops5_interp*>(1);
    EXPECT_EQ(ops5_create(&in, c.size, c.flags), OPS5_ERROR_ARGUMENT);
    EXPECT_EQ(in, nullptr);
  }
  EXPECT_EQ(ops5_create(nullptr, 0, 0), OPS5_ERROR_ARGUMENT);
  EXPECT_EQ(ops5_eval(nullptr, "(wm)"), OPS5_ERROR_ARGUMENT);
  // Destroying null succeeds, as free does, while the other calls with a null handle report an
  // argument error.
  EXPECT_EQ(ops5_destroy(nullptr), OPS5_OK);
  EXPECT_STREQ(ops5_status_name(OPS5_ERROR_STATE), "OPS5_ERROR_STATE");
  EXPECT_EQ(ops5_version(), std::to_string(OPS5_VERSION_MAJOR) + "." +
                                std::to_string(OPS5_VERSION_MINOR) + "." +
                                std::to_string(OPS5_VERSION_PATCH));
}

TEST(CApi, EvalGivesTheOutcomeOfTheForms) {
  // A run-time error is split between the streams: the message and the function go to the output,
  // the line naming the rule goes to the errors. In the "1 \n" case the blank comes from write,
  // which puts one after a value, before crlf ends the line.
  struct {
    const char* text;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {"", OPS5_OK, "", ""},
      {"(literalize a x)\n(p r (a ^x <v>) --> (write <v> (crlf)))\n"
       "(make a ^x 1)\n(run)\n",
       OPS5_OK, "1 \n", ""},
      // Console form of the error, no prompt; the rest of the text is read.
      {"(foo)\n(wm)\n", OPS5_ERROR_FORM, "",
       ">>> erro 24: comando inexistente: foo\n"},
      {"(literalize a x)\n(p r (a ^x <v>) --> (write (compute <v> + 1)))\n"
       "(make a ^x q)\n(run)\n",
       OPS5_ERROR_RUN,
       "*** erro de execucao: esperado numero\nfuncao: compute\n",
       "regra: r\n"},
      // exit stops the reading.
      {"(exit)\n(foo)\n", OPS5_EXIT, "", ""},
  };
  for (const auto& c : cases) {
    // A new interpreter for each case, because several of them declare the same class a and the
    // same rule r.
    host h;
    EXPECT_EQ(h.eval(c.text), c.status) << c.text;
    EXPECT_EQ(h.take_out(), c.out) << c.text;
    EXPECT_EQ(h.take_err(), c.err) << c.text;
  }
}

TEST(CApi, StateLastsAcrossCallsAndRunsAreReported) {
  host h;
  // The rule up raises v by one until it reaches 3, then stop writes and halts. From 0 that makes
  // three firings of up and one of stop, shared out over the calls below.
  ASSERT_EQ(h.eval("(literalize n v)\n"
                   "(p up (n ^v { <v> < 3 }) --> (modify 1 ^v (compute <v> + "
                   "1)))\n"
                   "(p stop (n ^v 3) --> (write done (crlf)) (halt))\n"),
            OPS5_OK);
  ASSERT_EQ(h.eval("(make n ^v 0)\n"), OPS5_OK);
  ASSERT_EQ(ops5_run(h.in, 1), OPS5_OK);
  run_result r = last_run(h.in);
  EXPECT_EQ(r.fired, 1);
  EXPECT_EQ(r.halted, 0);
  ASSERT_EQ(ops5_step(h.in), OPS5_OK);
  EXPECT_EQ(last_run(h.in).fired, 1);
  // exit leaves the interpreter as it was.
  EXPECT_EQ(h.eval("(exit)"), OPS5_EXIT);
  // A limit of -1 runs until nothing matches or a rule halts.
  ASSERT_EQ(ops5_run(h.in, -1), OPS5_OK);
  r = last_run(h.in);
  // The limited run and the step have brought v to 2, so up fires once more to reach 3 and stop
  // fires after it.
  EXPECT_EQ(r.fired, 2);
  EXPECT_EQ(r.halted, 1);
  EXPECT_EQ(r.run_error, 0);
  EXPECT_EQ(h.take_out(), "done \n");
  // A host keeps its interpreter whatever the number of errors.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(h.eval("(foo)"), OPS5_ERROR_FORM);
  EXPECT_EQ(h.eval("(make n ^v 5)\n(wm)"), OPS5_OK);
  EXPECT_NE(h.take_out().find("(n ^v 5)"), std::string::npos);
}

TEST(CApi, LoadReadsASourceFile) {
  in_folder here;
  write_file("prog.ops",
             "(literalize a x)\n(p r (a) --> (write loaded (crlf)))\n"
             "(make a)\n(foo)\n(load inner.ops)\n(run)\n");
  write_file("inner.ops", "(bar)\n");
  host h;
  EXPECT_EQ(ops5_load(h.in, "prog.ops"), OPS5_ERROR_FORM);
  EXPECT_EQ(h.take_out(), "loaded \n");
  EXPECT_EQ(h.take_err(),
            ">>> prog.ops(4): erro 24: comando inexistente: foo\n"
            ">>> inner.ops(1): erro 24: comando inexistente: bar\n");
  // The file could not be opened, so there is no position to report and the message carries no
  // file and line prefix.
  EXPECT_EQ(ops5_load(h.in, "missing.ops"), OPS5_ERROR_FILE);
  EXPECT_EQ(h.take_err(), ">>> erro 30: arquivo nao encontrado: missing.ops\n");
  // An exit inside a loaded file leaves no file open for the next call.
  write_file("quits.ops", "(load quits2.ops)\n(foo)\n");
  write_file("quits2.ops", "(exit)\n");
  // The exit passes through both levels of loading: (foo) on the second line of quits.ops is not
  // read, which is why the errors are still empty at the end.
  EXPECT_EQ(ops5_load(h.in, "quits.ops"), OPS5_EXIT);
  EXPECT_EQ(h.eval("(wm)"), OPS5_OK);
  EXPECT_EQ(h.take_err(), "");
}

TEST(CApi, ConsoleStreamsAreRouted) {
  in_folder here;
  host h;
  // accept reads the console input, not the text of the forms.
  std::string typed = "42 extra\n";
  // fmemopen works on the bytes of typed itself, so the string must outlive the stream. accept
  // takes the first value, 42, and leaves the rest of the line unused.
  FILE* input = fmemopen(typed.data(), typed.size(), "r");
  ASSERT_EQ(ops5_set_input_file(h.in, input), OPS5_OK);
  ASSERT_EQ(h.eval("(literalize a x)\n"
                   "(p r (a) --> (bind <v> (accept)) (write got <v> (crlf)))\n"
                   "(make a)\n(run)\n"),
            OPS5_OK);
  EXPECT_EQ(h.take_out(), "got 42 \n");
  // The caller owns the stream and closes it. No form reads the console between here and the
  // ops5_set_input call that replaces it.
  fclose(input);
  // A callback gives the input in pieces.
  struct pieces {
    std::vector<std::string> left;
  } p{{"1", "7\n"}};
  // The number is cut between two pieces: the first has no end of line after the 1, so accept must
  // ask again and join "1" and "7\n" into 17.
  ASSERT_EQ(ops5_set_input(
                h.in,
                [](void* d, char* buf, size_t size) -> long {
                  auto* p = static_cast<pieces*>(d);
                  // Returning 0 means the end of the input.
                  if (p->left.empty()) return 0;
                  std::string s = p->left.front();
                  p->left.erase(p->left.begin());
                  // At most size bytes may be written to the buffer; the return value tells how
                  // many were.
                  size_t n = s.size() < size ? s.size() : size;
                  s.copy(buf, n);
                  return static_cast<long>(n);
                },
                &p),
            OPS5_OK);
  ASSERT_EQ(h.eval("(make a)\n(run)\n"), OPS5_OK);
  EXPECT_EQ(h.take_out(), "got 17 \n");
  // A FILE* of the caller's for the output; a file that default made the
  // write stream keeps it.
  char* buf = nullptr;
  size_t len = 0;
  // open_memstream brings buf and len up to date at a flush or a close, hence the fflush before
  // they are read. The buffer belongs to the caller and is freed after fclose.
  FILE* mem = open_memstream(&buf, &len);
  ASSERT_EQ(ops5_set_output_file(h.in, OPS5_OUTPUT, mem), OPS5_OK);
  // While f is the write stream the (wm) listing goes to out.txt. After (default nil write) the
  // output returns to the caller's stream, so mem receives the class listing and nothing of the
  // elements.
  ASSERT_EQ(h.eval("(openfile f out.txt out)\n(default f write)\n(wm)\n"
                   "(default nil write)\n(ppclass a)\n(closefile f)\n"),
            OPS5_OK);
  fflush(mem);
  EXPECT_EQ(std::string(buf, len), "\n(literalize a\n\tx\t\t; index = 1\n)\n");
  fclose(mem);
  free(buf);
  FILE* f = fopen("out.txt", "r");
  ASSERT_NE(f, nullptr);
  char text[64] = {};
  // The elements left by the two runs above print as two lines of seven bytes, 14 in total. One
  // byte less than the array is read and the array starts zeroed, so the text is terminated.
  EXPECT_EQ(fread(text, 1, sizeof text - 1, f), 14u);
  EXPECT_STREQ(text, "1: (a)\n2: (a)\n");
  fclose(f);
  // Null output is thrown away; a failing callback is a failed write.
  ASSERT_EQ(ops5_set_output_file(h.in, OPS5_OUTPUT, nullptr), OPS5_OK);
  EXPECT_EQ(h.eval("(wm)"), OPS5_OK);
  ASSERT_EQ(ops5_set_output(
                h.in, OPS5_OUTPUT,
                [](void*, const char*, size_t) { return -1; }, nullptr),
            OPS5_OK);
  // The status is left unchecked; what counts is that the callback's -1 turns up as a write error
  // on the other stream.
  h.eval("(wm)");
  EXPECT_EQ(h.take_err(), ">>> erro escrita: saida padrao\n");
  EXPECT_EQ(ops5_set_output(h.in, 3, append, &h.out), OPS5_ERROR_ARGUMENT);
}

TEST(CApi, ExternalFunctionsTakeTypedArgumentsAndGiveVectors) {
  host h;
  ASSERT_EQ(ops5_register(h.in, "f", echo, nullptr), OPS5_OK);
  ASSERT_EQ(h.eval(call_program), OPS5_OK);
  // The newer element fires first, so the line for 1.25 comes before the one for 12. 1.25 is
  // doubled by echo and printed as 2.5.
  ASSERT_EQ(h.eval("(make a ^x 12)\n(make a ^x 1.25)\n(run)\n"), OPS5_OK);
  EXPECT_EQ(h.take_out(),
            "float 2.5 atom q integer 7 float 5\n"
            "integer 12 atom q integer 7 float 5\n");
  EXPECT_EQ(h.take_err(), "");
  // A vector result spreads over the fields of make.
  host v;
  ASSERT_EQ(ops5_register(v.in, "f", echo, nullptr), OPS5_OK);
  // The function gives two values for 3, "integer" and 3. Placed at ^p they fill p and then q, so
  // the modified element has q set, no longer meets ^q nil, and cannot fire the rule again.
  ASSERT_EQ(v.eval("(external f)\n(literalize b p q r s)\n"
                   "(p m (b ^p <v> ^q nil) --> (modify 1 ^p (f <v>)))\n"
                   "(make b ^p 3)\n(run 1)\n(wm)\n"),
            OPS5_OK);
  EXPECT_EQ(v.take_out(), "2: (b ^p integer ^q 3)\n");
  EXPECT_EQ(v.take_err(), "");
  // One result is a value: write puts a blank after it, first or not; a
  // vector first keeps its values without one, and none writes nothing.
  struct {
    // The arguments of write as program text. In "(f 3) y" the function gives two values, so 3 is
    // followed directly by y: "integer 3y ".
    const char* args;
    const char* out;
  } writes[] = {
      {"(f) y", "y "},        {"(f 3) y", "integer 3y "},
      {"(head 3) y", "3 y "}, {"y (head abc)", "y abc "},
      {"(head) y", "y "},
  };
  for (const auto& w : writes) {
    host h;
    // Gives back its first argument as a single value. For (head) both getters are refused, and it
    // ends with success and no result at all.
    auto head = [](ops5_call* call, void*) {
      int32_t k;
      const char* text;
      if (ops5_arg_integer(call, 0, &k) == OPS5_OK)
        return ops5_result_integer(call, k);
      if (ops5_arg_atom(call, 0, &text) == OPS5_OK)
        return ops5_result_atom(call, text);
      return OPS5_OK;
    };
    ASSERT_EQ(ops5_register(h.in, "f", echo, nullptr), OPS5_OK);
    ASSERT_EQ(ops5_register(h.in, "head", head, nullptr), OPS5_OK);
    ASSERT_EQ(h.eval(std::string("(external f head)\n(literalize a)\n"
                                 "(p r (a) --> (write ") +
                     w.args + "))\n(make a)\n(run)\n"),
              OPS5_OK);
    EXPECT_EQ(h.take_out(), w.out) << w.args;
  }
}

// Before the first element, a program's atom constants share one cell per
// atom: a top-level form that holds one for a while and lets it go must
// leave the cell to the productions compiled later, which list and save
// the constant they were given.
TEST(CApi, ConstantsGivenToAFunctionStayWhole) {
  in_folder here;
  // Each text uses the atom abc as a passing constant: once, twice in a row, twice within one
  // call, or in the patterns of ppwm. The rule r compiled afterwards needs the same constant.
  const char* const before[] = {
      "(call f abc)\n",
      "(call f abc)\n(call f abc)\n",
      "(call f abc x abc)\n(call f 1 abc)\n",
      "(ppwm a ^x abc)\n(ppwm a ^x abc)\n",
  };
  for (const char* forms : before) {
    host h;
    ASSERT_EQ(ops5_register(h.in, "f", echo, nullptr), OPS5_OK);
    ASSERT_EQ(
        h.eval(std::string("(external f)\n(literalize a x)\n"
                           "(p q (a ^x 77) --> (halt))\n") +
               forms + "(p r (a ^x abc) --> (halt))\n(pm r)\n(save s.ops)\n"),
        OPS5_OK)
        << forms;
    // call discards the results of the function, so the listing of r is the whole output.
    EXPECT_EQ(h.take_out(),
              "\n(p r\n\t(\"a\" \n\t\t ^x \"abc\")\n-->\n\t(halt))\n")
        << forms;
    EXPECT_EQ(h.take_err(), "") << forms;
    host back;
    ASSERT_EQ(ops5_register(back.in, "f", echo, nullptr), OPS5_OK);
    ASSERT_EQ(back.eval("(load s.ops)\n(make a ^x abc)\n(run)\n"), OPS5_OK)
        << forms;
    // Saving writes the constant out and loading reads it in again. One firing shows that it still
    // equals a freshly typed abc.
    EXPECT_EQ(last_run(back.in).fired, 1) << forms;
  }
}

// A function's name is one a program can write: saved, a program that
// calls functions with odd names, and atoms holding quotes, loads back as
// it was.  Names no quoting can give back are refused.
TEST(CApi, OddNamesSaveAndLoadBack) {
  in_folder here;
  // A name with special characters is written between bars, or between double quotes if it holds a
  // bar itself. With both a bar and a double quote neither form works, so it is refused. The
  // length limit is 255: 256 characters give a limit error rather than an argument error.
  struct {
    std::string name;
    int status;
    const char* written;  // in the program's text
  } names[] = {
      {"plain-name", OPS5_OK, "plain-name"},
      {"f(x)", OPS5_OK, "|f(x)|"},
      {"two words", OPS5_OK, "|two words|"},
      {"say\"hi\"", OPS5_OK, "|say\"hi\"|"},
      {"a|b", OPS5_OK, "\"a|b\""},
      {"-->", OPS5_OK, "|-->|"},
      {"42", OPS5_OK, "|42|"},
      {std::string(255, 'n'), OPS5_OK, nullptr},
      {std::string(256, 'n'), OPS5_ERROR_LIMIT, nullptr},
      {"a;b", OPS5_ERROR_ARGUMENT, nullptr},
      {"line\nbreak", OPS5_ERROR_ARGUMENT, nullptr},
      {"\xff", OPS5_ERROR_ARGUMENT, nullptr},
      {"both\"and|", OPS5_ERROR_ARGUMENT, nullptr},
      {"", OPS5_ERROR_ARGUMENT, nullptr},
  };
  std::string decl = "(external", calls;
  // Registers the refused names too, so their statuses are checked on both interpreters. A refusal
  // leaves the handle usable.
  auto register_all = [&](host& h) {
    for (const auto& n : names)
      EXPECT_EQ(ops5_register(h.in, n.name.c_str(), echo, nullptr), n.status)
          << n.name;
  };
  for (const auto& n : names) {
    if (n.status != OPS5_OK) continue;
    // A null written form stands for a name that needs no quoting, as with the 255 letters.
    std::string w = n.written ? n.written : n.name;
    decl += " " + w;
    // Each accepted function is called inside a write, followed by two atoms that hold a double
    // quote and a bar, so the quoting of functions and of plain atoms is tried together.
    calls += " (write (" + w + " 1) |x\"y| \"p|q\")";
  }
  const std::string program =
      decl + ")\n(literalize a x)\n(p r (a ^x |a\"b|) -->" + calls + ")\n";
  std::string ran;
  {
    host h;
    register_all(h);
    ASSERT_EQ(h.eval(program + "(save s.ops)\n(make a ^x |a\"b|)\n(run)\n"),
              OPS5_OK);
    EXPECT_EQ(h.take_err(), "");
    ran = h.take_out();
  }
  // Guards against a comparison of two empty outputs: the atoms must have been printed, and
  // without the marks that quoted them.
  EXPECT_NE(ran.find("x\"y p|q"), std::string::npos) << ran;
  host back;
  // A registration belongs to one interpreter, so the second one gets its own before it loads the
  // saved text.
  register_all(back);
  ASSERT_EQ(ops5_load(back.in, "s.ops"), OPS5_OK);
  EXPECT_EQ(back.take_err(), "");
  ASSERT_EQ(back.eval("(make a ^x |a\"b|)\n(run)\n"), OPS5_OK);
  EXPECT_EQ(back.take_out(), ran);
}

TEST(CApi, ExternalFunctionsReportRunTimeErrors) {
  host h;
  auto fails = [](ops5_call* call, void*) {
    return ops5_error(call, "f: nao gosto disto");
  };
  // Returns a failure without calling ops5_error, so the interpreter has to supply the text,
  // "funcao externa falhou" and the name.
  auto silent = [](ops5_call*, void*) { return OPS5_ERROR_ARGUMENT; };
  ASSERT_EQ(ops5_register(h.in, "f", fails, nullptr), OPS5_OK);
  ASSERT_EQ(ops5_register(h.in, "g", silent, nullptr), OPS5_OK);
  ASSERT_EQ(h.eval(call_program), OPS5_OK);
  EXPECT_EQ(h.eval("(make a ^x 1)\n(make a ^x 2)\n(run)\n"), OPS5_ERROR_RUN);
  // The firing stops at once, and so does the run.
  EXPECT_EQ(h.take_out(),
            "*** erro de execucao: f: nao gosto disto\n"
            "funcao externa\n");
  EXPECT_EQ(h.take_err(), "regra: r\n");
  run_result r = last_run(h.in);
  // The firing that failed is counted. The second element was matched as well but gets no firing,
  // so the count is 1 and not 2.
  EXPECT_EQ(r.fired, 1);
  EXPECT_EQ(r.run_error, 1);
  // At the top level the form fails; without a message the function's
  // status still stops it.
  EXPECT_EQ(h.eval("(call f 1)\n(call g)\n"), OPS5_ERROR_RUN);
  // Both forms were tried: the failure of the first call does not keep the second from being read.
  EXPECT_EQ(h.take_out(),
            "*** erro de execucao: f: nao gosto disto\nfuncao externa\n"
            "*** erro de execucao: funcao externa falhou: g\nfuncao "
            "externa\n");
}

TEST(CApi, ResultsAndCallsRefusedInsideAFunction) {
  host h;
  // Carries the handle into the function and the statuses out of it, through the data pointer
  // given at registration.
  struct seen {
    ops5_interp* in;
    std::vector<int> statuses;
  } s{h.in, {}};
  auto probe = [](ops5_call* call, void* data) {
    auto* s = static_cast<seen*>(data);
    std::vector<int>& st = s->statuses;
    // From here the calls on the handle itself are refused with a state error, because the
    // interpreter is in the middle of the eval that called this function. The calls on ops5_call
    // further down are the ones meant for use here.
    st.push_back(ops5_eval(s->in, "(wm)"));
    st.push_back(ops5_destroy(s->in));
    st.push_back(ops5_register(s->in, "x", echo, nullptr));
    st.push_back(ops5_last_run(s->in, nullptr, nullptr, nullptr));
    st.push_back(ops5_result_atom(call, std::string(256, 'a').c_str()));
    st.push_back(ops5_result_float(call, HUGE_VAL));
    // 1e300 is finite as a double, yet it is refused just like the infinity above it.
    st.push_back(ops5_result_float(call, 1e300));
    int32_t k;
    const char* text;
    st.push_back(ops5_arg_integer(call, 0, &k));  // an atom
    st.push_back(ops5_arg_atom(call, 1, &text));  // none
    st.push_back(ops5_arg_type(call, 1));
    st.push_back(std::string(ops5_call_name(call)) == "probe");
    // Counts how many results fit. The refused ones above took no place, so the full 126 are
    // accepted here, and the atom after them meets the limit.
    int ok = 0;
    while (ops5_result_integer(call, ok) == OPS5_OK) ++ok;
    st.push_back(ok);
    st.push_back(ops5_result_atom(call, "one-too-many"));
    return OPS5_OK;
  };
  ASSERT_EQ(ops5_register(h.in, "probe", probe, &s), OPS5_OK);
  ASSERT_EQ(h.eval("(external probe)\n(call probe word)\n"), OPS5_OK);
  // Follows the order of the push_back calls in probe; the two lists have to be changed together.
  std::vector<int> expected = {OPS5_ERROR_STATE,
                               OPS5_ERROR_STATE,
                               OPS5_ERROR_STATE,
                               OPS5_ERROR_STATE,
                               OPS5_ERROR_LIMIT,
                               OPS5_ERROR_ARGUMENT,
                               OPS5_ERROR_ARGUMENT,
                               OPS5_ERROR_ARGUMENT,
                               OPS5_ERROR_ARGUMENT,
                               OPS5_NONE,
                               1,
                               126,
                               OPS5_ERROR_LIMIT};
  EXPECT_EQ(s.statuses, expected);
  EXPECT_EQ(h.take_err(), "");
}

// A console callback runs in the middle of its interpreter's work: every
// call it makes on that interpreter is refused, and the interpreter goes
// on as if none had been made.
TEST(CApi, CallbacksCannotCallTheirOwnInterpreter) {
  struct probe {
    ops5_interp* in = nullptr;
    std::vector<int> statuses;
    // Set before the calls are made, so a callback entered again while they run returns at once
    // and the statuses are recorded a single time.
    bool probed = false;
    std::string out;
    void try_calls() {
      if (probed) return;
      probed = true;
      int32_t fired;
      int status;
      const char* args[] = {"/B"};
      // The elements of a braced list are evaluated from left to right, so the order here is the
      // order of the calls. The files named need not exist, since the refusal comes before they
      // are opened.
      statuses = {ops5_eval(in, "(wm)"),
                  ops5_load(in, "missing.ops"),
                  ops5_run(in, -1),
                  ops5_step(in),
                  ops5_set_output(in, OPS5_OUTPUT, append, &out),
                  ops5_set_output_file(in, OPS5_ERRORS, nullptr),
                  ops5_set_input(in, nullptr, nullptr),
                  ops5_set_input_file(in, nullptr),
                  ops5_register(in, "g", echo, nullptr),
                  ops5_load_extension(in, "./missing.so"),
                  ops5_main(in, 1, args, &status),
                  ops5_last_run(in, &fired, nullptr, nullptr),
                  ops5_destroy(in),
                  ops5_interrupt(in)};
    }
  };
  // One for each call of try_calls up to and including ops5_destroy; ops5_interrupt is the
  // fourteenth and the one that is accepted.
  const std::vector<int> refused(13, OPS5_ERROR_STATE);
  auto expect_refused = [&](const probe& p, const char* where) {
    ASSERT_TRUE(p.probed) << where;
    std::vector<int> expected = refused;
    expected.push_back(OPS5_OK);  // interrupt
    EXPECT_EQ(p.statuses, expected) << where;
  };
  const char* const program =
      "(literalize a)\n(p r (a) --> (bind <v> (accept)) (write got <v> "
      "(crlf)))\n";
  // Selects the callback that makes the calls: 0 stands for the console input, the other two for
  // the output streams.
  for (int stream : {0, OPS5_OUTPUT, OPS5_ERRORS}) {
    char fives[] = "5\n5\n";
    // Holds a line for each of the two runs below when the input comes from this stream. The
    // terminating null is left out of the size so that accept does not meet it.
    FILE* typed = fmemopen(fives, sizeof fives - 1, "r");
    probe p;
    std::string out, err;
    ASSERT_EQ(ops5_create(&p.in, 0, 0), OPS5_OK);
    ASSERT_EQ(ops5_set_output(p.in, OPS5_OUTPUT, append, &out), OPS5_OK);
    ASSERT_EQ(ops5_set_output(p.in, OPS5_ERRORS, append, &err), OPS5_OK);
    if (stream == 0) {
      ASSERT_EQ(ops5_set_input(
                    p.in,
                    [](void* d, char* buf, size_t) -> long {
                      auto* p = static_cast<probe*>(d);
                      // The second read reports the end of the input, which also ends the number 5
                      // begun by the first.
                      if (p->probed) return 0;
                      p->try_calls();
                      buf[0] = '5';
                      return 1;
                    },
                    &p),
                OPS5_OK);
    } else {
      ASSERT_EQ(ops5_set_input_file(p.in, typed), OPS5_OK);
      ASSERT_EQ(ops5_set_output(
                    p.in, stream,
                    [](void* d, const char* text, size_t size) {
                      auto* p = static_cast<probe*>(d);
                      p->try_calls();
                      p->out.append(text, size);
                      return 0;
                    },
                    &p),
                OPS5_OK);
    }
    ASSERT_EQ(ops5_eval(p.in, program), OPS5_OK);
    // The unknown command is there on purpose: it makes the interpreter write to the error stream,
    // without which the callback for OPS5_ERRORS would not run.
    int rc = ops5_eval(p.in, "(make a)\n(run)\n(foo)\n");
    EXPECT_EQ(rc, OPS5_ERROR_FORM) << stream;
    expect_refused(p, stream == 0 ? "read" : "write");
    // The request of the interrupt was dropped by the next call; the
    // interpreter is whole.
    EXPECT_EQ(ops5_eval(p.in, "(make a)\n(run 1)\n"), OPS5_OK) << stream;
    // The stream under test collects in p.out instead of out or err, so the text is looked for in
    // the three joined together.
    std::string all = out + err + p.out;
    EXPECT_NE(all.find("got 5 \n"), std::string::npos) << all;
    EXPECT_NE(all.find("erro 24: comando inexistente: foo"), std::string::npos)
        << all;
    EXPECT_EQ(ops5_destroy(p.in), OPS5_OK);
    fclose(typed);
  }
}

// Registering, replacing and calling take time in proportion to the
// number of functions (it was its square: 50,000 took 17 s): before the
// program declares any, and once the table is filled, each at once.
TEST(CApi, ManyFunctions) {
  auto name = [](int i) { return "f" + std::to_string(i); };
  {
    host h;
    // The second pass meets names that are already registered, so it measures replacing instead of
    // adding.
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < 200000; ++i)
        ASSERT_EQ(ops5_register(h.in, name(i).c_str(), echo, nullptr), OPS5_OK);
  }
  host h(54601);
  ASSERT_EQ(ops5_register(h.in, "f", echo, nullptr), OPS5_OK);
  // Once an external form has been read the function table exists, and the registrations that
  // follow enter it directly.
  ASSERT_EQ(h.eval("(external f)\n"), OPS5_OK);
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < 50000; ++i)
      ASSERT_EQ(ops5_register(h.in, name(i).c_str(), echo, nullptr), OPS5_OK);
  // The last and the first of the names are both found after every function has been replaced
  // once.
  EXPECT_EQ(h.eval("(call f49999 1)\n(call f0)\n"), OPS5_OK);
  EXPECT_EQ(h.take_err(), "");
}

TEST(CApi, FunctionsEnterTheTableAtExternalAndAtEveryRead) {
  in_folder here;
  {
    host h;
    ASSERT_EQ(ops5_register(h.in, "f", echo, nullptr), OPS5_OK);
    // Not before the program declares its functions.
    EXPECT_EQ(h.eval("(call f)"), OPS5_ERROR_FORM);
    EXPECT_EQ(h.take_err(), ">>> erro 11: funcao nao definida: f\n");
    ASSERT_EQ(h.eval(call_program), OPS5_OK);
    // Registered later: at once; registered again: replaced.
    ASSERT_EQ(ops5_register(h.in, "g", echo, nullptr), OPS5_OK);
    // g is callable although no external form names it, because the table was already there when
    // it was registered.
    EXPECT_EQ(h.eval("(call g 1)"), OPS5_OK);
    auto other = [](ops5_call* call, void*) {
      return ops5_result_atom(call, "other");
    };
    // The rule in call_program was compiled while f was still echo. It prints "other", so a
    // compiled rule reaches the function registered now, not the one it was compiled with.
    ASSERT_EQ(ops5_register(h.in, "f", other, nullptr), OPS5_OK);
    ASSERT_EQ(h.eval("(make a ^x 1)\n(run)\n(write prog.img)\n"), OPS5_OK);
    EXPECT_EQ(h.take_out(), "other \n");
  }
  host h;
  ASSERT_EQ(ops5_register(h.in, "f", echo, nullptr), OPS5_OK);
  // The image comes from an interpreter where f gave "other", but the output is that of echo: what
  // runs is the function registered on the reading interpreter.
  ASSERT_EQ(h.eval("(read prog.img)\n(make a ^x 3)\n(run)\n"), OPS5_OK);
  EXPECT_EQ(h.take_out(), "integer 3 atom q integer 7 float 5\n");
  EXPECT_EQ(h.take_err(), "");
  // After (clear), as at the start: in the table from the next external.
  ASSERT_EQ(h.eval("(clear)"), OPS5_OK);
  ASSERT_EQ(ops5_register(h.in, "g", echo, nullptr), OPS5_OK);
  EXPECT_EQ(h.eval("(call f)\n(call g)\n"), OPS5_ERROR_FORM);
  EXPECT_EQ(h.take_err(),
            ">>> erro 11: funcao nao definida: f\n"
            ">>> erro 11: funcao nao definida: g\n");
  // The form names f alone, yet g can be called on the next line: external brings in the functions
  // registered so far, g among them.
  ASSERT_EQ(h.eval(call_program), OPS5_OK);
  EXPECT_EQ(h.eval("(make a ^x 4)\n(run)\n(call g 1)\n"), OPS5_OK);
  EXPECT_EQ(h.take_out(), "integer 4 atom q integer 7 float 5\n");
}

// No fixed table is left to end a session, only memory: a budget of none
// stands for a system that gives the interpreter no more.
void starve(host& h) {
  // Goes past the C interface into the interpreter's own record, which api/handle.h makes visible.
  // Memory already held stays in use; what fails is the next request for more.
  h.in->in->host.memory_budget = 0;
}

// The console form, with its newline. ops5_last_error gives the same text without it.
const char* const no_memory =
    ">>> erro limite: esgotou area: o sistema nao da mais memoria; de mais "
    "memoria ao ops5 ou reduza a memoria de trabalho\n";

TEST(CApi, AFatalConditionLeavesOnlyDestroy) {
  {
    host h;
    starve(h);
    // The call that runs out of memory reports the cause; the calls after it get the fatal status.
    // The destructor of host still expects ops5_destroy to succeed on such a handle.
    EXPECT_EQ(h.eval("(literalize a x)"), OPS5_ERROR_MEMORY);
    EXPECT_EQ(h.take_err(), no_memory);
    EXPECT_EQ(h.eval("(wm)"), OPS5_ERROR_FATAL);
    EXPECT_EQ(ops5_run(h.in, -1), OPS5_ERROR_FATAL);
    EXPECT_EQ(ops5_register(h.in, "f", echo, nullptr), OPS5_ERROR_FATAL);
    // Whatever else is wrong with the call.
    const int statuses[] = {
        ops5_interrupt(h.in),
        ops5_eval(h.in, nullptr),
        ops5_load(h.in, nullptr),
        ops5_set_output(h.in, 3, append, &h.out),
        ops5_set_output_file(h.in, 0, nullptr),
        ops5_register(h.in, nullptr, nullptr, nullptr),
        ops5_load_extension(h.in, ""),
        ops5_main(h.in, -1, nullptr, nullptr),
    };
    // Several of these calls have bad arguments as well, so getting the fatal status shows that
    // the state of the handle is looked at before the arguments.
    for (int st : statuses) EXPECT_EQ(st, OPS5_ERROR_FATAL);
  }
  // Met inside a function: it gets the status, and the call the host made
  // ends with it.
  host h;
  // Static, so that the lambda can use it without a capture; a lambda that captures would not
  // convert to the plain function pointer that ops5_register takes. It is reset below in case the
  // test is repeated in one process.
  static int status_seen;
  status_seen = OPS5_OK;
  auto many = [](ops5_call* call, void*) {
    std::string name(200, 'a');  // 126 of them take more than a chunk
    for (int i = 0; i < 126; ++i) {
      // Overwrites the first three characters with 100 to 225, which makes 126 different atoms of
      // 200 characters, about 25,000 bytes that cannot share storage.
      name.replace(0, 3, std::to_string(100 + i));
      int rc = ops5_result_atom(call, name.c_str());
      if (rc != OPS5_OK) {
        status_seen = rc;
        // The refusal for lack of memory is reported once; a further result from the same call
        // meets the fatal status.
        EXPECT_EQ(ops5_result_integer(call, 1), OPS5_ERROR_FATAL);
        return rc;
      }
    }
    return OPS5_OK;
  };
  ASSERT_EQ(ops5_register(h.in, "many", many, nullptr), OPS5_OK);
  // The declaration has to succeed, so the budget is taken away after it.
  EXPECT_EQ(h.eval("(external many)\n"), OPS5_OK);
  starve(h);
  EXPECT_EQ(h.eval("(call many)\n"), OPS5_ERROR_MEMORY);
  EXPECT_EQ(status_seen, OPS5_ERROR_MEMORY);
  EXPECT_EQ(h.take_err(), no_memory);
  EXPECT_EQ(h.eval("(wm)"), OPS5_ERROR_FATAL);
}

TEST(CApi, MainRunsTheCommandOnAFreshInterpreter) {
  in_folder here;
  write_file("p.ops", "(literalize a x)\n(foo)\n");
  host h;
  const char* args[] = {"/T100", "p.ops", nullptr};
  int status = -1;
  // A null argument is refused, and the interpreter is still fresh.
  EXPECT_EQ(ops5_main(h.in, 3, args, &status), OPS5_ERROR_ARGUMENT);
  // The refused call left the caller's status alone.
  EXPECT_EQ(status, -1);
  ASSERT_EQ(ops5_main(h.in, 2, args, &status), OPS5_OK);
  EXPECT_EQ(status, 1);  // an error, the console no terminal
  // After the file the command goes on to its console, prints the prompt and finds the empty input
  // at its end.
  EXPECT_EQ(h.take_out(), "ops5: ");
  EXPECT_EQ(h.take_err(), ">>> p.ops(2): erro 24: comando inexistente: foo\n");
  // The command uses the interpreter up: afterwards it answers as after a fatal condition, and
  // only destroying it is left.
  EXPECT_EQ(h.eval("(wm)"), OPS5_ERROR_FATAL);
  host used;
  // A single form read before is enough to make the interpreter no longer fresh, which ops5_main
  // reports as a state error.
  used.eval("(wm)");
  EXPECT_EQ(ops5_main(used.in, 0, nullptr, &status), OPS5_ERROR_STATE);
}

// system waits for its command without ignoring the process's signals
// meanwhile (std::system would, for every thread of the host).
TEST(CApi, CommandsLeaveTheSignalsOfTheProcessAlone) {
  in_folder here;
  // A handler may portably write to a volatile sig_atomic_t, and being static it can be used in a
  // lambda without captures, as sa_handler requires.
  static volatile sig_atomic_t interrupts;
  interrupts = 0;
  struct sigaction mine {
  }, old{};
  mine.sa_handler = [](int) { interrupts = interrupts + 1; };
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &mine, &old), 0);
  host h;
  // The bars make the shell command a single atom. $PPID in that shell is this process, so the
  // signal arrives while system is waiting; had it been ignored meanwhile, the count would stay 0.
  EXPECT_EQ(h.eval("(system |echo ran > ran.txt && kill -INT $PPID|)"),
            OPS5_OK);
  sigaction(SIGINT, &old, nullptr);
  EXPECT_EQ(interrupts, 1);
  FILE* f = fopen("ran.txt", "r");
  // The file shows that the command ran, so the count of 1 is not due to some other signal.
  ASSERT_NE(f, nullptr);
  fclose(f);
}

// ---- Working memory and the conflict set without text ---------------------

const char* const wm_program =
    "(literalize goal want)\n(vector-attribute tags)\n"
    "(literalize item name tags)\n(literalize busy)\n"
    "(p take (goal ^want <w>) (item ^name <w>) - (busy)"
    " --> (remove 2) (make busy))\n";

// Asks twice: first with no buffer to learn the number of elements, then with a vector of that
// size. An empty memory gives a size of 0 and an empty vector. Nothing may change the memory
// between the two calls.
std::vector<int32_t> wm_tags(ops5_interp* in) {
  size_t n = 0;
  EXPECT_EQ(ops5_wm_tags(in, nullptr, 0, &n), OPS5_OK);
  std::vector<int32_t> tags(n);
  size_t again = 0;
  EXPECT_EQ(ops5_wm_tags(in, tags.data(), n, &again), OPS5_OK);
  EXPECT_EQ(again, n);
  return tags;
}

// A value as text: its type's initial and the value ("a:x", "i:7", "f:2.5").
std::string wm_value(ops5_interp* in, int32_t tag, int position) {
  int type = -1;
  const char* atom = nullptr;
  int32_t k = 0;
  double x = 0;
  // A refused tag or position becomes "?", so the tables of expected text can cover failures too.
  if (ops5_wme_value(in, tag, position, &type, &atom, &k, &x) != OPS5_OK)
    return "?";
  char text[64];
  if (type == OPS5_ATOM) return std::string("a:") + atom;
  if (type == OPS5_INTEGER) return "i:" + std::to_string(k);
  snprintf(text, sizeof text, "f:%g", x);
  return text;
}

// An element as text: each field, then each attribute with its place.
std::string wm_element(ops5_interp* in, int32_t tag) {
  int fields = -1, attributes = -1;
  if (ops5_wme_size(in, tag, &fields, &attributes) != OPS5_OK) return "?";
  std::string s;
  // Position 0 holds the class name, so the first attribute of a class normally has position 1.
  for (int p = 0; p < fields; ++p) s += (p ? " " : "") + wm_value(in, tag, p);
  for (int i = 0; i < attributes; ++i) {
    const char* name = nullptr;
    int position = -1, vector = -1, last = -1;
    EXPECT_EQ(ops5_wme_attribute(in, tag, i, &name, &position, &vector, &last),
              OPS5_OK);
    // The last position is shown for vector attributes alone. One that ends below its start, such
    // as 2...1, is empty.
    s += std::string(" | ") + name + "@" + std::to_string(position) +
         (vector ? "..." + std::to_string(last) : "");
  }
  return s;
}

TEST(CApi, WorkingMemoryIsReadByTimeTag) {
  host h;
  ASSERT_EQ(
      h.eval("(literalize pair left right)\n" + std::string(wm_program) +
             "(make goal ^want a)\n(make item ^name b 7 2.5)\n"
             "(make item ^name c)\n(make pair ^right 1)\n(make loose x 3)\n"
             "(remove 1)\n"),
      OPS5_OK);
  // Five elements were made and the first was removed; the others keep their tags and come oldest
  // first.
  EXPECT_EQ(wm_tags(h.in), (std::vector<int32_t>{2, 3, 4, 5}));
  // Fewer slots than elements: the oldest, and the whole count.
  int32_t first[2] = {0, 0};
  size_t n = 0;
  EXPECT_EQ(ops5_wm_tags(h.in, first, 2, &n), OPS5_OK);
  EXPECT_EQ(n, 4u);
  // With room for two of the four, the buffer receives the tags 2 and 3 while n still says 4, so a
  // caller can tell that its buffer was too small.
  EXPECT_EQ(first[1], 3);
  struct {
    int32_t tag;
    const char* element;
  } cases[] = {
      // A vector takes the fields from its position to the last.
      {2, "a:item a:b i:7 f:2.5 | name@1 | tags@2...3"},
      // An empty vector ends below its position.
      {3, "a:item a:c | name@1 | tags@2...1"},
      // An unset field holds nil; fields are the positions given.
      {4, "a:pair a:nil i:1 | left@1 | right@2"},
      // No class declared: the fields alone.
      {5, "a:loose a:x i:3"},
      {1, "?"},
      {9, "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(wm_element(h.in, c.tag), c.element);
  // Placed by literal below another attribute, a vector stops short of it.
  host placed;
  ASSERT_EQ(
      placed.eval("(literal items = 2 size = 5)\n(vector-attribute items)\n"
                  "(literalize box items size)\n(p r (box) --> (halt))\n"
                  "(make box ^items a b c d ^size 9)\n"),
      OPS5_OK);
  // The four values from position 2 on take the positions 2 to 5, and the expected text has d, not
  // 9, at position 5. The vector is reported as ending at 4 because size begins at 5, and position
  // 1 was not set, so it reads nil.
  EXPECT_EQ(wm_element(placed.in, 1),
            "a:box a:nil a:a a:b a:c a:d | items@2...4 | size@5");
  // Past the fields nil, past the last position none.
  EXPECT_EQ(wm_value(h.in, 4, 125), "a:nil");
  // Positions run from 0 to 125, 126 in total, which is also the number of results a function may
  // give.
  EXPECT_EQ(wm_value(h.in, 4, 126), "?");
  EXPECT_EQ(wm_value(h.in, 4, -1), "?");
  EXPECT_EQ(ops5_wme_attribute(h.in, 4, 2, nullptr, nullptr, nullptr, nullptr),
            OPS5_ERROR_ARGUMENT);
  // A null buffer goes with a capacity of 0; with room claimed for one tag it is refused.
  EXPECT_EQ(ops5_wm_tags(h.in, nullptr, 1, &n), OPS5_ERROR_ARGUMENT);
  EXPECT_EQ(ops5_wm_tags(h.in, first, 2, nullptr), OPS5_ERROR_ARGUMENT);
  // A walk that removes what it meets, and a walk inside it.
  std::vector<int32_t> outer = wm_tags(h.in);
  // Walks a copy of the tags, so removing elements does not disturb the loop. The tags go up, so
  // the one in hand is the oldest element left, and the second removal of it is refused.
  for (int32_t tag : outer) {
    EXPECT_EQ(wm_tags(h.in).front(), tag);
    EXPECT_EQ(ops5_remove(h.in, tag), OPS5_OK);
    EXPECT_EQ(ops5_remove(h.in, tag), OPS5_ERROR_ARGUMENT);
  }
  EXPECT_TRUE(wm_tags(h.in).empty());
  EXPECT_EQ(h.take_err(), "");
}

// The same session twice, once by text and once by calls: what the two
// write (traces, the conflict set, a run, back) is the same.
TEST(CApi, MakeAndRemoveDoWhatTheCommandsDo) {
  // Turned on before the elements are made in both sessions, so that each make and remove leaves a
  // trace to compare.
  const char* const before = "(watch 2)\n";
  const char* const after =
      "(cs)\n(run 1)\n(back 1)\n(wm)\n(cs)\n(run)\n(wm)\n";
  host by_text, by_calls;
  ASSERT_EQ(
      by_text.eval(std::string(wm_program) + before +
                   "(make goal ^want a)\n(make item ^name a ^tags x y z)\n"
                   "(make item ^name b 7 2.5)\n(remove 1)\n"
                   "(make goal ^want a)\n" +
                   after),
      OPS5_OK);
  ASSERT_EQ(by_calls.eval(std::string(wm_program) + before), OPS5_OK);
  ops5_interp* in = by_calls.in;
  const char* want[] = {"want"};
  const char* a[] = {"a"};
  int atom[] = {OPS5_ATOM, OPS5_ATOM, OPS5_ATOM, OPS5_ATOM};
  int32_t tag = 0;
  ASSERT_EQ(ops5_make(in, "goal", 1, want, atom, a, nullptr, &tag), OPS5_OK);
  EXPECT_EQ(tag, 1);
  // The arrays run in parallel, one entry for each value. A null name puts the value in the
  // position after the one before: x goes to tags, y and z to the two fields behind it.
  const char* item[] = {"name", "tags", nullptr, nullptr};
  const char* values[] = {"a", "x", "y", "z"};
  ASSERT_EQ(ops5_make(in, "item", 4, item, atom, values, nullptr, &tag),
            OPS5_OK);
  const char* b[] = {"b", nullptr, nullptr};
  int mixed[] = {OPS5_ATOM, OPS5_INTEGER, OPS5_FLOAT};
  // Integers are passed as doubles too. The entry for an atom is a filler, just as the atom
  // entries for the two numbers are null.
  double numbers[] = {0, 7, 2.5};
  ASSERT_EQ(ops5_make(in, "item", 3, item, mixed, b, numbers, &tag), OPS5_OK);
  EXPECT_EQ(tag, 3);
  ASSERT_EQ(ops5_remove(in, 1), OPS5_OK);
  // The new tag is optional: a caller that does not need it passes null.
  ASSERT_EQ(ops5_make(in, "goal", 1, want, atom, a, nullptr, nullptr), OPS5_OK);
  ASSERT_EQ(by_calls.eval(after), OPS5_OK);
  // The outputs could agree by both lacking the traces, so one line is looked for first. It shows
  // the values 7 and 2.5 listed under tags.
  EXPECT_NE(by_text.out.find("+ 3: (item ^name b ^tags 7 2.5)"),
            std::string::npos);
  EXPECT_EQ(by_calls.out, by_text.out);
  EXPECT_EQ(by_calls.err + by_text.err, "");
}

TEST(CApi, MakeRefusesWhatMakeRefuses) {
  std::string long_atom(256, 'a');
  // The values start at tags, position 2, so 126 of them would reach position 127, past the last
  // one, 125.
  std::vector<int> many_types(126, OPS5_INTEGER);
  std::vector<double> many_numbers(126, 5);
  std::vector<const char*> many_attrs(126, nullptr);
  many_attrs[0] = "tags";
  const char* one[] = {"name"};
  const char* bogus[] = {"bogus"};
  const char* x[] = {"x"};
  // The same 256 characters give different failures by place: as an atom or a class name they
  // exceed the limit, as an attribute name they are just an attribute that does not exist.
  const char* long_x[] = {long_atom.c_str()};
  int atom[] = {OPS5_ATOM};
  int integer[] = {OPS5_INTEGER};
  int flt[] = {OPS5_FLOAT};
  int strange[] = {7};
  // Values refused as numbers: 0.5 is not whole, 2147483648 is one above the largest 32-bit
  // integer, and 1e300 and NaN are refused as floats.
  double half[] = {0.5}, huge[] = {1e300}, big[] = {2147483648.0},
         nan[] = {NAN};
  struct {
    // False leaves out wm_program, so no rule exists yet and make is refused with error 41.
    bool program;
    const char* cls;
    int count;
    const char* const* attrs;
    const int* types;
    const char* const* atoms;
    const double* numbers;
    int status;
    // Zero for a call refused because of its arguments: such a refusal has no error number, and
    // its line is empty.
    int number;
    // Null leaves the text unchecked, for the message that would repeat the long name.
    const char* line;
  } cases[] = {
      {false, "item", 1, one, atom, x, nullptr, OPS5_ERROR_FORM, 41,
       ">>> erro 41: make antes da primeira regra: "},
      {true, "item", 1, bogus, atom, x, nullptr, OPS5_ERROR_FORM, 21,
       ">>> erro 21: atributo inexistente: bogus"},
      {true, "item", 1, long_x, atom, x, nullptr, OPS5_ERROR_FORM, 21, nullptr},
      {true, "item", 126, many_attrs.data(), many_types.data(), nullptr,
       many_numbers.data(), OPS5_ERROR_FORM, 31,
       ">>> erro 31: fora do limite: "},
      {true, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
       OPS5_ERROR_ARGUMENT, 0, ""},
      {true, "", 0, nullptr, nullptr, nullptr, nullptr, OPS5_ERROR_ARGUMENT, 0,
       ""},
      {true, long_atom.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
       OPS5_ERROR_LIMIT, 0, ""},
      {true, "item", 1, one, nullptr, x, nullptr, OPS5_ERROR_ARGUMENT, 0, ""},
      {true, "item", 1, one, atom, nullptr, nullptr, OPS5_ERROR_ARGUMENT, 0,
       ""},
      {true, "item", 1, one, atom, long_x, nullptr, OPS5_ERROR_LIMIT, 0, ""},
      {true, "item", 1, one, strange, x, half, OPS5_ERROR_ARGUMENT, 0, ""},
      {true, "item", 1, one, integer, nullptr, nullptr, OPS5_ERROR_ARGUMENT, 0,
       ""},
      {true, "item", 1, one, integer, nullptr, half, OPS5_ERROR_ARGUMENT, 0,
       ""},
      {true, "item", 1, one, integer, nullptr, big, OPS5_ERROR_ARGUMENT, 0, ""},
      {true, "item", 1, one, flt, nullptr, huge, OPS5_ERROR_ARGUMENT, 0, ""},
      {true, "item", 1, one, flt, nullptr, nan, OPS5_ERROR_ARGUMENT, 0, ""},
      {true, "item", -1, nullptr, nullptr, nullptr, nullptr,
       OPS5_ERROR_ARGUMENT, 0, ""},
  };
  for (const auto& c : cases) {
    host h;
    if (c.program) {
      ASSERT_EQ(h.eval(wm_program), OPS5_OK);
    }
    // Starts at -1 so that the 0 expected below must have been written by the failed call.
    int32_t tag = -1;
    EXPECT_EQ(ops5_make(h.in, c.cls, c.count, c.attrs, c.types, c.atoms,
                        c.numbers, &tag),
              c.status)
        << c.number << " " << (c.line ? c.line : "");
    EXPECT_EQ(tag, 0);
    EXPECT_TRUE(wm_tags(h.in).empty());
    int number = -1;
    const char* line = nullptr;
    EXPECT_EQ(ops5_last_error(h.in, &number, &line), OPS5_OK);
    EXPECT_EQ(number, c.number);
    if (c.line) {
      EXPECT_STREQ(line, c.line);
      // The console gets the line and a newline, or nothing at all when the line is empty.
      EXPECT_EQ(h.take_err(), c.line + std::string(*c.line ? "\n" : ""));
    }
  }
  // Numbered errors of the host's calls never end the interpreter.
  host h;
  ASSERT_EQ(h.eval(wm_program), OPS5_OK);
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(ops5_make(h.in, "item", 1, bogus, atom, x, nullptr, nullptr),
              OPS5_ERROR_FORM);
  EXPECT_EQ(ops5_make(h.in, "item", 1, one, atom, x, nullptr, nullptr),
            OPS5_OK);
}

TEST(CApi, LastErrorIsTheFirstOfTheCall) {
  in_folder here;
  write_file("bad.ops", "(literalize a x)\n\n(foo)\n");
  host h;
  // The cases share one interpreter and depend on their order: (wm) shows that a clean call resets
  // the error, and the last case uses the class a that bad.ops declares in the third. A run-time
  // error has a text but the number 0, and only the first line of its message is kept.
  struct {
    const char* text;  // null: load bad.ops
    int number;
    const char* line;
  } cases[] = {
      {"(foo)\n(bar)\n", 24, ">>> erro 24: comando inexistente: foo"},
      {"(wm)", 0, ""},
      {nullptr, 24, ">>> bad.ops(3): erro 24: comando inexistente: foo"},
      {"(p r (a ^x <v>) --> (write (compute <v> + 1)))\n(make a ^x q)\n(run)\n",
       0, "*** erro de execucao: esperado numero"},
  };
  for (const auto& c : cases) {
    if (c.text)
      h.eval(c.text);
    else
      ops5_load(h.in, "bad.ops");
    int number = -1;
    const char* line = nullptr;
    EXPECT_EQ(ops5_last_error(h.in, &number, &line), OPS5_OK);
    EXPECT_EQ(number, c.number);
    EXPECT_STREQ(line, c.line);
  }
  EXPECT_EQ(ops5_last_error(nullptr, nullptr, nullptr), OPS5_ERROR_ARGUMENT);
  // A fatal message is the last one there is.
  host full;
  starve(full);
  EXPECT_EQ(full.eval("(literalize a x)"), OPS5_ERROR_MEMORY);
  const char* line = nullptr;
  // The call reports the fatal state and fills in the line all the same, so a host can still learn
  // why its interpreter ended.
  EXPECT_EQ(ops5_last_error(full.in, nullptr, &line), OPS5_ERROR_FATAL);
  EXPECT_EQ(std::string(line) + "\n", no_memory);
  // A dead handle says so before anything else.
  EXPECT_EQ(ops5_wm_tags(full.in, nullptr, 0, nullptr), OPS5_ERROR_FATAL);
  EXPECT_EQ(ops5_make(full.in, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                      nullptr),
            OPS5_ERROR_FATAL);
  EXPECT_EQ(ops5_wme_value(full.in, 1, -1, nullptr, nullptr, nullptr, nullptr),
            OPS5_ERROR_FATAL);
  EXPECT_EQ(ops5_remove(full.in, 1), OPS5_ERROR_FATAL);
  EXPECT_EQ(ops5_wm_tags(nullptr, nullptr, 0, nullptr), OPS5_ERROR_ARGUMENT);
}

TEST(CApi, ConflictSetCopiesOutliveTheirInterpreter) {
  ops5_cs* copy = nullptr;
  std::string listed;
  {
    // The scope ends the interpreter before the copy is read, so the names and tags have to be the
    // copy's own.
    host h;
    ASSERT_EQ(h.eval(std::string(wm_program) +
                     "(p any (item ^name <n>) --> (halt))\n"
                     "(make item ^name a)\n(make goal ^want a)\n"
                     "(make item ^name z)\n(cs)\n"),
              OPS5_OK);
    listed = h.take_out();
    ASSERT_EQ(ops5_cs_copy(h.in, &copy), OPS5_OK);
    // The interpreter goes on; the copy stays as it was.
    ASSERT_EQ(h.eval("(make busy)\n(run 1)\n"), OPS5_OK);
  }
  std::string members;
  for (int i = 0; i < ops5_cs_size(copy); ++i) {
    const char* name = nullptr;
    const int32_t* tags = nullptr;
    int count = -1;
    ASSERT_EQ(ops5_cs_member(copy, i, &name, &tags, &count), OPS5_OK);
    // Rebuilds the format of (cs) from the copy. The tags of a member follow the order of the
    // conditions, not of age: take shows the goal 2 before the item 1. The listing ends with an
    // empty line, added in the comparison.
    members += std::string(name) + ", (";
    for (int k = 0; k < count; ++k)
      members += (k ? " " : "") + std::to_string(tags[k]);
    members += ")\n";
  }
  EXPECT_EQ(members + "\n", listed);
  EXPECT_EQ(listed, "any, (3)\ntake, (2 1)\nany, (1)\n\n");
  EXPECT_EQ(ops5_cs_member(copy, 3, nullptr, nullptr, nullptr),
            OPS5_ERROR_ARGUMENT);
  EXPECT_EQ(ops5_cs_member(copy, -1, nullptr, nullptr, nullptr),
            OPS5_ERROR_ARGUMENT);
  EXPECT_EQ(ops5_cs_free(copy), OPS5_OK);
  EXPECT_EQ(ops5_cs_size(nullptr), 0);
  EXPECT_EQ(ops5_cs_free(nullptr), OPS5_OK);
  // copy still holds the address that was just freed; the refused call sets it to null.
  EXPECT_EQ(ops5_cs_copy(nullptr, &copy), OPS5_ERROR_ARGUMENT);
  EXPECT_EQ(copy, nullptr);
}

TEST(CApi, MemoryCallsRefusedInsideAFunction) {
  host h;
  struct seen {
    ops5_interp* in;
    std::vector<int> statuses;
  } s{h.in, {}};
  auto probe = [](ops5_call*, void* data) {
    auto* s = static_cast<seen*>(data);
    size_t n = 0;
    int32_t k = 0;
    ops5_cs* cs = nullptr;
    s->statuses = {
        ops5_wm_tags(s->in, nullptr, 0, &n),
        ops5_wme_size(s->in, 1, nullptr, nullptr),
        ops5_wme_value(s->in, 1, 0, nullptr, nullptr, &k, nullptr),
        ops5_make(s->in, "a", 0, nullptr, nullptr, nullptr, nullptr, nullptr),
        ops5_remove(s->in, 1),
        ops5_cs_copy(s->in, &cs)};
    return OPS5_OK;
  };
  ASSERT_EQ(ops5_register(h.in, "probe", probe, &s), OPS5_OK);
  ASSERT_EQ(h.eval("(external probe)\n(literalize a x)\n"
                   "(p r (a) --> (call probe))\n(make a)\n(run)\n"),
            OPS5_OK);
  // The function is called from a firing this time, not from a top-level form, and the six calls
  // are refused in the same way.
  EXPECT_EQ(s.statuses, std::vector<int>(6, OPS5_ERROR_STATE));
  // The element is still there and no other has joined it, so the refused make and remove changed
  // nothing.
  EXPECT_EQ(wm_tags(h.in), std::vector<int32_t>{1});
}

// Two programs with a function of the same name that differs per
// interpreter, each run alone first, then both many times at once.
TEST(CApiThreads, InterpretersOnTwoThreadsAtOnce) {
  const char* const programs[2] = {
      "(external tag)\n(literalize n v)\n"
      "(p up (n ^v { <v> < 3000 }) --> (modify 1 ^v (compute <v> + 1)))\n"
      "(p done (n ^v { <v> >= 3000 }) --> (write (tag <v>) (crlf)))\n"
      "(make n ^v 0)\n(run)\n",
      "(external tag)\n(literalize disk size)\n(literalize peg top)\n"
      "(literalize c v)\n"
      "(p down (c ^v { <v> > 0 }) --> (modify 1 ^v (compute <v> - 1)))\n"
      "(make c ^v 3000)\n"
      "(p drop (disk ^size <s>) (peg ^top { <t> > <s> }) -->"
      " (remove 1) (modify 2 ^top <s>) (write (tag <s>)))\n"
      "(make peg ^top 1000)\n(make disk ^size 900)\n(make disk ^size 800)\n"
      "(make disk ^size 50)\n(run)\n(watch 2)\n(make disk ^size 10)\n(run)\n"};
  // The data pointer sets the two functions apart: the code is the same, and the prefix in the
  // result tells whose registration was called.
  struct tagger {
    const char* prefix;
  } tags[2] = {{"one"}, {"two"}};
  auto tag = [](ops5_call* call, void* data) {
    int32_t k = 0;
    ops5_arg_integer(call, 0, &k);
    std::string t = static_cast<tagger*>(data)->prefix + std::to_string(k);
    return ops5_result_atom(call, t.c_str());
  };
  // With the console flag both arm the interrupt key at once.
  auto session = [&](int which, std::string& out) {
    host h(0, OPS5_NO_HISTORY | OPS5_CONSOLE);
    EXPECT_EQ(ops5_register(h.in, "tag", tag, &tags[which]), OPS5_OK);
    EXPECT_EQ(h.eval(programs[which]), OPS5_OK);
    out = h.out + h.err;
  };
  std::string alone[2];
  for (int i = 0; i < 2; ++i) session(i, alone[i]);
  ASSERT_EQ(alone[0], "one3000 \n");
  // The figures follow from the program: drop fires once for the disk of 50, then down fires 3000
  // times, so the next firing is number 3002. The tags agree: five makes and 3001 modifies use 1
  // to 3006, and the new disk gets 3007.
  ASSERT_EQ(alone[1],
            "two50 \t+ 3007: (disk ^size 10)\n 3002: drop, (3007 6)\n"
            "\t- 3007: (disk ^size 10)\n\t- 6: (peg ^top 50)\n"
            "\t+ 3008: (peg ^top 10)\ntwo10 "
            ">>> aviso: regra nao ve os elementos ja existentes: drop\n");
  // Holds both threads back until the second has started, so that their sessions overlap.
  std::atomic<int> ready{0};
  // Each thread fills its own row, so no lock is needed; the rows are read after both have been
  // joined.
  std::string together[2][20];
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      for (std::string& out : together[i]) session(i, out);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 2; ++i)
    for (const std::string& out : together[i]) EXPECT_EQ(out, alone[i]);
}

TEST(CApiThreads, InterruptStopsARunFromAnotherThread) {
  host h;
  static std::atomic<int> calls;
  calls = 0;
  auto tick = [](ops5_call*, void*) {
    ++calls;
    return OPS5_OK;
  };
  ASSERT_EQ(ops5_register(h.in, "tick", tick, nullptr), OPS5_OK);
  // The modify writes the same value back, but as a new element, which matches again. The rule
  // therefore goes on firing until it is stopped from outside.
  ASSERT_EQ(h.eval("(external tick)\n(literalize n v)\n"
                   "(p loop (n ^v <v>) --> (call tick) (modify 1 ^v <v>))\n"
                   "(make n ^v 0)\n"),
            OPS5_OK);
  // Waits until the run is well under way, because a request made before it starts would be
  // dropped and the run would not end.
  std::thread stopper([&] {
    while (calls.load() < 1000) std::this_thread::yield();
    ops5_interrupt(h.in);
  });
  EXPECT_EQ(ops5_run(h.in, -1), OPS5_OK);  // endless without the request
  stopper.join();
  // The rule calls tick once in a firing, so at least the 1000 calls waited for must be counted as
  // firings.
  EXPECT_GE(last_run(h.in).fired, 1000);
  // A request made between calls is dropped by the next one.
  ops5_interrupt(h.in);
  calls = 0;
  // The run uses its full limit of five, which shows that the request made just before it had no
  // effect.
  EXPECT_EQ(ops5_run(h.in, 5), OPS5_OK);
  EXPECT_EQ(last_run(h.in).fired, 5);
}

// One press of the interrupt key stops every run that watches it.
TEST(CApiThreads, InterruptKeyStopsEveryArmedRun) {
  struct counter {
    std::atomic<int> calls{0};
  } counters[2];
  auto tick = [](ops5_call*, void* data) {
    ++static_cast<counter*>(data)->calls;
    return OPS5_OK;
  };
  // The console flag makes the runs of these two interpreters watch the interrupt key.
  host a(0, OPS5_CONSOLE), b(0, OPS5_CONSOLE);
  host* hosts[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(ops5_register(hosts[i]->in, "tick", tick, &counters[i]), OPS5_OK);
    ASSERT_EQ(hosts[i]->eval("(external tick)\n(literalize n v)\n"
                             "(p loop (n ^v <v>) --> (call tick)"
                             " (modify 1 ^v <v>))\n(make n ^v 0)\n"),
              OPS5_OK);
  }
  std::atomic<bool> done{false}, rescued{false};
  std::vector<std::thread> runs;
  for (int i = 0; i < 2; ++i)
    runs.emplace_back(
        [&, i] { EXPECT_EQ(ops5_run(hosts[i]->in, -1), OPS5_OK); });
  // The key is sent after both rules have fired many times, when both runs are sure to be watching
  // it.
  while (counters[0].calls.load() < 100 || counters[1].calls.load() < 100)
    std::this_thread::yield();
  kill(getpid(), SIGINT);
  // Should a run miss the key, it is stopped anyway after a while.
  std::thread watchdog([&] {
    // Looks every 10 ms for up to 1000 rounds, about ten seconds, and leaves early once the runs
    // have ended.
    for (int i = 0; i < 1000 && !done.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done.load()) return;
    // Turns a missed key into a failed check at the end instead of a test that hangs.
    rescued = true;
    ops5_interrupt(a.in);
    ops5_interrupt(b.in);
  });
  for (std::thread& t : runs) t.join();
  // Set after the runs are joined, so the watchdog steps in for a run that is still going.
  done = true;
  watchdog.join();
  EXPECT_FALSE(rescued.load());
}

// The same class names with other attributes (so other field numbers),
// atoms made by genatom, element time tags, the conflict set, firing
// counts and the history: all of it per interpreter.
const std::vector<std::string> countdown = {
    "(literalize count n)",
    "(literalize seen tag)",
    "(p down (count ^n { <n> > 0 }) --> (modify 1 ^n (compute <n> - 1))"
    " (make seen ^tag (genatom)))",
    "(p done (count ^n 0) --> (write done (crlf)) (halt))",
    "(make count ^n 4)",
    "(watch 1)",
};
// Declares seen and count in the opposite order to countdown and with other attributes, so a field
// number or an atom leaking between interpreters would change the text. The rule sets c, which
// stops the same element from matching nil again.
const std::vector<std::string> pairs = {
    "(literalize seen a b c)",
    "(literalize count b n)",
    "(p pair (seen ^a <x>) (seen ^b <x> ^c nil) --> (modify 2 ^c (genatom))"
    " (write pair <x> (crlf)))",
    "(make seen ^a 1)",
    "(make seen ^b 1)",
    "(make seen ^a 2 ^b 1)",
    "(make count ^n 7)",
};
const std::vector<std::string> afterwards = {"(wm)", "(cs)", "(back 2)",
                                             "(wm)"};

// Each program's forms, then steps until it stops firing, then the
// closing commands; `a` and `b` advance in turn when both are given.
void play(host* a, host* b) {
  host* both[2] = {a, b};
  const std::vector<std::string>* programs[2] = {&countdown, &pairs};
  // Goes on to the end of the longer list; the program with fewer forms is skipped once it has run
  // out.
  for (size_t i = 0; i < countdown.size() || i < pairs.size(); ++i)
    for (int k = 0; k < 2; ++k) {
      if (!both[k] || i >= programs[k]->size()) continue;
      EXPECT_NE(ops5_eval(both[k]->in, (*programs[k])[i].c_str()),
                OPS5_ERROR_FORM);
    }
  bool firing[2] = {a != nullptr, b != nullptr};
  // The guard bounds the loop if a program failed to stop. countdown needs five steps: four to
  // bring n from 4 to 0 and one for the rule that halts.
  for (int guard = 0; (firing[0] || firing[1]) && guard < 50; ++guard)
    for (int k = 0; k < 2; ++k) {
      if (!firing[k]) continue;
      int32_t fired = 0;
      int halted = 0;
      ops5_step(both[k]->in);
      ops5_last_run(both[k]->in, &fired, &halted, nullptr);
      // A step that fires nothing means no rule matches any more; a halt ends the stepping even
      // though that step did fire.
      firing[k] = fired > 0 && !halted;
    }
  for (const std::string& form : afterwards)
    for (host* s : both) {
      if (s) ops5_eval(s->in, form.c_str());
    }
}

// Each interpreter owns all of its state: two that run different programs
// with their steps interleaved write exactly what each writes alone.
TEST(CApi, TwoProgramsInterleavedAsEachAlone) {
  // Four interpreters live at the same time: two give the reference texts alone, and a fresh pair
  // takes turns.
  host a_alone, b_alone, a, b;
  play(&a_alone, nullptr);
  play(nullptr, &b_alone);
  play(&a, &b);
  // Checks the references themselves first: two equal or empty texts would make the comparisons
  // below prove nothing.
  EXPECT_NE(a_alone.out, b_alone.out);
  EXPECT_NE(a_alone.out.find("done"), std::string::npos);
  EXPECT_NE(b_alone.out.find("pair 1"), std::string::npos);
  EXPECT_EQ(a.out, a_alone.out);
  EXPECT_EQ(b.out, b_alone.out);
  EXPECT_EQ(a.err, a_alone.err);
  EXPECT_EQ(b.err, b_alone.err);
  EXPECT_EQ(a_alone.err + b_alone.err, "");
}

}  // namespace
