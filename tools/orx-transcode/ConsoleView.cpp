#include "tools/orx-transcode/ConsoleView.h"

#include "platform/kernel/Path.h"
#include "platform/kernel/WString.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace {

// Back to the start of the line, clear to the end of the screen.
constexpr const char* kClearBelow = "\r\x1b[J";
// Marks a shortened file name; plain ASCII, whose width no terminal setting changes.
constexpr std::string_view kShortened = "...";

std::string Clock(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

// The columns a terminal gives code point c: 2 for the East Asian wide and full-width
// blocks (the names and texts users see are mostly Chinese), 0 for controls and combining
// marks, 1 otherwise.
int CodePointColumns(char32_t c) {
  if (c < 0x20 || (c >= 0x7f && c < 0xa0) || (c >= 0x300 && c < 0x370)) return 0;
  static constexpr std::pair<char32_t, char32_t> kWide[] = {
      {0x1100, 0x115f}, {0x2e80, 0x303e},   {0x3041, 0x33ff},   {0x3400, 0x4dbf},  {0x4e00, 0x9fff},
      {0xa000, 0xa4cf}, {0xac00, 0xd7a3},   {0xf900, 0xfaff},   {0xfe30, 0xfe4f},  {0xff00, 0xff60},
      {0xffe0, 0xffe6}, {0x1f300, 0x1f64f}, {0x1f900, 0x1f9ff}, {0x20000, 0x3fffd}};
  for (const auto& [first, last] : kWide)
    if (c >= first && c <= last) return 2;
  return 1;
}

// The length in bytes of the UTF-8 character starting text[at] and its columns. A byte
// that starts no valid character (names keep their bytes) is one column, as the
// replacement mark a terminal draws for it.
std::pair<size_t, int> NextCharacter(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return {1, 1};
  char32_t c = length == 1 ? lead : lead & (0x7f >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xc0) != 0x80) return {1, 1};
    c = c << 6 | (next & 0x3f);
  }
  return {length, CodePointColumns(c)};
}

int Columns(std::string_view text) {
  int columns = 0;
  for (size_t at = 0; at < text.size();) {
    const auto [length, width] = NextCharacter(text, at);
    columns += width;
    at += length;
  }
  return columns;
}

// The longest start of text that fits into columns, cut between characters.
std::string_view CutToColumns(std::string_view text, int columns) {
  size_t at = 0;
  for (int used = 0; at < text.size();) {
    const auto [length, width] = NextCharacter(text, at);
    if (used + width > columns) break;
    used += width;
    at += length;
  }
  return text.substr(0, at);
}

// prefix + name + rest in at most columns: the name is shortened first, then the whole.
std::string FitLine(const std::string& prefix, const std::string& name, const std::string& rest, int columns) {
  const std::string whole = prefix + name + rest;
  if (columns <= 0 || Columns(whole) <= columns) return whole;
  const int forName = columns - Columns(prefix) - Columns(rest) - int(kShortened.size());
  if (forName > 0) return prefix + std::string(CutToColumns(name, forName)) + std::string(kShortened) + rest;
  return std::string(CutToColumns(whole, columns));
}

int TerminalColumns(FILE* out) {
  winsize size{};
  if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 0;
}

}  // namespace

std::string ProgressText(const ProgressSample& p) {
  char text[160];
  int n = std::snprintf(text, sizeof text, "%3d%%", p.percent);
  if (p.elapsedSec > 0 && p.mediaSec > 0) {
    const double speed = p.mediaSec / p.elapsedSec;
    if (p.frameRate > 0)
      n += std::snprintf(text + n, sizeof text - n, "  %.1f fps", p.mediaSec * p.frameRate / p.elapsedSec);
    n += std::snprintf(text + n, sizeof text - n, "  %.2fx", speed);
    if (p.durationSec > p.mediaSec)
      std::snprintf(text + n, sizeof text - n, "  ETA %s", Clock((p.durationSec - p.mediaSec) / speed).c_str());
  }
  return text;
}

ConsoleView::ConsoleView(FILE* out, bool terminal, int tasksToRun, ColumnsQuery columns)
    : HeadlessView(tasksToRun), out_(out), terminal_(terminal), columns_(std::move(columns)) {
  if (!columns_) columns_ = [out] { return TerminalColumns(out); };
  wall_.start();
}

std::string ConsoleView::Prefix(const TaskLine& line) const {
  char number[32];
  std::snprintf(number, sizeof number, "[%d/%d] ", line.index, Total());
  return number;
}

void ConsoleView::Redraw(const std::string& resultLine) {
  std::string text;
  if (drawn_ > 1) text += "\x1b[" + std::to_string(drawn_ - 1) + "A";  // up to the block's first line
  text += kClearBelow;
  if (!resultLine.empty()) text += resultLine + "\n";
  for (size_t i = 0; i < running_.size(); ++i) {
    if (i > 0) text += "\n";
    text += running_[i].second;
  }
  drawn_ = int(running_.size());
  std::fputs(text.c_str(), out_);
}

void ConsoleView::Progress(const DSTranscodeConfig& task, const TaskLine& line, int32_t percent) {
  const std::string name = WideToNative(PathFileName(task.srcPath));
  const std::string rest = "  " + ProgressText(Sample(task, line, percent));
  if (terminal_) {
    // One column spare: a line filling the last column wraps on some terminals.
    const int columns = columns_();
    std::string text = FitLine(Prefix(line), name, rest, columns > 1 ? columns - 1 : 0);
    auto it = std::find_if(running_.begin(), running_.end(), [&](const auto& r) { return r.first == &task; });
    if (it == running_.end())
      running_.emplace_back(&task, std::move(text));
    else
      it->second = std::move(text);
    Redraw("");
  } else if (percent != line.lastPercent) {
    std::fprintf(out_, "%s\n", (Prefix(line) + name + rest).c_str());
  }
  std::fflush(out_);
}

void ConsoleView::Ended(const DSTranscodeConfig& task, const TaskLine& line, TaskEnd end) {
  std::string result;
  if (end == TaskEnd::Done)
    result = WideToUtf8(StateText(TaskDone)) + " -> " + WideToNative(task.dstPath) + " (" +
             Clock(line.clock.elapsed() / 1000.0) + ")";
  else if (end == TaskEnd::Failed)
    result = WideToUtf8(StateText(TaskFailed)) + ": " + WideToUtf8(task.errorText);
  else
    result = "停止";
  const std::string text = Prefix(line) + WideToNative(PathFileName(task.srcPath)) + "  " + result;
  if (terminal_) {
    running_.erase(std::remove_if(running_.begin(), running_.end(), [&](const auto& r) { return r.first == &task; }),
                   running_.end());
    Redraw(text);
  } else {
    std::fprintf(out_, "%s\n", text.c_str());
  }
  std::fflush(out_);
}

std::string ConsoleView::Summary() const {
  char text[160];
  std::snprintf(text, sizeof text, "完成 %d  失败 %d  停止 %d  用时 %s", Count(TaskEnd::Done), Count(TaskEnd::Failed),
                Count(TaskEnd::Stopped), Clock(wall_.elapsed() / 1000.0).c_str());
  return text;
}

void ConsoleView::PrintSummary() {
  if (terminal_ && drawn_ > 0) Redraw("");  // nothing runs any more: the block is empty
  std::fprintf(out_, "%s\n", Summary().c_str());
  std::fflush(out_);
}
