/*
 * Wraps one key under HKEY_CURRENT_USER and checks what is stored before handing it to the caller.
 * The constructor leaves key_ null when opening fails, and the methods test for that, so callers
 * can go on with their defaults without checking. Reads go into a local variable or buffer first,
 * and the caller's value is touched after the checks pass.
 */
#include "transcoder/settings/SettingsKey.h"

#include <cstring>
#include <vector>

namespace {
// Longest string value taken: 260 UTF-16 units including the terminator.
constexpr DWORD kMaxStringUnits = 260;
}  // namespace

SettingsKey::SettingsKey(const char16_t* path, Mode mode) {
  HKEY key = nullptr;
  LSTATUS status;
  if (mode == Mode::Read) {
    status = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
  } else {
    status = RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
  }
  if (status == ERROR_SUCCESS) key_ = key;
}

SettingsKey::~SettingsKey() {
  if (key_) RegCloseKey(key_);
}

void SettingsKey::ReadDword(const char16_t* name, uint32_t& value) const {
  if (!key_) return;
  DWORD type = 0, data = 0, size = sizeof(data);
  if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof(data))
    value = data;
}

// Passes the bits through the unsigned version unchanged, so 0xFFFFFFFF reads as -1. If nothing
// suitable is stored, the caller's own value makes the round trip.
void SettingsKey::ReadDword(const char16_t* name, int32_t& value) const {
  uint32_t bits = static_cast<uint32_t>(value);
  ReadDword(name, bits);
  value = static_cast<int32_t>(bits);
}

// The caller's value is normalised even when nothing is stored: a default of 5 comes back as 1.
void SettingsKey::ReadFlag(const char16_t* name, uint32_t& value) const {
  uint32_t stored = value;
  ReadDword(name, stored);
  value = stored != 0 ? 1 : 0;
}

void SettingsKey::ReadString(const char16_t* name, std::u16string& value) const {
  if (!key_) return;
  char16_t buffer[kMaxStringUnits];
  DWORD type = 0, size = sizeof(buffer);
  if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
    return;  // missing, or longer than 260 units (ERROR_MORE_DATA)
  if (type != REG_SZ && type != REG_EXPAND_SZ) return;
  if (size == 0) {
    value.clear();
    return;
  }
  // The size is in bytes and must cover whole units ending in a terminator. "ab" is stored as 6
  // bytes, giving 3 units, of which 2 are text.
  const DWORD units = size / 2;
  if (size % 2 != 0 || buffer[units - 1] != 0) return;
  value.assign(buffer, units - 1);
  // An inner NUL ends the text, as for any zero-terminated string.
  value.resize(std::char_traits<char16_t>::length(value.c_str()));
}

// A shorter stored value replaces just the first bytes of data and leaves the rest as the caller
// set them.
void SettingsKey::ReadBytes(const char16_t* name, void* data, uint32_t size) const {
  if (!key_) return;
  std::vector<BYTE> buffer(size);
  DWORD type = 0, got = size;
  if (RegQueryValueExW(key_, name, nullptr, &type, buffer.data(), &got) == ERROR_SUCCESS && got <= size)
    std::memcpy(data, buffer.data(), got);
}

void SettingsKey::ReadBinary(const char16_t* name, void* data, uint32_t size) const {
  if (!key_) return;
  std::vector<BYTE> buffer(size);
  DWORD type = 0, got = size;
  if (RegQueryValueExW(key_, name, nullptr, &type, buffer.data(), &got) == ERROR_SUCCESS && type == REG_BINARY &&
      got == size)
    std::memcpy(data, buffer.data(), size);
}

void SettingsKey::WriteDword(const char16_t* name, uint32_t value) const {
  if (key_) RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// The extra unit stores the terminator, without which ReadString would reject the value: "ab" is
// written as 6 bytes.
void SettingsKey::WriteString(const char16_t* name, const std::u16string& value) const {
  if (key_)
    RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

void SettingsKey::WriteBinary(const char16_t* name, const void* data, uint32_t size) const {
  if (key_) RegSetValueExW(key_, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}
