// ChooseOutputPath: the "更改" of the general page and of the lossless task dialog. Offers a
// save dialog for an ".orx" file and writes a confirmed choice into the task's dstPath and
// into the calling dialog's edit 1020.
#pragma once

#include "transcoder/tasks/TaskRecord.h"

#include <QString>
#include <functional>

class QWidget;

// Asks for a file name to save to, starting at `initial`; empty when cancelled.
using SavePathChooser = std::function<QString(QWidget* owner, const QString& initial)>;

// The system's save dialog: filter "all file(*.orx)", default suffix "orx", the folder must
// exist, no overwrite prompt.
QString ChooseSavePath(QWidget* owner, const QString& initial);

// Answers whether dstPath changed. A choice naming the task's own source is refused, so a
// finished task can never overwrite what it was made from.
bool ChooseOutputPath(QWidget* dialog, DSTranscodeConfig& task, const SavePathChooser& chooser = ChooseSavePath);
