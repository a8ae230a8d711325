/*
 * Builds the main window: a share-link row, the song table over a shared model, a folder row and a
 * bottom row of run controls, all placed by hand in pixels from the minimum size. A fetch runs
 * FetchSongList on a thread of its own and queues the result back, and the rows then enter the
 * table in batches over several event-loop turns. RunExclusive, HoldWork and ReleaseWork keep the
 * buttons disabled until every asynchronous piece has released its hold. Downloading, stopping,
 * skipping and song paths come in through the handler, RunControls and hooks. The window reports a
 * run through ShowRunStatus, SetRunPercent and ShowRunSummary.
 */
#include "app/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <limits>

#include "app/failure_list_dialog.h"
#include "app/network_menu.h"
#include "app/progress_delegate.h"
#include "app/qt_text.h"
#include "app/reason_text.h"
#include "app/remember_soon.h"
#include "app/remembered_list.h"
#include "app/settings_dialog.h"
#include "app/song_list_view.h"
#include "catalogue/fetch_song_list.h"
#include "catalogue/memory_song_table.h"
#include "catalogue/song_list_failure.h"
#include "frontend/message_box.h"
#include "frontend/shell.h"
#include "text/encoding.h"

namespace gedan {
namespace {

// The form of a share link of the service's playlists.
constexpr const char* kSampleShareLink =
    "https://www.kugou.com/share/2mGTaZ4CfV2.html?id=2mGTaZ4CfV2";

// The playlist's title above the table, and the rows below it at the default size: the status
// line, the folder with its button, and the buttons with the run at a glance. The table gives up
// the room they need.
constexpr int kTitleTop = 42;
// Each value is a y position or height at the minimum client size; LayOutControls stretches the
// table by the extra height and moves the rows below it down by the same amount.
constexpr int kTableTop = 62;
constexpr int kTableHeight = 486;
constexpr int kStatusLineTop = 552;
constexpr int kFolderRowTop = 574;
constexpr int kBottomRowTop = 604;
constexpr int kBottomRowHeight = 27;
// The horizontal gap between neighbouring controls; the bottom row also uses twice and half of it.
constexpr int kGap = 6;
// The summary bar lies over the bottom of the table, this tall.
constexpr int kSummaryHeight = 34;

// The user's music folder (XDG) with the download folder's name; the caller appends song names.
QString DefaultDirectory() {
  QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  if (music.isEmpty()) music = QDir::homePath();
  // cleanPath drops any trailing slash, so exactly one separator comes before the folder name, and
  // the name's own trailing slash lets song names be appended directly.
  return QDir::cleanPath(music) + QString::fromUtf8("/抖音歌曲cc/");
}

const Text& FailedStatus() {
  // Converted once with Utf8ToAnsi and compared by value with each row's status cell in
  // CheckFailedRows.
  static const Text text = Utf8ToAnsi("出错任务");
  return text;
}

// Worked: 75 gives 1:15; 3725 gives hours 1, minutes 2 and rest "2:05", which is padded to
// "02:05", so the result is 1:02:05.
QString FormatDuration(int seconds) {
  const int hours = seconds / 3600;
  const int minutes = seconds / 60 % 60;
  const QString rest =
      QStringLiteral("%1:%2").arg(minutes).arg(seconds % 60, 2, 10, QLatin1Char('0'));
  if (hours == 0) return rest;
  return QStringLiteral("%1:%2").arg(hours).arg(rest.rightJustified(5, QLatin1Char('0')));
}

}  // namespace

// table_ gets model_'s address. The steps run in this order because CreateRowMenu and the layout
// use the controls CreateControls made, and RestoreSettings fills them before LayOutControls
// places them.
MainWindow::MainWindow(QWidget* parent) : QWidget(parent), table_(&model_) {
  // The default opener; SetOpener replaces it, and with an empty one OpenDirectory, OpenSongFolder
  // and PlaySong do nothing.
  opener_ = [](const Text& address) { return OpenAddress(address); };
  // The flags give minimise and close buttons but no maximise button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(PlainTitle());
  // Until a window manager frames the window, its client area is its whole outer size.
  setMinimumSize(kOuterWidth, kOuterHeight);
  resize(kOuterWidth, kOuterHeight);
  setAcceptDrops(true);
  CreateControls();
  CreateStatusArea();
  CreateRowMenu();
  RestoreSettings();
  LayOutControls();
  // Its work is RememberList; closeEvent stops it before writing the list itself.
  rememberSoon_ = new RememberSoon([this] { RememberList(); }, this);
  rememberSoon_->Watch(model_, kColumnProgress);
  rememberSoon_->Watch(directoryEdit_);
}

MainWindow::~MainWindow() {
  // Detach first, so work still aimed at the table finds it empty; StopFetch then cancels and
  // joins the fetch thread, which captured this.
  table_.Detach();
  StopFetch();
  if (tray_ != nullptr) tray_->hide();
}

QString MainWindow::PlainTitle() const {
  return tr("gedan 歌单下载");
}

void MainWindow::CreateControls() {
  // The default layout is fixed in pixels; a font of the size the layout was drawn for keeps the
  // texts inside their controls.
  QFont font = this->font();
  font.setPixelSize(12);
  setFont(font);

  shareLinkEdit_ = new QLineEdit(QString::fromUtf8(kSampleShareLink), this);
  shareLinkEdit_->setObjectName(QString::fromUtf8("编辑框1"));
  // Provisional: LayOutControls sets the final geometry of this control and the others.
  shareLinkEdit_->setGeometry(55, 14, 568, 24);
  // A link dropped on the box replaces it and is fetched, as one dropped anywhere on the window.
  shareLinkEdit_->setAcceptDrops(false);

  fetchButton_ = new QPushButton(tr("获取列表"), this);
  fetchButton_->setObjectName(QString::fromUtf8("按钮_获取"));
  fetchButton_->setGeometry(629, 14, 80, 24);

  // A tool button: its text fits the room beside the fetch button in either language.
  settingsButton_ = new QToolButton(this);
  settingsButton_->setText(tr("设置…"));
  settingsButton_->setObjectName(QStringLiteral("settingsButton"));
  settingsButton_->setToolTip(tr("保存位置、标签、歌词、代理等下载选项"));

  playlistTitle_ = new QLabel(this);
  playlistTitle_->setObjectName(QStringLiteral("playlistTitle"));
  playlistTitle_->setTextFormat(Qt::PlainText);

  songList_ = new SongListView(&model_, this);
  songList_->setObjectName(QString::fromUtf8("超级列表框1"));
  // The count follows the rows as they reach the view.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(&model_, signal, this, [this] { UpdatePlaylistTitle(); });
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] { UpdatePlaylistTitle(); });

  modeCheckBox_ = new QCheckBox(tr("利用 回调接口下载"), this);
  modeCheckBox_->setObjectName(QString::fromUtf8("选择框1"));
  modeCheckBox_->setChecked(false);

  directoryEdit_ = new QLineEdit(DefaultDirectory(), this);
  directoryEdit_->setObjectName(QString::fromUtf8("编辑框2"));
  directoryEdit_->setToolTip(tr("保存歌曲的文件夹（不存在时连同上级文件夹一起创建）"));

  browseButton_ = new QPushButton(tr("浏览…"), this);
  browseButton_->setObjectName(QString::fromUtf8("按钮_浏览"));

  downloadButton_ = new QPushButton(tr("下载选中歌曲"), this);
  downloadButton_->setObjectName(QString::fromUtf8("按钮_下载"));

  stopButton_ = new QPushButton(tr("停止"), this);
  stopButton_->setObjectName(QString::fromUtf8("按钮_停止"));
  stopButton_->setEnabled(false);

  workersLabel_ = new QLabel(tr("同时下载"), this);
  workersLabel_->setObjectName(QStringLiteral("workersLabel"));
  workersBox_ = new QSpinBox(this);
  workersBox_->setObjectName(QString::fromUtf8("同时下载"));
  // The spin box is limited to between 1 and the number the settings allow; RestoreSettings then
  // sets the stored value.
  workersBox_->setRange(1, RememberedSettings::kMaxWorkers);
  workersBox_->setValue(1);
  workersBox_->setToolTip(tr("同时下载的歌曲数"));
  // The label's mnemonic moves focus to the spin box.
  workersLabel_->setBuddy(workersBox_);

  noticeLabel_ = new QLabel(tr("贴入分享链接，获取后勾选下载"), this);
  noticeLabel_->setObjectName(QString::fromUtf8("透明标签1"));
  noticeLabel_->setAutoFillBackground(false);
  noticeLabel_->setAttribute(Qt::WA_TranslucentBackground);
  QFont bold = noticeLabel_->font();
  bold.setBold(true);
  bold.setPixelSize(19);
  noticeLabel_->setFont(bold);

  for (QLineEdit* edit : {shareLinkEdit_, directoryEdit_}) {
    // QLineEdit's default maximum length is 32767; raising it keeps a very long link or path
    // whole.
    edit->setMaxLength(std::numeric_limits<int>::max());
    QPalette colours = edit->palette();
    // Fixed black on white, whatever the style's palette.
    colours.setColor(QPalette::Text, Qt::black);
    colours.setColor(QPalette::Base, Qt::white);
    edit->setPalette(colours);
  }

  connect(fetchButton_, &QPushButton::clicked, this, [this] { FetchButtonClicked(); });
  connect(shareLinkEdit_, &QLineEdit::returnPressed, this, [this] { FetchButtonClicked(); });
  connect(downloadButton_, &QPushButton::clicked, this, [this] {
    // Ignored without a handler, and RunExclusive ignores it while another exclusive job runs.
    if (downloadHandler_) RunExclusive(downloadHandler_);
  });
  connect(stopButton_, &QPushButton::clicked, this, [this] { StopButtonClicked(); });
  connect(browseButton_, &QPushButton::clicked, this, [this] { BrowseButtonClicked(); });
  connect(settingsButton_, &QToolButton::clicked, this, [this] { OpenSettings(); });
  connect(modeCheckBox_, &QCheckBox::clicked, this, [this] { ModeCheckBoxClicked(); });
  connect(songList_, &SongListView::HeaderClicked, this,
          [this](int column) { SongTableHeaderClicked(column); });
}

