/*
 * Registers the filter files by loading each one and calling its registration export, and
 * remembers the run so that it can be skipped next time. RegisterComponents hashes the files'
 * sizes and times first, then registers, and stores the hash if a program-folder file succeeded;
 * ComponentsRegistered computes the hash again and compares. The result entries can be passed
 * through FailedRequiredFiles to ComponentProblemText to form the start-up message. The tables in
 * memory are constant, and the stamp's hash is kept in the registry store.
 */
#include "transcoder/engine/FilterCatalogue.h"

#include "transcoder/engine/GraphFilters.h"

#include "platform/com/Com.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Library.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/WString.h"
#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <thread>

extern char** environ;

namespace {

constexpr const char16_t* kProgramFolderFiles[] = {
    u"/KelpPostVideoEx.ax",
    u"/VP8EncFilter.ax",
    u"/VSFilter.dll",
    u"/ORXMuxFilter.ax",
    u"/dsfVorbisDecoder.ax",
    u"/dsfVorbisEncoder.ax",
    u"/KELPH264EncoderFilter.ax",
    u"/CoreAAC.ax",
    u"/ffdshow.ax",
    u"/MPCVideoDec.ax",
    u"/AviSplitter.ax",
    u"/FLVSplitter.ax",
    u"/MP4Splitter.ax",
    u"/MpaDecFilter.ax",
    u"/MpegSplitter.ax",
    u"/elcsc.ax",
    u"/zmp5Dec.ax",
    u"/RealMediaSplitter.ax",
    u"/MatroskaSplitter.ax",
    u"/Tempra.ax",
};
// Adding or dropping a name stops the build here, a reminder that the header also speaks of twenty
// files.
static_assert(std::size(kProgramFolderFiles) == 20);

constexpr const char16_t* kSystemFiles[] = {
    u"/qasf.dll", u"/wmadmod.dll", u"/WMADMOE.dll", u"/wmsdmod.dll", u"/wmspdmod.dll", u"/WMVDECOD.dll",
};

std::u16string SystemFolder() {
  WCHAR buffer[MAX_PATH] = {};
  // The call answers the length without the terminator on success, but the size it needs when the
  // buffer is too small. A length of MAX_PATH or more therefore means the buffer holds no path.
  UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::u16string(buffer, length) + u"/system32";
}

// Opens /dev/null for the child's standard streams.
void RedirectToNull(posix_spawn_file_actions_t& actions) {
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
}

// Each required file with the class the builders create from it.
struct RequiredComponent {
  const char16_t* file;
  CLSID clsid;
};

// The CLSIDs are taken from the graph_filters constants, so RequiredFileOf compares against the
// same values the builders create from. The order follows kProgramFolderFiles.
constexpr RequiredComponent kRequired[] = {
    {u"/KelpPostVideoEx.ax", graph_filters::kPostVideo.clsid},
    {u"/VP8EncFilter.ax", graph_filters::kVp8Encoder.clsid},
    {u"/ORXMuxFilter.ax", graph_filters::kMux.clsid},
    {u"/dsfVorbisEncoder.ax", graph_filters::kVorbisEncoder.clsid},
    {u"/KELPH264EncoderFilter.ax", graph_filters::kH264Encoder.clsid},
    {u"/Tempra.ax", graph_filters::kProgressProbe.clsid},
};

// Derived from kRequired at compile time, so the list of names cannot drift away from the list of
// classes.
constexpr auto kRequiredFiles = [] {
  std::array<const char16_t*, std::size(kRequired)> files{};
  for (size_t i = 0; i < files.size(); ++i) files[i] = kRequired[i].file;
  return files;
}();

constexpr const char16_t* kRegistrationFailedText =
    u"Transcoder注册组件失败。请检查程序是否完整，以及当前用户是否有注册组件权限。修复以上问题后重启Transcoder。";

}  // namespace

std::span<const char16_t* const> ProgramFolderCatalogue() { return kProgramFolderFiles; }

std::span<const char16_t* const> SystemCatalogue() { return kSystemFiles; }

std::span<const char16_t* const> RequiredFiles() { return kRequiredFiles; }

const char16_t* RequiredFileOf(const GUID& clsid) {
  for (const RequiredComponent& required : kRequired)
    if (required.clsid == clsid) return required.file;
  return nullptr;
}

std::vector<std::u16string> FailedRequiredFiles(const std::vector<RegistrationEntry>& results) {
  std::vector<std::u16string> failed;
  for (const RegistrationEntry& entry : results) {
    if (entry.registered) continue;
    // file + 1 skips the leading '/', so "/Tempra.ax" is compared as "Tempra.ax". The outer loop
    // follows results, which is what gives catalogue order.
    for (const char16_t* file : kRequiredFiles)
      if (PathFileName(entry.path) == std::u16string_view(file + 1)) failed.push_back(entry.path);
  }
  return failed;
}

std::u16string ComponentProblemText(bool noneRegistered, const std::vector<std::u16string>& failedRequired) {
  if (!noneRegistered && failedRequired.empty()) return {};
  std::u16string text = kRegistrationFailedText;
  // The line break goes in front of each path, so the text ends without an empty line.
  for (const std::u16string& path : failedRequired) text += u"\n" + path;
  return text;
}

