// CDlgShutDown: the 30-second countdown before the computer is switched off. Ends with
// Accepted on the 31st tick of its one-second timer, with Rejected on "取消关机" or the close
// box. Enter and Escape are swallowed.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTimer>

class CDlgShutDown : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgShutDown(QWidget* parent = nullptr);

  int Seconds() const { return seconds_; }
  QString Text() const { return text_->text(); }
  // One tick of timer 1 (also what the timer calls).
  void OnTick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int seconds_ = 30;
  QLabel* text_;
  QTimer timer_;
};

// "计算机将在 %d 秒后关闭\n     请注意保数据\n按 \"取消关机\" 取消关闭"
QString CountdownText(int seconds);
