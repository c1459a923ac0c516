// The ops5 executable: the command on the library's C interface.  The
// extensions named by OPS5_EXTENSIONS (a colon-separated list) and then by
// each --extension PATH before "--" are loaded first; a failure ends the
// command with status 1 before the program starts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ops5.h"

namespace {

constexpr char option[] = "--extension";

// The entries of the environment's list; an empty entry names nothing (it
// never means the current folder).
void from_environment(std::vector<std::string>& paths) {
  const char* list = std::getenv("OPS5_EXTENSIONS");
  if (!list) return;
  std::string all = list;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) paths.push_back(all.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  std::vector<const char*> args;
  from_environment(paths);
  bool options_ended = false;  // "--": the rest are file names
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    size_t n = sizeof option - 1;
    if (std::strcmp(a, "--") == 0) options_ended = true;
    if (options_ended) {
      args.push_back(a);
    } else if (std::strcmp(a, option) == 0 ||
               (std::strncmp(a, option, n) == 0 && a[n] == '=')) {
      const char* path = a[n] == '='    ? a + n + 1
                         : i + 1 < argc ? argv[++i]
                                        : "";
      if (!*path) {
        std::fputs(">>> erro: falta arquivo depois de --extension\n", stderr);
        return 1;
      }
      paths.push_back(path);
    } else {
      args.push_back(a);
    }
  }
  // The usage and the version need no extension, and a broken one must not
  // hide them.
  for (const char* a : args) {
    if (std::strcmp(a, "--") == 0) break;
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "--version") == 0)
      paths.clear();
  }
  ops5_interp* in = nullptr;
  if (ops5_create(&in, 0, OPS5_CONSOLE) != OPS5_OK) return 1;
  for (const std::string& p : paths) {
    if (ops5_load_extension(in, p.c_str()) != OPS5_OK) {
      ops5_destroy(in);
      return 1;
    }
  }
  int status = 1;
  ops5_main(in, static_cast<int>(args.size()), args.data(), &status);
  ops5_destroy(in);
  return status;
}