void MainWindow::CreateStatusArea() {
  statusLine_ = new QLabel(this);
  statusLine_->setObjectName(QStringLiteral("statusLine"));
  statusLine_->setTextFormat(Qt::PlainText);
  // Selectable, so the text of a failed fetch can be copied.
  statusLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  runStatus_ = new QLabel(this);
  runStatus_->setObjectName(QStringLiteral("runStatus"));
  runStatus_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The run status has two lines, counts and then speed and time left, so it wraps and keeps to
  // the top.
  runStatus_->setWordWrap(true);
  runStatus_->setTextFormat(Qt::PlainText);

  summaryBar_ = new QFrame(this);
  summaryBar_->setObjectName(QStringLiteral("runSummary"));
  summaryBar_->setFrameShape(QFrame::StyledPanel);
  summaryBar_->setAutoFillBackground(true);
  summaryBar_->setBackgroundRole(QPalette::AlternateBase);
  auto* row = new QHBoxLayout(summaryBar_);
  row->setContentsMargins(8, 3, 4, 3);
  summaryText_ = new QLabel(summaryBar_);
  summaryText_->setObjectName(QStringLiteral("runSummaryText"));
  QFont bold = summaryText_->font();
  bold.setBold(true);
  summaryText_->setFont(bold);
  auto* open = new QPushButton(tr("打开文件夹"), summaryBar_);
  open->setObjectName(QStringLiteral("openFolder"));
  retryButton_ = new QPushButton(tr("重试失败"), summaryBar_);
  retryButton_->setObjectName(QStringLiteral("retryFailed"));
  failuresButton_ = new QPushButton(tr("查看出错歌曲"), summaryBar_);
  failuresButton_->setObjectName(QStringLiteral("showFailures"));
  auto* dismiss = new QToolButton(summaryBar_);
  dismiss->setObjectName(QStringLiteral("dismissSummary"));
  dismiss->setText(QStringLiteral("×"));
  dismiss->setToolTip(tr("关闭"));
  dismiss->setAutoRaise(true);
  row->addWidget(summaryText_, 1);
  row->addWidget(open);
  row->addWidget(failuresButton_);
  row->addWidget(retryButton_);
  row->addWidget(dismiss);
  summaryBar_->hide();
  connect(open, &QPushButton::clicked, this, [this] { OpenDirectory(); });
  connect(retryButton_, &QPushButton::clicked, this, [this] { RetryFailed(); });
  connect(failuresButton_, &QPushButton::clicked, this, [this] { ShowFailureList(); });
  // Dismiss only hides the bar; the next run's RunExclusive hides it as well.
  connect(dismiss, &QToolButton::clicked, summaryBar_, &QWidget::hide);
}

