// Registration of the filter catalogue from a program folder of the test's own: which
// files register, the result list and the failure flag, the program-folder fallback of the
// system files, and the install script started with an argument vector.
#include "transcoder/engine/FilterCatalogue.h"

#include "tests/platform/support/ComScope.h"
#include "tests/platform/support/Waiting.h"
#include "tests/support/TempFolder.h"

#include "mux/filter/IORXMuxFilter.h"
#include "platform/com/Com.h"
#include "platform/registry/Registry.h"
#include "probe/ITempra.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const fs::path kBinDir = ORX_BIN_DIR;

class FilterCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRegistryStoreDirectory(registry_.Utf8());
    fs::create_directory(program_.Path() / "app");
  }
  void TearDown() override { SetRegistryStoreDirectory(""); }

  fs::path App() const { return program_.Path() / "app"; }
  std::u16string AppWide() const { return Utf8ToWide(App().string()); }
  void CopyPlugin(const char* from, const char* to) { fs::copy_file(kBinDir / from, App() / to); }

  // The InprocServer32 path registered for a class, empty when there is none.
  std::string ServerOf(REFCLSID clsid) {
    WCHAR guid[40];
    StringFromGUID2(clsid, guid, 40);
    std::u16string key = u"CLSID\\" + std::u16string(guid) + u"\\InprocServer32";
    HKEY server = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &server) != ERROR_SUCCESS) return {};
    WCHAR value[1024] = {};
    DWORD size = sizeof value - sizeof(WCHAR);
    LSTATUS status = RegQueryValueExW(server, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(server);
    return status == ERROR_SUCCESS ? WideToUtf8(value) : std::string();
  }

  ComScope com_;
  TempFolder registry_;
  TempFolder program_;
};

TEST_F(FilterCatalogueTest, KeepsOneEntryPerProgramFolderFileAndTheAvcDecoder) {
  CopyPlugin("Tempra.ax", "Tempra.ax");
  CopyPlugin("ORXMuxFilter.ax", "ORXMuxFilter.ax");
  program_.Write("app/VSFilter.dll", std::string("not a library"));
  std::vector<RegistrationEntry> results;
  EXPECT_FALSE(RegisterComponents(results, AppWide()));
  ASSERT_EQ(results.size(), 21u);
  for (size_t i = 0; i < 20; ++i) {
    const std::u16string file = ProgramFolderCatalogue()[i];
    EXPECT_EQ(results[i].path, AppWide() + file);
    EXPECT_EQ(results[i].registered, file == u"/Tempra.ax" || file == u"/ORXMuxFilter.ax") << WideToUtf8(file);
  }
  EXPECT_EQ(results[20].path, AppWide() + u"/CoreAVC.ax");
  EXPECT_FALSE(results[20].registered);
  EXPECT_EQ(ServerOf(CLSID_Tempra), (App() / "Tempra.ax").string());
  EXPECT_EQ(ServerOf(CLSID_ORXMuxFilter), (App() / "ORXMuxFilter.ax").string());
}

TEST_F(FilterCatalogueTest, FailsOnlyWhenNoProgramFolderFileRegisters) {
  std::vector<RegistrationEntry> results;
  EXPECT_TRUE(RegisterComponents(results, AppWide()));
  EXPECT_EQ(results.size(), 21u);
  // Only the AVC decoder registers: it does not clear the flag.
  results.clear();
  CopyPlugin("Tempra.ax", "CoreAVC.ax");
  EXPECT_TRUE(RegisterComponents(results, AppWide()));
  EXPECT_TRUE(results.back().registered);
}

TEST_F(FilterCatalogueTest, SystemFileMissingFromTheSystemFolderIsRegisteredFromTheProgramFolder) {
  CopyPlugin("Tempra.ax", "qasf.dll");
  std::vector<RegistrationEntry> results;
  RegisterComponents(results, AppWide());
  EXPECT_EQ(results.size(), 21u);  // no entry for system files
  EXPECT_EQ(ServerOf(CLSID_Tempra), (App() / "qasf.dll").string());
}

// The stamp of the registered files: a registration that registered something stores it,
// and it stops matching when a file changes, appears or the folder is another one.
TEST_F(FilterCatalogueTest, ComponentsRegisteredMatchesOnlyTheFilesLastRegistered) {
  std::vector<RegistrationEntry> results;
  EXPECT_FALSE(ComponentsRegistered(AppWide())) << "nothing registered yet";
  RegisterComponents(results, AppWide());
  EXPECT_FALSE(ComponentsRegistered(AppWide())) << "a registration of nothing stores no stamp";

  CopyPlugin("Tempra.ax", "Tempra.ax");
  RegisterComponents(results, AppWide());
  EXPECT_TRUE(ComponentsRegistered(AppWide()));

  fs::last_write_time(App() / "Tempra.ax", fs::last_write_time(App() / "Tempra.ax") + std::chrono::seconds(1));
  EXPECT_FALSE(ComponentsRegistered(AppWide())) << "a replaced file";
  RegisterComponents(results, AppWide());
  EXPECT_TRUE(ComponentsRegistered(AppWide()));

  CopyPlugin("ORXMuxFilter.ax", "ORXMuxFilter.ax");
  EXPECT_FALSE(ComponentsRegistered(AppWide())) << "a file added";
  fs::create_directory(program_.Path() / "other");
  EXPECT_FALSE(ComponentsRegistered(Utf8ToWide((program_.Path() / "other").string()))) << "another folder";
}

TEST_F(FilterCatalogueTest, RegisterFileAnswersFalseForMissingAndForeignFiles) {
  program_.Write("app/text.ax", std::string("MZ"));
  EXPECT_FALSE(RegisterFile(AppWide() + u"/missing.ax"));
  EXPECT_FALSE(RegisterFile(AppWide() + u"/text.ax"));
  // A real library without DllRegisterServer.
  EXPECT_FALSE(RegisterFile(Utf8ToWide((kBinDir / "liborxplatform.so").string())));
  CopyPlugin("Tempra.ax", "Tempra.ax");
  EXPECT_TRUE(RegisterFile(AppWide() + u"/Tempra.ax"));
}

// The program folder's name reaches /bin/sh only as an argument: shell syntax in it runs
// nothing.
TEST_F(FilterCatalogueTest, InstallScriptRunsWithTheFolderAsAPlainArgument) {
  const fs::path folder = program_.Path() / "a b;touch INJECTED;$(touch INJECTED2)";
  fs::create_directory(folder);
  const fs::path marker = program_.Path() / "ran";
  program_.Write(fs::relative(folder / "install.sh", program_.Path()).string(),
                 "echo \"$0\" > '" + marker.string() + "'\n");
  fs::permissions(folder / "install.sh", fs::perms::owner_read);  // not executable: sh reads it
  const fs::path workingDir = fs::current_path();
  fs::current_path(program_.Path());
  StartInstallScript(Utf8ToWide(folder.string()));
  const bool ran = WaitUntil([&] { return fs::exists(marker) && fs::file_size(marker) > 0; });
  fs::current_path(workingDir);
  ASSERT_TRUE(ran);
  const std::string expected = (folder / "install.sh").string() + "\n";
  EXPECT_EQ(program_.Read("ran"), std::vector<uint8_t>(expected.begin(), expected.end()));
  EXPECT_FALSE(fs::exists(program_.Path() / "INJECTED"));
  EXPECT_FALSE(fs::exists(program_.Path() / "INJECTED2"));
}

TEST_F(FilterCatalogueTest, MissingInstallScriptIsNotAnError) { StartInstallScript(AppWide()); }

}  // namespace
