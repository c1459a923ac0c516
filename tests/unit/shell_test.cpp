#include <gtest/gtest.h>

#include <vector>

#include "core/interp.h"

namespace {

ops5::options parse(std::vector<const char*> args, int* status = nullptr) {
  ops5::interp in(stdin, stdout, stderr);
  FILE* err = tmpfile();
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
  EXPECT_EQ(o.file_name, "demo.ops");

  o = parse({"/t100", "a", "b"});  // lower case ignored; the last name counts
  EXPECT_EQ(o.symtab_size, 2000);
  EXPECT_EQ(o.file_name, "b");

  o = parse({"/X", "/tmp/demo.ops"});  // an absolute path is no option
  EXPECT_TRUE(o.timing_on);
  EXPECT_EQ(o.file_name, "/tmp/demo.ops");

  o = parse({});
  EXPECT_EQ(o.symtab_size, 2000);
  EXPECT_TRUE(o.history_on);
}

TEST(ParseOptions, SizeRange) {
  struct {
    const char* arg;
    bool refused;
  } cases[] = {{"/T8500", false},  {"/T1", false},    {"/T8501", false},
               {"/T54601", false}, {"/T54602", true}, {"/T0", true},
               {"/T", true},       {"/T-3", true}};
  for (auto& c : cases) {
    int status = -1;
    parse({c.arg}, &status);
    EXPECT_EQ(status, c.refused ? 1 : -1) << c.arg;
  }
}

}  // namespace