void MainWindow::CreateRowMenu() {
  rowMenu_ = new QMenu(this);
  rowMenu_->setObjectName(QStringLiteral("rowMenu"));
  // Adds an action with an object name and connects it; the action is returned so the callers can
  // keep it for UpdateRowActions.
  auto add = [this](const char* name, const QString& text, auto work) {
    QAction* action = rowMenu_->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, work);
    return action;
  };
  // Both selection and one-row actions are enabled only while some row is selected.
  selectionActions_ << add("checkSelected", tr("勾选选中行"), [this] { SetSelectedChecks(1); });
  selectionActions_ << add("uncheckSelected", tr("取消勾选选中行"),
                           [this] { SetSelectedChecks(0); });
  add("invertChecks", tr("反选全部"), [this] { InvertChecks(); });
  add("checkFailed", tr("只勾选失败的歌曲"), [this] { CheckFailedRows(true); });
  failuresAction_ = add("showFailures", tr("查看出错歌曲…"), [this] { ShowFailureList(); });
  rowMenu_->addSeparator();
  oneRowActions_ << add("openSongFolder", tr("打开所在文件夹"), [this] { OpenSongFolder(); });
  playAction_ = add("playSong", tr("播放"), [this] { PlaySong(); });
  rowMenu_->addSeparator();
  oneRowActions_ << add("copyName", tr("复制歌名"), [this] { CopyCell(kColumnName); });
  oneRowActions_ << add("copyHash", tr("复制 hash"), [this] { CopyCell(kColumnHash); });
  oneRowActions_ << add("copyUrl", tr("复制播放信息地址"), [this] { CopyCell(kColumnUrl); });
  forgetAction_ = add("forgetSong", tr("从下载记录中删除"), [this] { ForgetSong(); });
  forgetAction_->setVisible(false);
  rowMenu_->addSeparator();
  skipAction_ = add("skipSong", tr("跳过"), [this] { SkipSong(); });
  skipAction_->setVisible(false);
  // A disabled entry that only shows the selected row's reason; UpdateRowActions sets its text.
  reasonAction_ = add("failureReason", QString(), [] {});
  reasonAction_->setEnabled(false);
  reasonAction_->setVisible(false);
  rowMenu_->addSeparator();

  QMenu* options = rowMenu_->addMenu(tr("下载选项"));
  options->setObjectName(QStringLiteral("optionsMenu"));
  // One checkable action per known option, whose object name is "option_" followed by the key; the
  // aboutToShow handler cuts that prefix to read the key back.
  for (const RememberedSettings::LibraryOptionInfo& info :
       RememberedSettings::KnownLibraryOptions()) {
    const QString key = QString::fromLatin1(info.key);
    QAction* toggle =
        options->addAction(QCoreApplication::translate("gedan::RememberedSettings", info.label));
    toggle->setObjectName(QStringLiteral("option_") + key);
    toggle->setCheckable(true);
    connect(toggle, &QAction::toggled, this,
            [this, key](bool on) { settings_.SetLibraryOption(key, on); });
  }
  AddNetworkActions(options, settings_);
  add("openSettings", tr("设置…"), [this] { OpenSettings(); });
  // The toggles show the stored values, also when someone else changed them meanwhile.
  connect(options, &QMenu::aboutToShow, this, [this, options] {
    for (QAction* toggle : options->actions()) {
      if (!toggle->isCheckable()) continue;
      const QString key = toggle->objectName().mid(QStringLiteral("option_").size());
      // Blocked so that showing the stored value does not fire toggled and write it back into the
      // settings.
      const QSignalBlocker quiet(toggle);
      toggle->setChecked(settings_.LibraryOption(key));
    }
  });

  connect(songList_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    UpdateRowActions();
    // at is in the viewport's coordinates, so it is mapped from the viewport and not from the
    // view.
    rowMenu_->popup(songList_->viewport()->mapToGlobal(at));
  });
  connect(rowMenu_, &QMenu::aboutToShow, this, [this] { UpdateRowActions(); });
}

