// The filter catalogue: the filter files the program registers at every start, and the
// registration itself.
//
// Every outside filter and both of this system's filter DLLs are created later only by
// CoCreateInstance with their CLSIDs, so each file must have written its classes into the
// registry store first: RegisterFile loads a file and calls its DllRegisterServer.
// RegisterComponents walks the three lists in order (program-folder files, system files
// looked for in the system folder and then in the program folder, the AVC decoder), keeps
// one result entry per program-folder file and for the AVC decoder, and finally starts the
// program folder's install script without waiting for it.
//
// The program folder is given by the caller: the executable's own folder, never the
// current directory of whoever started the program (a foreign folder's libraries would be
// loaded). Every catalogue name is appended to it as "/<file>".
#pragma once

#include <span>
#include <string>
#include <vector>

// One registration attempt: the full path tried and whether DllRegisterServer succeeded.
struct RegistrationEntry {
  bool registered = false;
  std::u16string path;
};

// The catalogue names, each with its leading '/'.
std::span<const char16_t* const> ProgramFolderCatalogue();  // twenty files, in order
std::span<const char16_t* const> SystemCatalogue();         // six files, in order
inline constexpr const char16_t* kAvcDecoderFile = u"/CoreAVC.ax";
inline constexpr const char16_t* kInstallScript = u"install.sh";

struct GUID;  // platform/com/Guid.h; not included here, the window's moc cannot read it

// The program-folder files without which every task of a kind fails (every task, every
// re-encode, every remux, every task of one video encoder), catalogue names with their
// leading '/'. Start-up names each of them that did not register.
std::span<const char16_t* const> RequiredFiles();

// The catalogue name ("/ORXMuxFilter.ax") of the required file that provides the class the
// graph builders create from it, or nullptr when the class is not one of theirs.
const char16_t* RequiredFileOf(const GUID& clsid);

// The paths of the required files whose registration failed, in catalogue order.
std::vector<std::u16string> FailedRequiredFiles(const std::vector<RegistrationEntry>& results);

// The start-up message: the registration failure text when nothing registered or a
// required file did not, followed by one line per such file; empty when all is well.
std::u16string ComponentProblemText(bool noneRegistered, const std::vector<std::u16string>& failedRequired);

// Loads the library at path and calls its DllRegisterServer: true when the export exists
// and answers a success code. The library is freed again whenever it loaded.
bool RegisterFile(const std::u16string& path);

// Registers the catalogue from programFolder; appends one entry per program-folder file
// and one for the AVC decoder to results. Answers the failure flag: true only when none of
// the twenty program-folder files registered.
bool RegisterComponents(std::vector<RegistrationEntry>& results, const std::u16string& programFolder);

// What RegisterComponents would register from programFolder, as text: every catalogue path
// it tries with the file's size and modification time, or "-" when the file is missing.
std::u16string ComponentFilesStamp(const std::u16string& programFolder);

// True when the last RegisterComponents into this registry store that registered anything
// did so from exactly these files (it keeps their stamp's hash under kComponentsStampKey). A tool
// started many times in a row uses it to skip registering again; the window program
// registers at every start regardless.
bool ComponentsRegistered(const std::u16string& programFolder);
inline constexpr const char16_t* kComponentsStampKey = u"ORXTranscoder.Components";

// Starts "/bin/sh <programFolder>/install.sh" detached, with an argument vector (the folder
// is never parsed by a shell) and standard streams on /dev/null; its result is not waited
// for. Nothing happens when the script does not exist.
void StartInstallScript(const std::u16string& programFolder);
