// The audio page ("声音"): the source audio stream and the output audio bit rate. The
// "转压为" box chooses between the typed bit rate and the source stream's.
#pragma once

#include "transcoder/settings/ConfigPage.h"

class Label_Audio : public ConfigPage {
  Q_OBJECT
 public:
  Label_Audio(PreviewTaskConfig* task, QWidget* parent);
  void PageShown() override { RefreshAudioBitrate(); }

 private:
  void RefreshAudioBitrate();
  void StreamChanged(int i);
  int64_t BitrateEdited();
  void ShowSourceBitrate();
};
