/*
 * Runs the main window: a table whose rows point at the records of a TaskList, buttons that
 * command one TaskScheduler or a group of them, and hooks that reach dialogs, desktop, probe and
 * preview. The constructor only builds widgets; Attach must then hand over list and scheduler
 * before Initialise loads the layout, the saved tasks and the settings. User commands change
 * records and then bring rows, totals and buttons in line, while the schedulers report back
 * through the row, button and preview methods. Background probes work on copies and post their
 * results to the UI thread.
 */
#include "transcoder/ui/CTranscoderDlg.h"

#include "transcoder/engine/FilterCatalogue.h"
#include "transcoder/engine/LossyTranscoder.h"
#include "transcoder/settings/CTskCfg.h"
#include "transcoder/settings/ConfigPage.h"
#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/ComponentProblems.h"
#include "transcoder/tasks/DataFolder.h"
#include "transcoder/tasks/EngineTranscoder.h"
#include "transcoder/tasks/SourceProbe.h"
#include "transcoder/tasks/TaskCreation.h"
#include "transcoder/tasks/TaskListFile.h"
#include "transcoder/tasks/TaskLog.h"
#include "transcoder/ui/CAboutDlg.h"
#include "transcoder/ui/CDlgShutDown.h"
#include "transcoder/ui/CGlobalCfg.h"
#include "transcoder/ui/CLosslessTskCfg.h"
#include "transcoder/ui/XListCtrl.h"
#include "transcoder/videoui/CPrevWin.h"
#include "transcoder/workers/WorkerTranscoder.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/WString.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <array>

namespace {

// The file a dropped URL names, from its own bytes: toLocalFile would replace the bytes of
// a name that is not UTF-8.
QString LocalPathOf(const QUrl& url) {
  // FullyEncoded leaves the path as plain ASCII with percent escapes, so toLatin1 loses nothing.
  // Decoding then yields the raw bytes of the name: "%FF" becomes the single byte 0xFF, which
  // NativeToWide receives unchanged.
  const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  return QString::fromStdU16String(NativeToWide(std::string_view(bytes.constData(), size_t(bytes.size()))));
}

// Title and built width in pixels, by column number. RowText, kStretchColumns and the saved
// ColumnWidth slots use the same numbers, so moving an entry means changing those too, and widths
// saved earlier would land on other columns.
const std::array<std::pair<const char*, int>, kColumnCount> kColumns{{{"MP4无损转码", 100},
                                                                      {"状态", 48},
                                                                      {"源文件", 200},
                                                                      {"目标文件", 200},
                                                                      {"开始时间", 65},
                                                                      {"结束时间", 65},
                                                                      {"LOGO", 45},
                                                                      {"字幕", 45},
                                                                      {"声明", 45},
                                                                      {"错误原因", 82}}};

// The open-file filter, entries as the program lists them (tabs and spaces kept).
const char* const kAddFilesFilter =
    "All Files (*.*);;"
    "\t\t\t\t\t\t  AVI (*.avi);;\t\t\t\t\t\t  MKV  (*.mkv);;\t\t\t\t\t\t  RMVB (*.rmvb);;"
    "\t\t\t\t\t\t  TS (*.ts);;\t\t\t\t\t\t  MP4 (*.mp4);;\t\t\t\t\t\t  FLV (*.flv);;"
    "\t\t\t\t\t\t  WMV (*.wmv)";

constexpr int kMargin = 7;
constexpr int kTopBoxHeight = 52;
constexpr int kBottomBoxHeight = 46;
constexpr int kButtonWidth = 78;
constexpr int kButtonHeight = 26;

QString Utf(const char* text) { return QString::fromUtf8(text); }

// An unset time gives an empty cell; a set one is padded to two digits, so 9:05:03 shows as
// "09:05:03".
QString TimeText(const SYSTEMTIME& time) {
  if (!IsTimeSet(time)) return {};
  return QString::asprintf("%.2d:%.2d:%.2d", time.wHour, time.wMinute, time.wSecond);
}

// A task set to LosslessChosen gets an empty cell even when its overlay text is filled in.
QString OverlayMark(const DSTranscodeConfig& task, const OverlaySettings& overlay) {
  return task.losslessMode != LosslessChosen && !overlay.text.empty() ? Utf("有") : QString();
}

// The columns that take up a change of the window's width: the paths and the reason.
const QList<int> kStretchColumns{2, 3, 9};

// Extensions of files that hold no video for certain. Unknown extensions and audio files
// are added: probing tells those apart and shows why a source is refused.
// Subtitles, pictures, text, archives, playlists and lists, the program's partial outputs.
const QStringList kNotVideoExtensions{
    "srt", "ass",  "ssa", "sub", "idx", "sup", "vtt", "smi", "lrc", "jpg",  "jpeg", "png", "bmp",  "gif",     "webp",
    "tif", "tiff", "ico", "svg", "txt", "nfo", "log", "md",  "pdf", "doc",  "docx", "xml", "json", "htm",     "html",
    "ini", "zip",  "rar", "7z",  "tar", "gz",  "xz",  "bz2", "m3u", "m3u8", "pls",  "cue", "lst",  "torrent", "!rx"};

}  // namespace

// Column 0 falls through to the empty default because its cell carries the check box, which is set
// through SetCheck and not as text.
QString RowText(const DSTranscodeConfig& task, int column) {
  switch (column) {
    case 1:
      return QString::fromStdU16String(StateText(task.state));
    case 2:
      return QString::fromStdU16String(task.srcPath);
    case 3:
      return QString::fromStdU16String(task.dstPath);
    case 4:
      return TimeText(task.startTime);
    case 5:
      return TimeText(task.endTime);
    case 6:
      return OverlayMark(task, task.logo);
    case 7:
      return OverlayMark(task, task.subtitle);
    case 8:
      return OverlayMark(task, task.declaration);
    case 9:
      return QString::fromStdU16String(task.errorText);
    default:
      return {};
  }
}

