/*
 * Edits the output folder choice and the number of simultaneous tasks held in the Settings()
 * store. The constructor copies the store into the widgets and only OnOk writes back, so
 * cancelling drops every edit. The folder picker and the error box are callables passed in by the
 * caller, with Qt's own boxes used when they are empty.
 */
#include "transcoder/ui/CGlobalCfg.h"

#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/SchedulerGroup.h"

#include "platform/kernel/CpuBudget.h"
#include "platform/kernel/WString.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString BrowseFolder(const QString& title) {
  return QFileDialog::getExistingDirectory(nullptr, title, QString(), QFileDialog::ShowDirsOnly);
}

void ShowError(QWidget* owner, const QString& text, const QString& caption) {
  QMessageBox::critical(owner, caption, text, QMessageBox::Ok);
}

}  // namespace

// An empty path is refused before the system calls. stat follows symbolic links, so a link to a
// folder counts as one. Creating files in a folder takes both write and search permission, hence
// the two access flags.
bool PathExistsForOutput(const QString& path) {
  if (path.isEmpty()) return false;
  const std::string native = WideToNative(path.toStdU16String());
  struct stat info {};
  // Every task would fail at its start with a file or a folder it may not write into.
  return ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(native.c_str(), W_OK | X_OK) == 0;
}

CGlobalCfg::CGlobalCfg(QWidget* parent, FolderChooser chooser, ErrorBox error)
    : QDialog(parent),
      useSource_(new QCheckBox(QString::fromUtf8("输出到源目录"), this)),
      folder_(new QLineEdit(this)),
      simultaneous_(new QSpinBox(this)),
      chooser_(chooser ? std::move(chooser) : BrowseFolder),
      error_(error ? std::move(error) : ShowError) {
  setWindowTitle(QString::fromUtf8("全局配置"));
  useSource_->setObjectName("1025");
  folder_->setObjectName("1019");
  // The text can change only through OnBrowse, which keeps the trailing slash on a chosen folder.
  folder_->setReadOnly(true);
  auto* browse = new QPushButton("...", this);
  browse->setObjectName("1021");
  browse->setAutoDefault(false);
  browse_ = browse;
  auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
  ok->setObjectName("1");
  ok->setDefault(true);
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
  cancel->setObjectName("2");

  auto* grid = new QGridLayout(this);
  grid->addWidget(useSource_, 0, 0, 1, 3);
  grid->addWidget(new QLabel(QString::fromUtf8("默认输出目录"), this), 1, 0);
  grid->addWidget(folder_, 1, 1);
  grid->addWidget(browse, 1, 2);
  simultaneous_->setObjectName("SimultaneousTasks");
  // The range must be set before the value is loaded below, because a spin box clamps to the range
  // it has at that moment: with 4 usable CPUs, setting 8 shows 4.
  simultaneous_->setRange(1, UsableCpuCount());
  simultaneous_->setToolTip(QString::fromUtf8("大于 1 时，每个任务在单独的工作进程中转码；从下次开始时生效"));
  grid->addWidget(new QLabel(QString::fromUtf8("同时转码任务数"), this), 2, 0);
  grid->addWidget(simultaneous_, 2, 1, Qt::AlignLeft);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 3, 0, 1, 3);
  resize(460, sizeHint().height());

  const SettingsStore& store = Settings();
  useSource_->setChecked(store.IsUseDedaultPath != 0);
  folder_->setText(QString::fromStdU16String(store.DefaultDirectory));
  simultaneous_->setValue(SimultaneousTaskCount(store.SimultaneousTasks));
  // setChecked does not emit clicked, so the enabled state that matches the loaded check box has
  // to be applied by hand.
  OnUseSourceFolder();

  connect(useSource_, &QCheckBox::clicked, this, &CGlobalCfg::OnUseSourceFolder);
  connect(browse, &QPushButton::clicked, this, &CGlobalCfg::OnBrowse);
  // Goes to OnOk and not straight to accept, so that a refused folder keeps the dialog open.
  connect(ok, &QPushButton::clicked, this, &CGlobalCfg::OnOk);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CGlobalCfg::OnUseSourceFolder() {
  const bool own = !useSource_->isChecked();
  folder_->setEnabled(own);
  browse_->setEnabled(own);
}

void CGlobalCfg::OnBrowse() {
  QString folder = chooser_(QString::fromUtf8("修改默认保存路径"));
  // The picker returns an empty string when it is cancelled; the old folder then stays.
  if (folder.isEmpty()) return;
  // "/data/out" becomes "/data/out/", while the root "/" stays as it is.
  if (!folder.endsWith('/')) folder += '/';
  folder_->setText(folder);
}

void CGlobalCfg::OnOk() {
  // The folder is tested only when it will be used; with the box ticked its text is still stored
  // below, untested.
  if (!useSource_->isChecked() && !PathExistsForOutput(folder_->text())) {
    error_(this, QString::fromUtf8("输出目录不存在"), QString::fromUtf8("目录错误"));
    return;
  }
  SettingsStore& store = Settings();
  // Despite the field's name, 1 means output goes to the source's folder and 0 means
  // DefaultDirectory is used.
  store.IsUseDedaultPath = useSource_->isChecked() ? 1 : 0;
  store.DefaultDirectory = folder_->text().toStdU16String();
  SaveOutputDirectory(store);
  store.SimultaneousTasks = static_cast<uint32_t>(simultaneous_->value());
  SaveSimultaneousTasks(store);
  accept();
}
