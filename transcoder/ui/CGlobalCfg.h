// CGlobalCfg: the global settings dialog ("全局配置"): outputs next to their sources, or into
// one default folder, and how many tasks the window runs at once ("同时转码任务数", 1 to the
// CPUs the program may use). "确定" stores the values in the settings block and the registry.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QSpinBox;

class CGlobalCfg : public QDialog {
  Q_OBJECT
 public:
  // Asks for a folder; empty when cancelled.
  using FolderChooser = std::function<QString(const QString& title)>;
  // Shows an error box (text, caption).
  using ErrorBox = std::function<void(QWidget* owner, const QString& text, const QString& caption)>;

  explicit CGlobalCfg(QWidget* parent = nullptr, FolderChooser chooser = {}, ErrorBox error = {});

  void OnUseSourceFolder();  // check box 1025 clicked
  void OnBrowse();           // "..."
  void OnOk();               // "确定"

 private:
  QCheckBox* useSource_;
  QLineEdit* folder_;
  QSpinBox* simultaneous_;  // "同时转码任务数"
  QWidget* browse_;
  FolderChooser chooser_;
  ErrorBox error_;
};

// The test of "确定": the path must be a folder this user may create files in. A file, a
// missing path, an empty one, or a folder that cannot be examined or written is refused
// (each would fail every task at its start).
bool PathExistsForOutput(const QString& path);
