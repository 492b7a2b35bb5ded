/*
 * Builds the whole about box in its constructor, from child widgets in two rows, and closes it as
 * accepted when the button is clicked.
 */
#include "transcoder/ui/CAboutDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QString AboutMenuText() { return QString::fromUtf8("关于 Transcoder(&A)..."); }

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("关于 Transcoder"));
  auto* icon = new QLabel(this);
  icon->setPixmap(AppIcon().pixmap(32, 32));
  auto* version = new QLabel(QString::fromUtf8("Transcoder 1.0 版"), this);
  auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
  ok->setObjectName("1");
  // Makes Enter press this button.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  // The stretch factor gives the spare width to the text, so the icon stays at the left.
  row->addWidget(version, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(ok, 0, Qt::AlignRight);
}
