// The declaration page ("声明"): a line of text burnt into the picture, with its font,
// colours, transparency, position (limited like the logo's), scrolling and showing times,
// and the declaration defaults.
#pragma once

#include "transcoder/settings/ConfigPage.h"

class Label_Declare : public ConfigPage {
  Q_OBJECT
 public:
  Label_Declare(PreviewTaskConfig* task, QWidget* parent);
  // Works out the position limits again.
  void PageShown() override;

 private:
  void TextEdited();
  void Clear();
  void ChooseFont();
  void ChooseOutline();
  void OpacityReleased();
  int64_t ScheduleEdited(int id);
  int64_t PositionEdited(int id);
  void ScrollClicked(bool on);
  void AlwaysClicked(bool on);
  void SaveDefaults();
  void LiveColours();
  void LiveSchedule();

  int32_t horizontalLimit_ = 0;  // 0: no limit
  int32_t verticalLimit_ = 0;
};
