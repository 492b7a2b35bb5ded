/*
 * Reserves an output name by exclusively creating a temporary file beside it, and later moves that
 * file to the final name without overwriting another. Acquire walks the numbered names until a
 * create succeeds; the output is then written under the temporary's path, and Commit or Release
 * ends the claim. The device and inode recorded at creation tie the claim to its file. The path
 * helpers measure names in native bytes, since the length limit counts bytes and not characters.
 */
#include "transcoder/tasks/OutputClaim.h"

#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kNameMax = 255;  // NAME_MAX of Linux file systems, in bytes
constexpr const char* kTemporarySuffix = ".!rx";
constexpr const char* kPassSuffix = ".h264tmp";
constexpr size_t kPassReserve = 12;  // the encoder appends ".mbtree.temp" to the statistics name

// utf8 cut to at most `bytes` bytes, never inside a character.
std::string CutAtCharacter(const std::string& utf8, size_t bytes) {
  if (utf8.size() <= bytes) return utf8;
  // Bytes of the form 10xxxxxx continue a character, so the cut backs up to a lead byte: two
  // three-byte characters cut at 4 leave only the first, 3 bytes.
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
  return utf8.substr(0, end);
}

// FNV-1a in 32 bits, where the unsigned product wraps. The result depends only on the bytes, so
// separate processes derive the same shortened name and meet at the same temporary.
uint32_t Fnv1a(const std::string& text) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

struct SplitPath {
  std::string folder;  // up to and including the last '/', or empty
  std::string name;
};

SplitPath Split(const std::u16string& path) {
  const std::string utf8 = WideToNative(path);
  const size_t slash = utf8.rfind('/');
  if (slash == std::string::npos) return {"", utf8};
  return {utf8.substr(0, slash + 1), utf8.substr(slash + 1)};
}

// path + suffix, with the file name shortened (cut + "~" + hash) when name + suffix +
// reserve would exceed NAME_MAX.
std::u16string SiblingPath(const std::u16string& path, const char* suffix, size_t reserve) {
  const SplitPath p = Split(path);
  // For ".!rx" the room is 255 - 4 = 251 bytes. A 252-byte name is cut to at most 242, and with 9
  // bytes of "~" and hash plus the suffix it comes to 255 at most. For the statistics file the
  // room is 255 - 8 - 12 = 235.
  const size_t room = kNameMax - std::strlen(suffix) - reserve;
  if (p.name.size() <= room) return NativeToWide(p.folder + p.name + suffix);
  char hash[16];
  std::snprintf(hash, sizeof hash, "~%08x", Fnv1a(p.name));
  return NativeToWide(p.folder + CutAtCharacter(p.name, room - std::strlen(hash)) + hash + suffix);
}

bool Exists(const std::string& path) {
  // lstat does not follow links, so a dangling symbolic link also counts as a taken name.
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Moves from to to without replacing anything at to; answers errno (0 on success).
int MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These three errors mean the flag is not supported and lead to the fallbacks. Others go back to
  // the caller; EEXIST in particular makes Commit try the next number.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // No RENAME_NOREPLACE here (older kernels, some network and FUSE file systems).
  if (link(from.c_str(), to.c_str()) == 0) {
    // link fails when the target exists, so nothing was replaced. Both names now lead to the same
    // file, and dropping the old one completes the move.
    unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return errno;
  // No hard links either: own the final name first, then rename over the placeholder.
  const int placeholder = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (placeholder < 0) return errno;
  close(placeholder);
  if (rename(from.c_str(), to.c_str()) == 0) return 0;
  // Saved first, because unlink may change errno.
  const int error = errno;
  unlink(to.c_str());
  return error;
}

void Say(std::string* why, const std::string& what, int error) {
  if (why) *why = what + ": " + std::strerror(error);
}

OutputClaim::AcquireObserver acquireObserver = nullptr;
void* acquireObserverContext = nullptr;

}  // namespace

std::u16string TemporaryOutputPath(const std::u16string& dstPath) { return SiblingPath(dstPath, kTemporarySuffix, 0); }

std::u16string PassStatisticsPath(const std::u16string& dstPath) {
  return SiblingPath(dstPath, kPassSuffix, kPassReserve);
}

std::u16string NumberedOutputPath(const std::u16string& dstPath, int n) {
  if (n == 0) return dstPath;
  SplitPath p = Split(dstPath);
  std::string extension;
  // Only this exact lower-case ending is kept behind the number: "a.orx" with n = 2 becomes
  // "a(2).orx", while "a.ORX" becomes "a.ORX(2)".
  if (p.name.size() >= 4 && p.name.compare(p.name.size() - 4, 4, ".orx") == 0) {
    extension = ".orx";
    p.name.resize(p.name.size() - 4);
  }
  const std::string number = "(" + std::to_string(n) + ")";
  // With "(1)" and ".orx" the stem may take 255 - 3 - 4 = 248 bytes.
  const std::string stem = CutAtCharacter(p.name, kNameMax - number.size() - extension.size());
  return NativeToWide(p.folder + stem + number + extension);
}

