// CfgTabCtrl: the tab control of the task configuration dialog. It keeps one page widget
// per tab (not owned: the dialog owns the pages) and shows the page of the selected tab in
// its client area below the tabs. Enter and Escape that reach it are discarded, so they
// neither press a button nor close the dialog.
#pragma once

#include <QWidget>

#include <vector>

class ConfigPage;
class QTabBar;

class CfgTabCtrl : public QWidget {
  Q_OBJECT
 public:
  explicit CfgTabCtrl(QWidget* parent);

  void AddPage(ConfigPage* page, const QString& title);
  void ShowPage(int index);
  int ShownIndex() const { return shown_; }
  QTabBar* Tabs() const { return tabs_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QTabBar* tabs_;
  std::vector<ConfigPage*> pages_;
  int shown_ = -1;
};
