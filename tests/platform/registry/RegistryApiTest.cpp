// Win32 semantics of the registry functions over a private store.
#include "RegistryTestSupport.h"

#include <cstring>
#include <thread>

namespace {

using RegistryApiTest = RegistryStoreTest;

// Each case is written once and read three ways: size only, one byte short, and 16 bytes too long.
// Strings, numbers, blobs and empty data must all come back byte for byte.
TEST_F(RegistryApiTest, QueryReportsTypeAndSizeAndAsksForMoreData) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\ORX\\ORXTranscode");
  const std::vector<BYTE> blob(80, 0x5A);
  struct Case {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {u"Default Directory", REG_SZ, StringBytes(u"/home/u/视频")},  // (5 + 1 + 2) * 2
      {u"Empty", REG_SZ, StringBytes(u"")},                          // the terminator alone: 2
      {u"Expand", REG_EXPAND_SZ, StringBytes(u"%HOME%/x")},
      {u"X", REG_DWORD, {0x64, 0, 0, 0}},
      {u"Column Width", REG_BINARY, blob},
      {u"Nothing", REG_BINARY, {}},
      {u"Raw", REG_SZ, {0x41, 0x00, 0x42}},  // stored exactly as given, odd size and all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + 1));
    ASSERT_EQ(ERROR_SUCCESS, SetBytes(key, c.name, c.type, c.data));
    const DWORD size = DWORD(c.data.size());
    // Size-only query: null data.
    DWORD type = 99, cb = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, c.name, nullptr, &type, nullptr, &cb));
    EXPECT_EQ(c.type, type);
    EXPECT_EQ(size, cb);
    // A buffer one byte short: ERROR_MORE_DATA with the size needed.
    if (size > 0) {
      // Empty data is left out because no shorter buffer exists and size - 1 would wrap around in
      // a DWORD. For the directory string the call offers 21 bytes and must be told 22.
      std::vector<BYTE> small(size - 1);
      cb = size - 1;
      EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(key, c.name, nullptr, &type, small.data(), &cb));
      EXPECT_EQ(size, cb);
    }
    // A larger buffer: the bytes, and the size actually stored.
    std::vector<BYTE> big(size + 16, 0xEE);
    cb = DWORD(big.size());
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, c.name, nullptr, &type, big.data(), &cb));
    EXPECT_EQ(size, cb);
    EXPECT_EQ(c.data, std::vector<BYTE>(big.begin(), big.begin() + cb));
  }
  // Strings report (length + 1) * 2 bytes.
  EXPECT_EQ((10u + 1) * 2, Query(key, u"Default Directory").data.size());
  // Data without a size pointer is refused; type alone is fine.
  BYTE buffer[8];
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExW(key, u"X", nullptr, nullptr, buffer, nullptr));
  DWORD type = 0;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"X", nullptr, &type, nullptr, nullptr));
  EXPECT_EQ(REG_DWORD, type);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Query(key, u"Missing").status);
  RegCloseKey(key);
}

// Null and empty names must reach the same value, so each write is read back through the other
// form. The first query shows that a new key has no default value at all, rather than an empty
// string.
TEST_F(RegistryApiTest, DefaultValueHasNullOrEmptyName) {
  HKEY key = CreateKey(HKEY_CLASSES_ROOT, u"CLSID\\{36B426DE-B820-49C8-94F8-4754C0C6E604}");
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Query(key, nullptr).status);  // not set yet
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, nullptr, u"ORX Mux Filter"));
  EXPECT_EQ(StringBytes(u"ORX Mux Filter"), Query(key, u"").data);
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, u"", u"Renamed"));
  EXPECT_EQ(StringBytes(u"Renamed"), Query(key, nullptr).data);
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, nullptr));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Query(key, u"").status);
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling) {
  DWORD disposition = 0;
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\ORX\\ORXTranscode", 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  HKEY again = nullptr;
  // The path differs in case and ends in one backslash, which is accepted; a leading or doubled
  // backslash gives ERROR_BAD_PATHNAME in the next test.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\orx\\orxtranscode\\", 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &again, &disposition));
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);

  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"V_EncodeType", 1));
  EXPECT_EQ(1u, QueryDword(again, u"v_encodetype"));
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"V_ENCODETYPE", 0));  // same value, new data
  WCHAR name[32];
  DWORD cch = 32;
  // The second write changed the data but not the name, so entry 0 keeps the first spelling. cch
  // goes in as the capacity, 32, and comes back as 12, the length without the terminator. Finding
  // no entry 1 then shows that the other spelling added no second value.
  ASSERT_EQ(ERROR_SUCCESS, RegEnumValueW(again, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::u16string(u"V_EncodeType"), std::u16string(name, cch));
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueW(again, 1, name, &cch, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0u, QueryDword(key, u"V_EncodeType"));

  // Non-ASCII letters fold too.
  HKEY cyr = CreateKey(key, u"Ключ");
  HKEY opened = nullptr;
  EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(key, u"КЛЮЧ", 0, KEY_READ, &opened));
  for (HKEY h : {key, again, cyr, opened}) EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(h));
}

