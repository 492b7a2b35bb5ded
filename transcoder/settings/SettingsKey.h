// One open registry key of the settings store with the store's reading and writing rules.
// The key is closed when the object goes away. A key that could not be opened (or created)
// reads nothing and writes nothing.
#pragma once

#include "platform/registry/Registry.h"

#include <cstdint>
#include <string>

class SettingsKey {
 public:
  enum class Mode { Read, Write };

  // Read: opens an existing key for reading and setting values. Write: creates the key
  // when it does not exist (non-volatile).
  SettingsKey(const char16_t* path, Mode mode);
  ~SettingsKey();
  SettingsKey(const SettingsKey&) = delete;
  SettingsKey& operator=(const SettingsKey&) = delete;

  bool IsOpen() const { return key_ != nullptr; }

  // Each Read leaves value unchanged unless the stored value follows the rule.
  void ReadDword(const char16_t* name, uint32_t& value) const;
  void ReadDword(const char16_t* name, int32_t& value) const;
  void ReadFlag(const char16_t* name, uint32_t& value) const;  // non-zero reads as 1
  void ReadString(const char16_t* name, std::u16string& value) const;
  // Up to size bytes of any type into data; a longer stored value is not taken.
  void ReadBytes(const char16_t* name, void* data, uint32_t size) const;
  // Exactly size bytes of type REG_BINARY.
  void ReadBinary(const char16_t* name, void* data, uint32_t size) const;

  void WriteDword(const char16_t* name, uint32_t value) const;
  void WriteString(const char16_t* name, const std::u16string& value) const;
  void WriteBinary(const char16_t* name, const void* data, uint32_t size) const;

 private:
  HKEY key_ = nullptr;
};
