#include "transcoder/engine/FilterCatalogue.h"

#include "platform/com/Com.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Library.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/WString.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
static_assert(std::size(kProgramFolderFiles) == 20);

constexpr const char16_t* kSystemFiles[] = {
    u"/qasf.dll", u"/wmadmod.dll", u"/WMADMOE.dll", u"/wmsdmod.dll", u"/wmspdmod.dll", u"/WMVDECOD.dll",
};

std::u16string SystemFolder() {
  WCHAR buffer[MAX_PATH] = {};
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

}  // namespace

std::span<const char16_t* const> ProgramFolderCatalogue() { return kProgramFolderFiles; }
std::span<const char16_t* const> SystemCatalogue() { return kSystemFiles; }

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
    ok = SUCCEEDED(hr);
    if (!ok)
      Diag(DiagSeverity::Warning, "RegisterFile %s: DllRegisterServer answered %s", WideToUtf8(path).c_str(),
           HResultText(hr).c_str());
  }
  FreeLibrary(module);
  return ok;
}

bool RegisterComponents(std::vector<RegistrationEntry>& results, const std::u16string& programFolder) {
  bool failed = true;
  for (const char16_t* file : kProgramFolderFiles) {
    std::u16string path = programFolder + file;
    bool ok = RegisterFile(path);
    results.push_back({ok, path});
    if (ok) failed = false;
  }
  const std::u16string systemFolder = SystemFolder();
  for (const char16_t* file : kSystemFiles) {
    if (!RegisterFile(systemFolder + file)) RegisterFile(programFolder + file);
  }
  std::u16string avcPath = programFolder + kAvcDecoderFile;
  results.push_back({RegisterFile(avcPath), avcPath});
  StartInstallScript(programFolder);
  return failed;
}

void StartInstallScript(const std::u16string& programFolder) {
  const std::string script = WideToUtf8(PathJoin(programFolder, kInstallScript));
  if (access(script.c_str(), F_OK) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  RedirectToNull(actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  char shell[] = "/bin/sh";
  std::string scriptArgument = script;
  char* argv[] = {shell, scriptArgument.data(), nullptr};
  pid_t pid = 0;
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
