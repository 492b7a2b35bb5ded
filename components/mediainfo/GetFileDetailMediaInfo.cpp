// GetFileDetailMediaInfo: fills the media-information block from libmediainfo.
//
// The file is fed to libmediainfo through its buffer interface instead of its own file
// opener: we open the UTF-16 path with the platform's file functions (so any file name
// works, whatever the process locale), read it in chunks, and follow the parser's seek
// requests. Both the number of chunks and the number of seeks are bounded, so a damaged
// file whose parser keeps asking for the same places ends the parse instead of spinning.
//
// The bit rates of an AVI or ASF file cut short come from what its header declares for the
// whole file (CutShortRate.h), not from the part that is there.
//
// A video stream's size is the stored picture's; `rotation` is the clockwise turn of its
// display matrix (libmediainfo's "Rotation", already clockwise), rounded to a quarter turn.
//
// Names in the block are libmediainfo's: the container's "Format" (with "QuickTime" added
// for MPEG-4 files whose profile says so, so that the container classification can tell a
// QuickTime movie from an MP4), a stream's "Format" as its codec (an MPEG video stream gets
// its version, "MPEG Video Version 2"; a Microsoft MPEG-4 stream its Microsoft version,
// "MPEG-4 Visual (MS-MPEG4 v3)"), and a stream's title, or its language when it has no
// title, as its name.
#include "components/mediainfo/CutShortRate.h"
#include "components/mediainfo/MediaInfoBlock.h"
#include "components/mediainfo/MediaInfoText.h"
#include "components/mediainfo/OrxFileInfo.h"

#include "platform/dshow/StreamRotation.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Sync.h"
#include "platform/kernel/WString.h"

#include <MediaInfo/MediaInfo.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <exception>
#include <string>
#include <vector>

using MediaInfoLib::MediaInfo;
using MediaInfoLib::stream_t;

namespace {

// 256 KiB: large enough that a typical container header is parsed in a few reads, small
// enough to stay in cache.
constexpr DWORD kChunkBytes = 256 * 1024;
// A parser that asks for more seeks or chunks than this on one file is treated as stuck.
// 4096 chunks is 1 GiB of reading, far beyond what any header or index needs.
constexpr int kMaxSeeks = 2048;
constexpr int kMaxChunks = 4096;

// Open read-only file of the platform layer; closes itself.
class SourceFile {
 public:
  explicit SourceFile(const char16_t* path)
      : handle_(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~SourceFile() {
    if (IsOpen()) CloseHandle(handle_);
  }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

  bool Size(uint64_t& size) const {
    LARGE_INTEGER li{};
    if (!GetFileSizeEx(handle_, &li)) return false;
    size = static_cast<uint64_t>(li.QuadPart);
    return true;
  }

  bool Seek(uint64_t offset) {
    LARGE_INTEGER li{};
    li.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle_, li, nullptr, FILE_BEGIN) != FALSE;
  }

  // Bytes read into buffer; 0 at the end or on a read error.
  DWORD Read(uint8_t* buffer, DWORD size) {
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, size, &got, nullptr)) return 0;
    return got;
  }

 private:
  HANDLE handle_;
};

// Why the library gives up on a file, in the diagnostics (the caller only sees 0).
void SayWhy(const char16_t* path, const char* why) {
  if (DiagEnabled(DiagSeverity::Warning))
    Diag(DiagSeverity::Warning, "media information: %s: %s", WideToUtf8(path).c_str(), why);
}

