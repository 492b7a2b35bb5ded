// The video page ("图像"): encoder and speed, DCT and two-pass boxes, key-frame interval,
// quality level with bit rate and size label, and the crop margins with their steps.
// Every change is written into the working copy at once; size and crop also go to the
// live preview.
#pragma once

#include "transcoder/settings/ConfigPage.h"

class Label_Video : public ConfigPage {
  Q_OBJECT
 public:
  Label_Video(PreviewTaskConfig* task, QWidget* parent);

 private:
  void EncoderChanged(int s);
  void SpeedChanged(int i);
  int64_t KeyFrameEdited();
  int64_t BitrateEdited();
  void QualityChanged(int s);
  void SaveDefaults();
  void RefreshCropControls();
  void ReadCropEdits();
  // An up-down step of one margin; `margin` is a member of cropRect.
  void StepMargin(LONG RECT::*margin, int delta);
  void FillSpeeds(int32_t encoder);
  void ShowSizeLabel();
  void LiveCrop();
};
