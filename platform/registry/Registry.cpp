// The registry functions: argument checks and Win32 answers over KeyHandleTable (what a
// handle stands for) and HiveStore (the hive files). Reads work on a snapshot of the
// hive; every change is one HiveStore transaction.
#include "platform/registry/Registry.h"

#include "platform/kernel/WString.h"
#include "platform/registry/HiveStore.h"
#include "platform/registry/KeyHandleTable.h"
#include "platform/registry/StoreLocation.h"

#include <algorithm>
#include <cstring>

namespace {

// Both stores are built on the first call, whichever hive is asked for, and live until the process
// ends. Initialization of function statics is thread-safe, so concurrent first calls share the
// same two objects.
HiveStore& Hive(HiveId id) {
  static HiveStore classesRoot(u"HKEY_CLASSES_ROOT");
  static HiveStore currentUser(u"HKEY_CURRENT_USER");
  return id == HiveId::ClassesRoot ? classesRoot : currentUser;
}

// A null name becomes the empty name, so both reach the key's default value.
std::u16string_view NameOf(LPCWSTR name) { return name ? std::u16string_view(name) : std::u16string_view(); }

RegPath Concat(const RegPath& base, const RegPath& rest) {
  RegPath path = base;
  path.insert(path.end(), rest.begin(), rest.end());
  return path;
}

// A snapshot of the hive of key and the key's node in it.
struct KeyView {
  // Owns the tree that key points into: key, and any value or name reached through it, is valid
  // only while this view lives.
  std::shared_ptr<const RegKey> hive;
  const RegKey* key = nullptr;
};

// ERROR_KEY_DELETED when the handle's key is gone.
LSTATUS View(const OpenKey& open, KeyView* view) {
  // The path is looked up afresh in the current store directory on each call, because a handle
  // holds no pointer into a tree.
  view->hive = Hive(open.hive).Read(StoreLocation::Current());
  view->key = FindRegKey(*view->hive, open.path);
  return view->key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// A change to the key of open, which must still exist.
LSTATUS ChangeKey(const OpenKey& open, const std::function<LSTATUS(RegKey&, bool*)>& change) {
  // The key is searched again inside the transaction, since another handle or process may have
  // deleted it after the caller's own checks. The change callback gets the live key and reports
  // through *changed whether it altered anything.
  return Hive(open.hive).Modify(StoreLocation::Current(), [&](RegKey& root, bool* changed) {
    RegKey* key = FindRegKey(root, open.path);
    return key ? change(*key, changed) : LSTATUS(ERROR_KEY_DELETED);
  });
}

// Resolves a handle and checks its rights. All bits of needed must be present: a KEY_READ handle
// (0x00020019) passes KEY_QUERY_VALUE (0x0001) but fails KEY_SET_VALUE (0x0002). With needed = 0
// any valid handle passes.
LSTATUS Lookup(HKEY hKey, REGSAM needed, OpenKey* open) {
  if (!KeyHandleTable::Instance().Lookup(hKey, open)) return ERROR_INVALID_HANDLE;
  if ((open->access & needed) != needed) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// Copies a name into a caller's buffer of *capacity units (with the terminator).
LSTATUS CopyName(const std::u16string& name, LPWSTR buffer, DWORD* capacity) {
  // The name "ORX" needs a capacity of 4 and sets it to 3 on success. When the buffer is too
  // small, neither it nor *capacity is touched.
  if (*capacity < name.size() + 1) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = u'\0';
  *capacity = DWORD(name.size());
  return ERROR_SUCCESS;
}

// The data part of RegQueryValueExW / RegEnumValueW.
LSTATUS CopyData(const RegValue& value, DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
  // The type is stored before the size check, so a caller with too small a buffer still learns it.
  if (lpType) *lpType = value.type;
  if (!lpcbData) return ERROR_SUCCESS;
  const DWORD size = DWORD(value.data.size());
  // Nothing is copied in part: for 4 bytes of data and a buffer of 2, *lpcbData becomes 4 and
  // lpData stays as it was. A null lpData skips this test and gets the size with ERROR_SUCCESS.
  if (lpData && *lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  // An empty vector may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (lpData && size > 0) std::memcpy(lpData, value.data.data(), size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

// Answers a handle to an existing key, or creates the missing levels first. The handle is added
// last, so a failed change leaves no handle behind and *phkResult null.
LSTATUS CreateKey(HKEY hKey, LPCWSTR lpSubKey, DWORD dwOptions, REGSAM samDesired, PHKEY phkResult,
                  DWORD* lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  if (dwOptions != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  OpenKey parent;
  // No right is asked for yet: KEY_CREATE_SUB_KEY matters only once the key turns out to be
  // missing.
  if (LSTATUS r = Lookup(hKey, 0, &parent)) return r;
  RegPath sub;
  if (LSTATUS r = ParseRegPath(lpSubKey, &sub)) return r;
  OpenKey target{parent.hive, Concat(parent.path, sub), samDesired};

  KeyView view;
  if (LSTATUS r = View(parent, &view)) return r;
  bool created = false;
  // The snapshot decides whether a transaction is needed at all; opening an existing key never
  // starts one.
  if (!FindRegKey(*view.key, sub)) {
    if ((parent.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
    const LSTATUS r = ChangeKey(parent, [&](RegKey& key, bool* changed) {
      // created is set inside the transaction, not taken from the snapshot, because another
      // process may have made the key in between.
      CreateRegKey(key, sub, &created);
      *changed = created;
      return LSTATUS(ERROR_SUCCESS);
    });
    if (r != ERROR_SUCCESS) return r;
  }
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *phkResult = KeyHandleTable::Instance().Add(std::move(target));
  return ERROR_SUCCESS;
}

// A deleted parent answers ERROR_KEY_DELETED through View, while a missing subkey answers
// ERROR_FILE_NOT_FOUND.
LSTATUS OpenExistingKey(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  OpenKey parent;
  if (LSTATUS r = Lookup(hKey, 0, &parent)) return r;
  RegPath sub;
  // Of the parse errors just ERROR_BAD_PATHNAME is passed on; the others are reported as a key
  // that does not exist. CreateKey passes all of them on.
  if (LSTATUS r = ParseRegPath(lpSubKey, &sub)) return r == ERROR_BAD_PATHNAME ? r : ERROR_FILE_NOT_FOUND;
  KeyView view;
  if (LSTATUS r = View(parent, &view)) return r;
  if (!FindRegKey(*view.key, sub)) return ERROR_FILE_NOT_FOUND;
  *phkResult = KeyHandleTable::Instance().Add(OpenKey{parent.hive, Concat(parent.path, sub), samDesired});
  return ERROR_SUCCESS;
}

LSTATUS QueryValue(HKEY hKey, LPCWSTR lpValueName, DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
  // A buffer without a size cannot be checked for room. Both pointers null is allowed and reads
  // the type alone.
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (LSTATUS r = Lookup(hKey, KEY_QUERY_VALUE, &open)) return r;
  KeyView view;
  if (LSTATUS r = View(open, &view)) return r;
  const RegValue* value = view.key->FindValue(NameOf(lpValueName));
  if (!value) return ERROR_FILE_NOT_FOUND;
  return CopyData(*value, lpType, lpData, lpcbData);
}

LSTATUS SetValue(HKEY hKey, LPCWSTR lpValueName, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  if (!lpData && cbData > 0) return ERROR_INVALID_PARAMETER;
  if (!IsValidValueName(NameOf(lpValueName))) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (LSTATUS r = Lookup(hKey, KEY_SET_VALUE, &open)) return r;
  // The caller's bytes are copied before the transaction begins. A null lpData gets here only with
  // cbData = 0 and gives an empty value.
  std::vector<BYTE> data(lpData, lpData + cbData);
  // The callback moves data out, so it can store the bytes only on its first run.
  return ChangeKey(open, [&](RegKey& key, bool* changed) {
    *changed = key.SetValue(NameOf(lpValueName), dwType, std::move(data));
    return LSTATUS(ERROR_SUCCESS);
  });
}

LSTATUS DeleteValue(HKEY hKey, LPCWSTR lpValueName) {
  OpenKey open;
  if (LSTATUS r = Lookup(hKey, KEY_SET_VALUE, &open)) return r;
  return ChangeKey(open, [&](RegKey& key, bool* changed) {
    *changed = key.DeleteValue(NameOf(lpValueName));
    // Deleting a missing value is an error here, and *changed stays false for it.
    return *changed ? LSTATUS(ERROR_SUCCESS) : LSTATUS(ERROR_FILE_NOT_FOUND);
  });
}

// Works from the hive's root instead of through ChangeKey, because the key to remove may be the
// handle's own, whose parent lies above open.path. With open.path {Software, ORX} and an empty
// sub, target is {Software, ORX} and parentPath is {Software}.
LSTATUS DeleteKey(HKEY hKey, LPCWSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (LSTATUS r = Lookup(hKey, 0, &open)) return r;
  RegPath sub;
  if (LSTATUS r = ParseRegPath(lpSubKey, &sub)) return r == ERROR_BAD_PATHNAME ? r : ERROR_FILE_NOT_FOUND;
  const RegPath target = Concat(open.path, sub);
  // This must come before parentPath is built: end() - 1 is not valid on an empty path.
  if (target.empty()) return ERROR_ACCESS_DENIED;  // a hive's root cannot be deleted
  const RegPath parentPath(target.begin(), target.end() - 1);
  return Hive(open.hive).Modify(StoreLocation::Current(), [&](RegKey& root, bool* changed) {
    // Checked first so that a dead handle is told apart from a missing subkey.
    if (!FindRegKey(root, open.path)) return LSTATUS(ERROR_KEY_DELETED);
    RegKey* parent = FindRegKey(root, parentPath);
    const RegKey* key = parent ? parent->FindSubkey(target.back()) : nullptr;
    if (!key) return LSTATUS(ERROR_FILE_NOT_FOUND);
    // Tested inside the transaction, so a subkey added by another process just before still blocks
    // the deletion.
    if (key->SubkeyCount() > 0) return LSTATUS(ERROR_ACCESS_DENIED);
    *changed = parent->RemoveSubkey(target.back());
    return LSTATUS(ERROR_SUCCESS);
  });
}

LSTATUS DeleteTree(HKEY hKey, LPCWSTR lpSubKey) {
  OpenKey open;
  if (LSTATUS r = Lookup(hKey, 0, &open)) return r;
  RegPath sub;
  if (LSTATUS r = ParseRegPath(lpSubKey, &sub)) return r == ERROR_BAD_PATHNAME ? r : ERROR_FILE_NOT_FOUND;
  // Without a subkey path the handle's key is emptied but stays, and clearing an already empty key
  // succeeds too.
  if (sub.empty()) {
    return ChangeKey(open, [](RegKey& key, bool* changed) {
      *changed = key.Clear();
      return LSTATUS(ERROR_SUCCESS);
    });
  }
  // sub has at least one level here, so the parent is the handle's key or lies below it and
  // ChangeKey is enough. For sub {A, B} the parent is {A}, and B goes with everything under it;
  // for {A} the path is empty and means the key itself.
  const RegPath parentPath(sub.begin(), sub.end() - 1);
  return ChangeKey(open, [&](RegKey& key, bool* changed) {
    RegKey* parent = FindRegKey(key, parentPath);
    if (!parent || !parent->RemoveSubkey(sub.back())) return LSTATUS(ERROR_FILE_NOT_FOUND);
    *changed = true;
    return LSTATUS(ERROR_SUCCESS);
  });
}

LSTATUS EnumKey(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD* lpcchName, LPWSTR lpClass, DWORD* lpcchClass,
                void* lpftLastWriteTime) {
  if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (LSTATUS r = Lookup(hKey, KEY_ENUMERATE_SUB_KEYS, &open)) return r;
  KeyView view;
  if (LSTATUS r = View(open, &view)) return r;
  // Each call takes a new snapshot, so adding or removing subkeys between calls shifts the
  // indexes. A loop that deletes while it enumerates has to allow for that.
  if (dwIndex >= view.key->SubkeyCount()) return ERROR_NO_MORE_ITEMS;
  // The name goes first: if it does not fit, the class and time outputs stay untouched.
  if (LSTATUS r = CopyName(view.key->SubkeyAt(dwIndex).Name(), lpName, lpcchName)) return r;
  if (lpClass && lpcchClass && *lpcchClass > 0) lpClass[0] = u'\0';
  if (lpcchClass) *lpcchClass = 0;
  if (lpftLastWriteTime) std::memset(lpftLastWriteTime, 0, 8);  // FILETIME: not kept
  return ERROR_SUCCESS;
}

LSTATUS EnumValue(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, DWORD* lpcchValueName, DWORD* lpType, BYTE* lpData,
                  DWORD* lpcbData) {
  if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (LSTATUS r = Lookup(hKey, KEY_QUERY_VALUE, &open)) return r;
  KeyView view;
  if (LSTATUS r = View(open, &view)) return r;
  const std::vector<RegValue>& values = view.key->Values();
  if (dwIndex >= values.size()) return ERROR_NO_MORE_ITEMS;
  // A name that does not fit returns before the type and data are written. When only the data does
  // not fit, the name is already stored and *lpcbData holds the size needed.
  if (LSTATUS r = CopyName(values[dwIndex].name, lpValueName, lpcchValueName)) return r;
  return CopyData(values[dwIndex], lpType, lpData, lpcbData);
}

// The thread's last error follows every failing call, as for the other platform functions.
LSTATUS Done(LSTATUS status) {
  // Success leaves the thread's last error as it was. ERROR_NO_MORE_ITEMS counts as a failure, so
  // a finished enumeration sets it.
  if (status != ERROR_SUCCESS) SetLastError(DWORD(status));
  return status;
}

}  // namespace

// The unnamed parameters here and in the functions below are accepted and ignored.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD dwOptions, REGSAM samDesired, void*,
                        PHKEY phkResult, DWORD* lpdwDisposition) {
  return Done(CreateKey(hKey, lpSubKey, dwOptions, samDesired, phkResult, lpdwDisposition));
}

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  return Done(OpenExistingKey(hKey, lpSubKey, samDesired, phkResult));
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD*, DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
  return Done(QueryValue(hKey, lpValueName, lpType, lpData, lpcbData));
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  return Done(SetValue(hKey, lpValueName, dwType, lpData, cbData));
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) { return Done(DeleteValue(hKey, lpValueName)); }

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) { return Done(DeleteKey(hKey, lpSubKey)); }

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) { return Done(DeleteTree(hKey, lpSubKey)); }

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD* lpcchName, DWORD*, LPWSTR lpClass,
                      DWORD* lpcchClass, void* lpftLastWriteTime) {
  return Done(EnumKey(hKey, dwIndex, lpName, lpcchName, lpClass, lpcchClass, lpftLastWriteTime));
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, DWORD* lpcchValueName, DWORD*, DWORD* lpType,
                      BYTE* lpData, DWORD* lpcbData) {
  return Done(EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpType, lpData, lpcbData));
}

LSTATUS RegCloseKey(HKEY hKey) {
  return Done(KeyHandleTable::Instance().Remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

// The hive is not read, so a handle whose key was deleted still answers ERROR_SUCCESS.
LSTATUS RegFlushKey(HKEY hKey) {
  OpenKey open;
  return Done(Lookup(hKey, 0, &open));
}
