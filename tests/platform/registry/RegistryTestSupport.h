// Shared pieces of the registry tests: a private store directory per test, and small
// wrappers that turn the Win32 calls into values.
#pragma once

#include "platform/registry/Registry.h"
#include "tests/platform/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Points the store at a private directory for the duration of a test.
class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = dir_.Narrow("registry");
    SetRegistryStoreDirectory(store_);
  }
  void TearDown() override { SetRegistryStoreDirectory(""); }

  std::string HivePath(const char* hive = "HKEY_CURRENT_USER") const { return store_ + "/" + hive + ".reg"; }
  std::string ReadHiveFile(const char* hive = "HKEY_CURRENT_USER") const {
    std::ifstream in(HivePath(hive), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  ScratchDir dir_{"orx-registry"};
  std::string store_;
};

inline std::vector<BYTE> StringBytes(std::u16string_view text) {
  std::vector<BYTE> bytes;
  for (char16_t c : text) {
    bytes.push_back(BYTE(c));
    bytes.push_back(BYTE(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

inline LSTATUS SetBytes(HKEY key, const char16_t* name, DWORD type, const std::vector<BYTE>& data) {
  return RegSetValueExW(key, name, 0, type, data.data(), DWORD(data.size()));
}

inline LSTATUS SetString(HKEY key, const char16_t* name, std::u16string_view text) {
  return SetBytes(key, name, REG_SZ, StringBytes(text));
}

inline LSTATUS SetDword(HKEY key, const char16_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

// The value's type and bytes, or the error of the query.
struct QueryResult {
  LSTATUS status = ERROR_SUCCESS;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

inline QueryResult Query(HKEY key, const char16_t* name) {
  QueryResult result;
  DWORD size = 0;
  result.status = RegQueryValueExW(key, name, nullptr, &result.type, nullptr, &size);
  if (result.status != ERROR_SUCCESS) return result;
  result.data.resize(size);
  result.status = RegQueryValueExW(key, name, nullptr, &result.type, result.data.data(), &size);
  result.data.resize(size);
  return result;
}

inline DWORD QueryDword(HKEY key, const char16_t* name) {
  const QueryResult r = Query(key, name);
  DWORD v = 0xFFFFFFFF;
  if (r.status == ERROR_SUCCESS && r.data.size() == 4) std::memcpy(&v, r.data.data(), 4);
  return v;
}

// "<prefix><a>_<b>" with a and b as single characters: distinct value names per writer.
inline std::u16string IndexedName(char16_t prefix, int a, int b) {
  std::u16string name;
  name.push_back(prefix);
  name.push_back(char16_t(u'0' + a));
  name.push_back(u'_');
  name.push_back(char16_t(u'A' + b));
  return name;
}

inline HKEY CreateKey(HKEY parent, const char16_t* path, REGSAM access = KEY_ALL_ACCESS) {
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr));
  return key;
}
