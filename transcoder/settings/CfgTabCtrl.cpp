/*
 * Keeps the tab bar, the visible page and shown_ in step. A tab click and a direct call both end
 * in ShowPage, which hides the old page, shows the new one and tells it through PageShown. Tabs
 * and pages_ are matched by index alone, so AddPage must append to both. Adding pages shows none
 * of them; the first appears once ShowPage is called.
 */
#include "transcoder/settings/CfgTabCtrl.h"

#include "transcoder/settings/ConfigPage.h"

#include <QKeyEvent>
#include <QTabBar>

CfgTabCtrl::CfgTabCtrl(QWidget* parent) : QWidget(parent), tabs_(new QTabBar(this)) {
  setObjectName(QStringLiteral("1018"));
  tabs_->setDrawBase(true);
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (!pages_.empty()) ShowPage(index);
  });
}

void CfgTabCtrl::AddPage(ConfigPage* page, const QString& title) {
  pages_.push_back(page);
  page->hide();
  QSignalBlocker quiet(tabs_);  // the first tab would select itself before ShowPage
  tabs_->addTab(title);
}

void CfgTabCtrl::ShowPage(int index) {
  if (index < 0 || index >= static_cast<int>(pages_.size())) return;
  // The client area less the tabs and a small frame.
  const QRect area = rect().adjusted(1, 20, -2, -2);
  ConfigPage* page = pages_[index];
  page->setGeometry(area);
  if (shown_ >= 0 && shown_ != index) pages_[shown_]->hide();
  page->show();
  shown_ = index;
  if (tabs_->currentIndex() != index) {
    // Without the blocker, setCurrentIndex would emit currentChanged and re-enter ShowPage, so
    // PageShown would run twice.
    QSignalBlocker quiet(tabs_);
    tabs_->setCurrentIndex(index);
  }
  page->PageShown();
}

void CfgTabCtrl::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void CfgTabCtrl::resizeEvent(QResizeEvent* e) {
  tabs_->setGeometry(0, 0, width(), 20);
  QWidget::resizeEvent(e);
}
