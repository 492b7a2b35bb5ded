// CPrevWin: the top-level window "Preview" that shows the pictures a running re-encode's
// video encoder emits on its preview pin.
//
// The scheduler attaches the running LossyTranscoder and detaches it when the task ends;
// the main window calls OpenPreview with itself as owner. The window is a
// VideoSurfaceWidget: the transcoder's PreviewBridge draws into it (its `window`), resizes
// the picture to the client area on every resize and repaints through it. While the window
// is open the owner is disabled; closing it (close box, ClosePreview, the end of the task)
// stops the bridge's display graph, detaches the bridge from the window and enables the
// owner again.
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

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  PreviewBridge* Bridge() const;
  // Stops the display, detaches the bridge from the window, hides it, enables the owner.
  void Shut();

  LossyTranscoder* transcoder_ = nullptr;
  QPointer<QWidget> owner_;
  bool open_ = false;
};
