// The general page ("常规"): the source and output paths, and "更改" to choose another
// output file (ChooseOutputPath, also used by the lossless task dialog).
#pragma once

#include "transcoder/settings/ConfigPage.h"

class LabelNomal : public ConfigPage {
  Q_OBJECT
 public:
  LabelNomal(PreviewTaskConfig* task, QWidget* parent);
};

// Lets the user pick the output file (".orx" appended when no extension is typed) and
// writes it into task.dstPath and `pathEdit`; a cancel or an empty path changes nothing.
void ChooseOutputPath(QWidget* owner, DSTranscodeConfig& task, QLineEdit* pathEdit);
