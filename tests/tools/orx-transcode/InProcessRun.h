// What the in-process tests of orx-transcode share: the command line parsed as main()
// parses it, a stream's text read back, and a fixture that runs RunTasks with scripted
// transcoders, a temporary settings store and a temporary program folder.
#pragma once

#include "tests/support/TempFolder.h"
#include "tests/transcoder/scheduler/FakeTranscoder.h"
#include "tools/orx-transcode/CommandLine.h"
#include "tools/orx-transcode/ToolModes.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

inline ToolOptions Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "orx-transcode");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Everything written to out (a std::tmpfile()), which is closed.
inline std::string ReadBack(FILE* out) {
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(out);
  return text;
}

class InProcessRun : public ::testing::Test {
 protected:
  InProcessRun() {
    static int argc = 1;
    static char name[] = "orx-transcode";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);  // the schedulers' timers need one, once
    setenv("XDG_CONFIG_HOME", config_.Utf8().c_str(), 1);
  }
  ~InProcessRun() override { unsetenv("XDG_CONFIG_HOME"); }

  // Runs options as main() does, the progress going into output_.
  int RunParsed(const ToolOptions& options) {
    FILE* out = std::tmpfile();
    const int status = RunTasks(
        options, program_.Wide(), [this](int) { return engine_.Factory(); }, out, false);
    output_ = ReadBack(out);
    return status;
  }

  TempFolder config_, program_, out_;
  FakeEngine engine_;
  std::string output_;
};
