/*
 * Connects the encoder, quality and crop controls to the task's working copy. The constructor
 * fills the controls from videoParams, which may be absent, and connects the list and check box
 * signals afterwards. Switching encoder replaces the whole parameter object, while the other slots
 * edit the current one in place. For cropping, the four edit boxes are the source of truth: their
 * numbers are read back into cropRect before a step is worked out and before the preview is told.
 * The speed lists, their lengths in SpeedChanged and the default speeds in EncoderChanged must
 * agree with each other.
 */
#include "transcoder/settings/Label_Video.h"

#include "transcoder/engine/PreviewTaskConfig.h"

#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/QualityRules.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace {

// The position of a name is the speed number stored in the parameters. Adding or removing an entry
// here or in kVp8Speeds also needs the counts in SpeedChanged changed, and reordering shifts what
// stored numbers mean.
const char* const kH264Speeds[] = {"极快", "超快", "很快", "较快", "快速", "中速",
                                   "慢速", "较慢", "很慢", "超慢", "极慢"};
const char* const kVp8Speeds[] = {"快速", "中速", "慢速"};
const char* const kLevels[] = {"标清", "高清", "超高清"};

// Clamps an edit box's number into lo..hi compared unsigned, as the key-frame interval and
// the bit rate are: a negative entry is above every bound.
uint32_t ClampUnsigned(int32_t value, uint32_t lo, uint32_t hi) {
  return std::clamp(static_cast<uint32_t>(value), lo, hi);
}

}  // namespace

