/*
 * Builds the subtitle controls over the task's OverlaySettings and carries the user's choices into
 * them. The constructor fills the controls from the settings and connects the signals last. From
 * then on a slot changes the settings first, refreshes a box where its text depends on them, and
 * calls a Live function of the task so that the preview follows. Controls are not kept as members:
 * slots find them again by the number given at creation, so both places must use the same number.
 */
#include "transcoder/settings/Label_Subtitle.h"

#include "transcoder/engine/PreviewTaskConfig.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QSlider>
#include <QVBoxLayout>

Label_Subtitle::Label_Subtitle(PreviewTaskConfig* task, QWidget* parent) : ConfigPage(task, parent) {
  OverlaySettings& s = task_->subtitle;
  auto* group = new QGroupBox(QStringLiteral("字幕"), this);
  auto* grid = new QGridLayout(group);
  QPushButton* load = MakeButton(1021, QStringLiteral("加载字幕"));
  QLineEdit* path = MakeEdit(1019, true, false);
  QPushButton* clear = MakeButton(1002, QStringLiteral("清除"));
  QSlider* slider = MakeTransparencySlider(this, s.textColor);
  QPushButton* font = MakeButton(1003, QStringLiteral("字体"));
  QPushButton* outline = MakeButton(1004, QStringLiteral("轮廓颜色"));
  QComboBox* place = MakeList(1022);
  QLineEdit* vertical = MakeEdit(1020, true, false);
  auto* verticalArrows = new UpDownArrows(QStringLiteral("1037"), this);
  QLineEdit* delay = MakeEdit(1024, true, false);
  auto* delayArrows = new UpDownArrows(QStringLiteral("1039"), this);
  grid->addWidget(load, 0, 0);
  grid->addWidget(path, 0, 1, 1, 3);
  grid->addWidget(clear, 0, 4);
  grid->addWidget(new QLabel(QStringLiteral("透明度"), this), 1, 0);
  grid->addLayout(TransparencyScale(this, slider), 1, 1, 1, 4);
  grid->addWidget(font, 3, 0);
  grid->addWidget(outline, 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("位置"), this), 4, 0);
  grid->addWidget(place, 4, 1);
  grid->addWidget(new QLabel(QStringLiteral("垂直"), this), 4, 2);
  grid->addWidget(vertical, 4, 3);
  grid->addWidget(verticalArrows, 4, 4);
  grid->addWidget(new QLabel(QStringLiteral("延时"), this), 5, 0);
  grid->addWidget(delay, 5, 1);
  grid->addWidget(delayArrows, 5, 2);
  auto* builtIn = new QGroupBox(QStringLiteral("内置字幕"), this);
  auto* bl = new QGridLayout(builtIn);
  QComboBox* streams = MakeList(1023);
  bl->addWidget(new QLabel(QStringLiteral("内置字幕选择"), this), 0, 0);
  bl->addWidget(streams, 0, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(builtIn);

  // With no built-in streams the list holds one placeholder row. Its index 0 is still out of range
  // for the empty vector, so StreamChanged ignores it.
  if (task_->subtitleStreams.empty()) {
    streams->addItem(QStringLiteral("无字幕"));
    streams->setCurrentIndex(0);
  } else {
    for (const auto& stream : task_->subtitleStreams) streams->addItem(ToQString(stream.name));
    streams->setCurrentIndex(task_->subtitleStreamIndex);
  }
  path->setText(ToQString(s.text));
  ShowInt(vertical, s.y);
  ShowInt(delay, s.delay);
  place->addItems({QStringLiteral("中下"), QStringLiteral("自定义")});
  // A stored place other than 0 or 1 has no row in the list, so it becomes 0 in the settings too,
  // not just on screen.
  if (s.place != 0 && s.place != 1) s.place = 0;
  place->setCurrentIndex(s.place);
  // Called directly because the signals are not connected yet, so setCurrentIndex above cannot
  // reach PlaceChanged.
  ShowPlace(s.place);

  connect(load, &QPushButton::clicked, this, &Label_Subtitle::LoadFile);
  connect(clear, &QPushButton::clicked, this, &Label_Subtitle::Clear);
  connect(font, &QPushButton::clicked, this, &Label_Subtitle::ChooseFont);
  connect(outline, &QPushButton::clicked, this, &Label_Subtitle::ChooseOutline);
  connect(slider, &QSlider::sliderReleased, this, &Label_Subtitle::OpacityReleased);
  connect(place, &QComboBox::currentIndexChanged, this, &Label_Subtitle::PlaceChanged);
  connect(streams, &QComboBox::currentIndexChanged, this, &Label_Subtitle::StreamChanged);
  connect(verticalArrows, &UpDownArrows::stepped, this, &Label_Subtitle::StepVertical);
  connect(delayArrows, &UpDownArrows::stepped, this, &Label_Subtitle::StepDelay);
}

