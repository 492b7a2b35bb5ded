/*
 * Edits task_->logo, whose text field holds the picture's path, and mirrors the changes to the
 * preview through the task's Live calls. A picture enters only through LoadPicture, which has it
 * checked first; position and schedule come from number boxes that run their handlers on each
 * change. The controls are filled before they are connected. ReadLimited, the capped reading of a
 * box, is used by the declaration page as well.
 */
#include "transcoder/settings/Label_Logo.h"

#include "transcoder/engine/PreviewTaskConfig.h"

#include "transcoder/settings/SettingsStore.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

// Only the upper end is limited, and a limit of 0 means none: "5000" gives 3000 under a limit of
// 3000 but stays 5000 under 0. An empty box gives 0.
int32_t ReadLimited(QLineEdit* edit, int32_t limit) {
  const int32_t typed = ReadInt(edit);
  return limit > 0 && typed > limit ? limit : typed;
}

Label_Logo::Label_Logo(PreviewTaskConfig* task, QWidget* parent) : ConfigPage(task, parent) {
  const OverlaySettings& logo = task_->logo;
  auto* group = new QGroupBox(QStringLiteral("logo"), this);
  auto* grid = new QGridLayout(group);
  QPushButton* load = MakeButton(1021, QStringLiteral("加载"));
  QLineEdit* path = MakeEdit(1019, true, false);
  QPushButton* clear = MakeButton(1002, QStringLiteral("清除"));
  QLineEdit* x = MakeEdit(1020, false, true);
  QLineEdit* y = MakeEdit(1022, false, true);
  QCheckBox* always = MakeCheck(1025, QStringLiteral("总是显示"));
  QLabel* length = MakeStatic(1040, QStringLiteral("影片时长:"));
  QLineEdit* times = MakeEdit(1024, false, true);
  QLineEdit* seconds = MakeEdit(1026, false, true);
  QPushButton* defaults = MakeButton(1003, QStringLiteral("设置默认"));
  grid->addWidget(load, 0, 0);
  grid->addWidget(path, 0, 1, 1, 4);
  grid->addWidget(clear, 0, 5);
  grid->addWidget(new QLabel(QStringLiteral("Logo位置"), this), 1, 0);
  grid->addWidget(new QLabel(QStringLiteral("X:"), this), 1, 1);
  grid->addWidget(x, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Y:"), this), 1, 3);
  grid->addWidget(y, 1, 4);
  grid->addWidget(always, 2, 0);
  grid->addWidget(length, 2, 1, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("Logo显示时间为:"), this), 3, 0);
  grid->addWidget(new QLabel(QStringLiteral("次数"), this), 3, 1);
  grid->addWidget(times, 3, 2);
  grid->addWidget(new QLabel(QStringLiteral("次"), this), 3, 3);
  grid->addWidget(new QLabel(QStringLiteral("每次"), this), 4, 1);
  grid->addWidget(seconds, 4, 2);
  grid->addWidget(new QLabel(QStringLiteral("秒"), this), 4, 3);
  grid->addWidget(defaults, 5, 5);
  (new QVBoxLayout(this))->addWidget(group);

  path->setText(ToQString(logo.text));
  ShowInt(x, logo.x);
  ShowInt(y, logo.y);
  ShowInt(times, logo.times);
  ShowInt(seconds, logo.seconds);
  always->setChecked(logo.always);
  always->setEnabled(true);
  length->setText(FilmLengthText(task_->durationSec));
  // A logo that is always shown has no use for times and seconds; AlwaysClicked keeps this rule
  // from here on.
  times->setEnabled(!logo.always);
  seconds->setEnabled(!logo.always);

  connect(load, &QPushButton::clicked, this, &Label_Logo::LoadPicture);
  connect(clear, &QPushButton::clicked, this, &Label_Logo::Clear);
  ConnectNumber(x, [this] { return PositionEdited(1020); });
  ConnectNumber(y, [this] { return PositionEdited(1022); });
  ConnectNumber(times, [this] { return TimesEdited(); });
  ConnectNumber(seconds, [this] { return SecondsEdited(); });
  connect(always, &QCheckBox::clicked, this, &Label_Logo::AlwaysClicked);
  connect(defaults, &QPushButton::clicked, this, &Label_Logo::SaveDefaults);
}

