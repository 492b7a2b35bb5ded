/*
 * Edits task_->declaration and passes each change on to the running preview through the task's
 * Live calls. The constructor fills the controls from the settings before connecting them, so
 * opening the page changes nothing. Handlers then follow one pattern: read the control, store the
 * value, send the related group of settings live. PageShown must run before the position limits
 * take effect, because they start at 0.
 */
#include "transcoder/settings/Label_Declare.h"

#include "transcoder/engine/PreviewTaskConfig.h"

#include "transcoder/settings/Label_Logo.h"
#include "transcoder/settings/SettingsStore.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QSlider>
#include <QVBoxLayout>

Label_Declare::Label_Declare(PreviewTaskConfig* task, QWidget* parent) : ConfigPage(task, parent) {
  const OverlaySettings& d = task_->declaration;
  auto* group = new QGroupBox(QStringLiteral("声明"), this);
  auto* grid = new QGridLayout(group);
  QLineEdit* text = MakeEdit(1019, false, false);
  QPushButton* font = MakeButton(1021, QStringLiteral("字体"));
  QPushButton* outline = MakeButton(1002, QStringLiteral("轮廓颜色"));
  QPushButton* clear = MakeButton(1003, QStringLiteral("清除"));
  QSlider* slider = MakeTransparencySlider(this, d.textColor);
  QCheckBox* scroll = MakeCheck(1025, QStringLiteral("滚动显示"));
  QCheckBox* always = MakeCheck(1026, QStringLiteral("总是显示"));
  QLabel* length = MakeStatic(1041, QStringLiteral("影片时长:"));
  QLineEdit* times = MakeEdit(1020, false, true);
  QLineEdit* seconds = MakeEdit(1022, false, true);
  QLineEdit* x = MakeEdit(1024, false, true);
  QLineEdit* y = MakeEdit(1027, false, true);
  QPushButton* defaults = MakeButton(1004, QStringLiteral("设置默认"));
  grid->addWidget(text, 0, 0, 1, 5);
  grid->addWidget(font, 1, 0);
  grid->addWidget(outline, 1, 1);
  grid->addWidget(clear, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("透明度"), this), 2, 0);
  grid->addLayout(TransparencyScale(this, slider), 2, 1, 1, 4);
  grid->addWidget(scroll, 4, 0);
  grid->addWidget(always, 4, 1);
  grid->addWidget(length, 4, 2, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("声明显示时间为:"), this), 5, 0);
  grid->addWidget(new QLabel(QStringLiteral("次数"), this), 5, 1);
  grid->addWidget(times, 5, 2);
  grid->addWidget(new QLabel(QStringLiteral("次"), this), 5, 3);
  grid->addWidget(new QLabel(QStringLiteral("每次"), this), 6, 1);
  grid->addWidget(seconds, 6, 2);
  grid->addWidget(new QLabel(QStringLiteral("秒"), this), 6, 3);
  grid->addWidget(new QLabel(QStringLiteral("声明位置"), this), 7, 0);
  grid->addWidget(new QLabel(QStringLiteral("X:"), this), 7, 1);
  grid->addWidget(x, 7, 2);
  grid->addWidget(new QLabel(QStringLiteral("Y:"), this), 7, 3);
  grid->addWidget(y, 7, 4);
  grid->addWidget(defaults, 8, 4);
  (new QVBoxLayout(this))->addWidget(group);

  // Everything is filled while unconnected; otherwise each setText would run its handler and send
  // settings the preview already has.
  text->setText(ToQString(d.text));
  scroll->setChecked(d.scroll);
  always->setChecked(d.always);
  ShowInt(x, d.x);
  ShowInt(y, d.y);
  ShowInt(times, d.times);
  ShowInt(seconds, d.seconds);
  // The same enabling rules as in AlwaysClicked and ScrollClicked, repeated here because
  // setChecked does not emit clicked.
  times->setEnabled(!d.always);
  seconds->setEnabled(!d.always);
  x->setEnabled(!d.scroll);
  length->setText(FilmLengthText(task_->durationSec));

  connect(text, &QLineEdit::textChanged, this, &Label_Declare::TextEdited);
  connect(clear, &QPushButton::clicked, this, &Label_Declare::Clear);
  connect(font, &QPushButton::clicked, this, &Label_Declare::ChooseFont);
  connect(outline, &QPushButton::clicked, this, &Label_Declare::ChooseOutline);
  // sliderReleased gives one colour update at the end of a drag instead of one for each step on
  // the way.
  connect(slider, &QSlider::sliderReleased, this, &Label_Declare::OpacityReleased);
  ConnectNumber(times, [this] { return ScheduleEdited(1020); });
  ConnectNumber(seconds, [this] { return ScheduleEdited(1022); });
  ConnectNumber(x, [this] { return PositionEdited(1024); });
  ConnectNumber(y, [this] { return PositionEdited(1027); });
  connect(scroll, &QCheckBox::clicked, this, &Label_Declare::ScrollClicked);
  connect(always, &QCheckBox::clicked, this, &Label_Declare::AlwaysClicked);
  connect(defaults, &QPushButton::clicked, this, &Label_Declare::SaveDefaults);
}

void Label_Declare::TextEdited() {
  const std::u16string text = FromQString(Control<QLineEdit>(1019)->text());
  // Unchanged text is not sent to the preview again.
  if (text == task_->declaration.text) return;
  task_->declaration.text = text;
  task_->LiveSetDeclarationText(text);
}