// State that hooks share is captured by shared_ptr, so copies of the hooks still refer to one
// inhibitor and one preview window, and both last until the final copy is gone.
WindowHooks DefaultWindowHooks() {
  WindowHooks hooks;
  hooks.askYesNo = [](QWidget* owner, const QString& text, const QString& caption) {
    return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  hooks.message = [](QWidget* owner, const QString& text) {
    QMessageBox::information(owner, QString(), text, QMessageBox::Ok);
  };
  hooks.chooseFiles = [](QWidget* owner) {
    // Both choosers read and write the same LastUsedFolder value, so each opens where the other
    // left off. A cancelled dialog returns nothing and leaves the value alone.
    const QStringList files = QFileDialog::getOpenFileNames(owner, QString(), LastUsedFolder(), Utf(kAddFilesFilter));
    if (!files.isEmpty()) LastUsedFolder() = QFileInfo(files.first()).absolutePath();
    return files;
  };
  hooks.chooseFolder = [](QWidget* owner) {
    const QString folder = QFileDialog::getExistingDirectory(
        owner, Utf("按文件后缀批量添加任务(AVI,MKV,RMVB,MP4,FLV,WMV,TS)"), LastUsedFolder(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty()) LastUsedFolder() = folder;
    return folder;
  };
  hooks.runCountdown = [](QWidget* owner) {
    CDlgShutDown countdown(owner);
    countdown.setWindowFlag(Qt::WindowStaysOnTopHint);  // before it is shown: no re-creation
    return countdown.exec() == QDialog::Accepted;
  };
  // An argument vector, no shell: a folder name is never read as a command.
  hooks.openFolder = [](const QString& folder) { return QProcess::startDetached("xdg-open", {folder}); };
  hooks.shutDownComputer = ShutDownComputer;
  // The inhibitor lives as long as the hooks, i.e. the window: released when it goes.
  auto inhibitor = std::make_shared<SleepInhibitor>();
  // SyncInhibitor passes the wanted state each time it runs, not only on a change, so Acquire can
  // be called several times in a row during one run.
  hooks.holdSleep = [inhibitor](bool hold) { hold ? inhibitor->Acquire() : inhibitor->Release(); };
  hooks.notifyRunEnded = [](int done, int failed) {
    NotifyDesktop(Utf("ORXTranscoder"), Utf("任务已全部结束：完成 %1，失败 %2").arg(done).arg(failed));
  };
  hooks.registerComponents = [](const std::u16string& folder, std::vector<RegistrationEntry>& results) {
    return RegisterComponents(results, folder);
  };
  hooks.probe = ProbeTask;
  hooks.configureTask = [](QWidget* owner, DSTranscodeConfig& task) { return RunTaskConfigDialog(owner, task); };
  // One preview window, made when first needed and destroyed with the hooks (the window).
  auto preview = std::make_shared<std::unique_ptr<CPrevWin>>();
  // Every hook that goes through here creates the window if there is none yet, even closePreview
  // and previewIsOpen.
  auto window = [preview]() -> CPrevWin& {
    if (!*preview) *preview = std::make_unique<CPrevWin>();
    return **preview;
  };
  hooks.attachPreview = [window](TaskTranscoder& transcoder) {
    // The transcoder's real type decides how it is attached: an EngineTranscoder is unwrapped to
    // its LossyTranscoder, a WorkerTranscoder is handed over as it is. Anything else, such as an
    // engine that is not lossy, answers false without touching the current attachment, and the
    // caller then keeps the preview button grey.
    auto* engine = dynamic_cast<EngineTranscoder*>(&transcoder);
    auto* lossy = engine ? dynamic_cast<LossyTranscoder*>(&engine->Engine()) : nullptr;
    if (auto* worker = dynamic_cast<WorkerTranscoder*>(&transcoder)) {
      window().AttachWorker(worker);
      return window().CanPreview();
    }
    if (!lossy) return false;
    window().AttachTranscoder(lossy);
    return window().CanPreview();
  };
  hooks.closePreview = [window] { window().ClosePreview(); };
  hooks.openPreview = [window](QWidget* owner) { window().OpenPreview(owner); };
  hooks.previewIsOpen = [window] { return window().IsOpen(); };
  return hooks;
}

CTranscoderDlg::CTranscoderDlg(WindowHooks hooks, QWidget* parent)
    : QDialog(parent),
      hooks_(std::move(hooks)),
      list_(new XListCtrl(this)),
      topBox_(new QGroupBox(this)),
      bottomBox_(new QGroupBox(this)),
      totals_(new QLabel(this)),
      shutdownBox_(new QCheckBox(Utf("完成任务关机"), this)) {
  setWindowTitle(Utf("ORXTranscoder"));
  setWindowIcon(AppIcon());
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  setMinimumSize(kMinWindowWidth, kMinWindowHeight);
  setSizeGripEnabled(true);
  topBox_->setObjectName("1014");
  bottomBox_->setObjectName("1015");
  // The boxes are siblings of the buttons and labels, not their parents, so they have to stay at
  // the bottom of the stacking order or they would cover what LayOut places over them.
  topBox_->lower();
  bottomBox_->lower();

  list_->setObjectName("1000");
  list_->setColumnCount(kColumnCount);
  QStringList titles;
  for (int column = 0; column < kColumnCount; ++column) {
    titles << Utf(kColumns[column].first);
    list_->setColumnWidth(column, kColumns[column].second);
  }
  list_->setHorizontalHeaderLabels(titles);
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->SetHeaderCheck(1);
  // The first column's title starts after the header's check box.
  list_->horizontalHeaderItem(0)->setText(QStringLiteral("     ") + titles[0]);
  list_->setTextElideMode(Qt::ElideMiddle);
  list_->SetStretchColumns(kStretchColumns);
  list_->SetActiveMarkColumn(1);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    FillRowMenu(menu);
    menu.exec(list_->viewport()->mapToGlobal(at));
  });
  // One thread means one probe at a time, in the order queued, and the destructor has at most one
  // running probe to wait for.
  probes_.setMaxThreadCount(1);

  AddButton("1001", "添加文件");
  AddButton("1002", "添加文件夹");
  AddButton("1003", "删除任务");
  AddButton("1004", "全部清空");
  AddButton("1005", "全局配置");
  configureButton_ = AddButton("1006", "配置任务");
  startButton_ = AddButton("1007", "开始");
  stopButton_ = AddButton("1008", "停止");
  previewButton_ = AddButton("1009", "预览");
  viewLogButton_ = AddButton("1010", "查看日志");
  clearLogButton_ = AddButton("1011", "清空日志");
  QPushButton* reset = AddButton("1047", "重置任务");
  reset->hide();
  reset->setEnabled(false);
  auto* spare = new QCheckBox(this);
  spare->setObjectName("1048");
  spare->hide();
  configureButton_->setEnabled(false);
  previewButton_->setEnabled(false);
  totals_->setObjectName("1012");
  shutdownBox_->setObjectName("1013");

  // findChild returns null for an unknown id, so each button must have been made by AddButton
  // before its entry here. LayOut looks the buttons up by the same ids.
  const auto on = [this](const char* id, void (CTranscoderDlg::*command)()) {
    connect(findChild<QPushButton*>(id), &QPushButton::clicked, this, command);
  };
  on("1001", &CTranscoderDlg::OnAddFiles);
  on("1002", &CTranscoderDlg::OnAddFolder);
  on("1003", &CTranscoderDlg::OnDelete);
  on("1004", &CTranscoderDlg::OnClearAll);
  on("1005", &CTranscoderDlg::OnGlobalConfig);
  on("1006", &CTranscoderDlg::OnConfigure);
  on("1007", &CTranscoderDlg::OnStart);
  on("1008", &CTranscoderDlg::OnStop);
  on("1009", &CTranscoderDlg::OnPreview);
  connect(viewLogButton_, &QPushButton::clicked, this,
          [this] { ViewTaskLog(PathJoin(dataFolder_, kTaskLogFileName)); });
  connect(clearLogButton_, &QPushButton::clicked, this,
          [this] { ClearTaskLog(PathJoin(dataFolder_, kTaskLogFileName)); });
  connect(list_, &XListCtrl::rowClicked, this, &CTranscoderDlg::OnRowClicked);
  connect(list_, &XListCtrl::headerCheckClicked, this, &CTranscoderDlg::OnHeaderCheck);
  connect(list_, &QTableWidget::itemSelectionChanged, this, &CTranscoderDlg::OnSelectionChanged);
  connect(list_, &QTableWidget::cellDoubleClicked, this, &CTranscoderDlg::OnActivated);

  list_->viewport()->setAcceptDrops(true);
  list_->viewport()->installEventFilter(this);
  // Installed on the application so that eventFilter sees a key press before whichever child has
  // the focus. Events of the viewport pass both filters, the application's first; one that is not
  // consumed there reaches eventFilter a second time.
  qApp->installEventFilter(this);
}

