/*
 * Supplies what the configuration pages build on: choosers backed by Qt dialogs, makers for
 * controls named by number, the number-box protocol and conversions between the task's LOGFONTW,
 * colour and UTF-16 fields and Qt's types. Pages reach the dialogs through Choosers(), one mutable
 * object shared by the process. A number box registered with ConnectNumber is handled on every
 * text change, when editing ends, and again in FinishEditing.
 */
#include "transcoder/settings/ConfigPage.h"

#include "transcoder/engine/PreviewTaskConfig.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QToolButton>

#include <algorithm>

namespace {

// Red sits in the low byte: 0x0000FF becomes QColor(255, 0, 0). Bits above the low 24 are ignored,
// so an opacity byte does not get through.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF); }
uint32_t ToColorRef(const QColor& c) { return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16; }

ConfigChoosers QtChoosers() {
  ConfigChoosers c;
  c.saveFile = [](QWidget* parent, const QString& filter, const QString& ext,
                  const QString& initial) -> std::optional<QString> {
    QFileDialog dialog(parent, QString(), initial, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(ext);
    // Choosing an existing file raises no overwrite question here.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(initial);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
  };
  c.openFile = [](QWidget* parent, const QString& filter) -> std::optional<QString> {
    const QString path = QFileDialog::getOpenFileName(parent, QString(), LastUsedFolder(), filter);
    if (path.isEmpty()) return std::nullopt;
    // Written only after a real choice, so a cancelled dialog leaves the next starting folder as
    // it was.
    LastUsedFolder() = QFileInfo(path).absolutePath();
    return path;
  };
  c.chooseFont = [](QWidget* parent, LOGFONTW& font, uint32_t& colour) {
    QFontDialog dialog(ToQFont(font), parent);
    dialog.setOption(QFontDialog::ScalableFonts);
    dialog.setOption(QFontDialog::ProportionalFonts);
    if (dialog.exec() != QDialog::Accepted) return false;
    // The font is committed before the colour is asked for. Cancelling the colour dialog therefore
    // keeps the new font with the old colour, and the answer is still true.
    font = FromQFont(dialog.selectedFont(), font);
    const QColor chosen = QColorDialog::getColor(FromColorRef(colour), parent);
    if (chosen.isValid()) colour = ToColorRef(chosen);
    return true;
  };
  c.chooseColor = [](QWidget* parent, uint32_t& colour) {
    // Qt keeps the custom colour slots for the whole process; resetting them means each call opens
    // with black slots, whatever was put there before.
    for (int i = 0; i < QColorDialog::customCount(); ++i) QColorDialog::setCustomColor(i, Qt::black);
    const QColor chosen = QColorDialog::getColor(FromColorRef(colour), parent);
    if (!chosen.isValid()) return false;
    colour = ToColorRef(chosen);
    return true;
  };
  c.tell = [](QWidget* parent, const QString& text) { QMessageBox::warning(parent, QString(), text); };
  c.overlayFileProblem = &OverlayFileProblem;
  return c;
}

}  // namespace

QString& LastUsedFolder() {
  static QString folder = QDir::homePath();
  return folder;
}

ConfigChoosers& Choosers() {
  static ConfigChoosers choosers = QtChoosers();
  return choosers;
}

UpDownArrows::UpDownArrows(const QString& id, QWidget* parent) : QWidget(parent) {
  setObjectName(id);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (const auto& [name, arrow, delta] : {std::tuple{"up", Qt::UpArrow, -1}, std::tuple{"down", Qt::DownArrow, 1}}) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setArrowType(arrow);
    // Holding an arrow repeats clicked, so one long press emits stepped many times.
    button->setAutoRepeat(true);
    layout->addWidget(button);
    // The delta is copied into the lambda, because the loop variable is gone by the time a click
    // arrives.
    connect(button, &QToolButton::clicked, this, [this, d = delta] { emit stepped(d); });
  }
}

ConfigPage::ConfigPage(PreviewTaskConfig* task, QWidget* parent) : QWidget(parent), task_(task) {
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);
}

// The validator accepts the empty string and refuses a minus sign, but it restrains typing only:
// setText, and so ShowInt, can still put any number into the box.
QLineEdit* ConfigPage::MakeEdit(int id, bool readOnly, bool digitsOnly) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::number(id));
  edit->setReadOnly(readOnly);
  if (digitsOnly) edit->setValidator(new QRegularExpressionValidator(QRegularExpression("\\d*"), edit));
  return edit;
}

// apply must bear being run repeatedly with the same text. With a limit of 3000, typing "5000"
// stores 3000 while the box still reads 5000; when editing ends, ShowInt writes "3000", which
// fires textChanged and runs apply once more.
void ConfigPage::ConnectNumber(QLineEdit* edit, std::function<int64_t()> apply) {
  numbers_.emplace_back(edit, apply);
  connect(edit, &QLineEdit::textChanged, this, [apply] { apply(); });
  connect(edit, &QLineEdit::editingFinished, this, [edit, apply] { ShowInt(edit, apply()); });
}

// Disabled and read-only boxes are skipped, so their apply does not run and the values stored for
// them stay untouched.
void ConfigPage::FinishEditing() {
  for (const auto& [edit, apply] : numbers_)
    if (edit->isEnabled() && !edit->isReadOnly()) ShowInt(edit, apply());
}

// The search covers nested children too. Since the edits become read-only, a later FinishEditing
// leaves the task alone.
void ConfigPage::MakeReadOnly() {
  for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->setReadOnly(true);
  for (QWidget* control : findChildren<QWidget*>())
    if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control) ||
        qobject_cast<QAbstractSlider*>(control) || qobject_cast<UpDownArrows*>(control))
      control->setEnabled(false);
}

