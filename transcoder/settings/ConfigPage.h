// What the six pages of the task configuration dialog share.
//
// ConfigPage: a page is a child widget with a white background holding a pointer to the
// working copy it edits (not owned). Controls are found by their identifiers, which are
// the widgets' object names ("1022"); helpers make the controls and read and show numbers.
// A number box (ConnectNumber) stores its value, clamped into its limits, on each change of
// its text, but shows the clamped value only when editing ends (focus out, Enter) or before
// the dialog applies (FinishEditing): correcting the text on every keystroke turned
// select-all, Backspace, "8" into "18".
//
// UpDownArrows: an up-down control without buddy and with the default range 100..0, so an
// up click proposes the change -1 and a down click +1.
//
// ConfigChoosers: the common dialogs the pages open (file, font, colour, message) and the
// check of a chosen overlay file. The product uses
// Qt's dialogs; tests replace the functions to answer without a modal loop.
#pragma once

#include "transcoder/tasks/OverlayFileCheck.h"
#include "transcoder/tasks/TaskRecord.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class PreviewTaskConfig;
class QGridLayout;
class QSlider;

struct ConfigChoosers {
  // Save-as: parent, filter, default extension, initial path; nullopt when cancelled.
  std::function<std::optional<QString>(QWidget*, const QString&, const QString&, const QString&)> saveFile;
  // Open (the path must exist): parent, filter; nullopt when cancelled.
  std::function<std::optional<QString>(QWidget*, const QString&)> openFile;
  // Font with effects and colour: parent, font, colour (0xBBGGRR) in; both out when confirmed.
  std::function<bool(QWidget*, LOGFONTW&, uint32_t&)> chooseFont;
  // Colour, fully expanded: parent, colour (0xBBGGRR) in and out when confirmed.
  std::function<bool(QWidget*, uint32_t&)> chooseColor;
  // A message box: parent, text.
  std::function<void(QWidget*, const QString&)> tell;
  // Why a chosen subtitle file or logo picture cannot be drawn, empty when it can
  // (OverlayFileProblem).
  std::function<std::u16string(OverlayFileKind, const std::u16string&)> overlayFileProblem;
};
// The process-wide choosers, Qt's dialogs unless a test replaced them.
ConfigChoosers& Choosers();
// Where an open-file chooser starts: the folder of the file last chosen in this session,
// else the home folder (never the program folder, full of component files).
QString& LastUsedFolder();

class UpDownArrows : public QWidget {
  Q_OBJECT
 public:
  UpDownArrows(const QString& id, QWidget* parent);
  // Presses an arrow as the user does: -1 up, +1 down.
  void Press(int delta) { emit stepped(delta); }
 signals:
  void stepped(int delta);
};

class ConfigPage : public QWidget {
  Q_OBJECT
 public:
  ConfigPage(PreviewTaskConfig* task, QWidget* parent);
  PreviewTaskConfig* Task() const { return task_; }

  template <class W>
  W* Control(int id) const {
    return findChild<W*>(QString::number(id));
  }
  // Called by the dialog when the page is shown (the show-window message).
  virtual void PageShown() {}
  // Shows the clamped value of every number box being edited (before "确定"/"应用").
  void FinishEditing();
  // Makes every input of the page read-only: edit boxes keep their text selectable, other
  // controls are disabled. For a task that may no longer be changed.
  void MakeReadOnly();

 protected:
  QLineEdit* MakeEdit(int id, bool readOnly, bool digitsOnly);
  QComboBox* MakeList(int id);
  QCheckBox* MakeCheck(int id, const QString& text);
  QPushButton* MakeButton(int id, const QString& text);
  QLabel* MakeStatic(int id, const QString& text);
  // apply reads the box, stores the value clamped into its limits and answers it.
  void ConnectNumber(QLineEdit* edit, std::function<int64_t()> apply);

  PreviewTaskConfig* task_;

 private:
  std::vector<std::pair<QLineEdit*, std::function<int64_t()>>> numbers_;
};

// The number in an edit box as a signed 32-bit integer (0 when it is none).
int32_t ReadInt(const QLineEdit* edit);
void ShowInt(QLineEdit* edit, int64_t value);
// LOGFONTW <-> QFont (face, pixel height, weight, italic, underline, strike-out).
QFont ToQFont(const LOGFONTW& font);
LOGFONTW FromQFont(const QFont& font, const LOGFONTW& base);
QString ToQString(const std::u16string& s);
std::u16string FromQString(const QString& s);
// "影片时长:" and the duration as hours, minutes, seconds of at least two digits.
QString FilmLengthText(int32_t durationSec);

// Position limits of the logo and the declaration: the output picture less the crop
// margins; left as they are without an encoder or video parameters.
void UpdatePositionLimits(const DSTranscodeConfig& task, int32_t& horizontal, int32_t& vertical);
// The opacity slider of the subtitle and declaration pages: position 0..255 is the
// transparency, the opacity is 255 - position.
QSlider* MakeTransparencySlider(ConfigPage* page, uint32_t textColor);
// The slider with its marks: "0%" left of it, "100%" right of it, "50%" under its middle.
QLayout* TransparencyScale(ConfigPage* page, QSlider* slider);
// Puts `opacity` into the high byte of a 0xAABBGGRR colour.
inline uint32_t WithOpacity(uint32_t colour, int opacity) { return (colour & 0xFFFFFFu) | uint32_t(opacity) << 24; }
// Replaces the colour part of an 0xAABBGGRR colour, keeping the opacity.
inline uint32_t WithColour(uint32_t colour, uint32_t rgb) { return (colour & 0xFF000000u) | (rgb & 0xFFFFFFu); }