// Feeds the whole file to the parser; false when the file cannot be opened or read. `head`
// receives the file's first chunk, `size` its size.
bool ParseFile(const char16_t* path, MediaInfo& info, std::vector<uint8_t>& head, uint64_t& size) {
  SourceFile file(path);
  if (!file.IsOpen()) {
    SayWhy(path, ("CreateFileW failed (system error " + std::to_string(GetLastError()) + ")").c_str());
    return false;
  }
  if (!file.Size(size)) {
    SayWhy(path, ("GetFileSizeEx failed (system error " + std::to_string(GetLastError()) + ")").c_str());
    return false;
  }
  if (size == 0) {
    SayWhy(path, "the file is empty");
    return false;
  }

  std::vector<uint8_t> buffer(kChunkBytes);
  info.Option(L"ParseSpeed", L"0.5");
  info.Open_Buffer_Init(size, 0);
  int seeks = 0;
  for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
    const DWORD got = file.Read(buffer.data(), kChunkBytes);
    if (got == 0) break;
    if (chunk == 0) head.assign(buffer.begin(), buffer.begin() + got);
    const size_t state = info.Open_Buffer_Continue(buffer.data(), got);
    if (state & 0x08) break;  // bit 3: the parser has finished
    const uint64_t target = info.Open_Buffer_Continue_GoTo_Get();
    if (target != static_cast<uint64_t>(-1)) {
      if (++seeks > kMaxSeeks || target >= size || !file.Seek(target)) break;
      info.Open_Buffer_Init(size, target);
    }
  }
  info.Open_Buffer_Finalize();
  return true;
}

std::wstring Field(MediaInfo& info, stream_t kind, size_t index, const wchar_t* name) {
  return info.Get(kind, index, name);
}

std::wstring StreamName(MediaInfo& info, stream_t kind, size_t index) {
  std::wstring name = Field(info, kind, index, L"Title");
  if (name.empty()) name = Field(info, kind, index, L"Language/String");
  if (name.empty()) name = Field(info, kind, index, L"Language");
  return name;
}

std::wstring ContainerName(MediaInfo& info) {
  std::wstring format = Field(info, MediaInfoLib::Stream_General, 0, L"Format");
  const std::wstring profile = Field(info, MediaInfoLib::Stream_General, 0, L"Format_Profile");
  if (format == L"MPEG-4" && profile.find(L"QuickTime") != std::wstring::npos) format += L" (QuickTime)";
  return format;
}

// The Microsoft MPEG-4 version of a stream by its codec ID (FourCC), 0 for none. The
// parser reports these streams as "MPEG-4 Visual" like ISO MPEG-4, but they need their own
// decoder.
int MicrosoftMpeg4Version(std::wstring codecId) {
  for (wchar_t& c : codecId) c = static_cast<wchar_t>(std::towupper(c));
  if (codecId == L"MP43" || codecId == L"DIV3") return 3;
  if (codecId == L"MP42" || codecId == L"DIV2") return 2;
  if (codecId == L"MPG4") return 1;
  return 0;
}

std::wstring VideoCodecName(MediaInfo& info, size_t index) {
  std::wstring codec = Field(info, MediaInfoLib::Stream_Video, index, L"Format");
  const std::wstring version = Field(info, MediaInfoLib::Stream_Video, index, L"Format_Version");
  if (codec == L"MPEG Video" && !version.empty()) codec += L" " + version;
  if (codec == L"MPEG-4 Visual") {
    const int ms = MicrosoftMpeg4Version(Field(info, MediaInfoLib::Stream_Video, index, L"CodecID"));
    if (ms > 0) codec += L" (MS-MPEG4 v" + std::to_wstring(ms) + L")";
  }
  return codec;
}

// A stream's bit rate, or its nominal one when the actual rate is not known.
int32_t StreamBitrate(MediaInfo& info, stream_t kind, size_t index) {
  int32_t rate = kelp::LeadingNumber(Field(info, kind, index, L"BitRate"));
  if (rate <= 0) rate = kelp::LeadingNumber(Field(info, kind, index, L"BitRate_Nominal"));
  return std::max(rate, 0);
}

int StreamCount(MediaInfo& info, stream_t kind) {
  return static_cast<int>(std::min<size_t>(info.Count_Get(kind), kelp::kMaxStreamsPerKind));
}