void MainWindow::RestoreSettings() {
  UseRememberedNetwork(settings_);
  // Each stored value replaces the default only when it exists; the folder box otherwise keeps
  // DefaultDirectory.
  if (const auto directory = settings_.Directory()) directoryEdit_->setText(*directory);
  if (const auto external = settings_.ExternalMode()) modeCheckBox_->setChecked(*external);
  if (const auto link = settings_.LastLink(); link && !link->isEmpty()) {
    shareLinkEdit_->setText(*link);
  }
  workersBox_->setValue(settings_.Workers());
  songList_->SetColumnWidths(settings_.ColumnWidths());
  // The rows belong to the link they were fetched from. The settings hold the link of the last
  // close, which a program that was ended without one (a kill, a crash) never wrote.
  // So does the folder, which the list keeps whenever it changes.
  if (const auto list = RestoreList(model_)) {
    // The remembered list comes last, so its link and folder override the settings' values when
    // they are not empty.
    if (!list->link.isEmpty()) shareLinkEdit_->setText(list->link);
    if (!list->directory.isEmpty()) directoryEdit_->setText(list->directory);
    playlistName_ = list->playlistName;
  }
  // The folder shown now counts as usable until SetDirectoryUsable says otherwise.
  usableDirectory_ = directoryEdit_->text();
}

QString MainWindow::RememberedDirectory() const {
  const QString typed = directoryEdit_->text();
  // Example: with usable "/a/" and refused "/b/", the box showing "/b/" is remembered as "/a/",
  // while any other text is remembered as typed.
  return typed == refusedDirectory_ ? usableDirectory_ : typed;
}

void MainWindow::SetDirectoryUsable(bool usable) {
  (usable ? usableDirectory_ : refusedDirectory_) = directoryEdit_->text();
  if (usable) refusedDirectory_.clear();
  RememberList();
}

void MainWindow::RememberSettings() {
  settings_.SetDirectory(RememberedDirectory());
  settings_.SetExternalMode(modeCheckBox_->isChecked());
  settings_.SetLastLink(shareLinkEdit_->text());
  settings_.SetWindowGeometry(saveGeometry());
  settings_.SetWorkers(workersBox_->value());
  settings_.SetColumnWidths(songList_->ColumnWidths());
}

void MainWindow::RememberList() {
  // Posts the whole list document; the writer writes only the newest one, so calls that come in
  // quick succession cost at most one write each time its thread is free.
  listWriter_.Post(
      RememberedListPath(),
      RememberedListDocument(shareLinkEdit_->text(), model_, RememberedDirectory(), playlistName_));
}

void MainWindow::Load(const std::function<void()>& onCreated) {
  if (onCreated) onCreated();
  ShowCentred();
}

void MainWindow::ShowCentred() {
  // The stored geometry is tried only on the first show; later calls reuse the result in
  // geometryRestored_.
  if (!placed_) {
    placed_ = true;
    const QByteArray geometry = settings_.WindowGeometry();
    // Empty or failing geometry leaves the window to be centred.
    geometryRestored_ = !geometry.isEmpty() && restoreGeometry(geometry);
  }
  if (!geometryRestored_) Centre();
  show();
}

void MainWindow::Centre() {
  const QScreen* screen =
      this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  // Centres the outer size constants and not width(), since the outer size is what the frame will
  // have once the window is framed.
  move(area.x() + (area.width() - kOuterWidth) / 2, area.y() + (area.height() - kOuterHeight) / 2);
}

Text MainWindow::ShareLink() const {
  return FromQString(shareLinkEdit_->text());
}
Text MainWindow::Directory() const {
  return FromQString(directoryEdit_->text());
}
bool MainWindow::ExternalMode() const {
  return modeCheckBox_->isChecked();
}
int MainWindow::Workers() const {
  return workersBox_->value();
}

void MainWindow::SetRunControls(RunControls controls) {
  run_ = std::move(controls);
}

void MainWindow::SetDownloadHandler(std::function<void()> handler) {
  downloadHandler_ = std::move(handler);
}

void MainWindow::FetchButtonClicked() {
  RunExclusive([this] {
    // The hold keeps the window busy after RunExclusive returns; TakeFetchedSongs releases it on
    // failure, and CopyFetchedRows releases it after the last batch.
    HoldWork();
    // The page is fetched and read on a thread of its own; the window only takes the rows.
    auto token = std::make_shared<CancelToken>();
    // The same token is kept here, so the Stop button and StopFetch can cancel the thread.
    fetchToken_ = token;
    // The link is read here on the GUI thread and copied into the thread; the rows go into a table
    // only that thread touches until it is handed over.
    fetchThread_ = std::thread([this, token, link = ShareLink()] {
      CancelScope scope(token.get());
      auto songs = std::make_shared<MemorySongTable>();
      const SongListResult result = FetchSongList(link, *songs);
      // The cause of a failed transfer is known on this thread only.
      const QString why = result.outcome == SongListOutcome::kFilled
                              ? QString()
                              : ReasonText(SongListFailureWords(result));
      // Queued to this object, so TakeFetchedSongs runs on the GUI thread; songs travels as a
      // shared pointer, while result and why are captured by value.
      QMetaObject::invokeMethod(
          this, [this, songs, result, why] { TakeFetchedSongs(songs, result, why); },
          Qt::QueuedConnection);
    });
  });
}

void MainWindow::TakeFetchedSongs(std::shared_ptr<const MemorySongTable> songs,
                                  const SongListResult& result, const QString& why) {
  // The thread's last act was to queue this call, so the join only waits for it to return.
  if (fetchThread_.joinable()) fetchThread_.join();
  // Cleared so that a later Stop click does not cancel a fetch that is already over.
  fetchToken_.reset();
  lastFetch_ = result;
  if (result.outcome != SongListOutcome::kFilled) {
    // No list: the table keeps the rows it had, and the user is told they are not this link's.
    QString line = tr("获取失败：%1").arg(why);
    // Only a table that still has rows gets the note that they belong to the earlier playlist.
    if (model_.Count() > 0) line += tr("。表中仍是之前的歌单。");
    statusLine_->setText(line);
    statusLine_->setToolTip(line);
    // The failure ends the fetch's hold, and with it the exclusive job.
    ReleaseWork();
    return;
  }
  statusLine_->clear();
  statusLine_->setToolTip(QString());
  playlistName_ = result.playlistName;
  // A list the page holds but that has no song is said, not left as an empty table to puzzle
  // over.
  if (songs->GetItemCount() == 0) statusLine_->setText(tr("这个歌单没有歌曲"));
  // Old rows are dropped only once a list has arrived, even an empty one.
  table_.DeleteAllItems();
  CopyFetchedRows(std::move(songs), 0);
}

