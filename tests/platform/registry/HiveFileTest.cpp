// The hive files on disk: their text, changes made by others, damaged files and a store
// directory that cannot be created.
#include "platform/registry/RegPath.h"
#include "platform/registry/RegTextParser.h"

#include "RegistryTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

using HiveFileTest = RegistryStoreTest;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

TEST_F(HiveFileTest, HiveIsReadableTextInItsOwnFile) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\ORX\\ORXTranscode");
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, u"Default Directory", u"/home/用户/输出"));
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"X", 100));
  ASSERT_EQ(ERROR_SUCCESS, SetBytes(key, u"Column Width", REG_BINARY, {0x64, 0, 0, 0, 0xc8, 0, 0, 0}));
  RegCloseKey(key);
  EXPECT_EQ(
      "Windows Registry Editor Version 5.00\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software]\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\ORX]\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\ORX\\ORXTranscode]\n"
      "\"Default Directory\"=\"/home/用户/输出\"\n"
      "\"X\"=dword:00000064\n"
      "\"Column Width\"=hex:64,00,00,00,c8,00,00,00\n"
      "\n",
      ReadHiveFile());
  // The other hive has its own file, written only when it changes; no temporary is left.
  EXPECT_FALSE(std::filesystem::exists(HivePath("HKEY_CLASSES_ROOT")));
  EXPECT_FALSE(std::filesystem::exists(HivePath() + ".tmp"));
  RegCloseKey(CreateKey(HKEY_CLASSES_ROOT, u"CLSID"));
  EXPECT_EQ("Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\CLSID]\n\n",
            ReadHiveFile("HKEY_CLASSES_ROOT"));
}

TEST_F(HiveFileTest, ChangesMadeByOthersAreReadAndKept) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"K");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"Mine", 1));
  EXPECT_EQ(1u, QueryDword(key, u"Mine"));  // now cached

  // Another process replaces the file (as the store does: a new file renamed into place).
  const std::string header = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n";
  WriteText(HivePath() + ".other", header + "\"Mine\"=dword:00000002\n\"Theirs\"=\"t\"\n");
  ASSERT_EQ(0, rename((HivePath() + ".other").c_str(), HivePath().c_str()));
  EXPECT_EQ(2u, QueryDword(key, u"Mine"));
  EXPECT_EQ(StringBytes(u"t"), Query(key, u"Theirs").data);

  // A hand edit in place, same size: still seen. (An editor saves at a later time than the
  // last write; set that time explicitly, since coarse file-system clocks may not tick
  // between two writes of a fast test.)
  const auto before = std::filesystem::last_write_time(HivePath());
  WriteText(HivePath(), header + "\"Mine\"=dword:00000003\n\"Theirs\"=\"u\"\n");
  std::filesystem::last_write_time(HivePath(), before + std::chrono::seconds(1));
  EXPECT_EQ(3u, QueryDword(key, u"Mine"));

  // A change of ours is applied to the file as it is now: their value stays.
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"Later", 4));
  EXPECT_EQ(StringBytes(u"u"), Query(key, u"Theirs").data);
  EXPECT_NE(std::string::npos, ReadHiveFile().find("\"Theirs\"=\"u\"\n"));
  RegCloseKey(key);
}

