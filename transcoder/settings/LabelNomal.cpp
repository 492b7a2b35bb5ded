/*
 * Shows the task's two paths in read-only boxes, filled once on construction. The only change made
 * to the task goes through ChooseOutputPath, which takes the bare configuration and an optional
 * box so that it can serve other windows too.
 */
#include "transcoder/settings/LabelNomal.h"

#include "transcoder/engine/PreviewTaskConfig.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

LabelNomal::LabelNomal(PreviewTaskConfig* task, QWidget* parent) : ConfigPage(task, parent) {
  auto* group = new QGroupBox(QStringLiteral("输入输出"), this);
  auto* form = new QFormLayout(group);
  QLineEdit* source = MakeEdit(1019, true, false);
  QLineEdit* output = MakeEdit(1020, true, false);
  QPushButton* change = MakeButton(1021, QStringLiteral("更改"));
  form->addRow(QStringLiteral("输入"), source);
  form->addRow(QStringLiteral("输出"), output);
  form->addRow(QString(), change);
  (new QVBoxLayout(this))->addWidget(group);
  source->setText(ToQString(task_->srcPath));
  output->setText(ToQString(task_->dstPath));
  connect(change, &QPushButton::clicked, this, [this, output] { ChooseOutputPath(this, *task_, output); });
}

void ChooseOutputPath(QWidget* owner, DSTranscodeConfig& task, QLineEdit* pathEdit) {
  const auto path =
      Choosers().saveFile(owner, QStringLiteral("all file(*.orx)"), QStringLiteral("orx"), ToQString(task.dstPath));
  // Leaving before any write keeps the task and the box in agreement after a cancel.
  if (!path || path->isEmpty()) return;
  task.dstPath = FromQString(*path);
  // A null pathEdit is allowed; then just the task is updated.
  if (pathEdit) pathEdit->setText(*path);
}