TEST_F(RegistryApiTest, ErrorsOfOpenCreateAndHandles) {
  // A non-null start value gives the null check below its meaning: a failed open must clear the
  // output handle, not leave it alone.
  HKEY key = reinterpret_cast<HKEY>(uintptr_t(1));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Missing", 0, KEY_READ, &key));
  EXPECT_EQ(nullptr, key);
  EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());  // failing calls also set the last error
  EXPECT_EQ(ERROR_BAD_PATHNAME,
            RegCreateKeyExW(HKEY_CURRENT_USER, u"\\Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  EXPECT_EQ(ERROR_BAD_PATHNAME,
            RegCreateKeyExW(HKEY_CURRENT_USER, u"a\\\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  const std::u16string longName(256, u'k');
  // Key names may have at most 255 characters, so 256 is the shortest length refused.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegCreateKeyExW(HKEY_CURRENT_USER, longName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                     nullptr, &key, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegCreateKeyExW(HKEY_CURRENT_USER, u"a", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, SetString(HKEY_CURRENT_USER, u"line\nbreak", u"x"));

  // Unknown, closed and null handles.
  HKEY open = CreateKey(HKEY_CURRENT_USER, u"Software");
  ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(open));
  for (HKEY bad : {open, static_cast<HKEY>(nullptr), reinterpret_cast<HKEY>(uintptr_t(0x1234))}) {
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(bad));
    EXPECT_EQ(ERROR_INVALID_HANDLE, SetDword(bad, u"X", 1));
    EXPECT_EQ(ERROR_INVALID_HANDLE, Query(bad, u"X").status);
    // On a good handle an empty subkey opens the key itself, so the handle is the only thing wrong
    // here.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExW(bad, u"", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegFlushKey(bad));
  }
  // Closing a predefined key reports success but has no effect, as the flush and the write after
  // it show.
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_CURRENT_USER));  // predefined keys stay open
  EXPECT_EQ(ERROR_SUCCESS, RegFlushKey(HKEY_CURRENT_USER));
  EXPECT_EQ(ERROR_SUCCESS, SetDword(HKEY_CURRENT_USER, u"StillOpen", 1));
}

// Rights belong to the handle, not the key: three handles with different access point at the same
// key. Refused calls must leave the data at 7, and a permitted write must show through a handle
// opened before it.
TEST_F(RegistryApiTest, AccessRightsOfTheHandleAreChecked) {
  HKEY writable = CreateKey(HKEY_CURRENT_USER, u"Software\\ORX");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(writable, u"X", 7));
  HKEY reader = nullptr, writer = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\ORX", 0, KEY_READ, &reader));
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\ORX", 0, KEY_WRITE, &writer));
  EXPECT_EQ(ERROR_ACCESS_DENIED, SetDword(reader, u"X", 8));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueW(reader, u"X"));
  HKEY created = nullptr;
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExW(reader, u"New", 0, nullptr, 0, KEY_READ, nullptr, &created, nullptr));
  EXPECT_EQ(nullptr, created);
  // KEY_WRITE covers setting values and creating subkeys but neither querying nor enumerating, so
  // this handle cannot read back what it may write.
  EXPECT_EQ(ERROR_ACCESS_DENIED, Query(writer, u"X").status);
  WCHAR name[8];
  DWORD cch = 8;
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegEnumKeyExW(writer, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(7u, QueryDword(reader, u"X"));
  EXPECT_EQ(ERROR_SUCCESS, SetDword(writer, u"X", 9));
  EXPECT_EQ(9u, QueryDword(reader, u"X"));
  for (HKEY h : {writable, reader, writer}) RegCloseKey(h);
}

