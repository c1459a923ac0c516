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

#include "ops5.h"

namespace {

int append(void* data, const char* text, size_t size) {
  static_cast<std::string*>(data)->append(text, size);
  return 0;
}

// One interpreter with its console output and errors collected, reading
// an empty console.
struct host {
  ops5_interp* in = nullptr;
  std::string out, err;
  explicit host(int32_t symtab_size = 0, unsigned flags = 0) {
    EXPECT_EQ(ops5_create(&in, symtab_size, flags), OPS5_OK);
    EXPECT_EQ(ops5_set_input_file(in, nullptr), OPS5_OK);
    EXPECT_EQ(ops5_set_output(in, OPS5_OUTPUT, append, &out), OPS5_OK);
    EXPECT_EQ(ops5_set_output(in, OPS5_ERRORS, append, &err), OPS5_OK);
  }
  ~host() { EXPECT_EQ(ops5_destroy(in), OPS5_OK); }
  host(const host&) = delete;
  host& operator=(const host&) = delete;

  int eval(const std::string& text) { return ops5_eval(in, text.c_str()); }
  // Output and errors since the last look.
  std::string take_out() { return std::exchange(out, std::string()); }
  std::string take_err() { return std::exchange(err, std::string()); }
};

struct run_result {
  int32_t fired = -1;
  int halted = -1, run_error = -1;
};

run_result last_run(ops5_interp* in) {
  run_result r;
  EXPECT_EQ(ops5_last_run(in, &r.fired, &r.halted, &r.run_error), OPS5_OK);
  return r;
}

// A temporary folder that the test runs in.
struct in_folder {
  std::string path, previous;
  in_folder() {
    char name[] = "/tmp/ops5capiXXXXXX";
    path = mkdtemp(name);
    char here[4096];
    previous = getcwd(here, sizeof here) ? here : ".";
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  ~in_folder() {
    EXPECT_EQ(chdir(previous.c_str()), 0);
    std::string command = "rm -rf '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
};

void write_file(const std::string& name, const std::string& text) {
  FILE* f = fopen(name.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(text.c_str(), f);
  fclose(f);
}

// (echo X ...): for each argument its type and its value, as a vector.
int echo(ops5_call* call, void*) {
  static const char* const types[] = {"none", "atom", "integer", "float"};
  for (int i = 0; i < ops5_arg_count(call); ++i) {
    const char* text;
    int32_t k;
    double x;
    int rc = ops5_result_atom(call, types[ops5_arg_type(call, i)]);
    if (rc == OPS5_OK && ops5_arg_atom(call, i, &text) == OPS5_OK)
      rc = ops5_result_atom(call, text);
    else if (rc == OPS5_OK && ops5_arg_integer(call, i, &k) == OPS5_OK)
      rc = ops5_result_integer(call, k);
    else if (rc == OPS5_OK && ops5_arg_float(call, i, &x) == OPS5_OK)
      rc = ops5_result_float(call, x * 2);
    if (rc != OPS5_OK) return rc;
  }
  return OPS5_OK;
}

const char* const call_program =
    "(external f)\n"
    "(literalize a x)\n"
    "(p r (a ^x <v>) --> (remove 1) (bind <r> (f <v> q 7 2.5))"
    " (write <r> (crlf)))\n";

TEST(CApi, CreateRefusesBadOptions) {
  struct {
    int32_t size;
    unsigned flags;
  } cases[] = {{-1, 0}, {54602, 0}, {2000, 0x10}};
  for (const auto& c : cases) {
    ops5_interp* in = reinterpret_cast<ops5_interp*>(1);
    EXPECT_EQ(ops5_create(&in, c.size, c.flags), OPS5_ERROR_ARGUMENT);
    EXPECT_EQ(in, nullptr);
  }
  EXPECT_EQ(ops5_create(nullptr, 0, 0), OPS5_ERROR_ARGUMENT);
  EXPECT_EQ(ops5_eval(nullptr, "(wm)"), OPS5_ERROR_ARGUMENT);
  EXPECT_EQ(ops5_destroy(nullptr), OPS5_OK);
  EXPECT_STREQ(ops5_status_name(OPS5_ERROR_STATE), "OPS5_ERROR_STATE");
  EXPECT_EQ(ops5_version(), std::to_string(OPS5_VERSION_MAJOR) + "." +
                                std::to_string(OPS5_VERSION_MINOR) + "." +
                                std::to_string(OPS5_VERSION_PATCH));
}

TEST(CApi, EvalGivesTheOutcomeOfTheForms) {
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
    host h;
    EXPECT_EQ(h.eval(c.text), c.status) << c.text;
    EXPECT_EQ(h.take_out(), c.out) << c.text;
    EXPECT_EQ(h.take_err(), c.err) << c.text;
  }
}

TEST(CApi, StateLastsAcrossCallsAndRunsAreReported) {
  host h;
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
  ASSERT_EQ(ops5_run(h.in, -1), OPS5_OK);
  r = last_run(h.in);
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
  EXPECT_EQ(ops5_load(h.in, "missing.ops"), OPS5_ERROR_FILE);
  EXPECT_EQ(h.take_err(), ">>> erro 30: arquivo nao encontrado: missing.ops\n");
  // An exit inside a loaded file leaves no file open for the next call.
  write_file("quits.ops", "(load quits2.ops)\n(foo)\n");
  write_file("quits2.ops", "(exit)\n");
  EXPECT_EQ(ops5_load(h.in, "quits.ops"), OPS5_EXIT);
  EXPECT_EQ(h.eval("(wm)"), OPS5_OK);
  EXPECT_EQ(h.take_err(), "");
}

TEST(CApi, ConsoleStreamsAreRouted) {
  in_folder here;
  host h;
  // accept reads the console input, not the text of the forms.
  std::string typed = "42 extra\n";
  FILE* input = fmemopen(typed.data(), typed.size(), "r");
  ASSERT_EQ(ops5_set_input_file(h.in, input), OPS5_OK);
  ASSERT_EQ(h.eval("(literalize a x)\n"
                   "(p r (a) --> (bind <v> (accept)) (write got <v> (crlf)))\n"
                   "(make a)\n(run)\n"),
            OPS5_OK);
  EXPECT_EQ(h.take_out(), "got 42 \n");
  fclose(input);
  // A callback gives the input in pieces.
  struct pieces {
    std::vector<std::string> left;
  } p{{"1", "7\n"}};
  ASSERT_EQ(ops5_set_input(
                h.in,
                [](void* d, char* buf, size_t size) -> long {
                  auto* p = static_cast<pieces*>(d);
                  if (p->left.empty()) return 0;
                  std::string s = p->left.front();
                  p->left.erase(p->left.begin());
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
  FILE* mem = open_memstream(&buf, &len);
  ASSERT_EQ(ops5_set_output_file(h.in, OPS5_OUTPUT, mem), OPS5_OK);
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
  h.eval("(wm)");
  EXPECT_EQ(h.take_err(), ">>> erro escrita: saida padrao\n");
  EXPECT_EQ(ops5_set_output(h.in, 3, append, &h.out), OPS5_ERROR_ARGUMENT);
}

TEST(CApi, ExternalFunctionsTakeTypedArgumentsAndGiveVectors) {
  host h;
  ASSERT_EQ(ops5_register(h.in, "f", echo, nullptr), OPS5_OK);
  ASSERT_EQ(h.eval(call_program), OPS5_OK);
  ASSERT_EQ(h.eval("(make a ^x 12)\n(make a ^x 1.25)\n(run)\n"), OPS5_OK);
  EXPECT_EQ(h.take_out(),
            "float 2.5 atom q integer 7 float 5\n"
            "integer 12 atom q integer 7 float 5\n");
  EXPECT_EQ(h.take_err(), "");
  // A vector result spreads over the fields of make.
  host v;
  ASSERT_EQ(ops5_register(v.in, "f", echo, nullptr), OPS5_OK);
  ASSERT_EQ(v.eval("(external f)\n(literalize b p q r s)\n"
                   "(p m (b ^p <v> ^q nil) --> (modify 1 ^p (f <v>)))\n"
                   "(make b ^p 3)\n(run 1)\n(wm)\n"),
            OPS5_OK);
  EXPECT_EQ(v.take_out(), "2: (b ^p integer ^q 3)\n");
  EXPECT_EQ(v.take_err(), "");
}

TEST(CApi, ExternalFunctionsReportRunTimeErrors) {
  host h;
  auto fails = [](ops5_call* call, void*) {
    return ops5_error(call, "f: nao gosto disto");
  };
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
  EXPECT_EQ(r.fired, 1);
  EXPECT_EQ(r.run_error, 1);
  // At the top level the form fails; without a message the function's
  // status still stops it.
  EXPECT_EQ(h.eval("(call f 1)\n(call g)\n"), OPS5_ERROR_RUN);
  EXPECT_EQ(h.take_out(),
            "*** erro de execucao: f: nao gosto disto\nfuncao externa\n"
            "*** erro de execucao: funcao externa falhou: g\nfuncao "
            "externa\n");
}

TEST(CApi, ResultsAndCallsRefusedInsideAFunction) {
  host h;
  struct seen {
    ops5_interp* in;
    std::vector<int> statuses;
  } s{h.in, {}};
  auto probe = [](ops5_call* call, void* data) {
    auto* s = static_cast<seen*>(data);
    std::vector<int>& st = s->statuses;
    st.push_back(ops5_eval(s->in, "(wm)"));
    st.push_back(ops5_destroy(s->in));
    st.push_back(ops5_register(s->in, "x", echo, nullptr));
    st.push_back(ops5_result_atom(call, std::string(256, 'a').c_str()));
    st.push_back(ops5_result_float(call, HUGE_VAL));
    st.push_back(ops5_result_float(call, 1e300));
    int32_t k;
    const char* text;
    st.push_back(ops5_arg_integer(call, 0, &k));  // an atom
    st.push_back(ops5_arg_atom(call, 1, &text));  // none
    st.push_back(ops5_arg_type(call, 1));
    st.push_back(std::string(ops5_call_name(call)) == "probe");
    int ok = 0;
    while (ops5_result_integer(call, ok) == OPS5_OK) ++ok;
    st.push_back(ok);
    st.push_back(ops5_result_atom(call, "one-too-many"));
    return OPS5_OK;
  };
  ASSERT_EQ(ops5_register(h.in, "probe", probe, &s), OPS5_OK);
  ASSERT_EQ(h.eval("(external probe)\n(call probe word)\n"), OPS5_OK);
  std::vector<int> expected = {OPS5_ERROR_STATE,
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
    EXPECT_EQ(h.eval("(call g 1)"), OPS5_OK);
    auto other = [](ops5_call* call, void*) {
      return ops5_result_atom(call, "other");
    };
    ASSERT_EQ(ops5_register(h.in, "f", other, nullptr), OPS5_OK);
    ASSERT_EQ(h.eval("(make a ^x 1)\n(run)\n(write prog.img)\n"), OPS5_OK);
    EXPECT_EQ(h.take_out(), "other\n");
  }
  host h;
  ASSERT_EQ(ops5_register(h.in, "f", echo, nullptr), OPS5_OK);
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
  ASSERT_EQ(h.eval(call_program), OPS5_OK);
  EXPECT_EQ(h.eval("(make a ^x 4)\n(run)\n(call g 1)\n"), OPS5_OK);
  EXPECT_EQ(h.take_out(), "integer 4 atom q integer 7 float 5\n");
}

TEST(CApi, AFatalConditionLeavesOnlyDestroy) {
  {
    host h(1);  // room for nil alone
    EXPECT_EQ(h.eval("(literalize a x)"), OPS5_ERROR_FATAL);
    EXPECT_EQ(h.take_err(), ">>> erro limite: excedeu no. atomos simbolicos\n");
    EXPECT_EQ(h.eval("(wm)"), OPS5_ERROR_FATAL);
    EXPECT_EQ(ops5_run(h.in, -1), OPS5_ERROR_FATAL);
    EXPECT_EQ(ops5_register(h.in, "f", echo, nullptr), OPS5_ERROR_FATAL);
  }
  // Met inside a function: it gets the status, and the call the host made
  // ends with it.
  host h(40);
  static int status_seen;
  status_seen = OPS5_OK;
  auto many = [](ops5_call* call, void*) {
    char name[16];
    for (int i = 0; i < 126; ++i) {
      snprintf(name, sizeof name, "atom%d", i);
      int rc = ops5_result_atom(call, name);
      if (rc != OPS5_OK) {
        status_seen = rc;
        EXPECT_EQ(ops5_result_integer(call, 1), OPS5_ERROR_FATAL);
        return rc;
      }
    }
    return OPS5_OK;
  };
  ASSERT_EQ(ops5_register(h.in, "many", many, nullptr), OPS5_OK);
  EXPECT_EQ(h.eval("(external many)\n(call many)\n"), OPS5_ERROR_FATAL);
  EXPECT_EQ(status_seen, OPS5_ERROR_FATAL);
  EXPECT_EQ(h.eval("(wm)"), OPS5_ERROR_FATAL);
}

TEST(CApi, MainRunsTheCommandOnAFreshInterpreter) {
  in_folder here;
  write_file("p.ops", "(literalize a x)\n(foo)\n");
  host h;
  const char* args[] = {"/T100", "p.ops"};
  int status = -1;
  ASSERT_EQ(ops5_main(h.in, 2, args, &status), OPS5_OK);
  EXPECT_EQ(status, 1);  // an error, the console no terminal
  EXPECT_EQ(h.take_out(), "ops5: ");
  EXPECT_EQ(h.take_err(), ">>> p.ops(2): erro 24: comando inexistente: foo\n");
  EXPECT_EQ(h.eval("(wm)"), OPS5_ERROR_FATAL);
  host used;
  used.eval("(wm)");
  EXPECT_EQ(ops5_main(used.in, 0, nullptr, &status), OPS5_ERROR_STATE);
}

// system waits for its command without ignoring the process's signals
// meanwhile (std::system would, for every thread of the host).
TEST(CApi, CommandsLeaveTheSignalsOfTheProcessAlone) {
  in_folder here;
  static volatile sig_atomic_t interrupts;
  interrupts = 0;
  struct sigaction mine {
  }, old{};
  mine.sa_handler = [](int) { interrupts = interrupts + 1; };
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &mine, &old), 0);
  host h;
  EXPECT_EQ(h.eval("(system |echo ran > ran.txt && kill -INT $PPID|)"),
            OPS5_OK);
  sigaction(SIGINT, &old, nullptr);
  EXPECT_EQ(interrupts, 1);
  FILE* f = fopen("ran.txt", "r");
  ASSERT_NE(f, nullptr);
  fclose(f);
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
  ASSERT_EQ(alone[0], "one3000\n");
  ASSERT_EQ(alone[1],
            "two50\t+ 3007: (disk ^size 10)\n 3002: drop, (3007 6)\n"
            "\t- 3007: (disk ^size 10)\n\t- 6: (peg ^top 50)\n"
            "\t+ 3008: (peg ^top 10)\ntwo10"
            ">>> aviso: regra nao ve os elementos ja existentes: drop\n");
  std::atomic<int> ready{0};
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
  ASSERT_EQ(h.eval("(external tick)\n(literalize n v)\n"
                   "(p loop (n ^v <v>) --> (call tick) (modify 1 ^v <v>))\n"
                   "(make n ^v 0)\n"),
            OPS5_OK);
  std::thread stopper([&] {
    while (calls.load() < 1000) std::this_thread::yield();
    ops5_interrupt(h.in);
  });
  EXPECT_EQ(ops5_run(h.in, -1), OPS5_OK);  // endless without the request
  stopper.join();
  EXPECT_GE(last_run(h.in).fired, 1000);
  // A request made between calls is dropped by the next one.
  ops5_interrupt(h.in);
  calls = 0;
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
  while (counters[0].calls.load() < 100 || counters[1].calls.load() < 100)
    std::this_thread::yield();
  kill(getpid(), SIGINT);
  // Should a run miss the key, it is stopped anyway after a while.
  std::thread watchdog([&] {
    for (int i = 0; i < 1000 && !done.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done.load()) return;
    rescued = true;
    ops5_interrupt(a.in);
    ops5_interrupt(b.in);
  });
  for (std::thread& t : runs) t.join();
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
  for (size_t i = 0; i < countdown.size() || i < pairs.size(); ++i)
    for (int k = 0; k < 2; ++k) {
      if (!both[k] || i >= programs[k]->size()) continue;
      EXPECT_NE(ops5_eval(both[k]->in, (*programs[k])[i].c_str()),
                OPS5_ERROR_FORM);
    }
  bool firing[2] = {a != nullptr, b != nullptr};
  for (int guard = 0; (firing[0] || firing[1]) && guard < 50; ++guard)
    for (int k = 0; k < 2; ++k) {
      if (!firing[k]) continue;
      int32_t fired = 0;
      int halted = 0;
      ops5_step(both[k]->in);
      ops5_last_run(both[k]->in, &fired, &halted, nullptr);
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
  host a_alone, b_alone, a, b;
  play(&a_alone, nullptr);
  play(nullptr, &b_alone);
  play(&a, &b);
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
