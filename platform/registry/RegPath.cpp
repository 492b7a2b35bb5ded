/*
 * Checks names, splits key paths and follows them through the RegKey tree. ParseRegPath lets
 * through only names that pass IsValidKeyName; FindRegKey and CreateRegKey then walk the levels
 * from the root, and an empty path means the root itself.
 */
#include "platform/registry/RegPath.h"

#include "platform/registry/Registry.h"

namespace {

bool HasLineBreak(std::u16string_view name) { return name.find_first_of(u"\r\n") != std::u16string_view::npos; }

}  // namespace

bool HasUnpairedSurrogate(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0xD800 || c > 0xDFFF) continue;
    // Refuses a low unit with no high one before it, and a high unit at the end or without a low
    // one after it: D83D DE00 passes, DE00 D83D does not.
    if (c >= 0xDC00 || i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
    ++i;  // a valid pair
  }
  return false;
}

bool IsValidKeyName(std::u16string_view name) {
  return !name.empty() && name.size() <= ORX_REG_MAX_KEY_NAME && name.find(u'\\') == std::u16string_view::npos &&
         !HasLineBreak(name) && !HasUnpairedSurrogate(name);
}

bool IsValidValueName(std::u16string_view name) {
  return name.size() <= ORX_REG_MAX_VALUE_NAME && !HasLineBreak(name) && !HasUnpairedSurrogate(name);
}

LONG ParseRegPath(const char16_t* text, RegPath* out) {
  out->clear();
  if (!text || !*text) return ERROR_SUCCESS;
  std::u16string_view rest(text);
  if (rest.front() == u'\\') return ERROR_BAD_PATHNAME;
  // Only one backslash is taken off, so two at the end still leave an empty level and fail below.
  if (rest.back() == u'\\') rest.remove_suffix(1);
  while (true) {
    const size_t cut = rest.find(u'\\');
    const std::u16string_view name = rest.substr(0, cut);
    if (name.empty()) return ERROR_BAD_PATHNAME;
    if (!IsValidKeyName(name)) return ERROR_INVALID_PARAMETER;
    // Levels accepted before an error stay in *out, so it is meaningful only on success.
    out->emplace_back(name);
    if (cut == std::u16string_view::npos) return ERROR_SUCCESS;
    rest.remove_prefix(cut + 1);
  }
}

const RegKey* FindRegKey(const RegKey& root, const RegPath& path) {
  const RegKey* key = &root;
  for (const std::u16string& name : path) {
    key = key->FindSubkey(name);
    if (!key) return nullptr;
  }
  return key;
}

RegKey* FindRegKey(RegKey& root, const RegPath& path) {
  // The cast is sound because the key found belongs to root, which came in as non-const.
  return const_cast<RegKey*>(FindRegKey(static_cast<const RegKey&>(root), path));
}

RegKey& CreateRegKey(RegKey& root, const RegPath& path, bool* created) {
  RegKey* key = &root;
  bool last = false;
  // Each level overwrites last, so the final one decides; an empty path leaves it false.
  for (const std::u16string& name : path) key = &key->AddSubkey(name, &last);
  if (created) *created = last;
  return *key;
}

std::u16string JoinRegPath(const RegPath& path) {
  std::u16string joined;
  for (const std::u16string& name : path) {
    if (!joined.empty()) joined += u'\\';
    joined += name;
  }
  return joined;
}
