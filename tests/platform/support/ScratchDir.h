// A private folder for one test: made fresh under the system's temporary folder, removed
// with everything in it when the object goes. Shared by the platform tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/kernel/WString.h"

class ScratchDir {
 public:
  // The folder is "<temp>/<prefix>-XXXXXX"; a folder that cannot be made is an exception,
  // which fails the test that wanted it.
  explicit ScratchDir(const std::string& prefix = "orx-platform-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string Narrow(const std::string& name) const { return path_ + "/" + name; }
  std::u16string Wide(const std::string& name) const { return Utf8ToWide(Narrow(name)); }

 private:
  std::string path_;
};