void MainWindow::CopyFetchedRows(std::shared_ptr<const MemorySongTable> songs, int first) {
  // A few rows at a time, each batch a turn of the event loop of its own: a long list fills
  // while the window goes on answering, without a loop nested in this one.
  constexpr int kRowsPerTurn = 20;
  const int count = songs->GetItemCount();
  // Example: 45 songs give the batches 0–19, 20–39 and 40–44, and only the last reaches
  // PublishRows.
  const int end = std::min(count, first + kRowsPerTurn);
  for (int k = first; k < end; ++k) {
    const int row = table_.InsertItem();
    if (row < 0) {  // the window closed meanwhile
      // Even this early end releases the fetch's hold, so the buttons do not stay disabled.
      ReleaseWork();
      return;
    }
    // Copies the columns kColumnIndex through kColumnUrl in numeric order.
    for (int column = kColumnIndex; column <= kColumnUrl; ++column)
      table_.SetItemText(row, column, songs->GetItemText(k, column));
  }
  if (end < count) {
    QMetaObject::invokeMethod(
        this, [this, songs, end] { CopyFetchedRows(songs, end); }, Qt::QueuedConnection);
    return;
  }
  // Published once every row is in, and RememberList then writes the new list.
  model_.PublishRows();
  RememberList();
  ReleaseWork();
}

void MainWindow::StopFetch() {
  // Cancel before join: a join alone would wait for the whole fetch.
  if (fetchToken_) fetchToken_->Cancel();
  if (fetchThread_.joinable()) fetchThread_.join();
}

void MainWindow::StopButtonClicked() {
  // A running download takes the Stop button; only without one does it cancel a fetch.
  if (run_.running && run_.running()) {
    if (run_.stop) run_.stop();
    return;
  }
  // A fetch: its thread ends at once and the window takes the failure as any other.
  if (fetchToken_) fetchToken_->Cancel();
}

void MainWindow::BrowseButtonClicked() {
  QString start = directoryEdit_->text();
  // Walks up to the nearest existing folder: "/music/new/sub/" with only "/music" existing loses
  // its slash to cleanPath, becomes "/music/new", then "/music".
  while (!start.isEmpty() && !QFileInfo(start).isDir()) {
    const QString parent = QFileInfo(QDir::cleanPath(start)).path();
    // Stops at a root, whose parent is itself, or at "." for a relative name.
    if (parent == start || parent == QStringLiteral(".")) break;
    start = parent;
  }
  const QString chosen = QFileDialog::getExistingDirectory(this, tr("选择保存歌曲的文件夹"), start);
  if (chosen.isEmpty()) return;
  // The trailing slash is added because song names are appended to the folder text.
  directoryEdit_->setText(chosen.endsWith(QLatin1Char('/')) ? chosen : chosen + QLatin1Char('/'));
}

void MainWindow::ModeCheckBoxClicked() {
  // Only checking the box warns; unchecking it says nothing.
  if (!modeCheckBox_->isChecked()) return;
  ShowMessage(FromQString(
      tr("回调将不会有提示 自己看下载 目录  这个速度将超乎你的想象！快反应~  就是不提示 "
         "没有写回调接口返回信息")));
}

void MainWindow::SongTableHeaderClicked(int column) {
  // Only the name column's header acts, and it checks every row without ever unchecking one.
  if (column != kColumnName) return;
  const int count = table_.GetItemCount();
  for (int row = 0; row < count; ++row) table_.SetCheckState(row, 1);
}

void MainWindow::FetchLinkSoon(const QString& link) {
  const QString trimmed = link.trimmed();
  if (trimmed.isEmpty()) return;
  shareLinkEdit_->setText(trimmed);
  // Deferred to the next event-loop turn, so the caller, such as a drop, returns first.
  QTimer::singleShot(0, this, [this] { FetchButtonClicked(); });
}

void MainWindow::RunExclusive(const std::function<void()>& work) {
  // A guard against re-entry: a second request while a job runs is dropped.
  if (busy_) return;
  busy_ = true;
  summaryBar_->hide();
  SetButtonsEnabled(false);
  work();
  // Work that took no hold is done once it returns; work that took one ends the job through
  // ReleaseWork.
  if (holds_ == 0) EndExclusive();
}

void MainWindow::HoldWork() {
  ++holds_;
}

void MainWindow::ReleaseWork() {
  // Example: a fetch's single hold goes from 1 to 0 and the buttons return; a release with holds_
  // already at 0 does nothing.
  if (holds_ > 0 && --holds_ == 0 && busy_) EndExclusive();
}

void MainWindow::EndExclusive() {
  SetButtonsEnabled(true);
  busy_ = false;
}

void MainWindow::SetButtonsEnabled(bool enabled) {
  fetchButton_->setEnabled(enabled);
  downloadButton_->setEnabled(enabled);
  // Stop is enabled exactly while the other controls are disabled.
  stopButton_->setEnabled(!enabled);
  workersBox_->setEnabled(enabled);
}

// --- The run at a glance ---

