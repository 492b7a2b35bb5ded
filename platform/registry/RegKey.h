// One key of a hive in memory: its name, its values and its subkeys (a tree of RegKey).
// A hive is its root key. Plain data: the store gives each thread its own copy to change
// and shares finished ones read-only.
#pragma once

#include "platform/kernel/WinTypes.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Case-insensitive order of key and value names (<0, 0, >0).
int CompareRegNames(std::u16string_view a, std::u16string_view b);

struct RegValue {
  std::u16string name;  // empty: the default value
  DWORD type = 0;
  std::vector<BYTE> data;

  bool operator==(const RegValue&) const = default;
};

class RegKey {
 public:
  explicit RegKey(std::u16string name = {});
  RegKey(const RegKey& other);
  RegKey& operator=(const RegKey& other);

  const std::u16string& Name() const { return name_; }

  // Subkeys, in case-insensitive name order (the enumeration order).
  size_t SubkeyCount() const { return subkeys_.size(); }
  const RegKey& SubkeyAt(size_t index) const { return *subkeys_[index]; }
  RegKey* FindSubkey(std::u16string_view name);
  const RegKey* FindSubkey(std::u16string_view name) const;
  // The existing subkey of that name, or a new one; *created tells which.
  RegKey& AddSubkey(std::u16string_view name, bool* created);
  bool RemoveSubkey(std::u16string_view name);

  // Values, in the order they were first set (the enumeration order).
  const std::vector<RegValue>& Values() const { return values_; }
  const RegValue* FindValue(std::u16string_view name) const;
  // Sets or replaces a value; answers whether anything changed.
  bool SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data);
  bool DeleteValue(std::u16string_view name);

  // Removes every subkey and value; answers whether there was any.
  bool Clear();

  // Same names (compared exactly), values and subkeys, recursively.
  bool operator==(const RegKey& other) const;

 private:
  size_t LowerBound(std::u16string_view name) const;

  std::u16string name_;
  std::vector<std::unique_ptr<RegKey>> subkeys_;  // sorted by CompareRegNames
  std::vector<RegValue> values_;
};