// The scheduler is gone by now (it goes first and detaches this view itself). Probes still
// queued are dropped; a running one works on its own copy and is waited for; its result,
// posted to this window, goes with the window.
CTranscoderDlg::~CTranscoderDlg() {
  // The queue has to be cleared before the wait, otherwise waitForDone would run every queued
  // probe to its end first.
  qApp->removeEventFilter(this);
  probes_.clear();
  probes_.waitForDone();
}

QPushButton* CTranscoderDlg::AddButton(const char* id, const char* text) {
  auto* button = new QPushButton(Utf(text), this);
  button->setObjectName(id);
  // Without this QDialog would make the focused button its default one, to be pressed by Enter.
  button->setAutoDefault(false);
  button->setDefault(false);
  button->resize(kButtonWidth, kButtonHeight);
  return button;
}

// Keeps plain pointers: both objects remain the caller's and must live as long as the window uses
// them. Initialise dereferences both, so this call comes first.
void CTranscoderDlg::Attach(TaskList& tasks, TaskScheduler& scheduler) {
  tasks_ = &tasks;
  scheduler_ = &scheduler;
}

// The order of steps matters. dataFolder_ must be known before the component report, the shared
// list and the log paths use it; sharedList_ must exist before a scheduler can call ClaimTask; and
// the records must be loaded before FillList makes rows of them.
void CTranscoderDlg::Initialise() {
  SettingsStore& store = Settings();
  LoadWindowLayout(store);
  move(store.X, store.Y);
  resize(std::max(store.W, kMinWindowWidth), std::max(store.H, kMinWindowHeight));
  normalRect_ = QRect(store.X, store.Y, store.W, store.H);
  // A slot's width is its low 16 bits; a slot whose low word is 0 keeps the built width.
  for (int column = 0; column < kColumnCount; ++column)
    if (const int width = store.ColumnWidth[column] & 0xFFFF; width != 0) list_->setColumnWidth(column, width);

  programFolder_ = GetCurrentDirectoryString().substr(0, 260);
  dataFolder_ = DataFolder(programFolder_);
  TrimDebugLog(dataFolder_);
  std::vector<RegistrationEntry> registrations;
  const bool noneRegistered = hooks_.registerComponents && hooks_.registerComponents(programFolder_, registrations);
  const std::u16string problems =
      ReportComponentProblems(noneRegistered, registrations, PathJoin(dataFolder_, kTaskLogFileName));
  if (!problems.empty()) hooks_.message(this, QString::fromStdU16String(problems));
  sharedList_ = std::make_unique<SharedTaskList>(dataFolder_);
  sharedList_->Load(*tasks_);
  // The single scheduler and the group get the same gate, so a task whose claim is refused is
  // refused in either way of running.
  scheduler_->SetTaskGate([this](DSTranscodeConfig& task) { return ClaimTask(task); });
  if (group_) group_->SetTaskGate([this](DSTranscodeConfig& task) { return ClaimTask(task); });
  FillList();
  UpdateTotals();
  scheduler_->SetLogPath(PathJoin(dataFolder_, kTaskLogFileName));
  if (group_) group_->SetLogPath(PathJoin(dataFolder_, kTaskLogFileName));
  LoadOutputDirectory(store);
  LoadSimultaneousTasks(store);
  LoadDeclarationDefaults(store);
  LoadLogoDefaults(store);
  LoadVideoDefaults(store);
  // The viewport is the timer's context object, so the repaint is dropped if the viewport is
  // destroyed within the half second.
  QTimer::singleShot(500, list_->viewport(), qOverload<>(&QWidget::update));
}

// --- rows -------------------------------------------------------------------------------

void CTranscoderDlg::FillList() {
  // Rows hold the addresses of records, so the rows of removed records must be gone before RowData
  // is read again. Code that takes records out of the list calls this right afterwards.
  list_->DeleteAllRows();
  for (size_t i = 0; i < tasks_->size(); ++i) AddRow((*tasks_)[i]);
  OnSelectionChanged();
}

void CTranscoderDlg::AddRow(DSTranscodeConfig& task) {
  const int row = list_->InsertRow();
  // The record's address is also the key by which FindRow finds the row again, so a record must
  // keep its place in memory for as long as it is listed.
  list_->SetRowData(row, &task);
  // The box state is the mode less one: mode 1 gives 0, a clear box, and mode 2 gives 1, a ticked
  // one. OnRowClicked ignores a state other than these two.
  list_->SetCheck(row, task.losslessMode - 1);
  if (task.state > TaskWaiting) list_->SetRowEnabled(row, false);
  RefreshRow(task);
}

