// Test helpers: files in a temporary folder.
//
//   temp_dir d;                       // a fresh folder, removed at the end
//   d.file("x.ops")                   // a path inside it
//   file_text(d.file("x.ops"))        // a file's bytes
//   entries(d.path)                   // the names in a folder
#pragma once

#include <dirent.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace ops5_test {

// A fresh folder under /tmp, removed with everything in it (files and folders
// left unreadable or read-only too) at the end.
struct temp_dir {
  std::string path;
  temp_dir() {
    char tmpl[] = "/tmp/ops5_test_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~temp_dir() {
    std::string command =
        "chmod -R u+rwx '" + path + "'; rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) {
    }
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// A file's bytes; empty when it cannot be read.
inline std::string file_text(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The names in a folder, without "." and "..".
inline std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

}  // namespace ops5_test
