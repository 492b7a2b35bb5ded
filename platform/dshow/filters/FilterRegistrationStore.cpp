/*
 * Stores one filter or category registration per registry key and reads filter registrations back.
 * Both writers create or open the key, then set its values one after another and stop at the first
 * failure, whose code becomes the HRESULT. The filter writer also clears leftovers from the key
 * before it sets anything. The reader goes the opposite way and yields a registration only when
 * each part is present and decodes. The path comes from FilterInstanceKeyPath throughout, so
 * writing, reading and deleting agree on the key, and the registry is the only state they share.
 */
#include "platform/dshow/filters/FilterRegistrationStore.h"

#include <vector>

#include "platform/kernel/WString.h"
#include "platform/registry/Registry.h"

namespace {

// The values a registration consists of; anything else under an instance key is left
// over from an earlier registration.
constexpr const char16_t* kRegistrationValues[] = {u"FriendlyName", u"CLSID", u"FilterData"};

// Owns one open key; closes it on every path out.
class OpenKey {
 public:
  OpenKey() = default;
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  ~OpenKey() {
    if (key_) RegCloseKey(key_);
  }
  // Gives the open or create call the place to store its handle. Use it for one such call per
  // object: a second would overwrite the first handle without closing it.
  HKEY* Receive() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The size passed is in bytes and counts the terminating null, as REG_SZ expects: "abc" is stored
// as (3 + 1) * 2 = 8 bytes.
LSTATUS SetString(HKEY key, const char16_t* name, const std::u16string& text) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

// Asks twice: the first call yields the type and size, the second the bytes. A missing value, a
// value of another type and a failed read all give the same empty result.
std::optional<std::vector<BYTE>> QueryValue(HKEY key, const char16_t* name, DWORD wantType) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != wantType)
    return std::nullopt;
  std::vector<BYTE> data(size);
  if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
  // The value may have shrunk between the two calls, so the buffer is cut to the size the second
  // call reports. If it grew instead, that call fails and nothing is returned.
  data.resize(size);
  return data;
}

std::optional<std::u16string> QueryString(HKEY key, const char16_t* name) {
  auto data = QueryValue(key, name, REG_SZ);
  if (!data) return std::nullopt;
  // Counts whole UTF-16 units, so an odd last byte is dropped: 9 bytes give 4 units. Trailing
  // nulls are then stripped, which removes the terminator that SetString stores and also accepts
  // text stored without one.
  std::u16string text(data->size() / sizeof(char16_t), u'\0');
  std::copy(data->begin(), data->begin() + text.size() * sizeof(char16_t), reinterpret_cast<BYTE*>(text.data()));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

bool IsRegistrationValue(std::u16string_view name) {
  for (const char16_t* kept : kRegistrationValues)
    if (WStrEqualI(name, kept)) return true;
  return false;
}

// Removes the subkeys and the values other than kRegistrationValues from the instance key,
// so that a new registration replaces the previous one instead of merging with it. The
// registration's own values are left to be set again: the store writes nothing for a value
// set to the bytes it has, so registering an identical filter again leaves the hive alone.
LSTATUS RemoveAllButRegistrationValues(HKEY key) {
  // Names are collected first and deleted afterwards. Deleting during the enumeration would shift
  // the indexes, and the entry that moves into the freed place would be skipped.
  std::vector<std::u16string> subkeys, values;
  std::u16string name(ORX_REG_MAX_VALUE_NAME + 1, u'\0');
  for (DWORD i = 0;; ++i) {
    // The call replaces length with the length of the name it found, so the full capacity must be
    // set again on each pass. Otherwise a short name would leave too little room for a longer one
    // after it.
    DWORD length = static_cast<DWORD>(name.size());
    const LSTATUS status = RegEnumKeyExW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return status;
    subkeys.emplace_back(name.data(), length);
  }
  for (DWORD i = 0;; ++i) {
    DWORD length = static_cast<DWORD>(name.size());
    const LSTATUS status = RegEnumValueW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return status;
    if (!IsRegistrationValue({name.data(), length})) values.emplace_back(name.data(), length);
  }
  // Each subkey goes with everything below it. The first failure ends the cleanup, and entries
  // deleted up to then stay deleted.
  for (const std::u16string& subkey : subkeys)
    if (LSTATUS status = RegDeleteTreeW(key, subkey.c_str()); status != ERROR_SUCCESS) return status;
  for (const std::u16string& value : values)
    if (LSTATUS status = RegDeleteValueW(key, value.c_str()); status != ERROR_SUCCESS) return status;
  return ERROR_SUCCESS;
}

}  // namespace

