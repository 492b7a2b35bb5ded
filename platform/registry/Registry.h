// The per-user registry store: the Win32 registry functions over one text file per hive.
//
// Two hives exist, HKEY_CURRENT_USER and HKEY_CLASSES_ROOT. Each is kept as a UTF-8 text
// file in the well-known ".reg" form ("HKEY_CURRENT_USER.reg", "HKEY_CLASSES_ROOT.reg")
// in the store directory: $XDG_CONFIG_HOME/orx-transcoder/registry/ (default
// ~/.config/orx-transcoder/registry/), or the directory given to SetRegistryStoreDirectory.
//
// Semantics follow the documented Win32 behaviour:
// - Key names are case-insensitive (their case is kept as created), '\' separates levels.
// - Values are stored as typed bytes exactly as given; strings report (length + 1) * 2 bytes
//   when they were set with their terminator, as the documentation asks callers to do.
// - The default value of a key is the value with a null or empty name.
// - A query with a small buffer answers ERROR_MORE_DATA and the size it needs; a query
//   with null data answers the size alone.
// - RegDeleteKeyW refuses a key that has subkeys (ERROR_ACCESS_DENIED); RegDeleteTreeW
//   removes a whole tree.
// - Every call answers a Win32 error code (LSTATUS); a failing call also sets the thread's
//   last error to it, as the other platform functions do.
// - A handle keeps a path, not the data: an open handle sees changes made through other
//   handles and other processes; a handle whose key was deleted answers ERROR_KEY_DELETED.
// - A handle opened without the access right an operation needs answers ERROR_ACCESS_DENIED.
//
// Every change is one transaction under an exclusive lock of the hive, against the file's
// current contents, written to a temporary file and renamed into place: two processes do
// not lose each other's writes, and a writer killed at any moment leaves the previous
// hive intact. All functions are thread-safe.
//
// A store directory that cannot be created makes every change fail with
// ERROR_PATH_NOT_FOUND or ERROR_ACCESS_DENIED; reads then find nothing.
#pragma once

#include "platform/kernel/WinTypes.h"

#include <cstdint>
#include <string>

// An open registry key. Opaque: a value the store validates, never dereferenced.
struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;

typedef LONG LSTATUS;
typedef DWORD REGSAM;

// The predefined keys, always open, never closed (RegCloseKey on them succeeds).
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))

// Access rights (REGSAM).
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_READ 0x00020019u   // read control, query value, enumerate subkeys, notify
#define KEY_WRITE 0x00020006u  // read control, set value, create subkey
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0x000F003Fu

// Value types.
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

// Options of RegCreateKeyExW: only non-volatile keys exist in this store.
#define REG_OPTION_NON_VOLATILE 0x0u

// Dispositions of RegCreateKeyExW.
#define REG_CREATED_NEW_KEY 0x1u
#define REG_OPENED_EXISTING_KEY 0x2u

// Limits documented for the registry, in UTF-16 units without the terminator.
#define ORX_REG_MAX_KEY_NAME 255
#define ORX_REG_MAX_VALUE_NAME 16383

// Opens or creates lpSubKey (several levels at once) below hKey. Null or empty lpSubKey
// answers a new handle to hKey itself. lpClass and lpSecurityAttributes are ignored;
// dwOptions must be REG_OPTION_NON_VOLATILE. Creating a key needs KEY_CREATE_SUB_KEY on hKey.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                        void* lpSecurityAttributes, PHKEY phkResult, DWORD* lpdwDisposition);

// Opens an existing key: ERROR_FILE_NOT_FOUND when it does not exist (*phkResult = null).
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);

// Reads a value's type and bytes. lpData null: only the size. Needs KEY_QUERY_VALUE.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                         DWORD* lpcbData);

// Stores cbData bytes of lpData as a value of type dwType. Needs KEY_SET_VALUE.
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData);

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some).
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);

// Deletes lpSubKey with all its subkeys and values; with null lpSubKey, deletes every
// subkey and value of hKey but keeps hKey.
LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);

// The dwIndex-th subkey name, in case-insensitive name order. *lpcchName: buffer size in
// UTF-16 units including the terminator on entry, name length without it on success.
// lpClass receives an empty class name; lpftLastWriteTime (a FILETIME, 8 bytes) receives 0.
LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD* lpcchName, DWORD* lpReserved, LPWSTR lpClass,
                      DWORD* lpcchClass, void* lpftLastWriteTime);

// The dwIndex-th value of the key, in the order the values were first set.
LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, DWORD* lpcchValueName, DWORD* lpReserved,
                      DWORD* lpType, BYTE* lpData, DWORD* lpcbData);

LSTATUS RegCloseKey(HKEY hKey);

// Every change is on disk when its call returns; this only validates the handle.
LSTATUS RegFlushKey(HKEY hKey);

// Points the store at utf8Dir (created on the first change); an empty string returns to
// the default location. Open handles stay valid and follow the new location.
void SetRegistryStoreDirectory(const std::string& utf8Dir);

// The directory the store uses now (UTF-8).
std::string GetRegistryStoreDirectory();
