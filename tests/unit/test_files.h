// Test helpers: files in a temporary folder.
//
//   temp_dir d;                       // a fresh folder, removed at the end
//   d.file("x.ops")                   // a path inside it
//   file_text(d.file("x.ops"))        // a file's bytes
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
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

}  // namespace ops5_test
