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
// A task that runs in a worker process (a run of several tasks at once) has its bridge in
// that process: AttachWorker instead of AttachTranscoder. Opening asks the worker for its
// preview ring (PreviewRing.h), maps it and shows its newest picture every
// kRingPollMs; closing unmaps it and tells the worker to stop. The worker transcoder may
// go without a ClosePreview (a view detached at shut-down): the window then only unmaps.
//
// Every use of the bridge is null-safe: a transcoder whose encoder had no usable preview
// pin has none, and then the window does not open. Ownership: the transcoder and the owner
// are not owned. UI thread only.
#pragma once

#include "transcoder/tasks/TaskRecord.h"
#include "transcoder/videoui/VideoSurfaceWidget.h"

#include <QPointer>

#include <memory>
#include <vector>

class LossyTranscoder;
class PreviewBridge;
class PreviewRingReader;
class QTimer;
class WorkerTranscoder;

class CPrevWin : public VideoSurfaceWidget {
  Q_OBJECT
 public:
  CPrevWin();
  ~CPrevWin() override;

  void AttachTranscoder(LossyTranscoder* transcoder);
  // The same as ClosePreview.
  void DetachTranscoder();
  LossyTranscoder* Transcoder() const { return transcoder_; }
  // A task that runs in a worker; replaces an attached transcoder.
  void AttachWorker(WorkerTranscoder* worker);

  // The ring is read every 100 ms: as often as the worker publishes (PreviewRing.h).
  static constexpr int kRingPollMs = 100;

  // Whether "预览" has anything to show: an attached transcoder with a preview bridge, or
  // an attached worker that re-encodes (whether its encoder has a preview pin shows on
  // opening).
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
  // Asks the worker for its ring and starts showing it; false when it has none.
  bool OpenRing();
  // Shows the ring's newest picture, when there is a new one.
  void ShowRing();

  LossyTranscoder* transcoder_ = nullptr;
  WorkerTranscoder* worker_ = nullptr;  // valid while workerAlive_ is not expired
  std::weak_ptr<void> workerAlive_;
  std::unique_ptr<PreviewRingReader> ring_;  // open on a worker's task
  QTimer* ringTimer_;                        // child
  std::vector<uint8_t> ringPicture_;
  QPointer<QWidget> owner_;
  bool open_ = false;
};
