// CAboutDlg: the plain about box (icon, version text, "确定"), and the program's icon, drawn
// rather than loaded so that the program folder needs no picture file.
#pragma once

#include <QDialog>
#include <QIcon>

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

QIcon AppIcon();

// The menu entry that opens the about box: "关于 Transcoder(&A)...".
QString AboutMenuText();