void Label_Subtitle::LoadFile() {
  const auto path = Choosers().openFile(this, QStringLiteral("字幕(*.srt *.smi *.ssa *.ass);; 所有文件(*.*)"));
  if (!path || path->isEmpty()) return;
  // A file the post-video filter cannot draw is refused here, not found missing later.
  if (const std::u16string problem = Choosers().overlayFileProblem(OverlayFileKind::Subtitle, FromQString(*path));
      !problem.empty()) {
    Choosers().tell(this, *path + QStringLiteral("\n") + ToQString(problem));
    return;
  }
  task_->subtitle.text = FromQString(*path);
  if (task_->LiveLoadSubtitle(task_->subtitle.text)) Control<QLineEdit>(1019)->setText(*path);
}

void Label_Subtitle::Clear() {
  task_->subtitle.text.clear();
  Control<QLineEdit>(1019)->clear();
  task_->LiveClearSubtitle();
}

// Both colours travel in one call, so a change to either one sends the other again unchanged.
void Label_Subtitle::LiveColours() {
  task_->LiveSetSubtitleColors(task_->subtitle.textColor, task_->subtitle.outlineColor);
}

// The dialog works on local copies, so cancelling leaves the settings untouched. The mask removes
// the top byte before the dialog sees the colour: 0x80FF0000 is passed as 0xFF0000. WithColour
// then gets the old value together with the chosen colour.
void Label_Subtitle::ChooseFont() {
  OverlaySettings& s = task_->subtitle;
  LOGFONTW font = s.font;
  uint32_t colour = s.textColor & 0xFFFFFF;
  if (!Choosers().chooseFont(this, font, colour)) return;
  s.font = font;
  s.textColor = WithColour(s.textColor, colour);
  task_->LiveSetSubtitleFont(s.font);
  LiveColours();
}

void Label_Subtitle::ChooseOutline() {
  OverlaySettings& s = task_->subtitle;
  uint32_t colour = s.outlineColor & 0xFFFFFF;
  if (!Choosers().chooseColor(Control<QPushButton>(1004), colour)) return;
  s.outlineColor = WithColour(s.outlineColor, colour);
  LiveColours();
}

// The slider shows transparency while the colours hold opacity, hence the subtraction: a slider at
// 55 gives 200, and 0 gives 255. Text and outline get the same opacity.
void Label_Subtitle::OpacityReleased() {
  const int opacity = 255 - Control<QSlider>(1036)->value();
  task_->subtitle.textColor = WithOpacity(task_->subtitle.textColor, opacity);
  task_->subtitle.outlineColor = WithOpacity(task_->subtitle.outlineColor, opacity);
  LiveColours();
}

// The vertical offset applies to place 1 only. For place 0 the box shows 0 but the stored y is
// kept, so with y = 40 a switch to 0 and back to 1 shows 40 again.
void Label_Subtitle::ShowPlace(int c) {
  QLineEdit* vertical = Control<QLineEdit>(1020);
  vertical->setEnabled(c == 1);
  Control<QWidget>(1037)->setEnabled(c == 1);
  ShowInt(vertical, c == 1 ? task_->subtitle.y : 0);
}

void Label_Subtitle::PlaceChanged(int c) {
  if (c != 0 && c != 1) return;
  ShowPlace(c);
  OverlaySettings& s = task_->subtitle;
  s.place = c;
  task_->LiveSetSubtitlePlacement(s.place, s.x, s.y);
}

void Label_Subtitle::StreamChanged(int i) {
  if (i < 0 || i >= static_cast<int>(task_->subtitleStreams.size())) return;
  task_->subtitleStreamIndex = i;
  task_->LiveSelectSubtitleStream(i);
}

// One step moves y by 4 against the sign of d, and y stops at 0: from 10, d = 1 gives 6; from 2,
// it gives 0.
void Label_Subtitle::StepVertical(int d) {
  OverlaySettings& s = task_->subtitle;
  s.y = std::max(s.y - 4 * d, 0);
  ShowInt(Control<QLineEdit>(1020), s.y);
  task_->LiveSetSubtitlePlacement(s.place, s.x, s.y);
}

// A step is 100 against the sign of d. Unlike the vertical offset, the delay may go below zero: 50
// with d = 1 becomes -50.
void Label_Subtitle::StepDelay(int d) {
  OverlaySettings& s = task_->subtitle;
  s.delay -= 100 * d;
  ShowInt(Control<QLineEdit>(1024), s.delay);
  task_->LiveSetSubtitleDelay(s.delay);
}