void MainWindow::ShowRunStatus(int done, int selected, int failed, qint64 bytesPerSecond,
                               int secondsLeft) {
  // Worked: done 3, selected 10, failed 1, some speed and 75 seconds left give "3/10" with the
  // failure count on the first line, then the speed per second and 1:15 left on the second.
  QString first = tr("%1/%2 首").arg(done).arg(selected);
  if (failed > 0) first += tr("，%n 首出错", nullptr, failed);
  QStringList second;
  // A negative speed or time leaves its part out, and with both negative the status has only one
  // line.
  if (bytesPerSecond >= 0)
    second << ProgressDelegate::SizeText(bytesPerSecond) + QStringLiteral("/s");
  if (secondsLeft >= 0) second << tr("剩余 %1").arg(FormatDuration(secondsLeft));
  runStatus_->setText(
      second.isEmpty() ? first : first + QLatin1Char('\n') + second.join(QStringLiteral("  ")));
  // The run's figures take the notice's place while it goes.
  noticeLabel_->hide();
}

void MainWindow::ClearRunStatus() {
  runStatus_->clear();
  noticeLabel_->show();
}

QString MainWindow::statusLine() const {
  return statusLine_->text();
}

void MainWindow::SetRunPercent(int percent) {
  // A negative percent restores the plain title, as at the end of a run.
  if (percent < 0) {
    setWindowTitle(PlainTitle());
    return;
  }
  // Clamped: 150 shows as 100%.
  setWindowTitle(tr("%1% - %2").arg(std::min(percent, 100)).arg(PlainTitle()));
}

void MainWindow::ShowRunSummary(int done, int failed, int stopped) {
  SetRunPercent(-1);
  QString text = tr("%1 首完成，%2 首出错").arg(done).arg(failed);
  if (stopped > 0) text += tr("，%1 首已停止").arg(stopped);
  // Kept for the notification click, which leads to the failures or to the folder.
  lastRunFailed_ = failed;
  // With a system tray the summary goes into a notification and the bar is not shown; without one
  // the bar over the table carries it.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    // Made once and reused by later runs; the destructor hides it.
    if (tray_ == nullptr) {
      tray_ = new QSystemTrayIcon(windowIcon(), this);
      tray_->setToolTip(PlainTitle());
      auto* menu = new QMenu(this);
      menu->addAction(tr("打开文件夹"), this, [this] { OpenDirectory(); });
      menu->addAction(tr("查看出错歌曲…"), this, [this] { ShowFailureList(); });
      menu->addAction(tr("重试失败"), this, [this] { RetryFailed(); });
      tray_->setContextMenu(menu);
      // A run with failures leads to them; one without, to the songs.
      connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] {
        if (lastRunFailed_ > 0) {
          ShowFailureList();
        } else {
          OpenDirectory();
        }
      });
      connect(tray_, &QSystemTrayIcon::activated, this, [this] {
        showNormal();
        raise();
        activateWindow();
      });
    }
    tray_->show();
    // The notification stays up for 10000 milliseconds.
    tray_->showMessage(PlainTitle(), text, QSystemTrayIcon::Information, 10000);
    return;
  }
  summaryText_->setText(text);
  retryButton_->setEnabled(failed > 0);
  // The failures button shows only when the run had failures, and retry is enabled only then.
  failuresButton_->setVisible(failed > 0);
  summaryBar_->show();
  summaryBar_->raise();
}

void MainWindow::RetryFailed() {
  // Ignored while a job runs, since checking only the failed rows would change a running
  // download's selection.
  if (busy_ || !downloadHandler_) return;
  // Only the failed rows stay checked, so the handler downloads just those.
  CheckFailedRows(true);
  RunExclusive(downloadHandler_);
}

void MainWindow::OpenDirectory() {
  if (opener_) opener_(Directory());
}

void MainWindow::OpenSettings() {
  // The dialog starts from the boxes' current folder and worker count, not from the stored ones.
  auto* dialog = new SettingsDialog(
      SettingsDialog::Read(settings_, directoryEdit_->text(), workersBox_->value()), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this, dialog] {
    const SettingsValues values = dialog->values();
    // The settings are stored first, then the boxes are set from the same values.
    SettingsDialog::Remember(values, settings_);
    directoryEdit_->setText(values.directory);
    workersBox_->setValue(values.workers);
  });
  // open() returns at once; the dialog deletes itself when it closes.
  dialog->open();
}

void MainWindow::ShowFailureList() {
  const QList<FailureListDialog::Failure> failures = FailureListDialog::FailuresOf(model_);
  // A dialog that still exists gets the fresh list rather than a second dialog being opened.
  if (auto* open = qobject_cast<FailureListDialog*>(failureList_.data())) {
    open->SetFailures(failures);
  } else {
    auto* dialog = new FailureListDialog(failures, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &FailureListDialog::RetryRequested, this, [this] { RetryFailed(); });
    failureList_ = dialog;
  }
  failureList_->show();
  failureList_->raise();
  failureList_->activateWindow();
}

void MainWindow::UpdatePlaylistTitle() {
  // Guard for calls made before the label exists.
  if (playlistTitle_ == nullptr) return;
  const int count = model_.rowCount();
  const QString name = WithoutControls(ToQString(playlistName_));
  if (count == 0 && name.isEmpty()) {
    playlistTitle_->clear();
    playlistTitle_->setToolTip(QString());
    return;
  }
  const QString songs = tr("%n 首", nullptr, count);
  if (name.isEmpty()) {
    playlistTitle_->setText(songs);
    playlistTitle_->setToolTip(QString());
    return;
  }
  // A long name gives way, the count stays whole.
  const QString pattern = tr("歌单：%1 · %2");
  const QFontMetrics metrics = playlistTitle_->fontMetrics();
  // Example: a 768-pixel label whose pattern and count take 120 pixels leaves 648 pixels for the
  // name.
  const int spare =
      playlistTitle_->width() - metrics.horizontalAdvance(pattern.arg(QString(), songs));
  // A negative room counts as zero, which shows the name as an ellipsis only.
  const QString shown = metrics.elidedText(name, Qt::ElideRight, std::max(0, spare));
  playlistTitle_->setText(pattern.arg(shown, songs));
  // The tooltip carries the whole name.
  playlistTitle_->setToolTip(pattern.arg(name, songs));
}

