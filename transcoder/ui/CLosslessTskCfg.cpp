/*
 * Lays out the remux dialog over a caller's task record and leaves its one edit to
 * ChooseOutputPath. The constructor copies both paths into read-only fields and fixes which
 * buttons work from the state the task has at that moment. OnChange tests the state again when
 * clicked, because the record is shared and may have moved on while the dialog was open.
 */
#include "transcoder/ui/CLosslessTskCfg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

CLosslessTskCfg::CLosslessTskCfg(DSTranscodeConfig& task, QWidget* parent, SavePathChooser chooser)
    : QDialog(parent), task_(task), chooser_(std::move(chooser)) {
  setWindowTitle(QString::fromUtf8("MP4无损转码任务配置"));
  auto* source = new QLineEdit(QString::fromStdU16String(task.srcPath), this);
  source->setObjectName("1019");
  source->setReadOnly(true);
  auto* output = new QLineEdit(QString::fromStdU16String(task.dstPath), this);
  output->setObjectName("1020");
  output->setReadOnly(true);
  auto* change = new QPushButton(QString::fromUtf8("更改"), this);
  change->setObjectName("1021");
  change->setEnabled(task.state <= TaskConfiguring);
  auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
  ok->setObjectName("1");
  ok->setDefault(true);
  // Needs exactly TaskConfiguring, a narrower test than the one for 1021: a task that is still new
  // may change its output but finds this button grey.
  ok->setEnabled(task.state == TaskConfiguring);
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
  cancel->setObjectName("2");

  auto* outputRow = new QHBoxLayout;
  outputRow->addWidget(output, 1);
  outputRow->addWidget(change);
  auto* form = new QFormLayout;
  form->addRow(QString::fromUtf8("输入"), source);
  form->addRow(QString::fromUtf8("输出"), outputRow);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  resize(520, sizeHint().height());

  connect(change, &QPushButton::clicked, this, &CLosslessTskCfg::OnChange);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CLosslessTskCfg::OnChange() {
  if (task_.state > TaskConfiguring) return;
  ChooseOutputPath(this, task_, chooser_);
}
