// Every input that ever made a fuzzing target fail, replayed through the
// same harness in the ordinary build: tests/fuzz-regressions/console holds
// console texts, tests/fuzz-regressions/image the bytes given to read,
// tests/fuzz-regressions/api scripts of C-interface calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> kept(const char* kind) {
  std::vector<fs::path> files;
  fs::path dir = fs::path(OPS5_FUZZ_REGRESSIONS) / kind;
  if (fs::is_directory(dir))
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
      if (e.is_regular_file() && e.path().filename() != "README")
        files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string bytes_of(const fs::path& p) {
  return ops5_test::file_text(p);
}

const uint8_t* data_of(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(FuzzRegressions, ConsoleInputs) {
  for (const fs::path& p : kept("console")) {
    std::string s = bytes_of(p);
    EXPECT_EQ(ops5_fuzz::console_input(data_of(s), s.size()), "") << p;
  }
}

TEST(FuzzRegressions, ImageInputs) {
  for (const fs::path& p : kept("image")) {
    std::string s = bytes_of(p);
    EXPECT_EQ(ops5_fuzz::image_input(data_of(s), s.size()), "") << p;
  }
}

TEST(FuzzRegressions, ApiInputs) {
  for (const fs::path& p : kept("api")) {
    std::string s = bytes_of(p);
    EXPECT_EQ(ops5_fuzz::api_input(data_of(s), s.size()), "") << p;
  }
}

}  // namespace