// The steps build on each other: the CLSID key is refused deletion while it has a subkey, then
// emptied, filled again and removed as a tree. `clsid` stays open throughout so that its answer
// after the removal can be checked.
TEST_F(RegistryApiTest, DeleteKeyRefusesSubkeysDeleteTreeRemovesAll) {
  HKEY clsid = CreateKey(HKEY_CLASSES_ROOT, u"CLSID\\{8578ED81-CFBE-4DD8-B356-1622422D6520}");
  HKEY inproc = CreateKey(clsid, u"InprocServer32");
  ASSERT_EQ(ERROR_SUCCESS, SetString(inproc, u"ThreadingModel", u"Both"));
  ASSERT_EQ(ERROR_SUCCESS, SetString(clsid, nullptr, u"Tempra"));

  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{8578ED81-CFBE-4DD8-B356-1622422D6520}"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{missing}"));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteKeyW(HKEY_CLASSES_ROOT, nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(HKEY_CLASSES_ROOT, u""));  // a hive's root

  // A handle to a deleted key answers ERROR_KEY_DELETED.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(clsid, u"inprocserver32"));
  EXPECT_EQ(ERROR_KEY_DELETED, Query(inproc, u"ThreadingModel").status);
  EXPECT_EQ(ERROR_KEY_DELETED, SetDword(inproc, u"X", 1));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(inproc));

  // Tree of the key itself: its values and subkeys go, the key stays.
  RegCloseKey(CreateKey(clsid, u"A\\B\\C"));
  // The single create call above made A and A\B as well as C. A null subkey means the handle's own
  // key, which is emptied but kept, so `clsid` stays usable for the next steps.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(clsid, nullptr));
  HKEY probe = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(clsid, u"A", 0, KEY_READ, &probe));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Query(clsid, nullptr).status);
  EXPECT_EQ(ERROR_SUCCESS,
            RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{8578ED81-CFBE-4DD8-B356-1622422D6520}", 0, KEY_READ, &probe));
  RegCloseKey(probe);

  // Tree of a subkey: gone with everything below; a second time: not found.
  RegCloseKey(CreateKey(clsid, u"A\\B\\C"));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID\\{8578ED81-CFBE-4DD8-B356-1622422D6520}"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID\\{8578ED81-CFBE-4DD8-B356-1622422D6520}"));
  EXPECT_EQ(ERROR_KEY_DELETED, Query(clsid, nullptr).status);
  // CLSID came into being as a parent in the first create call. A plain delete refuses keys with
  // subkeys, so success here shows that the tree removal took its child away.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID"));  // now empty
  RegCloseKey(clsid);
}

TEST_F(RegistryApiTest, EnumerationOrderBuffersAndEnd) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Enum");
  // The creation order differs from the expected one. With case ignored, alpha is a prefix of
  // alpha2 and comes first; comparing raw characters would put ALPHA2 ahead, since L sorts before
  // l.
  for (const char16_t* sub : {u"beta", u"Alpha", u"gamma", u"ALPHA2"}) RegCloseKey(CreateKey(key, sub));
  std::vector<std::u16string> keys;
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    DWORD cch = 64;
    const LSTATUS r = RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(ERROR_SUCCESS, r);
    EXPECT_EQ(0, name[cch]);
    keys.emplace_back(name, cch);
  }
  // Subkeys in case-insensitive name order, with their own spelling.
  EXPECT_EQ((std::vector<std::u16string>{u"Alpha", u"ALPHA2", u"beta", u"gamma"}), keys);
  WCHAR small[6];
  DWORD cch = 5;  // "Alpha" needs 6 with its terminator
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExW(key, 0, small, &cch, nullptr, nullptr, nullptr, nullptr));
  // The capacity counts the terminator but the returned length does not, so 6 goes in and 5 comes
  // out.
  cch = 6;
  EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyExW(key, 0, small, &cch, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(5u, cch);

  // Values in the order they were first set, with type and data.
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"Z", 26));
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, u"A", u"text"));
  // Setting Z again changes its data but not its place, so entry 0 below is Z with 27, ahead of A.
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"Z", 27));
  WCHAR name[8];
  DWORD type = 0;
  BYTE data[16];
  DWORD cb = sizeof data;
  cch = 8;
  ASSERT_EQ(ERROR_SUCCESS, RegEnumValueW(key, 0, name, &cch, nullptr, &type, data, &cb));
  EXPECT_EQ(std::u16string(u"Z"), std::u16string(name, cch));
  EXPECT_EQ(REG_DWORD, type);
  EXPECT_EQ(4u, cb);
  EXPECT_EQ(27, data[0]);
  cch = 8;
  cb = 4;  // "text" needs 10 bytes
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(key, 1, name, &cch, nullptr, &type, data, &cb));
  EXPECT_EQ(10u, cb);
  cch = 8;
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueW(key, 2, name, &cch, nullptr, &type, nullptr, nullptr));
  RegCloseKey(key);
}

// Each thread opens its own handle to the same key and writes its own names, so a missing value
// means that one writer's update was lost to another's. Names run from T0_A to T3_Y: 4 threads
// times 25 values.
TEST_F(RegistryApiTest, ThreadsWritingAtOnceLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kValues = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Threads");
      for (int i = 0; i < kValues; ++i) {
        const std::u16string name = IndexedName(u'T', t, i);
        // t * 100 + i is unique while i stays below 100: thread 2 at step 7 writes 207. Reading
        // another writer's data would therefore be noticed.
        EXPECT_EQ(ERROR_SUCCESS, SetDword(key, name.c_str(), DWORD(t * 100 + i)));
        EXPECT_EQ(DWORD(t * 100 + i), QueryDword(key, name.c_str()));
      }
      RegCloseKey(key);
    });
  }
  for (auto& th : threads) th.join();
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Threads", KEY_READ);
  int count = 0;
  WCHAR name[16];
  DWORD cch = 16;
  // count is both the index and the tally. cch must be reset each round, because a successful call
  // leaves the name length 4 in it, one less than a name with its terminator needs.
  while (RegEnumValueW(key, DWORD(count), name, &cch, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
    ++count;
    cch = 16;
  }
  EXPECT_EQ(kThreads * kValues, count);
  RegCloseKey(key);
}

}  // namespace
