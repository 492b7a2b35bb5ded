// A registry store in a fresh temporary directory for the duration of a test, so that
// registration tests never touch the user's store and start from an empty one.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/registry/Registry.h"

class TempRegistryStore {
public:
    TempRegistryStore() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orx-filterdll-XXXXXX").string();
        dir_ = mkdtemp(pattern.data()) ? pattern : std::string();
        SetRegistryStoreDirectory(dir_);
    }
    ~TempRegistryStore() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TempRegistryStore(const TempRegistryStore&) = delete;
    TempRegistryStore& operator=(const TempRegistryStore&) = delete;

    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
};
