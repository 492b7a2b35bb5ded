// CLosslessTskCfg: the small dialog of a remux task ("MP4无损转码任务配置"). Works on the task
// record itself: "更改" replaces dstPath at once; "确定" and "取消" only close.
//
// "更改" is offered only while the task may be edited (new, waiting or being configured):
// changing the output of a running, paused or finished task would make the list and the
// log name a file that is never written.
#pragma once

#include "transcoder/ui/ChooseOutputPath.h"

#include <QDialog>

class CLosslessTskCfg : public QDialog {
  Q_OBJECT
 public:
  // task is not owned and must outlive the dialog.
  CLosslessTskCfg(DSTranscodeConfig& task, QWidget* parent = nullptr, SavePathChooser chooser = ChooseSavePath);

  void OnChange();  // "更改"

 private:
  DSTranscodeConfig& task_;
  SavePathChooser chooser_;
};