// Answers the schedulers' question whether a task may start. After a refusal the row is refreshed
// and its lock worked out anew, so that a task held elsewhere turns grey at once.
bool CTranscoderDlg::ClaimTask(DSTranscodeConfig& task) {
  if (sharedList_->Claim(task)) return true;
  RefreshRow(task);
  ShowWhetherRunElsewhere(task);
  return false;
}

void CTranscoderDlg::ShowWhetherRunElsewhere(const DSTranscodeConfig& task) {
  // Greyed out like the row of the task running here; a waiting row again once it is free.
  const bool elsewhere = task.state < TaskConfiguring && TaskClaim::HeldElsewhere(dataFolder_, task.srcPath);
  EnableRow(task, task.state <= TaskWaiting && !elsewhere);
}

void CTranscoderDlg::ShowSharedChanges(const SharedListChanges& changes) {
  // A removal rebuilds the whole table, which brings in the appended records as well; adding them
  // again would give each two rows. Without a removal the existing rows stay and only the new ones
  // are added.
  if (changes.removed > 0)
    FillList();  // rows of deleted records go
  else
    for (DSTranscodeConfig* task : changes.appended) AddRow(*task);
  for (size_t i = 0; i < tasks_->size(); ++i) {
    const DSTranscodeConfig& task = (*tasks_)[i];
    if (IsSchedulersTask(task)) continue;  // its row shows the progress
    RefreshRow(task);
    ShowWhetherRunElsewhere(task);
  }
  if (changes.removed > 0 || !changes.appended.empty()) UpdateTotals();
}

void CTranscoderDlg::RefreshRow(const DSTranscodeConfig& task) {
  const int row = list_->FindRow(&task);
  if (row < 0) return;
  // The loop stops before the last column, the error reason, which is written only when there is
  // one. Text already in that cell therefore survives a refresh with an empty reason, and whoever
  // clears errorText must clear the cell too.
  for (int column = 1; column < kColumnCount - 1; ++column) list_->SetCellText(row, column, RowText(task, column));
  if (!task.errorText.empty()) list_->SetCellText(row, 9, RowText(task, 9));
  for (int column : {2, 3, 9}) list_->SetCellToolTip(row, column, list_->CellText(row, column));
  StyleRow(task);
}

// The text lasts only until the next RefreshRow, which writes the name of the record's state into
// the same cell.
void CTranscoderDlg::SetRowStatus(const DSTranscodeConfig& task, const std::u16string& text) {
  list_->SetCellText(list_->FindRow(&task), 1, QString::fromStdU16String(text));
}

void CTranscoderDlg::ShowProgress(const DSTranscodeConfig& task, int32_t percent) {
  const int row = list_->FindRow(&task);
  list_->SetCellText(row, 1, QString::asprintf("%d%%", percent));
  StyleRow(task);
  // Once per started task: later polls leave the user's scrolling alone.
  if (row >= 0 && shownRunning_ != &task) {
    shownRunning_ = &task;
    list_->scrollToItem(list_->item(row, 1));
  }
}

void CTranscoderDlg::EnableRow(const DSTranscodeConfig& task, bool enabled) {
  const int row = list_->FindRow(&task);
  if (row < 0) return;
  list_->SetRowEnabled(row, enabled);
  StyleRow(task);
}

// The mark depends on the row's lock as well as on the task, so EnableRow calls this after
// changing the lock. A task that a scheduler owns but whose row is unlocked is not shown as
// active.
void CTranscoderDlg::StyleRow(const DSTranscodeConfig& task) {
  const int row = list_->FindRow(&task);
  // The scheduler's task is active from its start (its row locked) until it ends or returns
  // to waiting (its row unlocked); its state only follows the transcoder from the first poll.
  const bool active = scheduler_ && IsSchedulersTask(task) && task.state != TaskDone && task.state != TaskFailed &&
                      row >= 0 && !list_->RowEnabled(row);
  if (row >= 0) list_->SetRowActive(row, active);
}

void CTranscoderDlg::UpdateTotals() {
  const TaskCounts counts = CountTasks(*tasks_);
  totals_->setText(Utf("任务总数:%1   已完成:%2  失败:%3").arg(counts.total).arg(counts.done).arg(counts.failed));
  // LayOut only moves this label and never sizes it, so it has to fit itself to each new text.
  totals_->adjustSize();
}

void CTranscoderDlg::SetStartButtonText(const std::u16string& text) {
  startButton_->setText(QString::fromStdU16String(text));
  // A scheduler of the group speaks of its own task only; the button follows the whole
  // group once that scheduler's command is over.
  if (GroupBusy()) QTimer::singleShot(0, this, &CTranscoderDlg::RefreshGroupButtons);
  SyncInhibitor();
}

void CTranscoderDlg::PreviewOn(TaskTranscoder& transcoder) {
  // In a group run the preview follows the selection and not the task that started last, so the
  // choice is left to RefreshGroupPreview.
  if (GroupBusy()) {
    RefreshGroupButtons();  // the new task may be the selected one
    return;
  }
  // "预览" only when there is a picture source: a task whose encoder has no preview pin has no
  // bridge, and a window opened on it would show nothing.
  previewButton_->setEnabled(hooks_.attachPreview ? hooks_.attachPreview(transcoder) : true);
}

void CTranscoderDlg::PreviewOff() {
  previewButton_->setEnabled(false);
  if (hooks_.closePreview) hooks_.closePreview();
}

void CTranscoderDlg::PreviewOffFor(const DSTranscodeConfig& task) {
  if (!group_ || !group_->SchedulerOf(task)) {
    PreviewOff();
    return;
  }
  TaskScheduler* scheduler = group_->SchedulerOf(task);
  // The end of a group task closes the preview only if its own transcoder is the one shown; a
  // window on another task stays open. This must be called while the scheduler still holds that
  // transcoder: later the comparison fails, and groupPreview_ would keep pointing at it.
  if (groupPreview_ && scheduler->CurrentTranscoder() == groupPreview_) {
    groupPreview_ = nullptr;
    previewButton_->setEnabled(false);
    if (hooks_.closePreview) hooks_.closePreview();
  }
}