TEST_F(HiveFileTest, DamagedFileLoadsWhatIsReadableAndKeepsACopyOfTheRest) {
  std::filesystem::create_directories(store_);
  const std::string damaged =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\ORX\\ORXTranscode]\n"
      "\"W\"=dword:00000384\n"
      "\"Broken\"=hex:zz\n"
      "\"LOGO_PATH\"=\"/pics/logo.png\"\n"
      "\"Cut\"=\"no end";  // cut-off last line
  WriteText(HivePath(), damaged);

  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\ORX\\ORXTranscode", 0, KEY_READ | KEY_SET_VALUE, &key));
  EXPECT_EQ(900u, QueryDword(key, u"W"));
  EXPECT_EQ(StringBytes(u"/pics/logo.png"), Query(key, u"LOGO_PATH").data);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Query(key, u"Broken").status);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Query(key, u"Cut").status);

  // The next write rewrites a clean file and keeps the damaged one beside it.
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"H", 500));
  EXPECT_EQ(damaged, [&] {
    std::ifstream in(HivePath() + ".bak", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  const RegTextParseResult clean = RegTextParser::Parse(ReadHiveFile(), u"HKEY_CURRENT_USER");
  EXPECT_EQ(0u, clean.droppedLines);
  EXPECT_EQ(3u, FindRegKey(clean.root, {u"Software", u"ORX", u"ORXTranscode"})->Values().size());
  RegCloseKey(key);
}

TEST_F(HiveFileTest, BinaryGarbageAndDirectoriesInPlaceOfTheHive) {
  std::filesystem::create_directories(store_);
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += char((i * 7919) % 256);
  WriteText(HivePath(), garbage);
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key));
  EXPECT_EQ(ERROR_SUCCESS, SetDword(HKEY_CURRENT_USER, u"Fresh", 1));
  EXPECT_EQ(1u, QueryDword(HKEY_CURRENT_USER, u"Fresh"));

  // A directory where the hive file should be: reads find nothing, writes fail cleanly.
  std::filesystem::create_directories(HivePath("HKEY_CLASSES_ROOT"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Query(HKEY_CLASSES_ROOT, u"X").status);
  EXPECT_EQ(ERROR_ACCESS_DENIED, SetDword(HKEY_CLASSES_ROOT, u"X", 1));
}

TEST_F(HiveFileTest, StoreThatCannotBeCreatedFailsEveryWrite) {
  // The store directory would be below a regular file.
  const std::string file = dir_.Path() + "/plain-file";
  WriteText(file, "x");
  SetRegistryStoreDirectory(file + "/registry");

  HKEY key = reinterpret_cast<HKEY>(uintptr_t(1));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\ORX\\ORXTranscode", 0, nullptr, 0,
                                                  KEY_ALL_ACCESS, nullptr, &key, nullptr));
  EXPECT_EQ(nullptr, key);
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, SetDword(HKEY_CURRENT_USER, u"X", 1));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, RegDeleteTreeW(HKEY_CLASSES_ROOT, nullptr));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Query(HKEY_CURRENT_USER, u"X").status);
  WCHAR name[8];
  DWORD cch = 8;
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyExW(HKEY_CURRENT_USER, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));

  // A directory without write permission (meaningless for root, who may write anyway).
  if (geteuid() != 0) {
    const std::string locked = dir_.Path() + "/locked";
    std::filesystem::create_directories(locked);
    chmod(locked.c_str(), 0500);
    SetRegistryStoreDirectory(locked + "/registry");
    EXPECT_EQ(ERROR_ACCESS_DENIED, SetDword(HKEY_CURRENT_USER, u"X", 1));
    chmod(locked.c_str(), 0700);
  }
}

TEST_F(HiveFileTest, DefaultLocationFollowsXdgConfigHome) {
  // Environment variables restored at the end of the test.
  struct SavedEnv {
    const char* name;
    bool set;
    std::string value;
    explicit SavedEnv(const char* n) : name(n), set(std::getenv(n) != nullptr), value(set ? std::getenv(n) : "") {}
    ~SavedEnv() { set ? setenv(name, value.c_str(), 1) : unsetenv(name); }
  } savedXdg("XDG_CONFIG_HOME"), savedHome("HOME");
  setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
  SetRegistryStoreDirectory("");
  EXPECT_EQ(dir_.Path() + "/orx-transcoder/registry", GetRegistryStoreDirectory());
  EXPECT_EQ(ERROR_SUCCESS, SetDword(HKEY_CURRENT_USER, u"X", 5));
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() + "/orx-transcoder/registry/HKEY_CURRENT_USER.reg"));

  // Relative values are not a location: the home directory's .config is used.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  setenv("HOME", (dir_.Path() + "/home").c_str(), 1);
  EXPECT_EQ(dir_.Path() + "/home/.config/orx-transcoder/registry", GetRegistryStoreDirectory());
}

}  // namespace
