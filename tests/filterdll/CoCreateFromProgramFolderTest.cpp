// Registration as the program does it, seen from a separate process: the helper program
// gets only the program folder and a fresh registry store (XDG_CONFIG_HOME), registers
// both DLLs and creates both filters with CoCreateInstance.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "tests/support/RunProcess.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(CoCreateFromProgramFolder, BothFiltersAreCreatableAfterRegistration) {
  const TempFolder folder;
  const std::string config = folder.Utf8();
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0);

  const orxtest::ProcessResult result = orxtest::RunProcess({COCREATE_TOOL, ORX_BIN_DIR});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("ORXMuxFilter: CoCreateInstance 0x00000000"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Tempra: CoCreateInstance 0x00000000"), std::string::npos) << result.output;

  // The registration went into that store, naming the files of the program folder.
  std::ifstream hive(config + "/orx-transcoder/registry/HKEY_CLASSES_ROOT.reg");
  std::ostringstream text;
  text << hive.rdbuf();
  EXPECT_NE(text.str().find("ORXMuxFilter.ax"), std::string::npos);
  EXPECT_NE(text.str().find("Tempra.ax"), std::string::npos);

  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