void CTranscoderDlg::RefreshGroupPreview() {
  if (!group_) return;
  TaskTranscoder* target = nullptr;
  // Takes the first selected task that has a transcoder, is running or paused and is not a remux.
  // If none fits, target stays null and the preview is closed and disabled below.
  for (const DSTranscodeConfig* task : SelectedGroupTasks()) {
    TaskScheduler* scheduler = group_->SchedulerOf(*task);
    // The record's state follows the transcoder from the first poll; the scheduler's is
    // right from the start.
    if (scheduler && scheduler->CurrentTranscoder() && task->losslessMode != LosslessChosen &&
        (scheduler->RunState() == RunRunning || scheduler->RunState() == RunPaused)) {
      target = scheduler->CurrentTranscoder();
      break;
    }
  }
  // With the target unchanged nothing is closed or attached, so refreshes caused by other tasks do
  // not disturb an open window.
  if (target == groupPreview_) return;
  // Has to be read before closePreview, which changes the answer. Selecting another running task
  // thus keeps an open window open, on the new task's picture, while a closed one stays closed.
  const bool wasOpen = groupPreview_ && hooks_.previewIsOpen && hooks_.previewIsOpen();
  if (groupPreview_ && hooks_.closePreview) hooks_.closePreview();
  groupPreview_ = target;
  const bool canShow = target && (hooks_.attachPreview ? hooks_.attachPreview(*target) : true);
  previewButton_->setEnabled(canShow);
  if (canShow && wasOpen && hooks_.openPreview) hooks_.openPreview(this);
}

void CTranscoderDlg::SaveTaskList() {
  if (!sharedList_) return;  // not initialised: nothing was loaded that a save could keep
  SharedListChanges changes;
  // Saving also takes in changes from the shared list: it reports how many records were removed
  // from tasks_ and which were appended. The rows must follow at once, or some would point at
  // removed records.
  sharedList_->Save(*tasks_, &changes);
  ShowSharedChanges(changes);
}

void CTranscoderDlg::ShutdownCheck() {
  SyncInhibitor();
  // One scheduler of the group found nothing left to start; the others still run.
  if (GroupBusy()) return;
  if (groupRun_) RefreshGroupButtons();
  shownRunning_ = nullptr;
  // groupRun_ still tells how the run was started, so the counts come from the schedulers that did
  // the work.
  const TaskScheduler::RunCounts run = groupRun_ && group_ ? group_->ThisRun() : scheduler_->ThisRun();
  if (hooks_.notifyRunEnded) hooks_.notifyRunEnded(run.done, run.failed);
  // With no rows left, as after OnClearAll, the shutdown box has no effect.
  if (!shutdownBox_->isChecked() || list_->rowCount() == 0) return;
  raise();
  activateWindow();
  if (hooks_.runCountdown(this)) {
    // Closing comes first so that the task list and the window layout are saved before the
    // computer goes down. If the shutdown then fails, the window is closed all the same and only
    // the message appears.
    CloseNow();
    if (!hooks_.shutDownComputer()) hooks_.message(this, Utf("关机失败"));
  }
}

// --- commands ---------------------------------------------------------------------------

bool IsPlainlyNotVideo(const QString& path) {
  // Only the part after the last dot counts: "film.mkv.srt" is skipped, "film.srt.mkv" is added,
  // and a name without a dot is added too because the empty suffix is not in the list.
  return kNotVideoExtensions.contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
}