QComboBox* ConfigPage::MakeList(int id) {
  auto* list = new QComboBox(this);
  list->setObjectName(QString::number(id));
  return list;
}

QCheckBox* ConfigPage::MakeCheck(int id, const QString& text) {
  auto* box = new QCheckBox(text, this);
  box->setObjectName(QString::number(id));
  return box;
}

QPushButton* ConfigPage::MakeButton(int id, const QString& text) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(QString::number(id));
  // In a QDialog, push buttons are auto-default unless told otherwise, and Enter in an edit box
  // could then press one.
  button->setAutoDefault(false);
  return button;
}

QLabel* ConfigPage::MakeStatic(int id, const QString& text) {
  auto* label = new QLabel(text, this);
  label->setObjectName(QString::number(id));
  return label;
}

// Parses 64 bits and keeps the low 32, so "4294967297" reads as 1. Empty text, or a number too
// long even for 64 bits, reads as 0.
int32_t ReadInt(const QLineEdit* edit) {
  bool ok = false;
  const qlonglong v = edit->text().trimmed().toLongLong(&ok);
  return ok ? static_cast<int32_t>(static_cast<uint32_t>(v)) : 0;
}

void ShowInt(QLineEdit* edit, int64_t value) {
  const QString text = QString::number(value);
  // Setting equal text again would still move the cursor and drop the selection and undo history.
  if (edit->text() != text) edit->setText(text);
}

QFont ToQFont(const LOGFONTW& lf) {
  QFont font;
  const auto* face = reinterpret_cast<const char16_t*>(lf.lfFaceName);
  // The search stops at LF_FACESIZE because a name that fills the array has no terminator.
  font.setFamily(QString::fromUtf16(face, std::find(face, face + LF_FACESIZE, u'\0') - face));
  // The sign of lfHeight only tells how the height is measured, so the magnitude is used; 0 asks
  // for a default height and leaves Qt's own.
  if (lf.lfHeight != 0) font.setPixelSize(std::abs(int(lf.lfHeight)));
  // Weight 0 means "don't care" and keeps Qt's default; others are held in the 1..1000 that QFont
  // accepts.
  if (lf.lfWeight > 0) font.setWeight(QFont::Weight(std::clamp(int(lf.lfWeight), 1, 1000)));
  font.setItalic(lf.lfItalic);
  font.setUnderline(lf.lfUnderline);
  font.setStrikeOut(lf.lfStrikeOut);
  return font;
}

LOGFONTW FromQFont(const QFont& font, const LOGFONTW& base) {
  // Starting from base preserves the fields QFont has no counterpart for here, such as the
  // character set.
  LOGFONTW lf = base;
  // pixelSize() is -1 for a font sized in points, which is then converted at 96 dpi: 12 pt gives
  // 12 * 96 / 72 = 16 pixels.
  const int pixels = font.pixelSize() > 0 ? font.pixelSize() : int(font.pointSizeF() * 96 / 72 + 0.5);
  lf.lfHeight = -pixels;
  lf.lfWeight = font.weight();
  lf.lfItalic = font.italic();
  lf.lfUnderline = font.underline();
  lf.lfStrikeOut = font.strikeOut();
  std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), 0);
  // One element stays free for the terminator, which the zero fill above has already put there.
  const QString family = font.family().left(LF_FACESIZE - 1);
  std::copy(family.utf16(), family.utf16() + family.size(), reinterpret_cast<char16_t*>(lf.lfFaceName));
  return lf;
}

QString ToQString(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

std::u16string FromQString(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
}

QString FilmLengthText(int32_t durationSec) {
  // A negative duration counts as 0. 3725 seconds give 01:02:05, and hours may grow past two
  // digits: 360000 seconds give 100:00:00.
  const int64_t d = std::max<int32_t>(durationSec, 0);
  return QStringLiteral("影片时长:") +
         QString::asprintf("%.2d:%.2d:%.2d", int(d / 3600), int(d % 3600 / 60), int(d % 60));
}

// With a width of 1280 and crop margins of 100 and 80, the horizontal limit is 1100. On the early
// return the caller's previous limits stay in force.
void UpdatePositionLimits(const DSTranscodeConfig& task, int32_t& horizontal, int32_t& vertical) {
  if ((task.videoEncoder != EncoderVP8 && task.videoEncoder != EncoderH264) || !task.videoParams) return;
  horizontal = task.videoParams->width - task.cropRect.right - task.cropRect.left;
  vertical = task.videoParams->height - task.cropRect.bottom - task.cropRect.top;
}

QLayout* TransparencyScale(ConfigPage* page, QSlider* slider) {
  auto* scale = new QGridLayout;
  scale->setVerticalSpacing(0);
  scale->addWidget(new QLabel(QStringLiteral("0%"), page), 0, 0);
  scale->addWidget(slider, 0, 1);
  scale->addWidget(new QLabel(QStringLiteral("100%"), page), 0, 2);
  scale->addWidget(new QLabel(QStringLiteral("50%"), page), 1, 1, Qt::AlignHCenter | Qt::AlignTop);
  scale->setColumnStretch(1, 1);
  return scale;
}

QSlider* MakeTransparencySlider(ConfigPage* page, uint32_t textColor) {
  auto* slider = new QSlider(Qt::Horizontal, page);
  // Room for 256 positions to be told apart by the mouse.
  slider->setMinimumWidth(200);
  slider->setObjectName(QStringLiteral("1036"));
  slider->setRange(0, 255);
  // The high byte is the opacity: 0xFF puts the slider at 0, and 0x40 (64) puts it at 191.
  slider->setValue(255 - int(textColor >> 24));
  return slider;
}
