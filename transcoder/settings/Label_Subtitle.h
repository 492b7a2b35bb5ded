// The subtitle page ("字幕"): an outside subtitle file, its font, colours, transparency,
// position and delay, and the built-in subtitle stream.
#pragma once

#include "transcoder/settings/ConfigPage.h"

class Label_Subtitle : public ConfigPage {
  Q_OBJECT
 public:
  Label_Subtitle(PreviewTaskConfig* task, QWidget* parent);

 private:
  void LoadFile();
  void Clear();
  void ChooseFont();
  void ChooseOutline();
  void OpacityReleased();
  void PlaceChanged(int c);
  void ShowPlace(int c);
  void StreamChanged(int i);
  void StepVertical(int d);
  void StepDelay(int d);
  void LiveColours();
};
