// CPrevWin: the top-level window "Preview" that shows the pictures a running re-encode's
// video encoder emits on its preview pin.
//
// The scheduler attaches the running LossyTranscoder and detaches it when the task ends;
// the main window calls OpenPreview with itself as owner. The window is a
// VideoSurfaceWidget: the transcoder's PreviewBridge draws into it (its `window`), resizes
// the picture to the client area on every resize and repaints through it. Closing it (close
// box, ClosePreview, the end of the task) stops the bridge's display graph and detaches the
// bridge from the window.
//
// While open, the window is a window-modal child window of its owner: the window manager
// keeps it above the owner (a transient of it) and the owner takes no input until it
// closes. Disabling the owner instead would disable this child window too, and a top-level
// window beside an owner that runs modally (the main window does) is blocked by it: its
// close box would be ignored. Closing hands the window back to no parent, so the owner's
// lifetime and this window's never tie. It opens at the output picture's size, scaled down
// (aspect kept) to fit the available area of the owner's screen, and is raised.
//
// Every use of the bridge is null-safe: a transcoder whose encoder had no usable preview
// pin has none, and then the window does not open. Ownership: the transcoder and the owner
// are not owned. UI thread only.
#pragma once

#include "transcoder/tasks/TaskRecord.h"
#include "transcoder/videoui/VideoSurfaceWidget.h"

#include <QPointer>

class LossyTranscoder;
class PreviewBridge;

class CPrevWin : public VideoSurfaceWidget {
  Q_OBJECT
 public:
  CPrevWin();
  ~CPrevWin() override;

  void AttachTranscoder(LossyTranscoder* transcoder);
  // The same as ClosePreview.
  void DetachTranscoder();
  LossyTranscoder* Transcoder() const { return transcoder_; }

  // Whether "预览" has anything to show: an attached transcoder with a preview bridge.
  bool CanPreview() const;
  // Opens the window on the attached transcoder when it runs or is paused; true when open.
  bool OpenPreview(QWidget* owner);
  // Closes the window when open and forgets the transcoder (the end of its task).
  void ClosePreview();
  bool IsOpen() const { return open_; }

  // The window size of a task: the output picture less the crop margins, at least 32 x 32.
  static QSize PreviewSize(const DSTranscodeConfig& task);
  // picture scaled down, aspect kept, to fit within available (less room for the window
  // frame); unchanged when it fits. Never below 32 x 32.
  static QSize FitToScreen(QSize picture, QSize available);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  PreviewBridge* Bridge() const;
  // Stops the display, detaches the bridge from the window, hands the window back from the owner.
  void Shut();

  LossyTranscoder* transcoder_ = nullptr;
  QPointer<QWidget> owner_;
  bool open_ = false;
};