void CTranscoderDlg::AddPaths(const QStringList& paths) {
  // New records go to the end of the list, so those from this index on are the ones to probe. One
  // folder path may add many of them.
  const size_t before = tasks_->size();
  for (const QString& path : paths) {
    // Through the platform, not QFileInfo: a name that is not UTF-8 holds escaped bytes
    // (NativeToWide) that Qt's own file functions would turn into '?'.
    std::u16string absolute = path.toStdU16String();
    // A relative path is completed from the current directory: with /data as that directory,
    // "film.mkv" becomes "/data/film.mkv".
    if (absolute.empty() || absolute.front() != u'/') absolute = PathJoin(GetCurrentDirectoryString(), absolute);
    // The comparison with INVALID_FILE_ATTRIBUTES is needed because that value has every bit set,
    // including the directory bit: a missing path would otherwise be taken for a folder. As it is,
    // such a path goes on as a file. A folder skips the extension test, which is meant for single
    // files.
    const DWORD attributes = GetFileAttributesW(absolute.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      AddFolder(*tasks_, absolute);
    else if (!IsPlainlyNotVideo(path))
      AddTask(*tasks_, absolute);
  }
  FillList();
  UpdateTotals();
  SaveTaskList();
  std::vector<DSTranscodeConfig*> added;
  for (size_t i = before; i < tasks_->size(); ++i) added.push_back(&(*tasks_)[i]);
  ProbeInBackground(added);
}

void CTranscoderDlg::ProbeInBackground(const std::vector<DSTranscodeConfig*>& tasks) {
  if (!hooks_.probe) return;
  for (DSTranscodeConfig* task : tasks) {
    // The state is tested first, so only new tasks enter probing_. The insert fails while a probe
    // of the same record is still pending, which drops a second request until ProbeDone has erased
    // the entry.
    if (task->state != TaskNew || !probing_.insert(task).second) continue;
    // The copy is the probe thread's alone; the record stays the UI thread's.
    auto copy = std::make_shared<DSTranscodeConfig>(*task);
    // The probe thread carries the record's address but never reads through it, and it uses its
    // own copy of the hook. The queued call brings the result back to the UI thread, where records
    // may be written.
    probes_.start([this, task, copy, probe = hooks_.probe] {
      probe(*copy);
      QMetaObject::invokeMethod(
          this, [this, task, copy] { ProbeDone(task, *copy); }, Qt::QueuedConnection);
    });
  }
}

void CTranscoderDlg::ProbeDone(DSTranscodeConfig* task, const DSTranscodeConfig& probed) {
  // Erased before any early return; otherwise this address could never be probed again.
  probing_.erase(task);
  bool listed = false;
  // The record may have been deleted while the probe ran, so its address is compared with the live
  // ones before it is read. A different record may meanwhile sit at the same address, which the
  // comparison of srcPath below catches.
  for (size_t i = 0; i < tasks_->size() && !listed; ++i) listed = &(*tasks_)[i] == task;
  // Started, configured, retoggled or removed meanwhile: that path has probed it or will.
  if (!listed || task->state != TaskNew || task->srcPath != probed.srcPath || task->losslessMode != probed.losslessMode)
    return;
  *task = probed;
  if (task->state == TaskFailed) EnableRow(*task, false);
  RefreshRow(*task);
  UpdateTotals();
}

void CTranscoderDlg::OnAddFiles() {
  const QStringList files = hooks_.chooseFiles(this);
  if (!files.isEmpty()) AddPaths(files);
}

void CTranscoderDlg::OnAddFolder() {
  const QString folder = hooks_.chooseFolder(this);
  if (!folder.isEmpty()) AddPaths({folder});
}

bool CTranscoderDlg::IsBusy(const DSTranscodeConfig& task) const {
  // Asks both the record and the schedulers, because a record takes on its running state only at
  // the first poll and would look free just after its start.
  return task.state == TaskRunning || task.state == TaskPaused || IsSchedulersTask(task);
}

bool CTranscoderDlg::IsSchedulersTask(const DSTranscodeConfig& task) const {
  return scheduler_->CurrentTask() == &task || (group_ && group_->SchedulerOf(task));
}

bool CTranscoderDlg::SchedulerIdle() const {
  // An interval of 0 or more for NextTimer counts as a run still going on, even with no current
  // task. OnStart therefore cannot switch to a group run in the gap between two tasks.
  return scheduler_->RunState() == RunStopped && !scheduler_->CurrentTask() && scheduler_->TimerInterval(NextTimer) < 0;
}

std::vector<const DSTranscodeConfig*> CTranscoderDlg::SelectedGroupTasks() const {
  std::vector<const DSTranscodeConfig*> tasks;
  // An empty result matters to callers: the group's Stop, Pause and Resume take an empty list to
  // mean all of its tasks. OnStop relies on that, while OnDelete checks for it so that deleting a
  // task outside the run does not end the run.
  if (!group_) return tasks;
  for (const DSTranscodeConfig* task : SelectedTasks())
    if (group_->SchedulerOf(*task)) tasks.push_back(task);
  return tasks;
}

void CTranscoderDlg::OnDelete() {
  const std::vector<DSTranscodeConfig*> selected = SelectedTasks();
  // The first busy task asks once for the whole selection, and a refusal leaves every task in
  // place, idle ones included. Stopping comes before the removal below, so that no scheduler is
  // left working on a record that is gone.
  for (DSTranscodeConfig* task : selected) {
    if (!IsBusy(*task)) continue;
    if (!hooks_.askYesNo(this, Utf("是否删除正在进行或暂停的任务?"), Utf("删除任务"))) return;
    // Tasks of a run of the group stop alone (the others go on); nothing else of it stops.
    if (const std::vector<const DSTranscodeConfig*> inGroup = SelectedGroupTasks(); !inGroup.empty())
      group_->Stop(inGroup);
    else if (!GroupBusy())
      scheduler_->StopTask();
    SyncInhibitor();
    break;
  }
  for (DSTranscodeConfig* task : selected) {
    // The group must drop the record while its address is still valid, hence before Remove.
    if (group_) group_->Forget(*task);
    tasks_->Remove(task);
  }
  FillList();
  UpdateTotals();
}

void CTranscoderDlg::OnClearAll() {
  const bool running = scheduler_->RunState() != RunStopped || scheduler_->CurrentTask() != nullptr ||
                       (group_ && group_->AnyNotStopped());
  if (running) {
    if (!hooks_.askYesNo(this, Utf("是否删除正在进行或暂停的任务?"), Utf("删除任务"))) return;
    // Both are stopped, since the single scheduler and the group each keep their own tasks and
    // either may be the one at work.
    scheduler_->StopTask();
    if (group_) group_->Stop({});
    SyncInhibitor();
  }
  if (group_)
    for (size_t i = 0; i < tasks_->size(); ++i) group_->Forget((*tasks_)[i]);
  tasks_->Clear();
  FillList();
  UpdateTotals();
  configureButton_->setEnabled(false);
}

void CTranscoderDlg::OnGlobalConfig() { CGlobalCfg(this).exec(); }

void CTranscoderDlg::OnConfigure() {
  const QList<int> rows = list_->SelectedRows();
  if (rows.isEmpty()) return;
  auto* task = static_cast<DSTranscodeConfig*>(list_->RowData(rows.first()));
  if (!task) return;
  // Probes right here, because the dialog needs the result now. If a background probe of the same
  // task ends later, ProbeDone sees that the state is no longer TaskNew and drops its result.
  if (task->state == TaskNew && !hooks_.probe(*task)) RefreshRow(*task);
  SaveTaskList();
  if (task->state == TaskFailed) {
    EnableRow(*task, false);
    hooks_.message(this, QString::fromStdU16String(task->errorText));
    return;
  }
  // The state lasts only while the dialog is open: CLosslessTskCfg enables its confirming button
  // for exactly this state, and the end of this method turns it back to TaskWaiting. A task in a
  // later state keeps that state throughout.
  if (task->state == TaskWaiting) task->state = TaskConfiguring;
  if (task->losslessMode == LosslessChosen) {
    CLosslessTskCfg(*task, this).exec();
  } else if (hooks_.configureTask && !hooks_.configureTask(this, *task)) {
    // A false answer marks the task failed, so configureTask must not return false for a mere
    // cancel. The message box blocks and comes last, when row, totals and saved list already
    // agree.
    if (task->errorText.empty()) task->errorText = u"未知错误";
    task->state = TaskFailed;
    RefreshRow(*task);
    EnableRow(*task, false);
    UpdateTotals();
    SaveTaskList();
    hooks_.message(this, QString::fromStdU16String(task->errorText));
    return;
  }
  if (task->state == TaskConfiguring) {
    task->state = TaskWaiting;
    RefreshRow(*task);
  }
}

void CTranscoderDlg::OnStart() {
  if (GroupBusy()) {
    OnStartInGroup();
    return;
  }
  // The way of running is chosen only from idle, so a changed setting takes effect with the next
  // fresh start. A count of 3 starts the group with 3; a count of 1, or no group, leaves the work
  // to the single scheduler and clears the tips left by an earlier group run.
  if (SchedulerIdle()) {
    const int count = SimultaneousTaskCount(Settings().SimultaneousTasks);
    groupRun_ = group_ && count > 1;
    if (groupRun_) {
      group_->Start(count);
      RefreshGroupButtons();
      SyncInhibitor();
      return;
    }
    startButton_->setToolTip({});
    stopButton_->setToolTip({});
  }
  scheduler_->StartCommand();
}

void CTranscoderDlg::OnStartInGroup() {
  const std::vector<const DSTranscodeConfig*> selected = SelectedGroupTasks();
  if (!selected.empty()) {
    // The selected tasks only: pause the running ones, or resume them when none runs.
    bool anyRunning = false;
    // Any state but TaskPaused counts as running, including that of a task just started whose
    // record lags behind. One paused and one running task are thus both sent to Pause; two paused
    // ones are resumed.
    for (const DSTranscodeConfig* task : selected) anyRunning |= task->state != TaskPaused;
    anyRunning ? group_->Pause(selected) : group_->Resume(selected);
  } else {
    group_->AnyRunning() ? group_->Pause({}) : group_->Resume({});
  }
  RefreshGroupButtons();
  SyncInhibitor();
}

void CTranscoderDlg::OnStop() {
  if (GroupBusy()) {
    group_->Stop(SelectedGroupTasks());
    RefreshGroupButtons();
  } else {
    scheduler_->StopTask();
  }
  SyncInhibitor();
}

void CTranscoderDlg::RefreshGroupButtons() {
  if (!group_ || !groupRun_) return;
  const std::vector<const DSTranscodeConfig*> selected = SelectedGroupTasks();
  bool running = false;
  if (selected.empty())
    running = group_->AnyRunning();
  else
    for (const DSTranscodeConfig* task : selected) running |= task->state != TaskPaused;
  // Uses the same test as OnStartInGroup, so that the label names what the next click will do; the
  // two must change together.
  startButton_->setText(Utf(running ? "暂停" : "开始"));
  if (GroupBusy() && !selected.empty()) {
    startButton_->setToolTip(Utf("暂停或继续选中的任务，其余任务不受影响"));
    stopButton_->setToolTip(Utf("停止选中的任务，其余任务继续"));
  } else {
    startButton_->setToolTip(Utf("开始、暂停或继续全部任务（选中正在转码的任务时只作用于选中的任务）"));
    stopButton_->setToolTip(Utf("停止全部任务（选中正在转码的任务时只停止选中的任务）"));
  }
  // Once the event that changed the selection is over: a change of the selected row passes
  // through an empty selection, which must not close an open window on the way.
  if (!previewRefreshQueued_) {
    // The flag folds several calls within one event into a single refresh. It is cleared before
    // RefreshGroupPreview runs, so a call made from there can queue another.
    previewRefreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
      previewRefreshQueued_ = false;
      RefreshGroupPreview();
    });
  }
}