void FillVideo(MediaInfo& info, kelp::MediaInfoBlock& block) {
  block.videoCount = StreamCount(info, MediaInfoLib::Stream_Video);
  for (int i = 0; i < block.videoCount; ++i) {
    kelp::MediaInfoVideoBlock* v = block.video[i];
    if (!v) continue;
    v->streamId = kelp::LeadingNumber(Field(info, MediaInfoLib::Stream_Video, i, L"ID"));
    kelp::CopyText(VideoCodecName(info, i), v->codec);
    v->bitrate = StreamBitrate(info, MediaInfoLib::Stream_Video, i);
    v->frameRateMilli = kelp::DecimalThousandths(Field(info, MediaInfoLib::Stream_Video, i, L"FrameRate"));
    v->width = kelp::LeadingNumber(Field(info, MediaInfoLib::Stream_Video, i, L"Width"));
    v->height = kelp::LeadingNumber(Field(info, MediaInfoLib::Stream_Video, i, L"Height"));
    v->rotation = QuarterTurn(kelp::Decimal(Field(info, MediaInfoLib::Stream_Video, i, L"Rotation")));
  }
}

void FillAudio(MediaInfo& info, kelp::MediaInfoBlock& block) {
  block.audioCount = StreamCount(info, MediaInfoLib::Stream_Audio);
  for (int i = 0; i < block.audioCount; ++i) {
    kelp::MediaInfoAudioBlock* a = block.audio[i];
    if (!a) continue;
    a->streamId = kelp::LeadingNumber(Field(info, MediaInfoLib::Stream_Audio, i, L"ID"));
    kelp::CopyText(Field(info, MediaInfoLib::Stream_Audio, i, L"Format"), a->codec);
    a->bitrate = StreamBitrate(info, MediaInfoLib::Stream_Audio, i);
    a->channels = kelp::LeadingNumber(Field(info, MediaInfoLib::Stream_Audio, i, L"Channel(s)"));
    a->sampleRate = kelp::LeadingNumber(Field(info, MediaInfoLib::Stream_Audio, i, L"SamplingRate"));
    kelp::CopyText(StreamName(info, MediaInfoLib::Stream_Audio, i), a->name);
  }
}

void FillSubtitles(MediaInfo& info, kelp::MediaInfoBlock& block) {
  block.subtitleCount = StreamCount(info, MediaInfoLib::Stream_Text);
  for (int i = 0; i < block.subtitleCount; ++i) {
    kelp::MediaInfoSubtitleBlock* s = block.subtitle[i];
    if (!s) continue;
    s->streamId = kelp::LeadingNumber(Field(info, MediaInfoLib::Stream_Text, i, L"ID"));
    kelp::CopyText(Field(info, MediaInfoLib::Stream_Text, i, L"Format"), s->format);
    kelp::CopyText(StreamName(info, MediaInfoLib::Stream_Text, i), s->name);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int GetFileDetailMediaInfo(const char16_t* path,
                                                                             kelp::MediaInfoBlock* block) {
  if (!path || !block) return 0;
  try {
    if (kelp::FillFromOrxFile(path, *block)) return 1;  // our own container: libmediainfo does not know it
    MediaInfo info;
    std::vector<uint8_t> head;
    uint64_t size = 0;
    if (!ParseFile(path, info, head, size)) return 0;
    const std::wstring format = ContainerName(info);
    if (format.empty()) {
      SayWhy(path, "libmediainfo recognised no container format in it");
      return 0;
    }

    kelp::CopyText(format, block->format);
    const double durationMs = kelp::Decimal(Field(info, MediaInfoLib::Stream_General, 0, L"Duration"));
    block->rawDuration = durationMs > 0 ? static_cast<int64_t>(durationMs) : 0;
    block->durationSec = static_cast<int32_t>(std::min<int64_t>(block->rawDuration / 1000, INT32_MAX));
    block->overallBitrate =
        std::max(kelp::LeadingNumber(Field(info, MediaInfoLib::Stream_General, 0, L"OverallBitRate")), 0);
    FillVideo(info, *block);
    FillAudio(info, *block);
    FillSubtitles(info, *block);
    kelp::CorrectCutShortRates(kelp::DeclaredFileSize(head.data(), head.size()), size, *block);
    block->status = 1;
    return 1;
  } catch (const std::exception& e) {
    // A C export must not let an exception escape into the caller.
    SayWhy(path, (std::string("libmediainfo threw: ") + e.what()).c_str());
    return 0;
  } catch (...) {
    SayWhy(path, "libmediainfo threw an exception");
    return 0;
  }
}
