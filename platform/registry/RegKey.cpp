/*
 * Holds a tree of named keys, each owning its subkeys through unique_ptr. Subkeys stay sorted
 * without regard to case, so LowerBound serves lookup, insertion and removal alike, while values
 * keep the order of their first setting and are searched one by one.
 */
#include "platform/registry/RegKey.h"

#include <algorithm>

#include "platform/kernel/WString.h"

int CompareRegNames(std::u16string_view a, std::u16string_view b) { return WStrCmpI(a, b); }

RegKey::RegKey(std::u16string name) : name_(std::move(name)) {}

// A deep copy: every subkey is cloned in turn, and keeping their order keeps them sorted.
RegKey::RegKey(const RegKey& other) : name_(other.name_), values_(other.values_) {
  subkeys_.reserve(other.subkeys_.size());
  for (const auto& sub : other.subkeys_) subkeys_.push_back(std::make_unique<RegKey>(*sub));
}

RegKey& RegKey::operator=(const RegKey& other) {
  if (this != &other) {
    // Copying first matters when other lies inside this tree: replacing subkeys_ directly would
    // destroy it while it is being read.
    RegKey copy(other);
    name_ = std::move(copy.name_);
    subkeys_ = std::move(copy.subkeys_);
    values_ = std::move(copy.values_);
  }
  return *this;
}

// Gives the first position whose name is not less than name. With "Alpha" and "Gamma", "beta"
// gives 1 and "zeta" gives 2, the size, so callers must check both the range and the name.
size_t RegKey::LowerBound(std::u16string_view name) const {
  auto it = std::lower_bound(
      subkeys_.begin(), subkeys_.end(), name,
      [](const std::unique_ptr<RegKey>& key, std::u16string_view n) { return CompareRegNames(key->name_, n) < 0; });
  return size_t(it - subkeys_.begin());
}

RegKey* RegKey::FindSubkey(std::u16string_view name) {
  const size_t i = LowerBound(name);
  if (i < subkeys_.size() && CompareRegNames(subkeys_[i]->name_, name) == 0) return subkeys_[i].get();
  return nullptr;
}

const RegKey* RegKey::FindSubkey(std::u16string_view name) const { return const_cast<RegKey*>(this)->FindSubkey(name); }

RegKey& RegKey::AddSubkey(std::u16string_view name, bool* created) {
  const size_t i = LowerBound(name);
  if (i < subkeys_.size() && CompareRegNames(subkeys_[i]->name_, name) == 0) {
    if (created) *created = false;
    return *subkeys_[i];
  }
  if (created) *created = true;
  // Inserting at the lower bound keeps the order. The vector moves only pointers, so references to
  // other subkeys stay valid.
  auto it = subkeys_.insert(subkeys_.begin() + ptrdiff_t(i), std::make_unique<RegKey>(std::u16string(name)));
  return **it;
}

bool RegKey::RemoveSubkey(std::u16string_view name) {
  const size_t i = LowerBound(name);
  if (i >= subkeys_.size() || CompareRegNames(subkeys_[i]->name_, name) != 0) return false;
  subkeys_.erase(subkeys_.begin() + ptrdiff_t(i));
  return true;
}

const RegValue* RegKey::FindValue(std::u16string_view name) const {
  // Callers nearly always spell a name as it was stored: try that first, it is a memcmp.
  for (const RegValue& v : values_) {
    if (v.name == name) return &v;
  }
  for (const RegValue& v : values_) {
    if (v.name.size() == name.size() && CompareRegNames(v.name, name) == 0) return &v;
  }
  return nullptr;
}

bool RegKey::SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data) {
  for (RegValue& v : values_) {
    if (CompareRegNames(v.name, name) != 0) continue;
    // Windows keeps the name's first spelling; only type and data change.
    if (v.type == type && v.data == data) return false;
    v.type = type;
    v.data = std::move(data);
    return true;
  }
  values_.push_back(RegValue{std::u16string(name), type, std::move(data)});
  return true;
}

bool RegKey::DeleteValue(std::u16string_view name) {
  for (auto it = values_.begin(); it != values_.end(); ++it) {
    if (CompareRegNames(it->name, name) == 0) {
      // Erasing invalidates the iterator, so the loop must end here. One match is enough, since
      // SetValue does not add a second value under an equal name.
      values_.erase(it);
      return true;
    }
  }
  return false;
}

bool RegKey::Clear() {
  const bool any = !subkeys_.empty() || !values_.empty();
  subkeys_.clear();
  values_.clear();
  return any;
}

bool RegKey::operator==(const RegKey& other) const {
  if (name_ != other.name_ || values_ != other.values_ || subkeys_.size() != other.subkeys_.size()) return false;
  // Both lists are sorted, so subkeys can be compared by position. Values are compared in stored
  // order, so the same values set in another order make the keys unequal.
  for (size_t i = 0; i < subkeys_.size(); ++i) {
    if (!(*subkeys_[i] == *other.subkeys_[i])) return false;
  }
  return true;
}