// --- Row menu ---

void MainWindow::SetSongPathHook(std::function<Text(int row)> hook) {
  songPath_ = std::move(hook);
  // Hooks set after the menu exists update its actions at once.
  UpdateRowActions();
}

void MainWindow::SetForgetHook(std::function<void(int row)> hook) {
  forget_ = std::move(hook);
  UpdateRowActions();
}

void MainWindow::SetOpener(std::function<bool(const Text& address)> opener) {
  opener_ = std::move(opener);
}

int MainWindow::SelectedRow() const {
  const QList<int> rows = songList_->SelectedRows();
  // The first of the selected rows, or -1 when none is selected.
  return rows.isEmpty() ? -1 : rows.first();
}

Text MainWindow::SongPath(int row) const {
  // An empty Text when no row is selected or no hook is set.
  if (row < 0 || !songPath_) return {};
  return songPath_(row);
}

void MainWindow::UpdateRowActions() {
  const int row = SelectedRow();
  for (QAction* action : selectionActions_ + oneRowActions_) action->setEnabled(row >= 0);
  // Play is enabled only when the hook gives a path to a file that exists.
  playAction_->setEnabled(row >= 0 && songPath_ && QFileInfo(ToQString(SongPath(row))).isFile());
  // Forget is shown only when a forget hook is set.
  forgetAction_->setVisible(static_cast<bool>(forget_));
  forgetAction_->setEnabled(row >= 0);
  // Skip is shown only when the run says it runs the selected row.
  skipAction_->setVisible(row >= 0 && run_.runs && run_.runs(row));
  // FailuresOf scans every row each time the menu opens.
  failuresAction_->setEnabled(!FailureListDialog::FailuresOf(model_).isEmpty());
  const QString reason = model_.Reason(row);
  reasonAction_->setVisible(!reason.isEmpty());
  reasonAction_->setText(tr("原因：%1").arg(reason));
}

void MainWindow::SetSelectedChecks(int state) {
  for (int row : songList_->SelectedRows()) model_.SetCheckState(row, state);
}

void MainWindow::InvertChecks() {
  for (int row = 0; row < model_.Count(); ++row) {
    // Only a row in state 1 becomes 0; a row in any other state becomes 1.
    model_.SetCheckState(row, model_.CheckState(row) == 1 ? 0 : 1);
  }
}

void MainWindow::CheckFailedRows(bool uncheckOthers) {
  for (int row = 0; row < model_.Count(); ++row) {
    const bool failed = model_.GetText(row, kColumnStatus) == FailedStatus();
    // With uncheckOthers a row that did not fail is unchecked; without it that row keeps its
    // check, while failed rows are checked either way.
    if (failed || uncheckOthers) model_.SetCheckState(row, failed ? 1 : 0);
  }
}

void MainWindow::OpenSongFolder() {
  const int row = SelectedRow();
  if (row < 0 || !opener_) return;
  const QString path = ToQString(SongPath(row));
  const QString folder = path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
  // Falls back to the download folder when the song has no path or its folder is gone.
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
    opener_(FromQString(folder));
  } else {
    OpenDirectory();
  }
}

void MainWindow::PlaySong() {
  const int row = SelectedRow();
  const QString path = ToQString(SongPath(row));
  if (path.isEmpty() || !QFileInfo(path).isFile() || !opener_) return;
  // A file address, percent-encoded: the opener sees plain ASCII whatever the song is called.
  opener_(FromQString(
      QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)));
}

void MainWindow::CopyCell(int column) {
  const int row = SelectedRow();
  if (row < 0) return;
  QGuiApplication::clipboard()->setText(ToQString(model_.GetText(row, column)));
}

void MainWindow::SkipSong() {
  const int row = SelectedRow();
  // Needs both a selected row and a skip control from the run.
  if (row < 0 || !run_.skip) return;
  run_.skip(row);
}

void MainWindow::ForgetSong() {
  const int row = SelectedRow();
  if (row < 0 || !forget_) return;
  forget_(row);
}

// --- Window events ---

void MainWindow::CloseWithoutAsking() {
  // closing_ makes ConfirmClose agree without asking.
  closing_ = true;
  close();
}

bool MainWindow::ConfirmClose() {
  // Asks only while a run is going, and never when closing_ is set.
  if (closing_ || !run_.running || !run_.running()) return true;
  QMessageBox ask(QMessageBox::Question, PlainTitle(),
                  tr("下载进行中，退出后下次可继续。确定退出？"),
                  QMessageBox::Ok | QMessageBox::Cancel, this);
  ask.setObjectName(QStringLiteral("confirmClose"));
  // Enter accepts the question, so OK is the default.
  ask.setDefaultButton(QMessageBox::Ok);
  return ask.exec() == QMessageBox::Ok;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!ConfirmClose()) {
    event->ignore();
    return;
  }
  // Set so that a second close does not ask again.
  closing_ = true;
  rememberSoon_->Stop();
  if (run_.stop) run_.stop();
  RememberSettings();
  RememberList();
  listWriter_.Wait();  // the list is on the disk before the program can end
  // A fill still copying rows in batches, and download reports from other threads, may still call
  // the table: from now on they find it empty and end.
  table_.Detach();
  // Runs after Detach, so rows the fetch still delivers find the table empty.
  StopFetch();
  QWidget::closeEvent(event);
}