void CTranscoderDlg::OnPreview() {
  if (hooks_.openPreview) hooks_.openPreview(this);
}

std::vector<DSTranscodeConfig*> CTranscoderDlg::SelectedTasks() const {
  std::vector<DSTranscodeConfig*> tasks;
  for (int row : list_->SelectedRows())
    if (auto* task = static_cast<DSTranscodeConfig*>(list_->RowData(row))) tasks.push_back(task);
  return tasks;
}

void CTranscoderDlg::FillRowMenu(QMenu& menu) {
  const std::vector<DSTranscodeConfig*> selected = SelectedTasks();
  // One finished task in the selection is enough to offer a retry; OnRetry applies the same test
  // to each task and skips the rest.
  const bool retryable = std::any_of(selected.begin(), selected.end(), [this](const DSTranscodeConfig* task) {
    return (task->state == TaskDone || task->state == TaskFailed) && !IsBusy(*task);
  });
  menu.addAction(Utf("重新开始"), this, &CTranscoderDlg::OnRetry)->setEnabled(retryable);
  menu.addAction(Utf("打开所在文件夹"), this, &CTranscoderDlg::OnOpenFolder)->setEnabled(selected.size() == 1);
  menu.addSeparator();
  menu.addAction(AboutMenuText(), this, [this] { CAboutDlg(this).exec(); });
}

void CTranscoderDlg::OnRetry() {
  std::vector<DSTranscodeConfig*> retried;
  for (DSTranscodeConfig* task : SelectedTasks()) {
    if ((task->state != TaskDone && task->state != TaskFailed) || IsBusy(*task)) continue;
    // ProbeInBackground accepts only TaskNew, so the state has to be reset before the call at the
    // end. The cleared times empty columns 4 and 5 in RefreshRow.
    task->state = TaskNew;
    task->startTime = UnsetTime();
    task->endTime = UnsetTime();
    task->errorText.clear();
    const int row = list_->FindRow(task);
    list_->SetCellText(row, 9, QString());  // RefreshRow leaves an emptied reason alone
    EnableRow(*task, true);
    RefreshRow(*task);
    retried.push_back(task);
  }
  if (retried.empty()) return;
  UpdateTotals();
  SaveTaskList();
  ProbeInBackground(retried);
}

void CTranscoderDlg::OnOpenFolder() {
  const std::vector<DSTranscodeConfig*> selected = SelectedTasks();
  if (selected.size() != 1 || !hooks_.openFolder) return;
  // This is the folder of the output, not of the source, and it may be missing, which is why it is
  // tested before the hook is called.
  const QString folder = QFileInfo(QString::fromStdU16String(selected.front()->dstPath)).absolutePath();
  if (!QFileInfo(folder).isDir())
    hooks_.message(this, Utf("文件夹不存在：%1").arg(folder));
  else if (!hooks_.openFolder(folder))
    hooks_.message(this, Utf("无法打开文件夹：%1（需要 xdg-open）").arg(folder));
}

// --- list notifications -----------------------------------------------------------------

void CTranscoderDlg::OnRowClicked(int row, int column) {
  auto* task = static_cast<DSTranscodeConfig*>(list_->RowData(row));
  if (column != 0 || !task) return;
  const int check = list_->Check(row);
  if (check != 0 && check != 1) return;
  // The box already shows the user's wish at this point. If ChooseRemux refuses a tick and the
  // mode stays 1, the next line sets the box back to 0.
  const bool refused = !ChooseRemux(*task, check == 1);
  list_->SetCheck(row, task->losslessMode - 1);  // the box always shows the task's mode
  if (refused) hooks_.message(this, QString::fromStdU16String(kTextNotClearEnough));
}

void CTranscoderDlg::OnHeaderCheck(int state) {
  bool refused = false;
  for (int row = 0; row < list_->rowCount(); ++row) {
    auto* task = static_cast<DSTranscodeConfig*>(list_->RowData(row));
    if (!task) continue;
    // Header states lie one above those of the rows: 1 asks for no remux, 2 for remux. The |=
    // still calls ChooseRemux for every row after a refusal, and the single message below covers
    // them all.
    if (state == 1 || state == 2) refused |= !ChooseRemux(*task, state == 2);
    list_->SetCheck(row, task->losslessMode - 1);
  }
  if (refused) hooks_.message(this, QString::fromStdU16String(kTextNotClearEnough));
}

