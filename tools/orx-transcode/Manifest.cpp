/*
 * Reads a list of source paths and picks the one a run should work on. ReadManifest loads the file
 * and hands its text to ParseManifest, which checks each line and resolves relative paths against
 * the manifest's own folder. SelectManifestEntry first settles the index, from the option or the
 * array task id, then reads the list and narrows the options to that single source. Errors travel
 * as text, and an empty string means success.
 */
#include "tools/orx-transcode/Manifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The length of the UTF-8 sequence at s[i], or 0 when it is not a valid one (overlong
// forms, surrogates and values above U+10FFFF included).
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  size_t length;
  uint32_t value;
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong two-byte forms, so they are refused here and the overlong
  // test below needs lengths 3 and 4 only.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    value = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this also keeps the loop below within s.
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(i + k) & 0x3F);
  }
  // E0 80 AF decodes to 0x2F, which fits one byte, so it is overlong. F4 90 80 80 decodes to
  // 0x110000, just above the limit.
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  return overlong || surrogate || value > 0x10FFFF ? 0 : length;
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t length = Utf8SequenceLength(s, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  // Past this check a non-blank character exists, so the search from the end finds one too.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string FolderOf(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) absolute = std::string(cwd) + "/" + path;
  }
  // For /data/list.txt this gives /data. For /list.txt it gives an empty string, and joining with
  // "/" still yields a path under the root.
  return absolute.substr(0, absolute.rfind('/'));
}

}  // namespace

Manifest ParseManifest(std::string_view text, const std::string& folder) {
  Manifest manifest;
  // Drops a UTF-8 byte order mark, which would otherwise become part of the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline takes all that is left, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Checked before comments are skipped, so bad bytes in a comment reject the manifest too.
    const char* wrong = !IsValidUtf8(line)                          ? " is not UTF-8 text"
                        : line.find('\0') != std::string_view::npos ? " holds a zero byte"
                                                                    : nullptr;
    if (wrong) {
      // One bad line empties the whole list, so no caller gets a partial one with its entries.
      manifest.entries.clear();
      manifest.error = "line " + std::to_string(lineNumber) + wrong;
      return manifest;
    }
    line = TrimBlanks(line);
    // Skipped lines take no index: the entries after them count on from 0 without gaps. Trimming
    // came first, so an indented # also starts a comment.
    if (line.empty() || line[0] == '#') continue;
    manifest.entries.push_back(line[0] == '/' ? std::string(line) : folder + "/" + std::string(line));
  }
  return manifest;
}

Manifest ReadManifest(const std::string& path) {
  Manifest unreadable;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    unreadable.error = "cannot open it (" + std::string(std::strerror(errno)) + ")";
    return unreadable;
  }
  std::string text;
  char buffer[64 * 1024];  // a manifest of thousands of paths in a few reads
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {  // a folder opens but cannot be read (EISDIR)
      unreadable.error = "cannot read it (" + std::string(std::strerror(errno)) + ")";
      close(fd);
      return unreadable;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return ParseManifest(text, FolderOf(path));
}

std::optional<int32_t> ManifestIndex(std::optional<int32_t> index, const char* arrayTaskId, std::string& error) {
  // An explicit index wins over the environment; its range is checked later, against the entries.
  if (index) return index;
  if (!arrayTaskId) {
    error = "no --index given and SLURM_ARRAY_TASK_ID is not set";
    return std::nullopt;
  }
  // strtoll reports overflow through errno but does not clear it on success, so an old error would
  // look like a bad number.
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(arrayTaskId, &end, 10);
  // The first-digit test refuses an empty string, leading blanks and signs, which strtoll would
  // let pass. So "7" is accepted, while "+7", "7a" and "2147483648" are not.
  if (*arrayTaskId < '0' || *arrayTaskId > '9' || errno != 0 || *end != '\0' || n > INT32_MAX) {
    error = std::string("SLURM_ARRAY_TASK_ID is not an index of 0 or more: ") + arrayTaskId;
    return std::nullopt;
  }
  return static_cast<int32_t>(n);
}

std::string CountManifestEntries(const ToolOptions& options, size_t& count) {
  const Manifest manifest = ReadManifest(options.manifest);
  // A manifest with an error has no entries, so count is 0 then.
  count = manifest.entries.size();
  return manifest.error.empty() ? "" : "manifest " + options.manifest + ": " + manifest.error;
}

std::string SelectManifestEntry(ToolOptions& options, const char* arrayTaskId) {
  std::string error;
  const std::optional<int32_t> index = ManifestIndex(options.index, arrayTaskId, error);
  if (!index) return error;
  const Manifest manifest = ReadManifest(options.manifest);
  const std::string where = "manifest " + options.manifest + ": ";
  if (!manifest.error.empty()) return where + manifest.error;
  const size_t count = manifest.entries.size();
  if (count == 0) return where + "it has no entries (only blank or comment lines)";
  // The cast turns a negative index into a huge value, so this one test refuses both ends: with 3
  // entries, -1 and 3 both fail.
  if (static_cast<size_t>(*index) >= count)
    return where + "index " + std::to_string(*index) + " is out of range: it has " + std::to_string(count) +
           " entries (0 to " + std::to_string(count - 1) + ")";
  // The options change only once all checks have passed; on an error they stay as they were.
  options.index = index;
  options.sources = {manifest.entries[static_cast<size_t>(*index)]};
  return "";
}