std::u16string FilterInstanceKeyPath(REFGUID category, const std::u16string& instance) {
  return u"CLSID\\" + GuidToString(category) + u"\\Instance\\" + instance;
}

HRESULT WriteFilterRegistration(REFGUID category, const std::u16string& instance,
                                const FilterRegistration& registration) {
  const std::u16string path = FilterInstanceKeyPath(category, instance);
  OpenKey key;
  // Opens the key if it exists and creates it otherwise. Read access is needed as well as write
  // access because the cleanup enumerates the key.
  LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_READ | KEY_WRITE, nullptr, key.Receive(), nullptr);
  if (status == ERROR_SUCCESS) status = RemoveAllButRegistrationValues(key.Get());
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);

  const std::vector<uint8_t> data = EncodeFilterData(registration.record);
  // The three values are not written as a unit, so a failure here leaves the earlier ones in
  // place. On a new key ReadFilterRegistration then finds a value missing and returns nothing.
  status = SetString(key.Get(), u"FriendlyName", registration.friendlyName);
  if (status == ERROR_SUCCESS) status = SetString(key.Get(), u"CLSID", GuidToString(registration.clsid));
  if (status == ERROR_SUCCESS)
    status = RegSetValueExW(key.Get(), u"FilterData", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT WriteCategoryRegistration(REFGUID categoryOfCategories, REFCLSID category, DWORD merit,
                                  const std::u16string& description) {
  OpenKey key;
  // Nothing is enumerated or cleared here, so write access is enough, and other values already
  // under the key survive a repeated registration.
  LSTATUS status =
      RegCreateKeyExW(HKEY_CLASSES_ROOT, FilterInstanceKeyPath(categoryOfCategories, GuidToString(category)).c_str(), 0,
                      nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, key.Receive(), nullptr);
  if (status == ERROR_SUCCESS) status = SetString(key.Get(), u"FriendlyName", description);
  if (status == ERROR_SUCCESS) status = SetString(key.Get(), u"CLSID", GuidToString(category));
  if (status == ERROR_SUCCESS)
    status = RegSetValueExW(key.Get(), u"Merit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&merit), sizeof merit);
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT DeleteFilterRegistration(REFGUID category, const std::u16string& instance) {
  // Removes the instance key with all its values and subkeys; the parent keys remain even when
  // this was their last instance.
  LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, FilterInstanceKeyPath(category, instance).c_str());
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

std::optional<FilterRegistration> ReadFilterRegistration(REFGUID category, const std::u16string& instance) {
  OpenKey key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, FilterInstanceKeyPath(category, instance).c_str(), 0, KEY_READ, key.Receive()) !=
      ERROR_SUCCESS)
    return std::nullopt;
  auto name = QueryString(key.Get(), u"FriendlyName");
  auto clsidText = QueryString(key.Get(), u"CLSID");
  auto data = QueryValue(key.Get(), u"FilterData", REG_BINARY);
  // All three values are required, each with the type the writer uses. An empty name still counts
  // as present, since only a failed query gives no value.
  if (!name || !clsidText || !data) return std::nullopt;

  FilterRegistration registration;
  registration.friendlyName = *name;
  if (FAILED(CLSIDFromString(clsidText->c_str(), &registration.clsid))) return std::nullopt;
  auto record = DecodeFilterData(data->data(), data->size());
  if (!record) return std::nullopt;
  registration.record = std::move(*record);
  return registration;
}
