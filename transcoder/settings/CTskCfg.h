// CTskCfg: the task configuration dialog ("任务配置").
//
// It edits a working copy of one re-encoding task (a PreviewTaskConfig, not owned) through
// six pages on a CfgTabCtrl, and shows the edited settings live in a video box on its
// right (group box 1042, a VideoSurfaceWidget the preview graph's renderer draws into). The
// preview area starts collapsed; "打开预览" widens the dialog and, the first time, attaches
// the video window, fits the picture into the box, makes the dialog the graph's event
// window and runs the graph; later presses only toggle the width. The graph's event
// message 1037 arrives as a queued event and loops the clip (HandlePreviewEvents).
// "应用" and "确定" copy the user's settings back into the task (not owned); "取消" does not.
// A task that may not be changed (state other than TaskConfiguring) opens read-only: the
// three buttons disabled, livePreview cleared and every page's inputs read-only. Before
// applying, each page shows the clamped values of the number boxes still being edited.
//
// Closing stops the preview graph and detaches the event and video windows, so that no
// renderer draws into and no message is posted to a destroyed widget. The pages are owned
// (children). UI thread only.
#pragma once

#include "transcoder/tasks/TaskRecord.h"
#include "transcoder/videoui/MessagePoster.h"

#include <QDialog>

#include <array>

class CfgTabCtrl;
class PreviewTaskConfig;
class ConfigPage;
class QPushButton;
class VideoSurfaceWidget;

class CTskCfg : public QDialog {
  Q_OBJECT
 public:
  CTskCfg(PreviewTaskConfig* working, DSTranscodeConfig* task, QWidget* parent = nullptr);
  ~CTskCfg() override;

  CfgTabCtrl* TabCtrl() const { return tabs_; }
  VideoSurfaceWidget* VideoBox() const { return videoBox_; }
  // The pages in tab order.
  const std::array<ConfigPage*, 6>& Pages() const { return pages_; }
  bool Collapsed() const { return collapsed_; }
  int CollapsedWidth() const;
  int ExpandedWidth() const;

  void done(int result) override;

 protected:
  bool event(QEvent* e) override;

 private:
  void TogglePreview();
  bool StartPreview();
  void Apply();
  void StopPreview();

  PreviewTaskConfig* working_;
  DSTranscodeConfig* task_;
  CfgTabCtrl* tabs_;
  VideoSurfaceWidget* videoBox_;
  QPushButton* previewButton_;
  std::array<ConfigPage*, 6> pages_{};
  MessagePoster events_{this};
  bool collapsed_ = true;
  bool firstToggle_ = true;
};

// The rectangle (left, top, right, bottom) a w x h picture takes in a W x H box: full width
// and centred vertically when the box is narrower than the picture, else full height and
// centred horizontally.
RECT FitPicture(int w, int h, int boxWidth, int boxHeight);

// Runs the dialog modally on `task`: a working copy with its preview graph (built only when
// the task is TaskConfiguring; any other state opens read-only) is made and discarded here.
// When the preview graph cannot be built, the copy's reason goes into the task's errorText
// and no dialog opens: answers false.
bool RunTaskConfigDialog(QWidget* parent, DSTranscodeConfig& task);
