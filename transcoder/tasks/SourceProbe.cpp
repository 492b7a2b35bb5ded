#include "transcoder/tasks/SourceProbe.h"

#include "transcoder/tasks/QualityRules.h"

#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Library.h"
#include "platform/kernel/Sync.h"
#include "platform/kernel/WString.h"

#include <algorithm>
#include <string>

namespace {

template <size_t N>
std::u16string Text(const char16_t (&area)[N]) {
  size_t n = 0;
  while (n < N && area[n] != 0) ++n;
  return std::u16string(area, n);
}

int Clamp(int32_t count) { return std::clamp<int32_t>(count, 0, kelp::kMaxStreamsPerKind); }

// Space, the C0 white space characters tab to carriage return, and the ideographic space.
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x3000; }

std::u16string Trimmed(const std::u16string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool Fail(DSTranscodeConfig& task, const char16_t* text) {
  task.errorText = text;
  task.state = TaskFailed;
  return false;
}

// Fails the task with its documented text after writing why into the diagnostics.
bool FailBecause(DSTranscodeConfig& task, const char16_t* text, const std::string& why) {
  if (DiagEnabled(DiagSeverity::Warning))
    Diag(DiagSeverity::Warning, "probing %s: %s; the task fails with \"%s\"", WideToUtf8(task.srcPath).c_str(),
         why.c_str(), WideToUtf8(text).c_str());
  return Fail(task, text);
}

// Takes the first video stream, its size as shown (a quarter turn swaps width and height,
// as the decoder turns the pictures). Answers the turn in clockwise degrees.
int32_t TakeVideo(DSTranscodeConfig& task, const kelp::MediaInfoBlock& b) {
  if (Clamp(b.videoCount) < 1 || !b.video[0]) return 0;
  const kelp::MediaInfoVideoBlock& v = *b.video[0];
  const bool quarterTurn = v.rotation == 90 || v.rotation == 270;
  task.srcVideoCodec = Text(v.codec);
  task.srcWidth = quarterTurn ? v.height : v.width;
  task.srcHeight = quarterTurn ? v.width : v.height;
  task.srcVideoKbps = v.bitrate / 1000;
  if (task.srcVideoKbps == 0) task.srcVideoKbps = b.overallBitrate / 1000;
  return v.rotation == 90 || v.rotation == 180 || v.rotation == 270 ? v.rotation : 0;
}

// A turned picture cannot be remuxed: the output container has no display matrix, so a
// remux would play on its side. Such a source is re-encoded upright instead, as a source
// of any other container is: the remux choice is not offered for it.
void RefuseRemuxOfTurnedPicture(DSTranscodeConfig& task, int32_t rotation) {
  if (rotation == 0 || task.losslessMode == LosslessImpossible) return;
  task.losslessMode = LosslessImpossible;
  if (DiagEnabled(DiagSeverity::Info))
    Diag(DiagSeverity::Info,
         "probing %s: the picture is shown turned %d degrees, which a remux cannot keep; it is re-encoded",
         WideToUtf8(task.srcPath).c_str(), static_cast<int>(rotation));
}

void TakeAudio(DSTranscodeConfig& task, const kelp::MediaInfoBlock& b) {
  task.audioStreams.clear();
  const int count = Clamp(b.audioCount);
  for (int i = 0; i < count; ++i) {
    if (!b.audio[i]) continue;
    const kelp::MediaInfoAudioBlock& a = *b.audio[i];
    MediaStreamInfo s;
    s.streamId = a.streamId;
    s.bitrateKbps = a.bitrate / 1000;
    s.sampleRate = a.sampleRate;
    s.codec = Text(a.codec);
    s.name = Trimmed(Text(a.name));
    if (s.name.empty()) s.name = FormatW(u"audio %d", static_cast<int>(task.audioStreams.size()) + 1);
    task.audioStreams.push_back(std::move(s));
  }
  if (task.audioStreams.empty()) {
    task.audioStreamIndex = -1;  // an existing audioOut stays
  } else {
    if (!task.audioOut) task.audioOut = std::make_unique<MediaStreamInfo>();
    *task.audioOut = task.audioStreams.front();
    task.audioStreamIndex = 0;
  }
  // The level was chosen: any output audio, also one kept from before, takes its rate.
  ApplyAudioBitrateForLevel(task, task.maxQualityLevel);
}

void TakeSubtitles(DSTranscodeConfig& task, const kelp::MediaInfoBlock& b) {
  task.subtitleStreams.clear();
  const int count = Clamp(b.subtitleCount);
  for (int i = 0; i < count; ++i) {
    if (!b.subtitle[i]) continue;
    const kelp::MediaInfoSubtitleBlock& t = *b.subtitle[i];
    SubtitleStreamInfo s;
    s.streamId = t.streamId;
    s.codec = Text(t.format);
    s.name = Text(t.name);
    if (s.name.empty()) s.name = FormatW(u"subtitle %d", static_cast<int>(task.subtitleStreams.size()) + 1);
    task.subtitleStreams.push_back(std::move(s));
  }
  task.subtitleStreamIndex = task.subtitleStreams.empty() ? -1 : 0;
}

}  // namespace

