// CAboutDlg: the plain about box (icon, version text, "确定").
#pragma once

#include "transcoder/ui/AppIcon.h"

#include <QDialog>

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

// The menu entry that opens the about box: "关于 Transcoder(&A)...".
QString AboutMenuText();
