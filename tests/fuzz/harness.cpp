// Fuzzing harness: inert host services, a private folder, and the checks
// made after every input.
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/interp.h"
#include "image/image.h"
#include "match/invariants.h"

namespace ops5_fuzz {

namespace {

// Firings one input may make: enough for real programs, and every run
// ends.
constexpr int64_t firing_budget = 500;

// The private folder every file name lands in; made once per process and
// removed at its end.
struct sandbox_folder {
  std::string path;
  sandbox_folder() {
    char tmpl[] = "/tmp/ops5_fuzz_XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    path = tmpl;
  }
  ~sandbox_folder() {
    empty();
    rmdir(path.c_str());
  }
  // Removes what the last input wrote (the interpreter makes no folders).
  void empty() const {
    int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    DIR* d = dir >= 0 ? fdopendir(dir) : nullptr;
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    for (const std::string& n : names) unlinkat(dirfd(d), n.c_str(), 0);
    closedir(d);
  }
};

const sandbox_folder& folder() {
  static const sandbox_folder f;
  return f;
}

// The input runs inside the private folder; the caller's folder comes back.
struct inside_folder {
  int previous;
  inside_folder() : previous(open(".", O_RDONLY | O_DIRECTORY)) {
    folder().empty();
    if (chdir(folder().path.c_str()) != 0) std::abort();
  }
  ~inside_folder() {
    folder().empty();
    if (previous >= 0) {
      (void)!fchdir(previous);
      close(previous);
    }
  }
  inside_folder(const inside_folder&) = delete;
  inside_folder& operator=(const inside_folder&) = delete;
};

// The console output and error of every interpreter: discarded.
FILE* discard() {
  static FILE* f = std::fopen("/dev/null", "w");
  return f;
}

int open_descriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1;  // the listing's own
}

// Files the interpreter holds by its own tables: sources being read and the
// files opened under internal names.
int files_held(const ops5::interp& in) {
  int n = 0;
  for (int i = 0; i < in.shell.depth; ++i)
    if (in.shell.stack[i].src.stream) ++n;
  for (int i = 0; i < in.streams.count; ++i)
    if (in.streams.table[i].src.stream) ++n;
  return n;
}

// Names without a folder part only: every file stays in the private folder.
bool plain_name(const char* name) {
  return *name && !std::strchr(name, '/');
}

void make_inert(ops5::interp& in) {
  in.host.run_command = [](const char*) { return true; };
  in.host.key_waiting = [] { return false; };
  in.host.read_key = [] { return -1; };
  in.host.keyboard_open = [] { return false; };
  in.host.keyboard_close = [] {};
  in.host.stdin_is_terminal = [] { return false; };
  in.host.stdout_is_terminal = [] { return false; };
  in.host.may_open = plain_name;
  in.host.firing_budget = firing_budget;
}

// An empty console input, shared (opened once, like discard()).
FILE* nothing() {
  static FILE* f = std::fopen("/dev/null", "r");
  return f;
}

// A console on the given text, in memory: no descriptor is taken.
struct console_text {
  std::string text;
  FILE* f;
  explicit console_text(std::string t)
      : text(std::move(t)),
        f(text.empty() ? nothing() : fmemopen(text.data(), text.size(), "r")) {}
  ~console_text() {
    if (f && f != nothing()) std::fclose(f);
  }
  console_text(const console_text&) = delete;
  console_text& operator=(const console_text&) = delete;
};

// The checks made on an interpreter still alive after its input.
std::string after_input(ops5::interp& in, int descriptors) {
  if (std::string fault = ops5::invariant_fault(in); !fault.empty())
    return "invariants do not hold: " + fault;
  if (open_descriptors() != descriptors + files_held(in))
    return "a file is open that no table holds";
  return "";
}

// Runs commands on an interpreter already started; a fatal path ends them
// as it ends the program.
void run_commands(ops5::interp& in, const std::string& text) {
  console_text con(text);
  in.shell.console = ops5::input_source{};
  in.shell.console.stream = con.f;
  in.reader.input = &in.shell.console;
  in.shell.exit_requested = false;
  try {
    ops5::main_loop(in);
  } catch (const ops5::program_exit&) {
  }
  in.shell.console.stream = nullptr;
}

}  // namespace

std::string console_input(const uint8_t* data, size_t size) {
  inside_folder here;
  console_text con(std::string(reinterpret_cast<const char*>(data), size));
  if (!con.f || !discard() || !nothing()) return "no console";
  int descriptors = open_descriptors();
  std::string fault;
  {
    ops5::interp in(con.f, discard(), discard());
    make_inert(in);
    ops5::run_main(in, 0, nullptr);
    fault = after_input(in, descriptors);
  }
  if (fault.empty() && open_descriptors() != descriptors)
    fault = "a file is left open after the interpreter ended";
  clearerr(discard());
  clearerr(nothing());
  return fault;
}

namespace {

// The image an interpreter writes after reading `bytes` into a fresh
// program; empty when the read is refused.  `fault` is set when an
// accepted image cannot be written, or the interpreter fails its checks.
std::vector<uint8_t> written_after_read(const std::vector<uint8_t>& bytes,
                                        int descriptors, std::string& fault) {
  std::vector<uint8_t> out;
  ops5::interp in(nothing(), discard(), discard());
  make_inert(in);
  ops5::shell_init(in);
  if (ops5::read_image_bytes(in, bytes) && !ops5::image_bytes(in, out))
    fault = "an accepted image cannot be written";
  if (fault.empty()) fault = after_input(in, descriptors);
  return out;
}

}  // namespace

std::string image_input(const uint8_t* data, size_t size) {
  inside_folder here;
  const std::vector<uint8_t> bytes(data, data + size);
  if (!discard() || !nothing()) return "no console";
  int descriptors = open_descriptors();
  std::string fault;
  {
    ops5::interp a(nothing(), discard(), discard());
    make_inert(a);
    ops5::shell_init(a);
    if (ops5::read_image_bytes(a, bytes)) {
      // A read puts the attribute and class lists (and the variable lists)
      // in the reverse of the written order, so two reads give the bytes
      // back.
      std::vector<uint8_t> first, second, third;
      if (!ops5::image_bytes(a, first))
        fault = "an accepted image cannot be written";
      if (fault.empty()) second = written_after_read(first, descriptors, fault);
      if (fault.empty()) third = written_after_read(second, descriptors, fault);
      if (fault.empty() && (second.empty() || third != first))
        fault = "an image does not survive writing and reading back";
      // The program read is listed, saved and loaded back.
      if (fault.empty())
        run_commands(a, "(pm)\n(ppclass)\n(info)\n(save s)\n(write w)\n");
      if (fault.empty()) {
        ops5::interp c(nothing(), discard(), discard());
        make_inert(c);
        ops5::shell_init(c);
        run_commands(c, "(load s)\n(pm)\n");
        fault = after_input(c, descriptors);
      }
    }
    if (fault.empty()) fault = after_input(a, descriptors);
  }
  if (fault.empty() && open_descriptors() != descriptors)
    fault = "a file is left open after the interpreter ended";
  clearerr(discard());
  clearerr(nothing());
  return fault;
}

}  // namespace ops5_fuzz
