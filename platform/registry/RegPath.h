// A key's place in its hive: the names of the keys from the hive's root down, and the
// rules for names that this store can keep (its text form is line-based).
#pragma once

#include "platform/kernel/WinTypes.h"
#include "platform/registry/RegKey.h"

#include <string>
#include <string_view>
#include <vector>

using RegPath = std::vector<std::u16string>;

// True when text holds a surrogate unit outside a high-low pair (it cannot become UTF-8).
bool HasUnpairedSurrogate(std::u16string_view text);

// A key name: 1 to 255 units, no '\', no line break, no unpaired surrogate.
bool IsValidKeyName(std::u16string_view name);
// A value name: up to 16383 units, no line break, no unpaired surrogate (empty is the
// default value).
bool IsValidValueName(std::u16string_view name);

// Splits a relative key name "a\b\c" into *out (null or empty: no names). A trailing '\'
// is ignored; a leading '\' or an empty level gives ERROR_BAD_PATHNAME, a name this store
// cannot keep ERROR_INVALID_PARAMETER.
LONG ParseRegPath(const char16_t* text, RegPath* out);

// The key at path below root, or null.
const RegKey* FindRegKey(const RegKey& root, const RegPath& path);
RegKey* FindRegKey(RegKey& root, const RegPath& path);

// The key at path below root, created with its missing ancestors; *created tells whether
// the last level was new.
RegKey& CreateRegKey(RegKey& root, const RegPath& path, bool* created);

// "a\b\c" (for messages and the text form).
std::u16string JoinRegPath(const RegPath& path);
