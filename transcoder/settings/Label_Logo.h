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
  void PositionEdited(int id);
  void TimesEdited();
  void SecondsEdited();
  void AlwaysClicked(bool on);
  void SaveDefaults();
  void LiveSchedule();

  int32_t horizontalLimit_ = 0;  // 0: no limit
  int32_t verticalLimit_ = 0;
};

// Reads an edit box clamped to at most `limit` when the limit is positive, writing a
// corrected value back.
int32_t ReadLimited(QLineEdit* edit, int32_t limit);
