// CTranscoderDlg: the program's main window ("ORXTranscoder"). It shows the TaskList as the
// task list (one row per task, the record's pointer as row data), offers the commands that
// add, remove, configure, start, pause and stop tasks, and is the TaskScheduler's view:
// the scheduler drives the rows, the totals line, the start button and the preview button
// through SchedulerView.
//
// Ownership. The start-up code owns the window, the TaskList and the TaskScheduler and
// tears them down in that order reversed: scheduler (it stops a running task and detaches
// this view), list, window. The window holds references only.
//
// Everything that would block a test or touch the machine goes through WindowHooks: the
// questions and message boxes, the file and folder choosers, the shutdown countdown and
// the power-off request, the desktop notification, component registration, and the two
// windows another part of the program supplies (the task configuration dialog of a
// re-encoding task and the preview window). DefaultWindowHooks() gives the real ones.
//
// Where this goes beyond the plain rules, for soundness:
// - Delete and "全部清空" ask (and stop the scheduler on Yes) whenever a row to be removed is
//   the scheduler's current task, or the scheduler runs, whatever state the row shows: the
//   record must never be freed while the scheduler still points at it.
// - After a header check box click, rows the rule leaves alone (tasks past waiting) get
//   their box back from losslessMode, so box and mode never disagree.
// - The shutdown check never changes a window flag of this window: that re-creates the
//   native window hidden, and hiding a dialog ends its exec() (the program's loop). The
//   countdown stays on top instead and this window is raised below it.
//
// Several tasks at once. With "同时转码任务数" above 1 (read at each start of a run, when
// nothing runs), "开始" starts a run of the SchedulerGroup instead of the scheduler: up to that
// many tasks run side by side, each in a worker process, each row showing its own percent.
// While such a run goes on, "开始"/"暂停" and "停止" act on the selected running or paused
// tasks, or on all when no such row is selected (their tooltips say which); "开始" shows
// "暂停" while one of those tasks runs. The shutdown check waits until the whole group is
// idle. "预览" shows the selected running re-encode (its worker's pictures, PreviewRing.h),
// follows the selection while open and closes when that task ends. With 1, nothing of this
// is involved and the scheduler runs as before.
//
// For a list a user can read and act on: paths elide in the middle with the full path as a
// tooltip, the path and reason columns take up what the window gains or loses in width, the
// running row keeps the normal text colour (its status bold) and is scrolled into view when
// it starts. Added files are probed at once on a background thread (one at a time, on a copy of the
// record; the result is taken only when the task is still in the list, new and unchanged),
// so a source the program refuses shows its reason before the run; files whose extension
// is plainly no video are not added. The row menu retries done and failed tasks ("重新开始")
// and opens the output's folder ("打开所在文件夹"); the Delete key deletes the selection.
#pragma once

#include "transcoder/engine/FilterCatalogue.h"
#include "transcoder/tasks/SchedulerGroup.h"
#include "transcoder/tasks/SchedulerView.h"
#include "transcoder/tasks/SharedTaskList.h"
#include "transcoder/tasks/TaskList.h"
#include "transcoder/tasks/TaskScheduler.h"
#include "transcoder/ui/SessionBus.h"

#include <QDialog>
#include <QRect>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class XListCtrl;

