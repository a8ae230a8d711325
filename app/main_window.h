#pragma once

// The program's one window: share link, fetch button, 设置…, the playlist's title and song count,
// song table, a status line below it, the
// target folder with its 浏览… button, the download and stop buttons, the mode check box, how many
// songs go at once, the run at a glance and a notice line. The default size is the minimum; a
// larger window gives the extra room to the link box, the table and the folder field, the controls
// below the table moving down with its bottom edge. The bottom row is laid out from the texts' own
// widths, so no text is cut in either language.
//
//   MainWindow window;            // created hidden, controls in place, remembered inputs restored
//   window.Load(NoticeCheck);     // runs the created handler to its end, then shows it centred
//
// While a fetch or a download runs, both buttons are disabled and their clicks do nothing, so a
// fill never runs inside another one nor under a running download; 停止 ends it. Header clicks and
// the check box keep working. Closing the window during a run asks once whether to stop it;
// closing remembers the inputs, the geometry and the song list (app/remembered_list.h), and
// detaches the song table: work still under way finds it empty and ends without touching the
// window.
//
// A download reports through the run methods below, all on the GUI thread:
//
//   window.ShowRunStatus(3, 10, 1, 250000, 40);   // "3/10 首 ..." below the table
//   window.SetRunPercent(30);                     // "30% - gedan ..." in the title
//   window.songModel().SetProgress(row, 0.3);     // the row's bar
//   window.ShowRunSummary(9, 1);                  // once, at the end: tray or in-window bar

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <thread>

#include "app/latest_file_write.h"
#include "app/qt_song_table.h"
#include "app/remembered_settings.h"
#include "app/song_table_model.h"
#include "catalogue/fetch_song_list.h"
#include "http/cancel_token.h"
#include "text/value.h"

class QAction;
class QCheckBox;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPushButton;
class QSpinBox;
class QSystemTrayIcon;
class QToolButton;

namespace gedan {

class MemorySongTable;
class RememberSoon;
class SongListView;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kOuterWidth = 789;
  static constexpr int kOuterHeight = 672;

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Raises the created event (`onCreated` runs to its end while the window is hidden), then shows
  // the window centred on its screen, or where it was last closed.
  void Load(const std::function<void()>& onCreated);
  void ShowCentred();

  // What the handlers read when they need it; nothing is cached.
  Text ShareLink() const;
  Text Directory() const;
  bool ExternalMode() const;
  // Songs downloaded at once (同时下载), 1 to RememberedSettings::kMaxWorkers.
  int Workers() const;
  SongTable& songTable() { return table_; }
  SongTableModel& songModel() { return model_; }
  bool busy() const { return busy_; }
  // How the last fetch ended (kFetchFailed before the first).
  const SongListResult& lastFetch() const { return lastFetch_; }
  // The name of the playlist whose songs the table holds, fetched or restored with them; empty
  // when its page had none.
  const Text& playlistName() const { return playlistName_; }

  // What the window asks of the download run that goes on; all of them return at once.
  struct RunControls {
    std::function<bool()> running;      // a run goes on
    std::function<void()> stop;         // ends it early
    std::function<bool(int row)> runs;  // the row's song is being downloaded
    std::function<void(int row)> skip;  // gives that song up, the run goes on
  };
  void SetRunControls(RunControls controls);

  // The work of the download button, run like a fetch: both buttons disabled until it returns,
  // or, when it holds the work (HoldWork), until it releases it.
  void SetDownloadHandler(std::function<void()> handler);
  // Work that goes on after its handler has returned (on threads of its own) keeps the window busy
  // from HoldWork, called within the handler, to the matching ReleaseWork.
  void HoldWork();
  void ReleaseWork();

  // The handlers.
  void FetchButtonClicked();
  // 停止: ends the run or the fetch that goes on.
  void StopButtonClicked();
  // 浏览…: a folder dialog for 编辑框2.
  void BrowseButtonClicked();
  void ModeCheckBoxClicked();
  void SongTableHeaderClicked(int column);

  // Puts `link` in the link box and fetches it once the event loop runs (a dropped link, the
  // program's argument).
  void FetchLinkSoon(const QString& link);

  // The run at a glance. Negative speed or time left: not known, not shown.
  void ShowRunStatus(int done, int selected, int failed, qint64 bytesPerSecond, int secondsLeft);
  void ClearRunStatus();
  // The line below the table: why the last fetch failed, or nothing.
  QString statusLine() const;
  // Keeps the song list for the next start (see app/remembered_list.h). The window also does so
  // by itself, shortly after the list or the folder changes.
  void RememberList();
  // The folder field's text was tried for a run: a refused one is never remembered, the last
  // usable folder is in its place.
  void SetDirectoryUsable(bool usable);
  // An orderly close that asks nothing (the program was told to end): a run is stopped and
  // everything is remembered as on any close.
  void CloseWithoutAsking();
  // 0..100 leads the title with the percentage; -1 restores the plain title.
  void SetRunPercent(int percent);
  // The end of a run: "N 首完成，M 首失败" with 打开文件夹 and 重试失败 (and 查看出错歌曲 when
  // songs failed), as a tray notification where the desktop has a tray (a click on it shows the
  // failed songs, or the folder when none failed), otherwise as a bar over the bottom of the table.
  void ShowRunSummary(int done, int failed, int stopped = 0);
  // Checks exactly the rows whose status is "出错任务" and runs the download handler again.
  void RetryFailed();
  // Opens the directory of 编辑框2 in the desktop's file manager.
  void OpenDirectory();
  // 设置…: every download option in one dialog (app/settings_dialog.h); OK applies and remembers.
  void OpenSettings();
  // The songs of the table that failed, with why, and a button to try them again
  // (app/failure_list_dialog.h); one dialog, brought up again rather than opened twice.
  void ShowFailureList();