QString MainWindow::LinkFromMime(const QMimeData* mime) {
  if (mime == nullptr) return {};
  // URLs take precedence over text; a drop that has URLs but none with an http or https scheme
  // gives no link.
  if (mime->hasUrls()) {
    for (const QUrl& url : mime->urls()) {
      if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        // The first web address wins.
        return url.toString();
      }
    }
    // Dropped files are no share links (their text is their address list).
    return {};
  }
  if (mime->hasText()) {
    // Example: text " \n abc \n def" gives "abc", the first line that is not blank, trimmed.
    for (const QString& line : mime->text().split(QLatin1Char('\n'))) {
      const QString link = line.trimmed();
      if (!link.isEmpty()) return link;
    }
  }
  return {};
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // The drag is offered only when no job runs and a link can be read from it.
  if (!busy_ && !LinkFromMime(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString link = LinkFromMime(event->mimeData());
  // Checked again, since a job may have started between the drag's entry and the drop.
  if (busy_ || link.isEmpty()) return;
  event->acceptProposedAction();
  // The fetch runs after the drop has returned, so the source of the drag is not kept waiting.
  FetchLinkSoon(link);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOutControls();
}

// The controls' places at the minimum size, moved and stretched by what the window has beyond it.
void MainWindow::LayOutControls() {
  if (songList_ == nullptr || runStatus_ == nullptr) return;
  const QSize base = minimumSize();
  // Extra width and height beyond the minimum; a smaller size counts as zero.
  const int dx = std::max(0, width() - base.width());
  const int dy = std::max(0, height() - base.height());
  // The table's left edge 8 plus its base width 768.
  const int right = 776 + dx;  // the table's right edge, which the rows below keep to
  // 设置… keeps to the table's right edge, as wide as its text needs; the link box gives way.
  const int settingsWidth = std::max(61, settingsButton_->sizeHint().width());
  // Worked: with dx 0 and a 61-pixel button, fetchLeft is 776 - 61 - 6 - 80 = 629 and the link box
  // is 629 - 6 - 55 = 568 wide.
  const int fetchLeft = right - settingsWidth - kGap - 80;
  settingsButton_->setGeometry(right - settingsWidth, 14, settingsWidth, 24);
  fetchButton_->setGeometry(fetchLeft, 14, 80, 24);
  shareLinkEdit_->setGeometry(55, 14, fetchLeft - kGap - 55, 24);
  playlistTitle_->setGeometry(8, kTitleTop, 768 + dx, 18);
  // The title is re-elided for the label's new width.
  UpdatePlaylistTitle();
  songList_->setGeometry(8, kTableTop, 768 + dx, kTableHeight + dy);
  statusLine_->setGeometry(8, kStatusLineTop + dy, 768 + dx, 18);
  const int browseWidth = std::max(72, browseButton_->sizeHint().width());
  browseButton_->setGeometry(right - browseWidth, kFolderRowTop + dy, browseWidth, 24);
  // The folder box fills the room left of the browse button, minus a gap.
  directoryEdit_->setGeometry(8, kFolderRowTop + dy, right - browseWidth - kGap - 8, 24);
  LayOutBottomRow(kBottomRowTop + dy);
  const QRect table = songList_->geometry();
  // Inside the table's border: one pixel in from either side, ending at the table's last row of
  // pixels.
  summaryBar_->setGeometry(table.left() + 1, table.bottom() - kSummaryHeight, table.width() - 2,
                           kSummaryHeight);
}

void MainWindow::LayOutBottomRow(int top) {
  const int right = width() - 13;
  int x = 8;
  auto place = [&](QWidget* widget, int minimum, int height, int gapAfter) {
    // Each widget is as wide as its hint or its minimum; a widget 20 pixels high sits (27 - 20) /
    // 2 = 3 pixels below the row top.
    const int w = std::max(minimum, widget->sizeHint().width());
    widget->setGeometry(x, top + (kBottomRowHeight - height) / 2, w, height);
    x += w + gapAfter;
  };
  place(downloadButton_, 127, kBottomRowHeight, kGap);
  place(stopButton_, 64, kBottomRowHeight, 2 * kGap);
  place(modeCheckBox_, 0, 20, 2 * kGap);
  place(workersLabel_, 0, 20, kGap / 2);
  place(workersBox_, 44, 24, 2 * kGap);
  // The run's figures, or the notice while no run goes, in what is left.
  const int rest = std::max(0, right - x);
  runStatus_->setGeometry(x, top - 6, rest, kBottomRowHeight + 12);
  // The notice is decoration: its bold face gives way to a smaller one before its text is cut.
  QFont notice = noticeLabel_->font();
  notice.setPixelSize(19);
  // Starting from 19, the font shrinks one pixel at a time until the text fits or 11 is reached;
  // at 11 the text can still be cut.
  while (notice.pixelSize() > 11 &&
         QFontMetrics(notice).horizontalAdvance(noticeLabel_->text()) > rest)
    notice.setPixelSize(notice.pixelSize() - 1);
  noticeLabel_->setFont(notice);
  noticeLabel_->setGeometry(x, top - 3, rest, kBottomRowHeight + 6);
}

// The frame's size is known once the window is shown, on some platforms only once the window
// manager has framed it, which then moves the window.
void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!outerSizeFitted_) FitOuterSize();
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // Each move before the fit tries again, since framing may come only with a move.
  if (!outerSizeFitted_ && isVisible()) FitOuterSize();
}

void MainWindow::FitOuterSize() {
  const QWindow* window = windowHandle();
  if (window == nullptr) return;
  const QMargins frame = window->frameMargins();
  // A null frame means the window is not framed yet, so the fit waits for a later show or move.
  if (frame.isNull()) return;
  outerSizeFitted_ = true;
  const QSize client(kOuterWidth - frame.left() - frame.right(),
                     kOuterHeight - frame.top() - frame.bottom());
  // The minimum becomes the client size, so the framed window's minimum is the outer constants.
  setMinimumSize(client);
  if (geometryRestored_) {
    // A restored geometry is kept as it is; only the layout is redone for the new minimum.
    LayOutControls();
    return;
  }
  resize(client);
  // Resized to fit the frame, then centred by the outer size.
  Centre();
}

}  // namespace gedan