void Label_Declare::Clear() {
  task_->declaration.text.clear();
  {
    // Keeps the clearing from running TextEdited. The braces end the block at once, so later
    // typing is noticed again.
    QSignalBlocker quiet(Control<QLineEdit>(1019));
    Control<QLineEdit>(1019)->clear();
  }
  task_->LiveClearDeclaration();
}

// Both colours go together, each with its opacity in the high byte, so callers update the fields
// first.
void Label_Declare::LiveColours() {
  task_->LiveSetDeclarationColors(task_->declaration.textColor, task_->declaration.outlineColor);
}

// The preview takes the schedule as a whole; a change of any one of the four values sends them
// all.
void Label_Declare::LiveSchedule() {
  const OverlaySettings& d = task_->declaration;
  task_->LiveSetDeclarationSchedule(d.always, d.scroll, d.times, d.seconds);
}

void Label_Declare::ChooseFont() {
  OverlaySettings& d = task_->declaration;
  // The chooser works on copies, so a cancel leaves the task untouched.
  LOGFONTW font = d.font;
  uint32_t colour = d.textColor & 0xFFFFFF;
  if (!Choosers().chooseFont(this, font, colour)) return;
  d.font = font;
  // The chooser knows no opacity, so the old high byte is kept: 0x80FFFFFF with red (0x0000FF)
  // chosen becomes 0x800000FF.
  d.textColor = WithColour(d.textColor, colour);
  task_->LiveSetDeclarationFont(d.font);
  LiveColours();
}

void Label_Declare::ChooseOutline() {
  OverlaySettings& d = task_->declaration;
  uint32_t colour = d.outlineColor & 0xFFFFFF;
  // The button is passed as the dialog's parent, so the colour dialog belongs to it rather than to
  // the page.
  if (!Choosers().chooseColor(Control<QPushButton>(1002), colour)) return;
  d.outlineColor = WithColour(d.outlineColor, colour);
  LiveColours();
}

// Text and outline share one opacity. Slider position 55 gives 200 (0xC8), written into the high
// byte of both colours while their colour parts stay.
void Label_Declare::OpacityReleased() {
  const int opacity = 255 - Control<QSlider>(1036)->value();
  task_->declaration.textColor = WithOpacity(task_->declaration.textColor, opacity);
  task_->declaration.outlineColor = WithOpacity(task_->declaration.outlineColor, opacity);
  LiveColours();
}

// Serves both number boxes of the schedule; id selects the box and the field together. Typing
// "5000" stores 5, 50 and 500 on the way and ends at the cap of 3000.
int64_t Label_Declare::ScheduleEdited(int id) {
  int32_t& field = id == 1020 ? task_->declaration.times : task_->declaration.seconds;
  const int32_t value = ReadLimited(Control<QLineEdit>(id), 3000);
  // ConnectNumber runs this again when editing ends, and the equality test keeps that second run
  // from resending the schedule.
  if (value == field) return value;
  field = value;
  LiveSchedule();
  return value;
}

// x is held to the horizontal limit and y to the vertical one; a limit of 0 lets any typed value
// through. The returned value is what the box will show when editing ends.
int64_t Label_Declare::PositionEdited(int id) {
  OverlaySettings& d = task_->declaration;
  int32_t& field = id == 1024 ? d.x : d.y;
  const int32_t value = ReadLimited(Control<QLineEdit>(id), id == 1024 ? horizontalLimit_ : verticalLimit_);
  if (value == field) return value;
  field = value;
  // The position is stored with or without a preview; only the live call depends on one.
  if (task_->livePreview) task_->LiveSetDeclarationPosition(d.x, d.y);
  return value;
}

void Label_Declare::ScrollClicked(bool on) {
  task_->declaration.scroll = on;
  LiveSchedule();
  // Only the box is disabled: the stored x survives and is still there when scrolling is switched
  // off.
  Control<QLineEdit>(1024)->setEnabled(!on);
}

// The stored times and seconds are kept while their boxes are disabled, so clearing the tick
// brings the former schedule back.
void Label_Declare::AlwaysClicked(bool on) {
  task_->declaration.always = on;
  Control<QLineEdit>(1020)->setEnabled(!on);
  Control<QLineEdit>(1022)->setEnabled(!on);
  LiveSchedule();
}

// Copies from the task rather than from the boxes, so clamped values are what gets kept, and the
// colours carry their opacity along. The store must be filled completely before
// SaveDeclarationDefaults is called.
void Label_Declare::SaveDefaults() {
  SettingsStore& store = Settings();
  const OverlaySettings& d = task_->declaration;
  store.DECLARE_COLOR = d.textColor;
  store.DECLARE_OLCOLOR = d.outlineColor;
  store.DECLARE_X = d.x;
  store.DECLARE_Y = d.y;
  store.DECLARE_DURATION = d.seconds;
  store.DECLARE_FONT = d.font;
  store.DECLARE_TEXT = d.text;
  store.DECLARE_TIMES = d.times;
  store.DECLARE_ROLL = d.scroll;
  store.DECLARE_ALAWS = d.always;
  SaveDeclarationDefaults();
}

// Picture size and crop margins may have changed since the last visit, hence the new calculation.
// A position already stored is not cut here; that happens at its next edit or in FinishEditing.
void Label_Declare::PageShown() { UpdatePositionLimits(*task_, horizontalLimit_, verticalLimit_); }