  // Where row `row`'s song is (or will be) saved, internal text; empty when not known. Enables
  // 播放 and lets 打开所在文件夹 open the song's own folder.
  void SetSongPathHook(std::function<Text(int row)> hook);
  // Forgets the row's song in the download archive; the menu offers it only while set.
  void SetForgetHook(std::function<void(int row)> hook);
  // Hands folders and file addresses to the desktop (default: OpenAddress).
  void SetOpener(std::function<bool(const Text& address)> opener);

  RememberedSettings& settings() { return settings_; }
  const RememberedSettings& settings() const { return settings_; }
  // The row menu (right click on the table), with its options submenu of library toggles.
  QMenu* rowMenu() const { return rowMenu_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateControls();
  void CreateStatusArea();
  void CreateRowMenu();
  // Whether the window may close now: asks while a run goes on.
  bool ConfirmClose();
  // The bottom row's controls at the width their texts need, from left to right.
  void LayOutBottomRow(int top);
  void RestoreSettings();
  void RememberSettings();
  QString RememberedDirectory() const;
  // Runs `work` unless other work runs, with both buttons disabled meanwhile.
  void RunExclusive(const std::function<void()>& work);
  void SetButtonsEnabled(bool enabled);
  void EndExclusive();
  // The end of a fetch, on the GUI thread: the rows go into the table when there is a list.
  void TakeFetchedSongs(std::shared_ptr<const MemorySongTable> songs, const SongListResult& result,
                        const QString& why);
  void CopyFetchedRows(std::shared_ptr<const MemorySongTable> songs, int first);
  // Ends a fetch still under way and waits for its thread (within a fraction of a second).
  void StopFetch();
  // Keeps the minimum outer size (frame included) at kOuterWidth x kOuterHeight once the frame is
  // known.
  void FitOuterSize();
  void Centre();
  void LayOutControls();
  QString PlainTitle() const;
  void UpdatePlaylistTitle();
  static QString LinkFromMime(const QMimeData* mime);

  // Row menu work, on the selected rows (the first one for single-row actions).
  int SelectedRow() const;
  void UpdateRowActions();
  void SetSelectedChecks(int state);
  void InvertChecks();
  void CheckFailedRows(bool uncheckOthers);
  void OpenSongFolder();
  void PlaySong();
  void CopyCell(int column);
  void ForgetSong();
  void SkipSong();
  Text SongPath(int row) const;

  SongTableModel model_;
  QtSongTable table_;
  RememberedSettings settings_;
  LatestFileWrite listWriter_;  // the last song list, written off the window thread
  RememberSoon* rememberSoon_ = nullptr;
  Text playlistName_;
  QString usableDirectory_;  // remembered in place of a refused folder
  QString refusedDirectory_;
  std::function<void()> downloadHandler_;
  std::function<Text(int)> songPath_;
  std::function<void(int)> forget_;
  std::function<bool(const Text&)> opener_;
  RunControls run_;
  bool busy_ = false;
  bool closing_ = false;
  int holds_ = 0;
  std::thread fetchThread_;
  std::shared_ptr<CancelToken> fetchToken_;
  SongListResult lastFetch_;
  bool outerSizeFitted_ = false;
  bool placed_ = false;
  bool geometryRestored_ = false;

  QLineEdit* shareLinkEdit_ = nullptr;     // 编辑框1
  QPushButton* fetchButton_ = nullptr;     // 按钮_获取
  SongListView* songList_ = nullptr;       // 超级列表框1
  QCheckBox* modeCheckBox_ = nullptr;      // 选择框1
  QLineEdit* directoryEdit_ = nullptr;     // 编辑框2
  QPushButton* downloadButton_ = nullptr;  // 按钮_下载
  QLabel* noticeLabel_ = nullptr;          // 透明标签1
  QPushButton* stopButton_ = nullptr;      // 按钮_停止
  QPushButton* browseButton_ = nullptr;    // 按钮_浏览
  QLabel* workersLabel_ = nullptr;
  QSpinBox* workersBox_ = nullptr;  // 同时下载
  QLabel* statusLine_ = nullptr;
  QToolButton* settingsButton_ = nullptr;  // 设置…
  QLabel* playlistTitle_ = nullptr;        // the playlist's name and song count, above the table

  QLabel* runStatus_ = nullptr;
  QFrame* summaryBar_ = nullptr;
  QLabel* summaryText_ = nullptr;
  QPushButton* retryButton_ = nullptr;
  QPushButton* failuresButton_ = nullptr;
  QPointer<QDialog> failureList_;
  int lastRunFailed_ = 0;
  QPointer<QSystemTrayIcon> tray_;
  QMenu* rowMenu_ = nullptr;
  QAction* playAction_ = nullptr;
  QAction* forgetAction_ = nullptr;
  QAction* skipAction_ = nullptr;
  QAction* reasonAction_ = nullptr;
  QAction* failuresAction_ = nullptr;
  QList<QAction*> oneRowActions_;
  QList<QAction*> selectionActions_;
};

}  // namespace gedan