struct WindowHooks {
  // Yes/No question; true on Yes.
  std::function<bool(QWidget* owner, const QString& text, const QString& caption)> askYesNo;
  // A message box without caption and with an OK button.
  std::function<void(QWidget* owner, const QString& text)> message;
  std::function<QStringList(QWidget* owner)> chooseFiles;  // "添加文件"; empty when cancelled
  std::function<QString(QWidget* owner)> chooseFolder;     // "添加文件夹"; empty when cancelled
  std::function<bool(QWidget* owner)> runCountdown;        // true when the countdown ran out
  std::function<bool()> shutDownComputer;                  // true when the request was taken
  // The end-of-run notification with the tasks this run finished and failed.
  std::function<void(int done, int failed)> notifyRunEnded;
  // Shows a folder in the desktop's file manager; false when that could not be started.
  std::function<bool(const QString& folder)> openFolder;
  // Keeps the machine awake while called with true (a logind sleep inhibitor), lets it
  // sleep again with false; called on every change of the run, so both must be repeatable.
  std::function<void(bool hold)> holdSleep;
  // Registers the components into results; answers true when none registered.
  std::function<bool(const std::u16string& programFolder, std::vector<RegistrationEntry>& results)> registerComponents;
  // Fills a new task's source information before it is configured.
  TaskProber probe;
  // The task configuration dialog of a re-encoding task (state 2 or past it): builds the
  // working copy, its preview and runs the dialog on copy and task. False when the preview
  // could not be built: the task is then failed (state 6, errorText) and nothing opened.
  // Unset: nothing opens.
  std::function<bool(QWidget* owner, DSTranscodeConfig& task)> configureTask;
  // The preview window: attach a running re-encoding transcoder (true when it has pictures
  // to show, i.e. a preview bridge), close, open ("预览").
  // A task in a worker process has pictures to show when it re-encodes; they are fetched
  // when the window opens.
  std::function<bool(TaskTranscoder& transcoder)> attachPreview;
  std::function<void()> closePreview;
  std::function<void(QWidget* owner)> openPreview;
  // Whether the preview window is open (unset: never).
  std::function<bool()> previewIsOpen;
};

WindowHooks DefaultWindowHooks();

inline constexpr int kColumnCount = 10;
inline constexpr int kMinWindowWidth = 750;
inline constexpr int kMinWindowHeight = 230;

class CTranscoderDlg : public QDialog, public SchedulerView {
  Q_OBJECT
 public:
  explicit CTranscoderDlg(WindowHooks hooks = DefaultWindowHooks(), QWidget* parent = nullptr);
  ~CTranscoderDlg() override;

  // The list and the scheduler the window shows and drives (both outlive the window's use).
  void Attach(TaskList& tasks, TaskScheduler& scheduler);
  // The group that runs several tasks at once (outlives the window's use, is destroyed
  // before the list). Without one, "同时转码任务数" is not used.
  void AttachGroup(SchedulerGroup& group) { group_ = &group; }
  // The start: layout from the settings, program folder (and the data folder of its list
  // file and logs, DataFolder), debug log trim, components, list file, totals, log path,
  // settings.
  void Initialise();

  const std::u16string& ProgramFolder() const { return programFolder_; }
  XListCtrl& List() const { return *list_; }
  // Adds files and folders as "添加文件"/"添加文件夹"/a drop do, then shows and saves the list.
  void AddPaths(const QStringList& paths);

  // The commands, by control.
  void OnAddFiles();      // 1001
  void OnAddFolder();     // 1002
  void OnDelete();        // 1003
  void OnClearAll();      // 1004
  void OnGlobalConfig();  // 1005
  void OnConfigure();     // 1006
  void OnStart();         // 1007
  void OnStop();          // 1008
  void OnPreview();       // 1009
  // The row menu: "重新开始" (done and failed tasks back to new, times and reason
  // cleared) and "打开所在文件夹" on the selected rows, then the about entry.
  void FillRowMenu(QMenu& menu);
  void OnRetry();
  void OnOpenFolder();
  // The close request; answers whether the window closed.
  bool RequestClose();

  void FillList();

  // SchedulerView
  void RefreshRow(const DSTranscodeConfig& task) override;
  void SetRowStatus(const DSTranscodeConfig& task, const std::u16string& text) override;
  void ShowProgress(const DSTranscodeConfig& task, int32_t percent) override;
  void EnableRow(const DSTranscodeConfig& task, bool enabled) override;
  void UpdateTotals() override;
  void SetStartButtonText(const std::u16string& text) override;
  void PreviewOn(TaskTranscoder& transcoder) override;
  void PreviewOff() override;
  void PreviewOffFor(const DSTranscodeConfig& task) override;
  void SaveTaskList() override;
  void ShutdownCheck() override;

