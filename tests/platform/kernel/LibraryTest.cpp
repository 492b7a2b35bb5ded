// LoadLibraryW / GetProcAddress / FreeLibrary.
#include "platform/kernel/Library.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/kernel/Path.h"
#include "platform/kernel/Sync.h"
#include "platform/kernel/WString.h"

namespace {

// Loads shared libraries through the Win32 calls and checks the handle, the exports and the error
// code that come back. The first test follows the path that works, from load through export lookup
// to free, and the second passes missing, malformed and null names. The code is read with
// GetLastError straight after the call that failed, since a later call may replace it.
TEST(LibraryTest, LoadsByPathAndByBareNameAndFindsExports) {
  const std::u16string path = PathJoin(GetWindowsDirectoryString(), u"liborxplatform.so");
  HMODULE byPath = LoadLibraryW(path.c_str());
  ASSERT_NE(byPath, nullptr) << GetLastLibraryErrorText();
  // A bare name is found in the library's own folder (the Windows folder).
  HMODULE byName = LoadLibraryW(u"liborxplatform.so");
  ASSERT_NE(byName, nullptr) << GetLastLibraryErrorText();
  EXPECT_EQ(byName, byPath);  // one handle per library file
  EXPECT_EQ(GetProcAddress(byPath, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // Both loads gave the same handle value, yet each load is paired with its own FreeLibrary.
  EXPECT_TRUE(FreeLibrary(byName));
  EXPECT_TRUE(FreeLibrary(byPath));

  // A name found nowhere in the program's folders falls through to the system's search.
  HMODULE math = LoadLibraryW(u"libm.so.6");
  ASSERT_NE(math, nullptr) << GetLastLibraryErrorText();
  auto cosine = GetProcAddressAs<double (*)(double)>(math, "cos");
  ASSERT_NE(cosine, nullptr);
  // The cosine of 0 is exactly 1, so the result needs no tolerance.
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_TRUE(FreeLibrary(math));
}

TEST(LibraryTest, MissingAndMalformedLibrariesFailWithWin32Codes) {
  EXPECT_EQ(LoadLibraryW(u"/no/such/KelpMediaInfo.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryW(u"NoSuchLibrary.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_NE(std::string(GetLastLibraryErrorText()), "");

  // This file exists but holds plain text, so the load fails on its content and not on the search.
  // That keeps ERROR_BAD_EXE_FORMAT apart from ERROR_MOD_NOT_FOUND.
  const std::string fake = (std::filesystem::temp_directory_path() / "orx-kernel-not-a-library.ax").string();
  FILE* file = std::fopen(fake.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("this is text, not ELF", file);
  // Closing flushes the buffered text, so the load below sees it.
  std::fclose(file);
  EXPECT_EQ(LoadLibraryW(Utf8ToWide(fake).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  std::remove(fake.c_str());
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