void Label_Logo::LoadPicture() {
  const auto path = Choosers().openFile(this, QStringLiteral("图片 (*.bmp *.png *.gif *.jpg);;All Files (*.*)"));
  if (!path || path->isEmpty()) return;
  // A picture the post-video filter cannot draw is refused here, not found missing later.
  if (const std::u16string problem = Choosers().overlayFileProblem(OverlayFileKind::Logo, FromQString(*path));
      !problem.empty()) {
    // The user sees the path and the reason, and the logo chosen before stays in the task, the box
    // and the preview.
    Choosers().tell(this, *path + QStringLiteral("\n") + ToQString(problem));
    return;
  }
  task_->logo.text = FromQString(*path);
  // The box follows the answer of the live call: the path on true, empty on false.
  Control<QLineEdit>(1019)->setText(task_->LiveSetLogoPicture(task_->logo.text) ? *path : QString());
}

void Label_Logo::Clear() {
  task_->logo.text.clear();
  // No signal blocker is needed, because nothing is connected to this box's textChanged.
  Control<QLineEdit>(1019)->clear();
  task_->LiveClearLogo();
}

// With a horizontal limit of 1100, typing "1500" into the x box stores 1100, and the box shows
// that once editing ends. An unchanged value returns early, so the repeated runs from
// ConnectNumber do not move the logo again.
int64_t Label_Logo::PositionEdited(int id) {
  OverlaySettings& logo = task_->logo;
  int32_t& field = id == 1020 ? logo.x : logo.y;
  const int32_t value = ReadLimited(Control<QLineEdit>(id), id == 1020 ? horizontalLimit_ : verticalLimit_);
  if (value == field) return value;
  field = value;
  // Both coordinates are sent even if one changed, since the live call takes the pair.
  if (task_->livePreview) task_->LiveSetLogoPosition(logo.x, logo.y);
  return value;
}

// Reads the stored settings, so callers must write their field before calling it.
void Label_Logo::LiveSchedule() {
  const OverlaySettings& logo = task_->logo;
  task_->LiveSetLogoSchedule(logo.always, logo.times, logo.seconds);
}

int64_t Label_Logo::TimesEdited() {
  const int32_t value = ReadLimited(Control<QLineEdit>(1024), 3000);
  // Stops the run at the end of editing from sending the same schedule again.
  if (value == task_->logo.times) return value;
  task_->logo.times = value;
  LiveSchedule();
  return value;
}

int64_t Label_Logo::SecondsEdited() {
  task_->logo.seconds = ReadLimited(Control<QLineEdit>(1026), 3000);
  // A box emptied for retyping reads as 0, which is stored but not sent. Replacing "10" by "25"
  // thus sends 2 and then 25, and the preview keeps its old schedule in between.
  if (task_->logo.seconds != 0) LiveSchedule();
  return task_->logo.seconds;
}

// The flag is stored before LiveSchedule reads it. Times and seconds keep their values while
// disabled and apply again when the tick is removed.
void Label_Logo::AlwaysClicked(bool on) {
  task_->logo.always = on;
  Control<QLineEdit>(1024)->setEnabled(!on);
  Control<QLineEdit>(1026)->setEnabled(!on);
  LiveSchedule();
}

// Takes the values from the task, including place, for which this page has no control.
// SaveLogoDefaults comes last because it needs the filled store.
void Label_Logo::SaveDefaults() {
  SettingsStore& store = Settings();
  const OverlaySettings& logo = task_->logo;
  store.LOGO_X = logo.x;
  store.LOGO_Y = logo.y;
  store.LOGO_PLACE = logo.place;
  store.LOGO_DURATION = logo.seconds;
  store.LOGO_PATH = logo.text;
  store.LOGO_TIMES = logo.times;
  store.LOGO_ALAWS = logo.always;
  SaveLogoDefaults();
}

// Until this has run the limits are 0 and positions are not capped. Running it at each showing
// picks up a picture size or crop changed in the meantime.
void Label_Logo::PageShown() { UpdatePositionLimits(*task_, horizontalLimit_, verticalLimit_); }
