/*
 * Passes the task's current output path to a replaceable chooser and writes the answer to the
 * record, then to the dialog's edit; a cancelled or refused choice leaves both untouched.
 */
#include "transcoder/ui/ChooseOutputPath.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QWidget>

QString ChooseSavePath(QWidget* owner, const QString& initial) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter("all file(*.orx)");
  dialog.setDefaultSuffix("orx");
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.selectFile(initial);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

bool ChooseOutputPath(QWidget* dialog, DSTranscodeConfig& task, const SavePathChooser& chooser) {
  const QString chosen = chooser(dialog, QString::fromStdU16String(task.dstPath));
  if (chosen.isEmpty()) return false;
  // Both paths are made absolute first, so with working folder /v, "a.orx" matches "/v/a.orx".
  if (QFileInfo(chosen).absoluteFilePath() == QFileInfo(QString::fromStdU16String(task.srcPath)).absoluteFilePath())
    return false;
  task.dstPath = chosen.toStdU16String();
  // With a null dialog or no such edit, the record still changes and the answer is true.
  if (auto* edit = dialog ? dialog->findChild<QLineEdit*>("1020") : nullptr) edit->setText(chosen);
  return true;
}
