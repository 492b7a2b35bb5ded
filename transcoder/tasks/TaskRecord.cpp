/*
 * Fills, copies and resets task records. InitForSource derives a new record from the source path
 * and the current settings: output path, overlays, encoder parameters and whether a remux is
 * possible. CopyFrom is the single place where members are copied; the copy constructor,
 * assignment and Reset all go through it. The small functions at the end map states and quality
 * levels to display text and bit rates.
 */
#include "transcoder/tasks/TaskRecord.h"

#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/TaskCreation.h"

#include "platform/kernel/Files.h"

// No real hour is 0xFFFF, so wHour alone marks the time as unset, and midnight (hour 0) still
// counts as set.
SYSTEMTIME UnsetTime() {
  SYSTEMTIME time{};
  time.wHour = 0xFFFF;
  return time;
}

bool IsTimeSet(const SYSTEMTIME& time) { return time.wHour != 0xFFFF; }

// The VP8 form ignores the other three arguments and keeps the structure's defaults, among them
// speed 1.
std::unique_ptr<VideoEncodeParams> MakeVideoParams(int32_t encoder, int32_t h264Speed, bool twoPass, bool dctDenoise) {
  if (encoder == EncoderVP8) return std::make_unique<VideoEncodeParams>();
  if (encoder != EncoderH264) return nullptr;
  auto params = std::make_unique<VideoEncodeParams>();
  params->speed = h264Speed;
  params->twoPass = twoPass ? 1 : 0;
  params->dctDenoise = dctDenoise ? 1 : 0;
  return params;
}

// The member defaults apply first, so reserved1 to reserved3 are 0 in a constructed copy, whereas
// assignment keeps the target's own values.
DSTranscodeConfig::DSTranscodeConfig(const DSTranscodeConfig& other) { CopyFrom(other); }

DSTranscodeConfig& DSTranscodeConfig::operator=(const DSTranscodeConfig& other) {
  CopyFrom(other);
  return *this;
}

void DSTranscodeConfig::Reset() {
  *this = DSTranscodeConfig();            // copies every member of a fresh record...
  reserved1 = reserved2 = reserved3 = 0;  // ...and the three CopyFrom leaves alone
}

// The members are listed by hand, so a new one must be added here too; otherwise copies lose it
// and Reset leaves its old value in place.
void DSTranscodeConfig::CopyFrom(const DSTranscodeConfig& other) {
  if (this == &other) return;
  reserved0 = other.reserved0;
  state = other.state;
  startTime = other.startTime;
  endTime = other.endTime;
  srcWidth = other.srcWidth;
  srcHeight = other.srcHeight;
  srcVideoKbps = other.srcVideoKbps;
  maxQualityLevel = other.maxQualityLevel;
  srcVideoCodec = other.srcVideoCodec;
  cropRect = other.cropRect;
  audioStreams = other.audioStreams;
  subtitleStreams = other.subtitleStreams;
  logo = other.logo;
  subtitle = other.subtitle;
  declaration = other.declaration;
  videoEncoder = other.videoEncoder;
  losslessMode = other.losslessMode;
  srcPath = other.srcPath;
  dstPath = other.dstPath;
  errorText = other.errorText;
  srcFormat = other.srcFormat;
  flags = other.flags;
  audioStreamIndex = other.audioStreamIndex;
  subtitleStreamIndex = other.subtitleStreamIndex;
  durationSec = other.durationSec;
  rawDuration = other.rawDuration;

  // The video parameters follow the source's encoder: a copy of its form, or none.
  const bool hasForm = other.videoParams && (other.videoEncoder == EncoderVP8 || other.videoEncoder == EncoderH264);
  // A fresh object, so neither record sees the other's later changes. Parameters under encoder -1
  // are not carried over.
  videoParams = hasForm ? std::make_unique<VideoEncodeParams>(*other.videoParams) : nullptr;
  // Keeps the VP8 form's rule even when the source breaks it: twoPass 1 arrives as 0.
  if (videoParams && other.videoEncoder == EncoderVP8) {
    videoParams->twoPass = 0;
    videoParams->dctDenoise = 0;
  }
  audioOut = other.audioOut ? std::make_unique<MediaStreamInfo>(*other.audioOut) : nullptr;
}

