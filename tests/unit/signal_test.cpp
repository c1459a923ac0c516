// The signals that end the program (SIGTERM, SIGHUP, SIGINT outside a run
// at a console that is no terminal) end it in order: after the firing or
// the save in progress, with the open files written out, and then by that
// signal; a second one ends it at once, with no temporary file of a save
// left behind and the old file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"

namespace {

using ops5_test::entries;
using ops5_test::file_text;
using ops5_test::temp_dir;

// The program on prog.ops in `dir`, its console a pipe left open (so it
// waits at the prompt once the file is read), its output thrown away.
struct session {
  pid_t pid = -1;
  int console = -1;
  session(const std::string& dir, const std::string& program,
          const std::vector<std::string>& options = {}) {
    std::ofstream(dir + "/prog.ops") << program;
    int p[2];
    if (pipe(p) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(p[0], 0);
      close(p[0]);
      close(p[1]);
      if (chdir(dir.c_str()) != 0) _exit(126);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<std::string> args = {"ops5"};
      args.insert(args.end(), options.begin(), options.end());
      args.push_back("prog.ops");
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(OPS5_EXECUTABLE, argv.data());
      _exit(127);
    }
    close(p[0]);
    console = p[1];
  }
  ~session() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (console >= 0) close(console);
  }
  session(const session&) = delete;
  session& operator=(const session&) = delete;
  // The wait status, or -1 when the program is still there after a while.
  int finish() {
    int status = 0;
    for (int i = 0; i < 3000; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
};

bool holds(const std::string& file, const std::string& text) {
  return file_text(file).find(text) != std::string::npos;
}

// Waits until `file` holds `text`.
bool wait_for_text(const std::string& file, const std::string& text) {
  for (int i = 0; i < 3000 && !holds(file, text); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return holds(file, text);
}

const char* const writes_then_waits =
    "(literalize e v)\n"
    "(p start (e ^v 0) --> (openfile f out.txt out) (write f hello (crlf))"
    " (openfile g mark.txt out) (write g ran) (closefile g)"
    " (modify 1 ^v 1))\n"
    "(make e ^v 0)\n";

// During a run that goes on for ever, and at the prompt afterwards: what
// the program wrote to an open file, and the trace, are there once the
// signal has ended it.
TEST(Signals, OpenFilesAreWrittenOutOnTheWayOut) {
  struct {
    int sig;
    bool running;
  } cases[] = {{SIGTERM, true},
               {SIGHUP, true},
               {SIGTERM, false},
               {SIGHUP, false},
               {SIGINT, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) +
                 (c.running ? " in a run" : ""));
    temp_dir d;
    std::string program = writes_then_waits;
    if (c.running)
      program +=
          "(p more (e ^v { <v> > 0 }) --> (modify 1 ^v (compute <v> + 1)))\n";
    session s(d.path, program + "(run)\n", {"--trace-json", "trace.json"});
    ASSERT_TRUE(wait_for_text(d.file("mark.txt"), "ran"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(s.pid, c.sig);
    int status = s.finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    EXPECT_EQ(file_text(d.file("out.txt")), "f hello ");
    EXPECT_TRUE(holds(d.file("trace.json"), "\"production\":\"start\""));
  }
}

// A signal in the middle of a save: the first waits for it to end (the new
// file is whole, no temporary is left); a second one ends the program at
// once, and the temporary goes with it (the old file is whole).  The save
// is stopped while its temporary is there, so the signals land in it.
TEST(Signals, SaveLeavesNoTemporary) {
  std::string program = "(literalize a x)\n";
  for (int i = 0; i < 300; ++i) {
    program += "(p r" + std::to_string(i) + " (a ^x <v>) -->";
    for (int j = 0; j < 200; ++j)
      program += " (write w" + std::to_string(j) + " <v>)";
    program += ")\n";
  }
  program += "(save big.ops)\n(write done.txt)\n";
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    for (int count : {1, 2}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " x" + std::to_string(count));
      temp_dir d;
      std::ofstream(d.file("big.ops")) << "old\n";
      // Caught in the save when its temporary is there: stopped, signalled,
      // let go; a save that ended before it was seen is tried again.
      bool caught = false;
      for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
        session s(d.path, program);
        for (;;) {
          std::set<std::string> names = entries(d.path);
          bool temp = false;
          for (const std::string& n : names)
            temp = temp || n.rfind("big.ops.", 0) == 0;
          if (temp) {
            kill(s.pid, SIGSTOP);
            caught = false;
            for (const std::string& n : entries(d.path))
              caught = caught || n.rfind("big.ops.", 0) == 0;
            break;
          }
          if (names.count("done.txt")) break;
          int status;
          if (waitpid(s.pid, &status, WNOHANG) == s.pid) {
            s.pid = -1;
            break;
          }
        }
        if (!caught) {
          std::ofstream(d.file("big.ops")) << "old\n";
          unlink(d.file("done.txt").c_str());
          continue;
        }
        // Two of one signal while stopped would be one: the second is
        // another, and either may come first.
        const int second = sig == SIGTERM ? SIGHUP : SIGTERM;
        kill(s.pid, sig);
        if (count == 2) kill(s.pid, second);
        kill(s.pid, SIGCONT);
        int status = s.finish();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        if (count == 1)
          EXPECT_EQ(WTERMSIG(status), sig);
        else
          EXPECT_TRUE(WTERMSIG(status) == sig || WTERMSIG(status) == second);
        EXPECT_EQ(entries(d.path),
                  (std::set<std::string>{"big.ops", "prog.ops"}));
        std::string saved = file_text(d.file("big.ops"));
        if (count == 1)
          EXPECT_NE(saved.find("(p r299\n"), std::string::npos) << saved.size();
        else
          EXPECT_EQ(saved, "old\n");
      }
      EXPECT_TRUE(caught) << "the save was never caught";
    }
  }
}

}  // namespace
