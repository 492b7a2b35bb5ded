// The logo page ("LOGO"): the picture, its position (limited to the output picture less
// the crop margins), how often and how long it shows, and the logo defaults.
#pragma once

#include "transcoder/settings/ConfigPage.h"

class Label_Logo : public ConfigPage {
  Q_OBJECT
 public:
  Label_Logo(PreviewTaskConfig* task, QWidget* parent);
  // Works out the position limits again.
  void PageShown() override;

 private:
  void LoadPicture();
  void Clear();
  int64_t PositionEdited(int id);
  int64_t TimesEdited();
  int64_t SecondsEdited();
  void AlwaysClicked(bool on);
  void SaveDefaults();
  void LiveSchedule();

  int32_t horizontalLimit_ = 0;  // 0: no limit
  int32_t verticalLimit_ = 0;
};

// Reads an edit box clamped to at most `limit` when the limit is positive (the box keeps
// its text until editing ends).
int32_t ReadLimited(QLineEdit* edit, int32_t limit);