namespace {

// The subtitle block of a new task: fixed defaults and the first subtitle file found
// next to the source.
void InitSubtitleBlock(OverlaySettings& subtitle, const std::u16string& folderAndBase) {
  // Clears the old text as well, so when no subtitle file is found the overlay is absent.
  subtitle = OverlaySettings();
  subtitle.font = SettingsStore::MakeDefaultFont(u"宋体");
  subtitle.textColor = 0xFFFFFFFFu;
  subtitle.outlineColor = 0xFF000000u;
  subtitle.x = 20;
  subtitle.y = 20;
  subtitle.times = 5;
  subtitle.seconds = 60;
  subtitle.always = 1;
  // The order is the preference: with both film.srt and film.ass present, film.srt is taken.
  for (const char16_t* ext : {u".srt", u".ass", u".ssa", u".smi"}) {
    const std::u16string candidate = folderAndBase + ext;
    // Mode 4 asks for read permission, so an unreadable file is passed over and the next extension
    // tried.
    if (_waccess(candidate.c_str(), 4) == 0) {
      subtitle.text = candidate;
      break;
    }
  }
}

// Place and delay stay 0 here; the on/off settings are reduced to 0 or 1.
void InitDeclarationBlock(OverlaySettings& d, const SettingsStore& s) {
  d = OverlaySettings();
  d.x = static_cast<int32_t>(s.DECLARE_X);
  d.y = static_cast<int32_t>(s.DECLARE_Y);
  d.times = static_cast<int32_t>(s.DECLARE_TIMES);
  d.seconds = static_cast<int32_t>(s.DECLARE_DURATION);
  d.always = s.DECLARE_ALAWS != 0 ? 1 : 0;
  d.scroll = s.DECLARE_ROLL != 0 ? 1 : 0;
  d.font = s.DECLARE_FONT;
  d.textColor = s.DECLARE_COLOR;
  d.outlineColor = s.DECLARE_OLCOLOR;
  d.text = s.DECLARE_TEXT;
}

// Scroll, font and colours stay zero, as the logo is a picture.
void InitLogoBlock(OverlaySettings& l, const SettingsStore& s) {
  l = OverlaySettings();
  l.x = static_cast<int32_t>(s.LOGO_X);
  l.y = static_cast<int32_t>(s.LOGO_Y);
  l.place = static_cast<int32_t>(s.LOGO_PLACE);
  l.times = static_cast<int32_t>(s.LOGO_TIMES);
  l.seconds = static_cast<int32_t>(s.LOGO_DURATION);
  l.always = s.LOGO_ALAWS != 0 ? 1 : 0;
  l.text = s.LOGO_PATH;
}

// The output path: the source's folder, or the default directory, + base name + ".orx".
// A default directory that is empty while IsUseDedaultPath is 0 (which the settings
// dialog never stores) falls back to the source's folder rather than the current one.
std::u16string OutputPath(const std::u16string& sourceFolder, const std::u16string& base, const SettingsStore& s) {
  std::u16string folder = sourceFolder;
  // With /a/film.mkv and default directory /out, the result is /out/film.orx; when
  // IsUseDedaultPath is nonzero it is /a/film.orx.
  if (s.IsUseDedaultPath == 0 && !s.DefaultDirectory.empty()) {
    folder = s.DefaultDirectory;
    if (folder.back() != u'/') folder += u'/';
  }
  return folder + base + u".orx";
}

}  // namespace

bool DSTranscodeConfig::InitForSource(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  // Checked before any member is written, so a refused path leaves the record unchanged.
  if (slash == std::u16string::npos) return false;
  const std::u16string folder = path.substr(0, slash + 1);  // with its trailing '/'
  const std::u16string fileName = path.substr(slash + 1);
  const size_t dot = fileName.rfind(u'.');
  // Only the last extension goes: "a.b.mkv" gives "a.b". A leading dot is part of the name, so
  // ".clip" stays whole instead of becoming empty.
  const std::u16string base = (dot != std::u16string::npos && dot != 0) ? fileName.substr(0, dot) : fileName;

  const SettingsStore& s = Settings();
  srcPath = path;
  dstPath = OutputPath(folder, base, s);
  InitSubtitleBlock(subtitle, folder + base);
  InitDeclarationBlock(declaration, s);
  InitLogoBlock(logo, s);
  // Must precede MakeVideoParams, which picks the form from it; an encoder type other than 0 or 1
  // leaves videoParams null.
  videoEncoder = static_cast<int32_t>(s.V_EncodeType);
  videoParams =
      MakeVideoParams(videoEncoder, static_cast<int32_t>(s.V_EncodeSpeed), s.V_EncodeTwice != 0, s.V_EncodeDTC != 0);
  // Remuxing is at most offered here; LosslessChosen is not set for a new task.
  losslessMode = IsRemuxCandidate(path) ? LosslessPossible : LosslessImpossible;
  return true;
}

// The default index 0 also yields null while the stream list is empty. The negative test must come
// before the cast, which would turn -1 into a huge index.
const MediaStreamInfo* DSTranscodeConfig::ChosenAudioStream() const {
  if (audioStreamIndex < 0 || static_cast<size_t>(audioStreamIndex) >= audioStreams.size()) return nullptr;
  return &audioStreams[static_cast<size_t>(audioStreamIndex)];
}

std::u16string StateText(int32_t state) {
  switch (state) {
    case TaskPaused:
      return u"暂停";
    case TaskDone:
      return u"完成";
    case TaskFailed:
      return u"失败";
    default:
      return u"";
  }
}

int32_t AudioKbpsForLevel(int32_t level) {
  if (level == 2) return 128;
  if (level == 1) return 96;
  return 48;
}

// Without the flag or an output audio the record stays as it is; otherwise level 1, for example,
// sets 96.
void ApplyAudioBitrateForLevel(DSTranscodeConfig& task, int32_t level) {
  if ((task.flags & FlagAudioReencode) && task.audioOut) task.audioOut->bitrateKbps = AudioKbpsForLevel(level);
}
