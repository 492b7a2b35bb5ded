/*
 * Turns requests, answers and claim notices into single lines of space-separated words and back.
 * Texts pass through EscapeField, which leaves no space or line break in them, so the decoders can
 * split a line with stream extraction and the channel can frame it by its line break. Task records
 * go as plain hexadecimal for the same reason. Each decoder checks the whole form it expects and
 * returns nullopt on a mismatch, never a half-filled result.
 */
#include "transcoder/workers/WorkerProtocol.h"

#include "transcoder/tasks/TaskListFile.h"

#include "platform/kernel/WString.h"

#include <cstdio>
#include <sstream>
#include <string_view>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

// The leading '=' keeps an empty text a word of its own; without it, extraction would skip the gap
// and shift the later fields. "a b%" becomes "=a%20b%25".
std::string EscapeField(const std::u16string& text) {
  std::string field = "=";
  // Unsigned, because UTF-8 bytes from 0x80 up could be negative as plain char: they would pass
  // the <= ' ' test and index the digits below zero.
  for (const unsigned char c : WideToNative(text)) {
    if (c <= ' ' || c == '%' || c == 0x7f) {
      field += '%';
      field += kHexDigits[c >> 4];
      field += kHexDigits[c & 15];
    } else {
      field += char(c);
    }
  }
  return field;
}

std::optional<std::u16string> UnescapeField(const std::string& field) {
  if (field.empty() || field[0] != '=') return std::nullopt;
  std::string utf8;
  for (size_t i = 1; i < field.size(); ++i) {
    if (field[i] != '%') {
      utf8 += field[i];
      continue;
    }
    // Both digits must be there: "=%4" has size 3, and 1 + 2 >= 3 rejects it, while "=%41" passes
    // and gives 4 << 4 | 1 = 65, 'A'.
    if (i + 2 >= field.size()) return std::nullopt;
    const int high = HexValue(field[i + 1]), low = HexValue(field[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    utf8 += char(high << 4 | low);
    i += 2;
  }
  return NativeToWide(utf8);
}

std::string EncodeAnswer(const WorkerAnswer& a) {
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "ok %d %d %d %lld %.6g ", a.result ? 1 : 0, a.state, a.percent,
                static_cast<long long>(a.progress.mediaTime), a.progress.frameRate);
  return numbers + EscapeField(a.dstPath) + " " + EscapeField(a.errorText) + " " + EscapeField(a.claimed);
}

std::optional<WorkerAnswer> DecodeAnswer(const std::string& line) {
  std::istringstream in(line);
  std::string ok, dst, error, claimed;
  int result = 0;
  long long mediaTime = 0;
  WorkerAnswer a;
  // Extraction fails on a missing word or a malformed number, so a cut-off answer is refused;
  // WorkerTranscoder::Call then kills the worker and fails the task.
  if (!(in >> ok >> result >> a.state >> a.percent >> mediaTime >> a.progress.frameRate >> dst >> error >> claimed) ||
      ok != "ok")
    return std::nullopt;
  std::optional<std::u16string> dstText = UnescapeField(dst), errorText = UnescapeField(error),
                                claimedText = UnescapeField(claimed);
  if (!dstText || !errorText || !claimedText) return std::nullopt;
  a.result = result != 0;
  a.progress.mediaTime = mediaTime;
  a.dstPath = std::move(*dstText);
  a.errorText = std::move(*errorText);
  a.claimed = std::move(*claimedText);
  return a;
}

std::string EncodeClaimNotice(const std::u16string& claimed) { return "claim " + EscapeField(claimed); }

std::optional<std::u16string> DecodeClaimNotice(const std::string& line) {
  constexpr std::string_view kPrefix = "claim ";
  if (line.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  std::optional<std::u16string> claimed = UnescapeField(line.substr(kPrefix.size()));
  // "claim =" is well formed but names nothing, so it does not count as a notice.
  if (!claimed || claimed->empty()) return std::nullopt;
  return claimed;
}

std::string EncodeTaskRequest(const DSTranscodeConfig& task, int threads) {
  TaskList one;
  // The list takes ownership of what is appended, so it gets a copy and the caller's task stays
  // untouched.
  auto copy = std::make_unique<DSTranscodeConfig>();
  copy->CopyFrom(task);
  one.Append(std::move(copy));
  const std::vector<uint8_t> bytes = EncodeTaskList(one);
  std::string line = "task " + std::to_string(threads) + " ";
  line.reserve(line.size() + bytes.size() * 2);
  for (const uint8_t b : bytes) {
    line += kHexDigits[b >> 4];
    line += kHexDigits[b & 15];
  }
  return line;
}

std::optional<TaskRequest> DecodeTaskRequest(const std::string& line) {
  std::istringstream in(line);
  std::string word, hex;
  TaskRequest request;
  // Each byte needs two digits, so an odd count means a damaged record. A missing record already
  // fails the extraction.
  if (!(in >> word >> request.threads >> hex) || word != "task" || request.threads < 1 || hex.size() % 2) return {};
  std::vector<uint8_t> bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return {};
    bytes[i] = uint8_t(high << 4 | low);
  }
  TaskList tasks;
  // The list encoding could hold several tasks, but a worker runs exactly one.
  if (!DecodeTaskList(bytes.data(), bytes.size(), tasks) || tasks.size() != 1) return {};
  request.task = std::make_unique<DSTranscodeConfig>();
  request.task->CopyFrom(tasks[0]);
  return request;
}
