/*
 * Counts down in a label, driven by a timer that starts in the constructor, so time runs from
 * construction and not from when the dialog is shown.
 */
#include "transcoder/ui/CDlgShutDown.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

QString CountdownText(int seconds) {
  return QString::fromUtf8("计算机将在 %1 秒后关闭\n     请注意保数据\n按 \"取消关机\" 取消关闭").arg(seconds);
}

CDlgShutDown::CDlgShutDown(QWidget* parent) : QDialog(parent), text_(new QLabel(this)) {
  setWindowTitle(QString::fromUtf8("关机提示"));
  text_->setObjectName("1043");
  auto* cancel = new QPushButton(QString::fromUtf8("取消关机"), this);
  cancel->setObjectName("2");
  // Buttons in a dialog are auto-default, which would let Enter cancel the countdown.
  cancel->setAutoDefault(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(cancel, 0, Qt::AlignHCenter);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  text_->setText(CountdownText(seconds_));
  connect(&timer_, &QTimer::timeout, this, &CDlgShutDown::OnTick);
  timer_.start(1000);
}

void CDlgShutDown::OnTick() {
  // The text is made before the decrement: the first tick shows 30 again, and the tick that shows
  // 0 takes the counter to -1 and accepts.
  const QString text = CountdownText(seconds_);
  --seconds_;
  text_->setText(text);
  if (seconds_ < 0) {
    timer_.stop();
    accept();
  }
}

void CDlgShutDown::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}