bool ApplyMediaInfo(DSTranscodeConfig& task, bool called, const kelp::MediaInfoBlock& b) {
  task.state = TaskWaiting;
  if (!called) return FailBecause(task, u"不支持源文件格式", std::string(kelp::kExportName) + " answered 0");
  if (b.status != 1)
    return FailBecause(task, u"不支持源文件格式", "the media-information block has status " + std::to_string(b.status));
  if (b.durationSec < 1 || b.rawDuration <= 0)
    return FailBecause(task, u"不支持源文件格式",
                       "the duration is " + std::to_string(b.rawDuration) + " ms (under one second)");

  task.srcFormat = Text(b.format);
  RefuseRemuxOfTurnedPicture(task, TakeVideo(task, b));
  std::u16string upperFormat = task.srcFormat;
  for (char16_t& c : upperFormat) c = WCharToUpper(c);
  if (upperFormat == u"ORX") return FailBecause(task, u"不支持源文件格式", "the source is an ORX file already");

  task.maxQualityLevel = QualityLevelFor(task.srcVideoCodec, task.srcHeight, task.srcVideoKbps);
  if (task.videoParams) {
    VideoEncodeParams& p = *task.videoParams;
    p.width = task.srcWidth;
    p.height = task.srcHeight;
    p.bitrateKbps = 0;
    p.qualityLevel = task.maxQualityLevel;
    ApplyQualityLevel(task.maxQualityLevel, task.srcWidth, task.srcHeight, p);
  }
  task.flags = FlagAudioReencode;
  TakeAudio(task, b);
  TakeSubtitles(task, b);
  task.durationSec = b.durationSec;
  task.rawDuration = b.rawDuration;

  if (task.maxQualityLevel >= 0 || task.losslessMode == LosslessChosen) return true;
  return FailBecause(task, kTextNotClearEnough,
                     "no quality level for video " + WideToUtf8(task.srcVideoCodec) + " " +
                         std::to_string(task.srcWidth) + "x" + std::to_string(task.srcHeight) + " at " +
                         std::to_string(task.srcVideoKbps) + " kbit/s");
}

bool ProbeTask(DSTranscodeConfig& task) {
  // A missing source, a dangling link or a loop of links is not a format the library
  // does not know: say that the source cannot be read.
  HANDLE source = CreateFileW(task.srcPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (source == INVALID_HANDLE_VALUE)
    return FailBecause(task, kTextSourceUnreadable,
                       "the source cannot be opened (system error " + std::to_string(GetLastError()) + ")");
  CloseHandle(source);
  HMODULE library = LoadLibraryW(kelp::kLibraryName);
  if (!library)
    return FailBecause(task, u"未知错误",
                       "LoadLibraryW(\"" + WideToUtf8(kelp::kLibraryName) + "\") failed (system error " +
                           std::to_string(GetLastError()) + "): " + GetLastLibraryErrorText());
  const auto getInfo = GetProcAddressAs<kelp::GetFileDetailMediaInfoFn>(library, kelp::kExportName);
  if (!getInfo) {
    const std::string why =
        std::string("GetProcAddress(\"") + kelp::kExportName + "\") failed: " + GetLastLibraryErrorText();
    FreeLibrary(library);
    return FailBecause(task, u"未知错误", why);
  }
  auto owned = std::make_unique<kelp::OwnedMediaInfoBlock>();
  const bool called = getInfo(task.srcPath.c_str(), &owned->block) != 0;
  FreeLibrary(library);
  return ApplyMediaInfo(task, called, owned->block);
}

bool CanReencode(const DSTranscodeConfig& task) { return task.state == TaskNew || task.maxQualityLevel >= 0; }

bool ChooseRemux(DSTranscodeConfig& task, bool remux) {
  const bool choosable = task.losslessMode == LosslessPossible || task.losslessMode == LosslessChosen;
  if (!choosable || task.state >= TaskConfiguring) return true;
  if (!remux && !CanReencode(task)) return false;
  task.losslessMode = remux ? LosslessChosen : LosslessPossible;
  return true;
}