  // Background probes queued or running (tests wait for them).
  int ProbesPending() const { return int(probing_.size()); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPushButton* AddButton(const char* id, const char* text);
  void LayOut();
  void OnRowClicked(int row, int column);
  void OnHeaderCheck(int state);
  void OnSelectionChanged();
  void OnActivated(int row, int column);
  // Closes the window the way the close request does once it is allowed.
  void CloseNow();
  // Holds sleep off (holdSleep) exactly while the scheduler runs or is paused.
  void SyncInhibitor();
  // Whether removing the task must first ask and stop the scheduler.
  bool IsBusy(const DSTranscodeConfig& task) const;
  // The task is the current task of the scheduler or of one of the group's.
  bool IsSchedulersTask(const DSTranscodeConfig& task) const;
  // The scheduler has no task and nothing pending.
  bool SchedulerIdle() const;
  // A run of the group goes on (something runs, is paused or about to start).
  bool GroupBusy() const { return group_ && !group_->Idle(); }
  // The selected rows whose tasks the group runs or pauses.
  std::vector<const DSTranscodeConfig*> SelectedGroupTasks() const;
  // "开始"/"暂停" and the tooltips of 1007 and 1008 during a run of the group.
  void RefreshGroupButtons();
  void OnStartInGroup();
  // "预览" during a run of the group: attached to the selected running re-encode, and the
  // open window moved to it when the selection moves; closed and off when there is none.
  void RefreshGroupPreview();
  // Appends the row of a task.
  void AddRow(DSTranscodeConfig& task);
  // The scheduler's gate: claims the task in the shared list; a task another process runs
  // is skipped and its row greyed out as a running one.
  bool ClaimTask(DSTranscodeConfig& task);
  void ShowWhetherRunElsewhere(const DSTranscodeConfig& task);
  // Rows of tasks other processes changed or run, after a merged save.
  void ShowSharedChanges(const SharedListChanges& changes);
  std::vector<DSTranscodeConfig*> SelectedTasks() const;
  // Probes the new tasks among `tasks` on the probe thread (ProbeDone takes the results).
  void ProbeInBackground(const std::vector<DSTranscodeConfig*>& tasks);
  void ProbeDone(DSTranscodeConfig* task, const DSTranscodeConfig& probed);
  // Normal text (the status bold) for the running or paused task, greyed text for other
  // disabled rows.
  void StyleRow(const DSTranscodeConfig& task);

  WindowHooks hooks_;
  TaskList* tasks_ = nullptr;
  TaskScheduler* scheduler_ = nullptr;
  SchedulerGroup* group_ = nullptr;  // null: one task after another only
  bool groupRun_ = false;            // the last run was started in the group
  // The transcoder of the group the preview window is attached to; it is detached
  // (PreviewOffFor) before the transcoder goes.
  const TaskTranscoder* groupPreview_ = nullptr;
  bool previewRefreshQueued_ = false;  // RefreshGroupPreview is queued
  std::u16string programFolder_;
  std::unique_ptr<SharedTaskList> sharedList_;  // the list file, shared with other processes
  // The folder of the list file and the logs: DataFolder(programFolder_).
  std::u16string dataFolder_;
  QRect normalRect_;  // the last normal window rectangle (x, y, width, height)
  bool closing_ = false;
  const DSTranscodeConfig* shownRunning_ = nullptr;  // the task last scrolled into view
  std::set<const DSTranscodeConfig*> probing_;       // tasks with a background probe pending
  QThreadPool probes_;                               // one thread: probes run one at a time

  XListCtrl* list_;
  QGroupBox* topBox_;
  QGroupBox* bottomBox_;
  QPushButton* startButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QPushButton* previewButton_ = nullptr;
  QPushButton* configureButton_ = nullptr;
  QPushButton* viewLogButton_ = nullptr;
  QPushButton* clearLogButton_ = nullptr;
  QLabel* totals_;
  QCheckBox* shutdownBox_;
};

// The list's texts of a task by column (0 is the check box column and stays empty).
QString RowText(const DSTranscodeConfig& task, int column);
// Whether a file's extension says plainly that it holds no video (subtitles, pictures,
// text, archives, playlists): such files are not added as tasks.
bool IsPlainlyNotVideo(const QString& path);