OutputClaim::~OutputClaim() { Release(); }

// The member initialisers leave this object empty, so the Release inside the assignment finds
// nothing to delete or close.
OutputClaim::OutputClaim(OutputClaim&& other) noexcept { *this = std::move(other); }

OutputClaim& OutputClaim::operator=(OutputClaim&& other) noexcept {
  if (this != &other) {
    Release();
    wanted_ = std::move(other.wanted_);
    final_ = std::move(other.final_);
    number_ = other.number_;
    temporary_ = std::move(other.temporary_);
    fd_ = other.fd_;
    // Ownership of the descriptor passes over; otherwise the destructor of other would close it
    // under this claim.
    other.fd_ = -1;
    device_ = other.device_;
    inode_ = other.inode_;
    committed_ = other.committed_;
    // A moved-from string has an unspecified value, so it is cleared explicitly to make Held()
    // false and keep the Release of other away from the file.
    other.temporary_.clear();
    other.final_.clear();
    other.committed_ = false;
  }
  return *this;
}

int OutputClaim::CreateTemporary(const std::u16string& temporary) {
  const int fd = open(WideToNative(temporary).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  struct stat st {};
  fstat(fd, &st);
  fd_ = fd;
  temporary_ = temporary;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  return 0;
}

bool OutputClaim::OwnsTemporary() const {
  struct stat st {};
  return !temporary_.empty() && lstat(WideToNative(temporary_).c_str(), &st) == 0 && st.st_dev == device_ &&
         st.st_ino == inode_;
}

void OutputClaim::ObserveAcquisitions(AcquireObserver observer, void* context) {
  acquireObserver = observer;
  acquireObserverContext = context;
}

std::optional<OutputClaim> OutputClaim::Acquire(const std::u16string& wanted, std::string* why) {
  OutputClaim claim;
  // Reported as it stands when the existence check skips each name and no create is ever tried.
  int error = EEXIST;
  std::u16string last = wanted;
  for (int n = 0; n <= kNumberedNames; ++n) {
    const std::u16string name = NumberedOutputPath(wanted, n);
    last = name;
    // The temporary of a finished output is gone, so the exclusive create alone would not notice
    // that the final name is taken.
    if (Exists(WideToNative(name))) continue;
    error = claim.CreateTemporary(TemporaryOutputPath(name));
    if (error == 0) {
      claim.wanted_ = wanted;
      claim.final_ = name;
      claim.number_ = n;
      if (acquireObserver) acquireObserver(acquireObserverContext, name);
      return claim;
    }
    if (error != EEXIST) break;  // the folder itself refuses: no other name will do
  }
  Say(why, "cannot claim an output name up to " + WideToNative(last), error);
  Diag(DiagSeverity::Error, "output claim for %s: %s", WideToNative(wanted).c_str(), why ? why->c_str() : "");
  return std::nullopt;
}

bool OutputClaim::Commit(std::string* why) {
  if (committed_) return true;
  if (temporary_.empty()) {
    Say(why, "no output claimed", ENOENT);
    return false;
  }
  const std::string from = WideToNative(temporary_);
  int error = MoveWithoutReplacing(from, WideToNative(final_));
  // The final name was taken after the claim: the next name whose temporary nobody holds.
  for (int n = number_ + 1; error == EEXIST && n <= kNumberedNames; ++n) {
    const std::u16string name = NumberedOutputPath(wanted_, n);
    // An existing temporary means that name may be claimed by another task, whose own commit would
    // then find it taken.
    if (Exists(WideToNative(TemporaryOutputPath(name)))) continue;
    error = MoveWithoutReplacing(from, WideToNative(name));
    if (error == 0) {
      final_ = name;
      number_ = n;
    }
  }
  if (error != 0) {
    Say(why, "cannot move " + from + " to " + WideToNative(final_), error);
    Diag(DiagSeverity::Error, "output claim: %s", why ? why->c_str() : "");
    return false;
  }
  committed_ = true;
  // The file now lives under its final name; with an empty path, Release and the destructor have
  // nothing to delete.
  temporary_.clear();
  CloseTemporary();
  return true;
}

void OutputClaim::Release() {
  // The identity check comes before the close: the open descriptor keeps the inode number from
  // being reused by another file in the meantime.
  if (OwnsTemporary()) unlink(WideToNative(temporary_).c_str());
  temporary_.clear();
  CloseTemporary();
}

void OutputClaim::CloseTemporary() {
  if (fd_ >= 0) close(fd_);
  // Makes a repeated call harmless, as when the destructor runs after Commit; a second close could
  // hit an unrelated file that received the same number.
  fd_ = -1;
}
