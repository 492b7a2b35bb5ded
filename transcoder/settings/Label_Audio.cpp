/*
 * Edits the chosen audio stream and the bit rate held in audioOut, the description of the output
 * audio. Construction first makes the index and audioOut valid, then fills the controls and only
 * then connects them. After that RefreshAudioBitrate, StreamChanged and BitrateEdited all write
 * the same audioOut, and the box is brought up to date through ShowInt. Without audio streams the
 * page is inert.
 */
#include "transcoder/settings/Label_Audio.h"

#include "transcoder/engine/PreviewTaskConfig.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace {
// A rate outside 1..2048, including the 0 of an unknown one, is not taken over from a source
// stream.
bool UsableKbps(int32_t kbps) { return kbps >= 1 && kbps <= 2048; }
}  // namespace

Label_Audio::Label_Audio(PreviewTaskConfig* task, QWidget* parent) : ConfigPage(task, parent) {
  auto* group = new QGroupBox(QStringLiteral("音频"), this);
  auto* grid = new QGridLayout(group);
  QComboBox* streams = MakeList(1022);
  QCheckBox* reencode = MakeCheck(1025, QStringLiteral("转压为"));
  QLineEdit* bitrate = MakeEdit(1019, false, true);
  grid->addWidget(new QLabel(QStringLiteral("音频流选择"), this), 0, 0);
  grid->addWidget(streams, 0, 1, 1, 2);
  grid->addWidget(MakeStatic(1035, QStringLiteral("原音频流比特")), 1, 0);
  grid->addWidget(MakeStatic(1034, QString()), 1, 1);
  grid->addWidget(reencode, 2, 0);
  grid->addWidget(bitrate, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("kbps"), this), 2, 2);
  grid->setColumnStretch(1, 1);
  (new QVBoxLayout(this))->addWidget(group);

  if (task_->audioStreams.empty()) {
    streams->addItem(QStringLiteral("无音频"));
    streams->setCurrentIndex(0);
    reencode->setChecked(false);
    reencode->setEnabled(false);
    // A disabled box is also passed over by FinishEditing.
    bitrate->setEnabled(false);
  } else {
    for (const auto& s : task_->audioStreams) streams->addItem(ToQString(s.name));
    const int n = static_cast<int>(task_->audioStreams.size());
    // A preview build can find audio that probing did not: the output description is
    // then made here, as the stream list does.
    if (task_->audioStreamIndex < 0 || task_->audioStreamIndex >= n || !task_->audioOut) {
      // The index must be repaired first, since the next line uses it to pick the stream that is
      // copied.
      if (task_->audioStreamIndex < 0 || task_->audioStreamIndex >= n) task_->audioStreamIndex = 0;
      task_->audioOut = std::make_unique<MediaStreamInfo>(task_->audioStreams[task_->audioStreamIndex]);
    }
    streams->setCurrentIndex(task_->audioStreamIndex);
    reencode->setChecked(task_->flags & FlagAudioReencode);
    reencode->setEnabled(true);
    ShowInt(bitrate, task_->audioOut->bitrateKbps);
  }
  // clicked comes from the user alone, so the setChecked calls above could not trigger the refresh
  // in any order.
  connect(reencode, &QCheckBox::clicked, this, &Label_Audio::RefreshAudioBitrate);
  connect(streams, &QComboBox::currentIndexChanged, this, &Label_Audio::StreamChanged);
  // Connected after the box is filled, so showing the stored rate does not write to the task.
  ConnectNumber(bitrate, [this] { return BitrateEdited(); });
  ShowSourceBitrate();
}

// The chosen source stream's bit rate beside "原音频流比特" ("未知" when probing found none);
// empty without audio.
void Label_Audio::ShowSourceBitrate() {
  const MediaStreamInfo* chosen = task_->ChosenAudioStream();
  QString text;
  if (chosen)
    text = chosen->bitrateKbps > 0 ? QString::asprintf("%d kbps", chosen->bitrateKbps) : QStringLiteral("未知");
  Control<QLabel>(1034)->setText(text);
}

// With the box ticked the rate in audioOut stands. Unticked, a usable source rate replaces it: a
// 128 kbps source gives 128, while a source of unknown rate leaves the former value.
void Label_Audio::RefreshAudioBitrate() {
  if (task_->audioStreams.empty()) return;
  QLineEdit* bitrate = Control<QLineEdit>(1019);
  const bool typed = Control<QCheckBox>(1025)->isChecked();
  bitrate->setEnabled(typed);
  int32_t v = task_->audioOut ? task_->audioOut->bitrateKbps : 0;
  if (!typed) {
    const MediaStreamInfo* chosen = task_->ChosenAudioStream();
    if (chosen && UsableKbps(chosen->bitrateKbps)) v = chosen->bitrateKbps;
  }
  // Stored before it is shown, because ShowInt may fire textChanged and run BitrateEdited on the
  // same audioOut.
  if (task_->audioOut) task_->audioOut->bitrateKbps = v;
  ShowInt(bitrate, v);
}

void Label_Audio::StreamChanged(int i) {
  // Also turns away -1, which a combo box reports when nothing is selected, and index 0 of the
  // lone "无音频" entry.
  if (i < 0 || i >= static_cast<int>(task_->audioStreams.size())) return;
  if (!task_->audioOut) {
    task_->audioOut = std::make_unique<MediaStreamInfo>();
    task_->audioOut->bitrateKbps = 48;
    task_->audioOut->sampleRate = 44100;
  }
  MediaStreamInfo& out = *task_->audioOut;
  // Saved before the copy overwrites them. If the output had 96 kbps at 44100 Hz and the new
  // stream reports 0 kbps at 48000 Hz, the result is 96 kbps at 48000 Hz.
  const int32_t kbpsFallback = out.bitrateKbps, rateFallback = out.sampleRate;
  out = task_->audioStreams[i];
  if (!UsableKbps(out.bitrateKbps)) out.bitrateKbps = kbpsFallback;
  if (out.sampleRate <= 0) out.sampleRate = rateFallback;
  task_->audioStreamIndex = i;
  task_->LiveSelectAudioStream(i);
  if (!Control<QCheckBox>(1025)->isChecked()) ShowInt(Control<QLineEdit>(1019), out.bitrateKbps);
  ShowSourceBitrate();
}

// "5000" is stored as 2048, and an empty box as 0.
int64_t Label_Audio::BitrateEdited() {
  const int32_t value = std::clamp(ReadInt(Control<QLineEdit>(1019)), 0, 2048);
  if (task_->audioOut) task_->audioOut->bitrateKbps = value;
  return value;
}