void CTranscoderDlg::OnSelectionChanged() {
  configureButton_->setEnabled(!list_->SelectedRows().isEmpty());
  // In a group run the start and stop buttons act on the selection, so their texts and the preview
  // must follow it.
  if (GroupBusy()) RefreshGroupButtons();
}

void CTranscoderDlg::OnActivated(int row, int column) {
  // A double click into the check box cell only toggles the box.
  if (column == 0 || row < 0) return;
  OnConfigure();
}

// --- window -----------------------------------------------------------------------------

bool CTranscoderDlg::RequestClose() {
  const int32_t runState = scheduler_->RunState();
  // Only a run that is going on or paused needs the user's consent; otherwise the window closes
  // without a question.
  if ((runState == RunRunning || runState == RunPaused || (group_ && group_->AnyNotStopped())) &&
      !hooks_.askYesNo(this, Utf("关闭程序会使当前任务丢失数据, 是否确定要关闭程序？"), Utf("关闭提示")))
    return false;
  CloseNow();
  return true;
}

void CTranscoderDlg::CloseNow() {
  SaveTaskList();
  // Set before done() so that a close event from here on is accepted by closeEvent instead of
  // leading back to the question.
  closing_ = true;
  done(QDialog::Accepted);
  SettingsStore& store = Settings();
  // Taken from normalRect_ and not from the window itself, which may be maximised or minimised
  // just now.
  store.X = normalRect_.x();
  store.Y = normalRect_.y();
  store.W = normalRect_.width();
  store.H = normalRect_.height();
  for (int column = 0; column < kColumnCount; ++column) store.ColumnWidth[column] = list_->columnWidth(column);
  SaveWindowLayout(store);
}

// The window menu of the title bar is the window manager's here: the about entry is on the
// window's own context menu instead.
void CTranscoderDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(AboutMenuText(), this, [this] { CAboutDlg(this).exec(); });
  menu.exec(event->globalPos());
}

void CTranscoderDlg::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // Refused even if the user then agrees, because CloseNow ends the dialog itself through done().
  event->ignore();
  RequestClose();
}

void CTranscoderDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (width() > 0 && height() > 0 && !isMinimized() && !isMaximized()) normalRect_.setSize(size());
  LayOut();
}

void CTranscoderDlg::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // A position with x or y at 0 or below is not recorded: a window dragged to x = -40 opens next
  // time at its last place inside the screen's edge.
  if (x() > 0 && y() > 0 && !isMinimized() && !isMaximized()) normalRect_.moveTopLeft(pos());
}

void CTranscoderDlg::LayOut() {
  const int w = width();
  topBox_->setGeometry(kMargin, 0, w - 2 * kMargin, kTopBoxHeight);
  const char* topIds[] = {"1001", "1002", "1003", "1004", "1005", "1006", "1007", "1008", "1009"};
  // At w = 800 each button has room for (800 - 14 - 20 - 48) / 9 = 79 pixels, so the full 78 is
  // used; at w = 700 it is 618 / 9 = 68.
  constexpr int kCount = std::size(topIds), kGap = 6, kInset = 10;
  // Narrower buttons when the window is too narrow for all nine at their width.
  const int buttonWidth = std::min(kButtonWidth, (w - 2 * kMargin - 2 * kInset - (kCount - 1) * kGap) / kCount);
  int x = kMargin + kInset;
  for (const char* id : topIds) {
    findChild<QPushButton*>(id)->setGeometry(x, 16, buttonWidth, kButtonHeight);
    x += buttonWidth + kGap;
  }
  const QRect bottom(kMargin, height() - kMargin - kBottomBoxHeight, w - 2 * kMargin, kBottomBoxHeight);
  bottomBox_->setGeometry(bottom);
  const int listTop = kTopBoxHeight + kMargin;
  list_->setGeometry(kMargin, listTop, w - 2 * kMargin, std::max(0, bottom.top() - listTop));
  // QRect::right() is the last pixel inside the box, so the + 1 gives its outer edge. The widgets
  // are placed leftwards from there, each from the x of the one before, so this order must be
  // kept.
  clearLogButton_->move(bottom.right() + 1 - 20 - clearLogButton_->width(), bottom.top() + 10);
  viewLogButton_->move(clearLogButton_->x() - 10 - viewLogButton_->width(), bottom.top() + 10);
  shutdownBox_->adjustSize();
  shutdownBox_->move(viewLogButton_->x() - 20 - shutdownBox_->width(), bottom.top() + 15);
  totals_->move(kMargin + 10, bottom.top() + 12);
}

bool CTranscoderDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    // The application's filter also sees objects that are not widgets; for those the cast gives
    // null.
    auto* widget = qobject_cast<QWidget*>(watched);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool swallowed = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
    // Keeps Enter and Escape from reaching QDialog, where Escape would reject the dialog without
    // passing RequestClose. isAncestorOf is false across windows, so the dialogs opened from here
    // still get these keys.
    if (swallowed && widget && (widget == this || isAncestorOf(widget))) return true;
    if (key == Qt::Key_Delete && (watched == list_ || watched == list_->viewport())) {
      OnDelete();
      return true;
    }
  }
  if (watched == list_->viewport()) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Qt delivers the drop only if the drag was accepted. Returning true in either case keeps
        // the table's own drag handling out of it.
        if (drag->mimeData()->hasUrls()) drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        QStringList paths;
        // URLs that name no local file, such as web links, are left out; if nothing remains, no
        // task is added.
        for (const QUrl& url : drop->mimeData()->urls())
          if (url.isLocalFile()) paths << LocalPathOf(url);
        if (!paths.isEmpty()) AddPaths(paths);
        drop->acceptProposedAction();
        return true;
      }
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CTranscoderDlg::SyncInhibitor() {
  // Works out the wanted state from the schedulers each time, so callers need not know what
  // changed; they call this after any command that may start, pause or end a run. A paused run
  // still keeps the computer awake. Before Attach there is no scheduler to ask.
  if (!scheduler_ || !hooks_.holdSleep) return;
  const int32_t runState = scheduler_->RunState();
  hooks_.holdSleep(runState == RunRunning || runState == RunPaused || scheduler_->CurrentTask() ||
                   (group_ && group_->AnyNotStopped()));
}
