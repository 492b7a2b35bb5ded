// Cost of the registry store: the start-up reads of the settings (about 60 values of one
// key, from a hive that is already cached), a read after another process changed the
// file (a re-parse), and one change (a locked, fsynced rewrite of the hive).
#include "platform/registry/Registry.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kValues = 60;

std::u16string ValueName(int i) {
  std::u16string name = u"VALUE_";
  name.push_back(char16_t(u'A' + i / 26));
  name.push_back(char16_t(u'A' + i % 26));
  return name;
}

// A private store holding a settings key of kValues DWORDs; removed at the end.
class BenchStore {
 public:
  BenchStore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orx-registry-bench-XXXXXX").string();
    dir_ = mkdtemp(pattern.data()) ? pattern : std::string("/nonexistent");
    SetRegistryStoreDirectory(dir_);
    RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\ORX\\ORXTranscode", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                    nullptr);
    for (int i = 0; i < kValues; ++i) {
      const DWORD v = DWORD(i);
      RegSetValueExW(key_, ValueName(i).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    }
  }
  ~BenchStore() {
    RegCloseKey(key_);
    SetRegistryStoreDirectory("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  HKEY Key() const { return key_; }
  std::string HivePath() const { return dir_ + "/HKEY_CURRENT_USER.reg"; }

 private:
  std::string dir_;
  HKEY key_ = nullptr;
};

void ReadAllValues(HKEY parent) {
  HKEY key = nullptr;
  RegOpenKeyExW(parent, u"Software\\ORX\\ORXTranscode", 0, KEY_READ, &key);
  for (int i = 0; i < kValues; ++i) {
    DWORD type = 0, value = 0, size = 4;
    RegQueryValueExW(key, ValueName(i).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    benchmark::DoNotOptimize(value);
  }
  RegCloseKey(key);
}

void BM_ReadSettingsCached(benchmark::State& state) {
  BenchStore store;
  for (auto _ : state) ReadAllValues(HKEY_CURRENT_USER);
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_ReadSettingsCached);

void BM_ReadAfterOtherProcessWrote(benchmark::State& state) {
  BenchStore store;
  for (auto _ : state) {
    state.PauseTiming();
    // What another process's rewrite looks like: a new file renamed into place.
    std::filesystem::copy_file(store.HivePath(), store.HivePath() + ".copy",
                               std::filesystem::copy_options::overwrite_existing);
    std::rename((store.HivePath() + ".copy").c_str(), store.HivePath().c_str());
    state.ResumeTiming();
    DWORD value = 0, size = 4;
    RegQueryValueExW(store.Key(), ValueName(0).c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ReadAfterOtherProcessWrote);

void BM_SetValue(benchmark::State& state) {
  BenchStore store;
  DWORD n = 0;
  for (auto _ : state) {
    ++n;
    RegSetValueExW(store.Key(), u"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4);
  }
}
BENCHMARK(BM_SetValue);

}  // namespace
