// save and write replace files the way careful programs do: links are
// followed, FIFOs, terminals and hard-linked files are written in place,
// what the user may not write is refused, and mode and owner are kept.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "test_files.h"
#include "test_util.h"

namespace {

constexpr uid_t nobody = 65534;

using ops5_test::entries;
using ops5_test::file_text;
using ops5_test::temp_dir;

void put(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

const char* const program = "(literalize a x y)\n(p r (a ^x <v>) --> (halt))\n";

// The text save writes and the bytes write writes, taken from plain files.
struct reference {
  std::string saved, image;
  reference() {
    temp_dir d;
    ops5_test::run_result r =
        ops5_test::run_ops5(std::string(program) + "(save " + d.file("s") +
                            ")\n(write " + d.file("w") + ")\n");
    EXPECT_EQ(r.err, "");
    saved = file_text(d.file("s"));
    image = file_text(d.file("w"));
    EXPECT_NE(saved, "");
    EXPECT_NE(image, "");
  }
};

const reference& ref() {
  static const reference r;
  return r;
}

// Runs save and write of the program to the given names.
ops5_test::run_result save_and_write(const std::string& save_to,
                                     const std::string& write_to) {
  return ops5_test::run_ops5(std::string(program) + "(save " + save_to +
                             ")\n(write " + write_to + ")\n");
}

TEST(Replace, SymbolicLinksAreFollowed) {
  temp_dir d;
  mkdir(d.file("sub").c_str(), 0755);
  put(d.file("sub/s"), "old");
  put(d.file("sub/w"), "old");
  // Relative links, one to an existing file, one to a name not yet there.
  ASSERT_EQ(symlink("sub/s", d.file("ls").c_str()), 0);
  ASSERT_EQ(symlink("sub/new", d.file("lw").c_str()), 0);
  ASSERT_EQ(symlink("ls", d.file("chain").c_str()), 0);
  ops5_test::run_result r = save_and_write(d.file("chain"), d.file("lw"));
  EXPECT_EQ(r.err, "");
  struct stat st;
  for (const char* link : {"ls", "lw", "chain"}) {
    ASSERT_EQ(lstat(d.file(link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }
  EXPECT_EQ(file_text(d.file("sub/s")), ref().saved);
  EXPECT_EQ(file_text(d.file("sub/new")), ref().image);
  EXPECT_EQ(file_text(d.file("sub/w")), "old");
  // No temporary is left beside the link or beside the file.
  EXPECT_EQ(entries(d.path),
            (std::set<std::string>{"sub", "ls", "lw", "chain"}));
  EXPECT_EQ(entries(d.file("sub")), (std::set<std::string>{"s", "w", "new"}));
}

TEST(Replace, LinkCycleIsRefused) {
  temp_dir d;
  ASSERT_EQ(symlink("b", d.file("a").c_str()), 0);
  ASSERT_EQ(symlink("a", d.file("b").c_str()), 0);
  ops5_test::run_result r = save_and_write(d.file("a"), d.file("b"));
  EXPECT_EQ(r.err, ">>> erro 29: nao pode ser aberto: " + d.file("a") +
                       "\n>>> erro 29: nao pode ser aberto: " + d.file("b") +
                       "\n");
  EXPECT_EQ(entries(d.path), (std::set<std::string>{"a", "b"}));
}

TEST(Replace, HardLinkedFilesAreWrittenInPlace) {
  temp_dir d;
  put(d.file("s"), std::string(5000, 'x'));  // longer than the new text
  put(d.file("w"), "short");                 // shorter than the image
  ASSERT_EQ(link(d.file("s").c_str(), d.file("s2").c_str()), 0);
  ASSERT_EQ(link(d.file("w").c_str(), d.file("w2").c_str()), 0);
  struct stat before, after;
  ASSERT_EQ(stat(d.file("s").c_str(), &before), 0);
  ops5_test::run_result r = save_and_write(d.file("s"), d.file("w2"));
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(stat(d.file("s").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(file_text(d.file("s2")), ref().saved);
  EXPECT_EQ(file_text(d.file("w")), ref().image);
  EXPECT_EQ(entries(d.path), (std::set<std::string>{"s", "s2", "w", "w2"}));
}

// Reads a FIFO to its end, or a terminal's master side until nothing more
// comes within `wait_ms`.
std::string drain(int fd, int wait_ms) {
  std::string got;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

TEST(Replace, FifoIsWrittenNotReplaced) {
  temp_dir d;
  std::string fifo = d.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string got;
  std::thread reader([&] {
    int fd = open(fifo.c_str(), O_RDONLY);
    got = drain(fd, 5000);
    close(fd);
  });
  ops5_test::run_result r =
      ops5_test::run_ops5(std::string(program) + "(save " + fifo + ")\n");
  // Releases a reader still waiting for a writer, had save not opened it.
  if (int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) close(fd);
  reader.join();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(got, ref().saved);
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(entries(d.path), (std::set<std::string>{"fifo"}));
}

TEST(Replace, TerminalIsWrittenNotReplaced) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    GTEST_SKIP() << "no pseudo-terminal";
  std::string slave_name = ptsname(master);
  // Kept open and raw, so the bytes arrive unchanged and stay readable.
  int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  ops5_test::run_result r = ops5_test::run_ops5(std::string(program) +
                                                "(write " + slave_name + ")\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(drain(master, 100), ref().image);
  struct stat st;
  ASSERT_EQ(stat(slave_name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  close(slave);
  close(master);
}

TEST(Replace, ModeAndOwnerAreKept) {
  temp_dir d;
  bool root = geteuid() == 0;
  const mode_t modes[] = {0640, 0604, 0600, 0755};
  std::string input = program;
  for (mode_t m : modes) {
    for (const char* kind : {"s", "w"}) {
      std::string name = d.file(kind + std::to_string(m));
      put(name, "old");
      chmod(name.c_str(), m);
      if (root) {
        ASSERT_EQ(chown(name.c_str(), nobody, nobody), 0);
      }
      input += std::string(*kind == 's' ? "(save " : "(write ") + name + ")\n";
    }
  }
  ops5_test::run_result r = ops5_test::run_ops5(input);
  EXPECT_EQ(r.err, "");
  for (mode_t m : modes) {
    for (const char* kind : {"s", "w"}) {
      std::string name = d.file(kind + std::to_string(m));
      struct stat st;
      ASSERT_EQ(stat(name.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, m) << name;
      if (root) {
        EXPECT_EQ(st.st_uid, nobody) << name;
        EXPECT_EQ(st.st_gid, nobody) << name;
      }
      EXPECT_EQ(file_text(name), *kind == 's' ? ref().saved : ref().image);
    }
  }
}

// Runs save and write as an ordinary user: as nobody in a child process
// when the tests run as root (who may write any file), else directly.
// True when the error output is `err`.
bool as_user(const std::string& save_to, const std::string& write_to,
             const std::string& err) {
  if (geteuid() != 0) return save_and_write(save_to, write_to).err == err;
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 ||
        setuid(nobody) != 0)
      _exit(2);
    _exit(save_and_write(save_to, write_to).err == err ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Replace, WhatTheUserMayNotWriteIsRefused) {
  temp_dir d;
  chmod(d.path.c_str(), 0777);  // a folder the user may write in
  std::string s = d.file("s"), w = d.file("w");
  put(s, "keep");
  put(w, "keep");
  chmod(s.c_str(), 0444);
  chmod(w.c_str(), 0444);
  EXPECT_TRUE(as_user(s, w,
                      ">>> erro 29: nao pode ser aberto: " + s +
                          "\n>>> erro 29: nao pode ser aberto: " + w + "\n"));
  EXPECT_EQ(file_text(s), "keep");
  EXPECT_EQ(file_text(w), "keep");
  EXPECT_EQ(entries(d.path), (std::set<std::string>{"s", "w"}));
}

// A file the user may write but does not own keeps its owner: written in
// place, not replaced by a file of the user's.
TEST(Replace, FileOfAnotherOwnerIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  temp_dir d;
  chmod(d.path.c_str(), 0777);
  std::string s = d.file("s"), w = d.file("w");
  put(s, "old");
  put(w, "old");
  chmod(s.c_str(), 0666);
  chmod(w.c_str(), 0666);
  EXPECT_TRUE(as_user(s, w, ""));
  struct stat st;
  for (const std::string& name : {s, w}) {
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << name;
    EXPECT_EQ(st.st_mode & 07777, 0666u) << name;
  }
  EXPECT_EQ(file_text(s), ref().saved);
  EXPECT_EQ(file_text(w), ref().image);
  EXPECT_EQ(entries(d.path), (std::set<std::string>{"s", "w"}));
}

// A name that stands for an open descriptor of the process is written
// through it, where it stands: what its holder wrote before and writes
// after stays around the content, and the file is not replaced.
TEST(Replace, DescriptorsAreWrittenWhereTheyStand) {
  temp_dir d;
  const std::string file = d.file("out");
  const std::string pid = std::to_string(getpid());
  struct {
    const char* folder;  // the descriptor's number follows
    int fd;              // a fixed one, or -1 for the file's own
  } names[] = {
      {"/dev/fd/", -1},
      {"/proc/self/fd/", -1},
      {nullptr, -1},  // /proc/PID/fd/
      {"/dev/stdout", 1},
  };
  for (const auto& n : names) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    int saved_stdout = -1;
    if (n.fd == 1) {  // the process's output, which is not the console
      fflush(stdout);
      saved_stdout = dup(1);
      ASSERT_EQ(dup2(fd, 1), 1);
    }
    std::string name = n.fd == 1 ? n.folder
                       : n.folder
                           ? n.folder + std::to_string(fd)
                           : "/proc/" + pid + "/fd/" + std::to_string(fd);
    struct stat before, after;
    ASSERT_EQ(fstat(fd, &before), 0);
    ASSERT_EQ(write(fd, "before\n", 7), 7);
    ops5_test::run_result r = save_and_write(name, name);
    ASSERT_EQ(write(fd, "after\n", 6), 6);
    if (saved_stdout >= 0) {
      dup2(saved_stdout, 1);
      close(saved_stdout);
    }
    EXPECT_EQ(r.err, "") << name;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << name;
    EXPECT_EQ(file_text(file),
              "before\n" + ref().saved + ref().image + "after\n")
        << name;
    close(fd);
    EXPECT_EQ(entries(d.path), (std::set<std::string>{"out"})) << name;
  }
  // One open for reading only cannot take it.
  int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string name = "/dev/fd/" + std::to_string(fd);
  ops5_test::run_result r =
      ops5_test::run_ops5(std::string(program) + "(save " + name + ")\n");
  EXPECT_EQ(r.err, ">>> erro 29: nao pode ser aberto: " + name + "\n");
  close(fd);
}

TEST(Replace, WritableFileInAFolderThatTakesNoNewFile) {
  temp_dir d;
  std::string s = d.file("s"), w = d.file("w");
  put(s, "old");
  put(w, "old");
  chmod(s.c_str(), 0666);
  chmod(w.c_str(), 0666);
  chmod(d.path.c_str(), 0555);  // no new name here, for the user at least
  EXPECT_TRUE(as_user(s, w, ""));
  chmod(d.path.c_str(), 0700);
  EXPECT_EQ(file_text(s), ref().saved);
  EXPECT_EQ(file_text(w), ref().image);
  EXPECT_EQ(entries(d.path), (std::set<std::string>{"s", "w"}));
}

}  // namespace
