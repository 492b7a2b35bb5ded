// Several processes on one store: a writer killed at any moment, and writers at once.
#include "platform/registry/RegPath.h"
#include "platform/registry/RegTextParser.h"

#include "RegistryTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

namespace {

using ProcessTest = RegistryStoreTest;

// Runs body in a child process; its exit status is 0 when body answers true.
pid_t Spawn(const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body() ? 0 : 1);
  return pid;
}

// Waits for every child until deadline; kills those still running then. Answers whether
// all ended on their own with status 0.
bool WaitAll(const std::vector<pid_t>& pids, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ok = true;
  for (pid_t pid : pids) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ok = false;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

// A blob whose every 32-bit word is n and whose size depends on n: a half-written or
// mixed version cannot pass for a complete one.
std::vector<BYTE> Pattern(DWORD n) {
  std::vector<BYTE> data(4 * (2048 + n % 64));  // about 8 KiB: writes take a while
  for (size_t i = 0; i < data.size(); i += 4) std::memcpy(&data[i], &n, 4);
  return data;
}

TEST_F(ProcessTest, WriterKilledMidWriteLeavesACompleteHive) {
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round starts from nothing, in its own store (the child inherits the setting).
    const std::string roundStore = store_ + "/round" + std::to_string(round);
    SetRegistryStoreDirectory(roundStore);
    const std::string hive = roundStore + "/HKEY_CURRENT_USER.reg";
    const pid_t child = Spawn([] {
      HKEY key = nullptr;
      if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Kill", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return false;
      for (DWORD n = 1;; ++n) {
        if (SetBytes(key, u"Blob", REG_BINARY, Pattern(n)) != ERROR_SUCCESS) return false;
        if (SetDword(key, u"Count", n) != ERROR_SUCCESS) return false;
      }
    });
    ASSERT_GT(child, 0);
    // Let it write for a while, then kill it wherever it is.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(hive) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

    // The hive is a complete version: every line parses, and Blob and Count belong to
    // one moment (Count is n or n - 1 for the Blob of n).
    std::ifstream in(hive, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const RegTextParseResult parsed = RegTextParser::Parse(text, u"HKEY_CURRENT_USER");
    EXPECT_EQ(0u, parsed.droppedLines);
    const RegKey* key = FindRegKey(parsed.root, {u"Software", u"Kill"});
    ASSERT_NE(nullptr, key);
    const RegValue* blob = key->FindValue(u"Blob");
    if (blob) {
      ASSERT_GE(blob->data.size(), 4u);
      DWORD n = 0;
      std::memcpy(&n, blob->data.data(), 4);
      EXPECT_EQ(Pattern(n), blob->data);
      const RegValue* count = key->FindValue(u"Count");
      if (count) {
        DWORD stored = 0;
        std::memcpy(&stored, count->data.data(), 4);
        EXPECT_TRUE(stored == n || stored + 1 == n) << "Blob " << n << " with Count " << stored;
      }
    }
    // The dead writer's lock is gone: this process can write at once.
    HKEY key2 = CreateKey(HKEY_CURRENT_USER, u"Software\\Kill");
    EXPECT_EQ(ERROR_SUCCESS, SetDword(key2, u"After", DWORD(round)));
    EXPECT_EQ(DWORD(round), QueryDword(key2, u"After"));
    RegCloseKey(key2);
  }
}

TEST_F(ProcessTest, ProcessesWritingAtOnceLoseNothing) {
  constexpr int kChildren = 4;
  constexpr int kValues = 30;
  int gate[2];
  ASSERT_EQ(0, pipe(gate));
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    children.push_back(Spawn([&, c] {
      close(gate[1]);
      char byte;
      while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }  // all start when the parent closes the gate
      HKEY shared = nullptr, own = nullptr;
      std::u16string ownName = u"Software\\Child";
      ownName.push_back(char16_t(u'0' + c));
      if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &shared,
                          nullptr) != ERROR_SUCCESS ||
          RegCreateKeyExW(HKEY_CURRENT_USER, ownName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &own, nullptr) !=
              ERROR_SUCCESS)
        return false;
      for (int i = 0; i < kValues; ++i) {
        const std::u16string name = IndexedName(u'P', c, i);
        if (SetDword(shared, name.c_str(), DWORD(c * 1000 + i)) != ERROR_SUCCESS) return false;
      }
      return true;
    }));
  }
  close(gate[0]);
  close(gate[1]);
  ASSERT_TRUE(WaitAll(children, std::chrono::seconds(60)));

  HKEY shared = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, KEY_READ, &shared));
  for (int c = 0; c < kChildren; ++c) {
    for (int i = 0; i < kValues; ++i) {
      const std::u16string name = IndexedName(u'P', c, i);
      EXPECT_EQ(DWORD(c * 1000 + i), QueryDword(shared, name.c_str())) << c << " " << i;
    }
  }
  RegCloseKey(shared);
  HKEY software = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &software));
  int subkeys = 0;
  WCHAR name[16];
  DWORD cch = 16;
  while (RegEnumKeyExW(software, DWORD(subkeys), name, &cch, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
    ++subkeys;
    cch = 16;
  }
  EXPECT_EQ(kChildren + 1, subkeys);  // Child0..3 and Shared
  RegCloseKey(software);
}

}  // namespace