bool RegisterFile(const std::u16string& path) {
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) {
    Diag(DiagSeverity::Warning, "RegisterFile %s: LoadLibraryW failed: %s", WideToUtf8(path).c_str(),
         GetLastLibraryErrorText());
    return false;
  }
  bool ok = false;
  auto registerServer = GetProcAddressAs<LPFNDLLREGISTERSERVER>(module, "DllRegisterServer");
  if (!registerServer) {
    Diag(DiagSeverity::Warning, "RegisterFile %s: no DllRegisterServer export", WideToUtf8(path).c_str());
  } else {
    HRESULT hr = registerServer();
    // Any non-negative HRESULT counts as success, S_FALSE included.
    ok = SUCCEEDED(hr);
    if (!ok)
      Diag(DiagSeverity::Warning, "RegisterFile %s: DllRegisterServer answered %s", WideToUtf8(path).c_str(),
           HResultText(hr).c_str());
  }
  // registerServer points into the library, so the library may be released only after the call has
  // returned.
  FreeLibrary(module);
  return ok;
}

// Each path adds one line. A file of 2048 bytes changed 5 s and 7 ns after the epoch gives
// "/app/Tempra.ax 2048 5000000007"; when stat fails the line is "/app/Tempra.ax -".
std::u16string ComponentFilesStamp(const std::u16string& programFolder) {
  std::u16string stamp;
  auto add = [&](const std::u16string& path) {
    struct stat info {};
    stamp += path;
    if (stat(WideToNative(path).c_str(), &info) != 0) {
      stamp += u" -\n";
      return;
    }
    // Nanoseconds are kept so that two builds written within the same second can still be told
    // apart.
    const long long mtime = (long long)info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    std::string sizeAndTime(1, ' ');
    sizeAndTime.append(std::to_string(info.st_size)).append(1, ' ').append(std::to_string(mtime)).append(1, '\n');
    stamp += Utf8ToWide(sizeAndTime);
  };
  for (const char16_t* file : kProgramFolderFiles) add(programFolder + file);
  const std::u16string systemFolder = SystemFolder();
  // RegisterComponents may take a system file from either folder, so both places are stamped and a
  // change in either one is noticed.
  for (const char16_t* file : kSystemFiles) {
    add(systemFolder + file);
    add(programFolder + file);
  }
  add(programFolder + kAvcDecoderFile);
  return stamp;
}

namespace {

// The stamp is kept as its hash: a fixed-size value, and a different hash (another library
// build) only costs one registration more.
uint64_t StampHash(const std::u16string& stamp) { return std::hash<std::u16string>{}(stamp); }

// Empty when the key cannot be opened or its value is not an eight-byte REG_QWORD. An empty
// optional never equals a hash, so ComponentsRegistered then answers false.
std::optional<uint64_t> StoredStampHash() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kComponentsStampKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  uint64_t hash = 0;
  DWORD type = 0, size = sizeof hash;
  const LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(&hash), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_QWORD || size != sizeof hash) return {};
  return hash;
}

// A failure to store is passed over in silence; the cost is another registration at the next
// check.
void StoreStampHash(uint64_t hash) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, kComponentsStampKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExW(key, nullptr, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&hash), sizeof hash);
  RegCloseKey(key);
}

}  // namespace

bool ComponentsRegistered(const std::u16string& programFolder) {
  return StoredStampHash() == StampHash(ComponentFilesStamp(programFolder));
}

bool RegisterComponents(std::vector<RegistrationEntry>& results, const std::u16string& programFolder) {
  // Taken before any library is loaded, so a file replaced during the registration gives a
  // different stamp at the next check.
  const uint64_t stamp = StampHash(ComponentFilesStamp(programFolder));
  bool failed = true;
  for (const char16_t* file : kProgramFolderFiles) {
    std::u16string path = programFolder + file;
    bool ok = RegisterFile(path);
    results.push_back({ok, path});
    if (ok) failed = false;
  }
  const std::u16string systemFolder = SystemFolder();
  for (const char16_t* file : kSystemFiles) {
    // The program folder's copy is tried only when the system folder's did not register. Neither
    // outcome enters results or the failure flag.
    if (!RegisterFile(systemFolder + file)) RegisterFile(programFolder + file);
  }
  std::u16string avcPath = programFolder + kAvcDecoderFile;
  results.push_back({RegisterFile(avcPath), avcPath});
  // When no program-folder file registered, the stored hash is left as it was.
  if (!failed) StoreStampHash(stamp);
  StartInstallScript(programFolder);
  return failed;
}

void StartInstallScript(const std::u16string& programFolder) {
  const std::string script = WideToNative(PathJoin(programFolder, kInstallScript));
  // Existence is enough: the shell reads the script, so it needs no execute permission.
  if (access(script.c_str(), F_OK) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  RedirectToNull(actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own keeps signals sent to the program's terminal or process group from
  // reaching the script.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  char shell[] = "/bin/sh";
  std::string scriptArgument = script;
  char* argv[] = {shell, scriptArgument.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, so the result itself is logged.
  int error = posix_spawn(&pid, shell, &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    Diag(DiagSeverity::Warning, "StartInstallScript %s: posix_spawn failed (errno %d)", script.c_str(), error);
    return;
  }
  // Nobody waits for the result; a detached reaper only keeps the child from lingering
  // as a zombie.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}