Label_Video::Label_Video(PreviewTaskConfig* task, QWidget* parent) : ConfigPage(task, parent) {
  auto* encoderGroup = new QGroupBox(QStringLiteral("视频编码器"), this);
  auto* ef = new QFormLayout(encoderGroup);
  QComboBox* encoder = MakeList(1022);
  QComboBox* speed = MakeList(1023);
  QCheckBox* dct = MakeCheck(1025, QStringLiteral("DCT降噪"));
  QCheckBox* twoPass = MakeCheck(1026, QStringLiteral("二次编码"));
  QPushButton* defaults = MakeButton(1002, QStringLiteral("设为默认"));
  QLineEdit* keyFrames = MakeEdit(1027, false, true);
  ef->addRow(QStringLiteral("编码器"), encoder);
  ef->addRow(QStringLiteral("编码速度"), speed);
  ef->addRow(dct, twoPass);
  ef->addRow(QStringLiteral("关键帧间隔"), keyFrames);
  ef->addRow(QString(), defaults);

  auto* videoGroup = new QGroupBox(QStringLiteral("视频"), this);
  auto* vg = new QGridLayout(videoGroup);
  QLabel* sourceRate = MakeStatic(1029, QStringLiteral("原视频码率"));
  QComboBox* quality = MakeList(1031);
  QLineEdit* bitrate = MakeEdit(1032, false, true);
  QLabel* size = MakeStatic(1030, QString());
  QCheckBox* crop = MakeCheck(1033, QStringLiteral("视频裁剪"));
  vg->addWidget(sourceRate, 0, 0, 1, 4);
  vg->addWidget(new QLabel(QStringLiteral("转压为"), this), 1, 0);
  vg->addWidget(quality, 1, 1);
  vg->addWidget(bitrate, 1, 2);
  vg->addWidget(size, 1, 3);
  vg->addWidget(crop, 2, 0, 1, 4);
  // Ties each margin's edit box and arrows to the RECT field they change, so that one StepMargin
  // serves four sides. StepMargin has its own mapping from field back to edit box, which must
  // match this table.
  const struct {
    int edit, arrows;
    const char* label;
    LONG RECT::*margin;
  } margins[] = {{1019, 1037, "上", &RECT::top},
                 {1020, 1039, "下", &RECT::bottom},
                 {1021, 1045, "左", &RECT::left},
                 {1024, 1046, "右", &RECT::right}};
  int row = 3;
  for (const auto& m : margins) {
    vg->addWidget(new QLabel(QString::fromUtf8(m.label), this), row, 0);
    vg->addWidget(MakeEdit(m.edit, true, false), row, 1);
    auto* arrows = new UpDownArrows(QString::number(m.arrows), this);
    vg->addWidget(arrows, row++, 2);
    connect(arrows, &UpDownArrows::stepped, this, [this, margin = m.margin](int d) { StepMargin(margin, d); });
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(encoderGroup);
  layout->addWidget(videoGroup);

  // Start.
  encoder->addItems({QStringLiteral("VP8"), QStringLiteral("H264")});
  // The encoder's number is used directly as a row, so the order of the rows has to follow the
  // encoder values. EncoderChanged likewise takes row 0 as VP8 and row 1 as H264.
  encoder->setCurrentIndex(task_->videoEncoder);
  const auto& params = task_->videoParams;
  if (params && (task_->videoEncoder == EncoderH264 || task_->videoEncoder == EncoderVP8)) {
    const bool h264 = task_->videoEncoder == EncoderH264;
    FillSpeeds(task_->videoEncoder);
    // A speed beyond the filled list selects nothing: 5 with the three VP8 names gives -1.
    speed->setCurrentIndex(params->speed < speed->count() ? params->speed : -1);
    dct->setChecked(h264 && params->dctDenoise);
    twoPass->setChecked(h264 && params->twoPass);
    dct->setEnabled(h264);
    twoPass->setEnabled(h264);
  }
  // Offers levels 0 up to the task's maximum, capped at 2 because kLevels has three names. A
  // maximum of 1 gives two rows; a negative one gives none.
  for (int level = 0; level <= std::min(task_->maxQualityLevel, 2); ++level)
    quality->addItem(QString::fromUtf8(kLevels[level]));
  quality->setCurrentIndex(params ? params->qualityLevel : 0);
  ShowInt(keyFrames, params ? params->keyFrameInterval : 0);
  sourceRate->setText(QString::asprintf("源视频码率%d kbps", task_->srcVideoKbps));
  ShowInt(bitrate, params ? params->bitrateKbps : 0);
  ShowSizeLabel();
  // Needs the crop box, margin boxes and arrows to exist already. It also writes to cropRect and
  // sends the crop to the preview, so opening the page does both.
  RefreshCropControls();

  connect(encoder, &QComboBox::currentIndexChanged, this, &Label_Video::EncoderChanged);
  connect(speed, &QComboBox::currentIndexChanged, this, &Label_Video::SpeedChanged);
  connect(dct, &QCheckBox::clicked, this, [this](bool on) {
    if (task_->videoEncoder == EncoderH264 && task_->videoParams) task_->videoParams->dctDenoise = on;
  });
  connect(twoPass, &QCheckBox::clicked, this, [this](bool on) {
    if (task_->videoEncoder == EncoderH264 && task_->videoParams) task_->videoParams->twoPass = on;
  });
  ConnectNumber(keyFrames, [this] { return KeyFrameEdited(); });
  ConnectNumber(bitrate, [this] { return BitrateEdited(); });
  connect(quality, &QComboBox::currentIndexChanged, this, &Label_Video::QualityChanged);
  connect(defaults, &QPushButton::clicked, this, &Label_Video::SaveDefaults);
  connect(crop, &QCheckBox::clicked, this, [this](bool on) {
    task_->flags = on ? task_->flags | FlagCrop : task_->flags & ~FlagCrop;
    RefreshCropControls();
  });
}

// Leaves no speed selected; the caller picks one. Signals are blocked because adding the first
// item to an empty combo box selects row 0, and SpeedChanged would then overwrite the stored speed
// with 0.
void Label_Video::FillSpeeds(int32_t encoder) {
  QComboBox* speed = Control<QComboBox>(1023);
  QSignalBlocker quiet(speed);
  speed->clear();
  if (encoder == EncoderH264)
    for (const char* name : kH264Speeds) speed->addItem(QString::fromUtf8(name));
  else
    for (const char* name : kVp8Speeds) speed->addItem(QString::fromUtf8(name));
  speed->setCurrentIndex(-1);
}

void Label_Video::ShowSizeLabel() {
  const auto& p = task_->videoParams;
  Control<QLabel>(1030)->setText(QString::asprintf("kbps(%d*%d)", p ? p->width : 0, p ? p->height : 0));
}

// Acts on a real switch between the two encoders; choosing the current one again keeps the
// parameters. Size, bit rate and quality level are carried over, and the rest restarts from fixed
// values. Speed 1 for VP8 and 5 for H264 are both the entry "中速", and a key-frame interval of 15
// fits under the VP8 limit of 30.
void Label_Video::EncoderChanged(int s) {
  auto& params = task_->videoParams;
  const bool toVp8 = s == 0 && task_->videoEncoder == EncoderH264;
  const bool toH264 = s == 1 && task_->videoEncoder == EncoderVP8;
  if (params && (toVp8 || toH264)) {
    auto fresh = MakeVideoParams(toVp8 ? EncoderVP8 : EncoderH264);
    fresh->width = params->width;
    fresh->height = params->height;
    fresh->bitrateKbps = params->bitrateKbps;
    fresh->qualityLevel = params->qualityLevel;
    fresh->speed = toVp8 ? 1 : 5;
    fresh->keyFrameInterval = 15;
    fresh->twoPass = 0;
    fresh->dctDenoise = 0;
    // The old values must be copied out before this, since params refers to the task's own pointer
    // and the old object is gone afterwards.
    params = std::move(fresh);
    task_->videoEncoder = toVp8 ? EncoderVP8 : EncoderH264;
    ShowInt(Control<QLineEdit>(1027), 15);
    FillSpeeds(task_->videoEncoder);
    // This fires SpeedChanged, which checks the row against the list length for videoEncoder. The
    // encoder is therefore updated first, and the slot simply stores the same speed again.
    Control<QComboBox>(1023)->setCurrentIndex(params->speed);
  }
  Control<QCheckBox>(1025)->setEnabled(s != 0);
  Control<QCheckBox>(1026)->setEnabled(s != 0);
}

void Label_Video::SpeedChanged(int i) {
  auto& params = task_->videoParams;
  if (!params) return;
  const int count = task_->videoEncoder == EncoderH264 ? 11 : task_->videoEncoder == EncoderVP8 ? 3 : 0;
  if (i >= 0 && i < count) params->speed = i;
}

// The upper limit depends on the encoder. For VP8 an entry of 0 becomes 1, 100 becomes 30, and -1
// also becomes 30 because it is compared as unsigned. The clamped number is returned even when
// there are no parameters to store it in.
int64_t Label_Video::KeyFrameEdited() {
  const uint32_t max = task_->videoEncoder == EncoderVP8 ? 30u : 0x2000000u;
  const uint32_t value = ClampUnsigned(ReadInt(Control<QLineEdit>(1027)), 1, max);
  if (task_->videoParams && (task_->videoEncoder == EncoderVP8 || task_->videoEncoder == EncoderH264))
    task_->videoParams->keyFrameInterval = static_cast<int32_t>(value);
  return value;
}

int64_t Label_Video::BitrateEdited() {
  const uint32_t value = ClampUnsigned(ReadInt(Control<QLineEdit>(1032)), 1, 9999999);
  if (task_->videoParams) task_->videoParams->bitrateKbps = static_cast<int32_t>(value);
  return value;
}

// The bit rate box and size label are refreshed after ApplyQualityLevel because they show what the
// parameters hold once it has run. The audio bit rate follows the level as well when audio is
// re-encoded, even if there are no video parameters.
void Label_Video::QualityChanged(int s) {
  if (s < 0 || s > 2) return;
  if (auto& params = task_->videoParams) {
    params->qualityLevel = s;
    ApplyQualityLevel(s, task_->srcWidth, task_->srcHeight, *params);
    ShowInt(Control<QLineEdit>(1032), params->bitrateKbps);
    ShowSizeLabel();
    task_->LiveSetOutputSize(params->width, params->height);
  }
  if ((task_->flags & FlagAudioReencode) && task_->audioOut) task_->audioOut->bitrateKbps = AudioKbpsForLevel(s);
}

// The encoder type is stored in each case, but without parameters the speed and the two switches
// keep their earlier values in the store. For VP8 both switches are stored as 0.
void Label_Video::SaveDefaults() {
  SettingsStore& store = Settings();
  store.V_EncodeType = static_cast<uint32_t>(task_->videoEncoder);
  if (const auto& params = task_->videoParams) {
    if (task_->videoEncoder == EncoderVP8) {
      store.V_EncodeSpeed = params->speed;
      store.V_EncodeDTC = 0;
      store.V_EncodeTwice = 0;
    } else if (task_->videoEncoder == EncoderH264) {
      store.V_EncodeSpeed = params->speed;
      store.V_EncodeDTC = params->dctDenoise;
      store.V_EncodeTwice = params->twoPass;
    }
  }
  SaveVideoDefaults();
}

void Label_Video::RefreshCropControls() {
  const bool on = task_->flags & FlagCrop;
  QCheckBox* crop = Control<QCheckBox>(1033);
  crop->setChecked(on);
  crop->setEnabled(true);
  for (int id : {1019, 1020, 1021, 1024, 1037, 1039, 1045, 1046})
    findChild<QWidget*>(QString::number(id))->setEnabled(on);
  const RECT& r = task_->cropRect;
  ShowInt(Control<QLineEdit>(1019), on ? r.top : 0);
  ShowInt(Control<QLineEdit>(1020), on ? r.bottom : 0);
  ShowInt(Control<QLineEdit>(1021), on ? r.left : 0);
  ShowInt(Control<QLineEdit>(1024), on ? r.right : 0);
  // Reading the boxes back makes cropRect match the screen. With cropping off they show 0, so the
  // margins are erased here, and switching it on again starts from 0.
  ReadCropEdits();
  LiveCrop();
}

// cropRect holds four margins measured inwards from the edges, not the corners of a rectangle.
void Label_Video::ReadCropEdits() {
  RECT& r = task_->cropRect;
  r.left = ReadInt(Control<QLineEdit>(1021));
  r.top = ReadInt(Control<QLineEdit>(1019));
  r.right = ReadInt(Control<QLineEdit>(1024));
  r.bottom = ReadInt(Control<QLineEdit>(1020));
}

void Label_Video::LiveCrop() {
  const RECT& r = task_->cropRect;
  task_->LiveSetCrop(r.left, r.top, r.right, r.bottom);
}

// Takes in typed margins first, so that the step starts from what the boxes show. The opposite
// margin sets the bound, which keeps at least 32 pixels of picture between the two: with width 640
// and right 100, left may reach 640 - 100 - 32 = 508, so a step up from 496 gives 508, not 512.
void Label_Video::StepMargin(LONG RECT::*margin, int delta) {
  ReadCropEdits();
  RECT& r = task_->cropRect;
  const auto& params = task_->videoParams;
  const LONG w = params ? params->width : 0, h = params ? params->height : 0;
  LONG value = r.*margin - 16 * delta;
  if (margin == &RECT::right) value += w % 16;
  LONG bound = 0;
  if (margin == &RECT::left) bound = w - r.right - 32;
  if (margin == &RECT::right) bound = w - r.left - 32;
  if (margin == &RECT::top) bound = h - r.bottom - 32;
  if (margin == &RECT::bottom) bound = h - r.top - 32;
  // The lower limit is applied last, so a negative bound gives 0. This happens for a picture under
  // 32 pixels, or with no parameters, where width and height count as 0.
  value = std::max<LONG>(std::min(value, bound), 0);
  r.*margin = value;
  const int id = margin == &RECT::left ? 1021 : margin == &RECT::top ? 1019 : margin == &RECT::right ? 1024 : 1020;
  ShowInt(Control<QLineEdit>(id), value);
  LiveCrop();
}
