// The main window: its controls as created, its handlers, and a song-list fetch run through it
// against a loopback share page.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <functional>
#include <limits>
#include <string>

#include "app/desktop_integration.h"
#include "app/latest_file_write.h"
#include "app/main_window.h"
#include "app/qt_window_side.h"
#include "app/remembered_list.h"
#include "app/remembered_settings.h"
#include "app/song_table_model.h"
#include "download/download_task.h"
#include "support/loopback_server.h"
#include "support/share_page.h"
#include "text/encoding.h"
#include "text/numbers.h"
#include "window_test_home.h"

namespace gedan {

using testing::CannedResponse;
using testing::LoopbackServer;

namespace {

const char* const kModeMessage =
    "回调将不会有提示 自己看下载 目录  这个速度将超乎你的想象！快反应~  就是不提示 "
    "没有写回调接口返回信息";

template <typename Control>
Control* Find(const MainWindow& window, const char* name) {
  return window.findChild<Control*>(QString::fromUtf8(name));
}

// A share page in UTF-8 with `count` songs named "歌 <k>".
std::string SharePage(int count) {
  std::string songs = "[";
  for (int k = 0; k < count; ++k) {
    if (k > 0) songs += ",";
    songs += R"({"hash":"H)" + std::to_string(k) + R"(","song_name":"歌 )" + std::to_string(k) +
             R"(","album_id":")" + std::to_string(100 + k) + R"("})";
  }
  return testing::SharePage(songs + "]");
}

CannedResponse Page(const std::string& body) {
  CannedResponse response;
  response.body = body;
  return response;
}

// Closes every message box that comes up, noting caption, text, buttons and icon.
class MessageBoxCloser : public QObject {
 public:
  MessageBoxCloser() {
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      seen << QStringList{box->windowTitle(), box->text(),
                          QString::number(static_cast<int>(box->standardButtons())),
                          QString::number(static_cast<int>(box->icon()))};
      box->done(QMessageBox::Ok);
    });
    timer_.start(10);
  }
  QList<QStringList> seen;

 private:
  QTimer timer_;
};

QAction* ActionNamed(const MainWindow& window, const char* name) {
  return window.findChild<QAction*>(QString::fromLatin1(name));
}

// Rows with the given statuses (UTF-8) and check states, published to the view.
void FillRows(MainWindow& window, const QList<QPair<const char*, int>>& rows) {
  SongTable& table = window.songTable();
  for (const auto& [status, checked] : rows) {
    const int row = table.InsertItem();
    table.SetItemText(row, kColumnName, Utf8ToAnsi("歌 " + std::to_string(row)));
    table.SetItemText(row, kColumnHash, "H" + ToText(row));
    table.SetItemText(row, kColumnUrl, "http://u/" + ToText(row));
    table.SetItemText(row, kColumnStatus, Utf8ToAnsi(status));
    table.SetCheckState(row, checked);
  }
  window.songModel().PublishRows();
}

QList<int> CheckStates(MainWindow& window) {
  QList<int> states;
  for (int row = 0; row < window.songTable().GetItemCount(); ++row) {
    states << window.songTable().GetCheckState(row);
  }
  return states;
}

void SelectRow(MainWindow& window, int row) {
  Find<QTableView>(window, "超级列表框1")->selectRow(row);
}

// Every control below the table shows its whole text, inside the window, over no other one.
void BottomRowFits(const MainWindow& window) {
  QList<QWidget*> controls;
  for (const char* name : {"编辑框2", "按钮_浏览", "按钮_下载", "按钮_停止", "选择框1",
                           "workersLabel", "同时下载", "statusLine"})
    controls << Find<QWidget>(window, name);
  const QRect table = Find<QWidget>(window, "超级列表框1")->geometry();
  for (QWidget* control : controls) {
    QVERIFY2(control != nullptr, "missing control");
    const QRect at = control->geometry();
    const QString name = control->objectName();
    QVERIFY2(window.rect().contains(at), qPrintable(name));
    QVERIFY2(at.top() > table.bottom(), qPrintable(name));
    QVERIFY2(at.width() >= control->sizeHint().width() || name == "statusLine" || name == "编辑框2",
             qPrintable(name + ": " + QString::number(at.width()) + " < " +
                        QString::number(control->sizeHint().width())));
    for (QWidget* other : controls)
      QVERIFY2(other == control || !at.intersects(other->geometry()),
               qPrintable(name + " over " + other->objectName()));
  }
  auto* notice = Find<QLabel>(window, "透明标签1");
  QVERIFY(QFontMetrics(notice->font()).horizontalAdvance(notice->text()) <=
          notice->contentsRect().width());
  QVERIFY(notice->geometry().right() < window.width());
}

void ClickHeader(QTableView* view, int column) {
  QHeaderView* header = view->horizontalHeader();
  const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Runs `probe` once, the first time the window lets events through while its table holds rows,
// that is in the middle of a fill.
void DuringFill(MainWindow& window, const std::function<void()>& probe) {
  // A posted call, not a timer: every round of event handling (the fill takes one turn of the
  // loop per batch of rows) takes exactly one look.
  QMetaObject::invokeMethod(
      &window,
      [&window, probe] {
        if (window.songModel().Count() == 0) {
          DuringFill(window, probe);
        } else {
          probe();
        }
      },
      Qt::QueuedConnection);
}

}  // namespace

}  // namespace gedan

using namespace gedan;

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  gedan::testing::WindowTestHome home_;

 private slots:
  void initTestCase() {
    // The windows remember their inputs in the user's configuration: keep that of the test apart.
    QVERIFY(home_.SetUp());
  }
  void init() { home_.Forget(); }
  void cleanupTestCase() { home_.TearDown(); }

  // The last list comes back at start with the link it was fetched from, even when the settings
  // remember another one (the program was killed after the list was written, before its close).
  // A song that was in the middle of its download then is not said to be any more.
  void theRestoredListComesWithItsOwnLink() {
    RememberedSettings().SetLastLink("http://127.0.0.1:1/share/older.html");
    {
      SongTableModel stored;
      for (const char* name : {"song one", "song two"}) {
        const int row = stored.AppendRow();
        stored.SetText(row, kColumnName, Utf8ToAnsi(name));
      }
      stored.SetText(0, kColumnStatus, kStatusDone);
      stored.SetText(1, kColumnStatus, kStatusDownloading);
      stored.SetCheckState(1, 1);
      stored.PublishRows();
      QVERIFY(WriteWholeFile(RememberedListPath(),
                             RememberedListDocument("http://127.0.0.1:1/share/list.html", stored)));
    }
    MainWindow window;
    QCOMPARE(Find<QLineEdit>(window, "编辑框1")->text(),
             QString("http://127.0.0.1:1/share/list.html"));
    const SongTable& table = window.songTable();
    QCOMPARE(table.GetItemCount(), 2);
    QCOMPARE(table.GetItemText(1, kColumnName), Utf8ToAnsi("song two"));
    QCOMPARE(table.GetItemText(0, kColumnStatus), Text(kStatusDone));
    QCOMPARE(table.GetItemText(1, kColumnStatus), Text());
    QCOMPARE(table.GetCheckState(0), 0);
    QCOMPARE(table.GetCheckState(1), 1);
  }

  void windowAndControlsAsCreated() {
    MainWindow window;
    QVERIFY(!window.isVisible());
    QCOMPARE(window.minimumSize(), QSize(789, 672));
    QCOMPARE(window.size(), QSize(789, 672));
    QVERIFY(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(window.windowTitle().startsWith("gedan"));

    struct Control {
      const char* name;
      QRect geometry;
      QString text;
    };
    const QString directory =
        QStandardPaths::writableLocation(QStandardPaths::MusicLocation) + "/抖音歌曲cc/";
    // The controls below the table stand where their texts need them (BottomRowFits).
    const QList<Control> controls = {
        {"编辑框1", {55, 14, 568, 24}, {}},
        {"按钮_获取", {629, 14, 80, 24}, "获取列表"},
        {"超级列表框1", {8, 62, 768, 486}, {}},
        {"选择框1", {}, "利用 回调接口下载"},
        {"编辑框2", {}, directory},
        {"按钮_浏览", {}, "浏览…"},
        {"按钮_下载", {}, "下载选中歌曲"},
        {"按钮_停止", {}, "停止"},
        {"透明标签1", {}, {}},
    };
    for (const Control& c : controls) {
      QWidget* widget = Find<QWidget>(window, c.name);
      QVERIFY2(widget != nullptr, c.name);
      if (!c.geometry.isNull()) QCOMPARE(widget->geometry(), c.geometry);
      if (c.text.isEmpty()) continue;
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) QCOMPARE(button->text(), c.text);
      if (auto* edit = qobject_cast<QLineEdit*>(widget)) QCOMPARE(edit->text(), c.text);
    }
    BottomRowFits(window);
    QVERIFY(!Find<QPushButton>(window, "按钮_停止")->isEnabled());
    QCOMPARE(window.Workers(), 1);
    QCOMPARE(window.Directory(), Utf16StringToAnsi(directory.toStdU16String()));

    const QString sample = Find<QLineEdit>(window, "编辑框1")->text();
    QVERIFY2(sample.startsWith("https://") && sample.contains("/share/"), qPrintable(sample));
    QVERIFY(!Find<QCheckBox>(window, "选择框1")->isChecked());
    QVERIFY(!window.ExternalMode());
    for (const char* name : {"编辑框1", "编辑框2"}) {
      auto* edit = Find<QLineEdit>(window, name);
      QVERIFY(!edit->isReadOnly());
      QCOMPARE(edit->echoMode(), QLineEdit::Normal);
      QCOMPARE(edit->maxLength(), std::numeric_limits<int>::max());
    }
    auto* label = Find<QLabel>(window, "透明标签1");
    QVERIFY(!label->text().isEmpty());
    QVERIFY(label->font().bold());
    QCOMPARE(label->font().pixelSize(), 19);
    QVERIFY(!label->autoFillBackground());

    auto* view = Find<QTableView>(window, "超级列表框1");
    QCOMPARE(view->model()->rowCount(), 0);
    QVERIFY(!view->isSortingEnabled());
    QVERIFY(!view->showGrid());
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
    // The name takes what the others leave.
    const QList<int> widths = {50, -1, 60, 60, 40, 120, 80};
    for (int column = 0; column < 7; ++column) {
      if (column != kColumnName)
        QCOMPARE(view->horizontalHeader()->sectionSize(column), widths[column]);
    }
  }

  void loadRunsTheCreatedHandlerWhileHiddenThenShowsCentred() {
    MainWindow window;
    bool hiddenDuringHandler = false;
    window.Load([&] { hiddenDuringHandler = !window.isVisible(); });
    QVERIFY(hiddenDuringHandler);
    QVERIFY(window.isVisible());
    const QRect screen = window.screen()->geometry();
    QCOMPARE(window.frameGeometry().size(), QSize(789, 672));
    QCOMPARE(window.frameGeometry().topLeft(), QPoint(screen.x() + (screen.width() - 789) / 2,
                                                      screen.y() + (screen.height() - 672) / 2));
  }

  void nameHeaderChecksEveryRowAndOtherHeadersDoNothing() {
    MainWindow window;
    window.ShowCentred();
    auto* view = Find<QTableView>(window, "超级列表框1");
    SongTable& table = window.songTable();

    ClickHeader(view, 1);  // empty table: nothing to do
    QCOMPARE(table.GetItemCount(), 0);

    for (int row = 0; row < 4; ++row) table.SetItemText(table.InsertItem(), 0, ToText(row));
    window.songModel().PublishRows();
    table.SetCheckState(2, 1);
    for (int column : {0, 2, 3, 4, 5, 6}) {
      ClickHeader(view, column);
      QCOMPARE(table.GetCheckState(0), 0);
      QCOMPARE(table.GetCheckState(2), 1);
    }

    ClickHeader(view, 1);
    for (int row = 0; row < 4; ++row) QCOMPARE(table.GetCheckState(row), 1);
    // Rows unchecked since (a finished download) are checked again; nothing is ever sorted.
    table.SetCheckState(1, 0);
    table.SetCheckState(3, 0);
    ClickHeader(view, 1);
    for (int row = 0; row < 4; ++row) {
      QCOMPARE(table.GetCheckState(row), 1);
      QCOMPARE(table.GetItemText(row, 0), ToText(row));
    }
  }

  void modeMessageAppearsOnCheckingOnly() {
    MainWindow window;
    window.ShowCentred();
    auto* box = Find<QCheckBox>(window, "选择框1");
    MessageBoxCloser closer;

    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->isChecked());
    QVERIFY(window.ExternalMode());
    QCOMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen[0][0], QString::fromUtf8("信息："));
    QCOMPARE(closer.seen[0][1], QString::fromUtf8(kModeMessage));
    QCOMPARE(closer.seen[0][2], QString::number(static_cast<int>(QMessageBox::Ok)));
    QCOMPARE(closer.seen[0][3], QString::number(static_cast<int>(QMessageBox::NoIcon)));

    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(!box->isChecked());
    QTest::qWait(50);
    QCOMPARE(closer.seen.size(), 1);

    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(closer.seen.size(), 2);
  }

  void fetchFillsTheTableWithButtonsDisabledMeanwhile() {
    LoopbackServer server;
    server.Serve("/share", Page(SharePage(30)));
    MainWindow window;
    window.ShowCentred();
    auto* fetch = Find<QPushButton>(window, "按钮_获取");
    auto* download = Find<QPushButton>(window, "按钮_下载");
    auto* view = Find<QTableView>(window, "超级列表框1");
    Find<QLineEdit>(window, "编辑框1")->setText(QString::fromStdString(server.Url("/share")));
    int downloads = 0;
    window.SetDownloadHandler([&] { ++downloads; });

    bool probed = false;
    bool fetchEnabled = true;
    bool downloadEnabled = true;
    int rowsAtHeaderClick = 0;
    DuringFill(window, [&] {
      probed = true;
      fetchEnabled = fetch->isEnabled();
      downloadEnabled = download->isEnabled();
      // Neither button starts anything now; a header click works on the rows already there.
      QTest::mouseClick(fetch, Qt::LeftButton);
      QTest::mouseClick(download, Qt::LeftButton);
      window.FetchButtonClicked();
      rowsAtHeaderClick = window.songTable().GetItemCount();
      window.SongTableHeaderClicked(1);
    });
    QTest::mouseClick(fetch, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);

    QVERIFY(probed);
    QVERIFY(!fetchEnabled);
    QVERIFY(!downloadEnabled);
    QCOMPARE(downloads, 0);
    QCOMPARE(server.Requests().size(), std::size_t{1});
    QVERIFY(fetch->isEnabled());
    QVERIFY(download->isEnabled());

    SongTable& table = window.songTable();
    QCOMPARE(table.GetItemCount(), 30);
    QCOMPARE(view->model()->rowCount(), 30);
    QCOMPARE(view->model()->index(7, 1).data().toString(), QString::fromUtf8("歌 7"));
    QCOMPARE(table.GetItemText(29, kColumnUrl),
             Text("http://www.kugou.com/yy/index.php?r=play/getdata&hash=H29&album_id=129&_="));
    QVERIFY(rowsAtHeaderClick > 0 && rowsAtHeaderClick < 30);
    QCOMPARE(table.GetCheckState(rowsAtHeaderClick - 1), 1);
    QCOMPARE(table.GetCheckState(rowsAtHeaderClick), 0);

    // The download button's work runs the same way once nothing else runs.
    bool fetchEnabledInDownload = true;
    window.SetDownloadHandler([&] {
      ++downloads;
      fetchEnabledInDownload = fetch->isEnabled();
    });
    QTest::mouseClick(download, Qt::LeftButton);
    QCOMPARE(downloads, 1);
    QVERIFY(!fetchEnabledInDownload);
  }

  void failedFetchLeavesTheTableAsItWas() {
    LoopbackServer server;
    server.Serve("/share", Page(SharePage(3)));
    server.Serve("/plain", Page("<html>no songs here</html>"));
    MainWindow window;
    window.ShowCentred();
    auto* link = Find<QLineEdit>(window, "编辑框1");
    link->setText(QString::fromStdString(server.Url("/share")));
    window.FetchButtonClicked();
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
    window.songTable().SetCheckState(1, 1);
    window.songTable().SetItemText(1, kColumnStatus, "done");

    QVERIFY(window.statusLine().isEmpty());

    server.Serve("/gone", [] {
      CannedResponse gone = Page("<html>gone</html>");
      gone.status = 404;
      return gone;
    }());
    struct Failure {
      std::string url;
      QString because;  // in the status line, in the window's language
    };
    const QList<Failure> failures = {
        {server.Url("/plain"), QString::fromUtf8("页面中没有歌曲列表")},
        {server.Url("/gone"), QString::fromUtf8("服务器返回 HTTP 404")},
        {"http://127.0.0.1:1/x", QString::fromUtf8("（连接被拒绝）")},
    };
    for (const Failure& f : failures) {
      link->setText(QString::fromStdString(f.url));
      window.FetchButtonClicked();
      QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
      QCOMPARE(window.songTable().GetItemCount(), 3);
      QCOMPARE(window.songTable().GetCheckState(1), 1);
      QCOMPARE(window.songTable().GetItemText(1, kColumnStatus), Text("done"));
      // The line below the table says why, and whose rows these are.
      const QString line = window.statusLine();
      QVERIFY2(line.startsWith(QString::fromUtf8("获取失败：")) && line.contains(f.because) &&
                   line.contains(QString::fromUtf8("之前的歌单")),
               qPrintable(line));
    }
    // A stop during the fetch is told as a stop, not as a server that did not answer.
    server.Serve("/slow", [] {
      CannedResponse slow = Page(SharePage(3));
      slow.delayMs = 3000;
      return slow;
    }());
    link->setText(QString::fromStdString(server.Url("/slow")));
    window.FetchButtonClicked();
    QTest::qWait(200);
    window.StopButtonClicked();
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 2000);
    QVERIFY2(window.statusLine().startsWith(QString::fromUtf8("获取失败：已停止。")),
             qPrintable(window.statusLine()));
    link->setText(QString::fromStdString(server.Url("/share")));
    window.FetchButtonClicked();
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
    QVERIFY(window.statusLine().isEmpty());
    // A playlist without a song is no failure, and says so.
    server.Serve("/empty", Page(SharePage(0)));
    link->setText(QString::fromStdString(server.Url("/empty")));
    window.FetchButtonClicked();
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
    QCOMPARE(window.songTable().GetItemCount(), 0);
    QCOMPARE(window.statusLine(), QString::fromUtf8("这个歌单没有歌曲"));
  }

  // At the default size every control stands where it always stood (windowAndControlsAsCreated);
  // a larger window gives the link box and the table the room, the bottom row moving down.
  void extraRoomGoesToTheTable() {
    MainWindow window;
    window.ShowCentred();
    auto* view = Find<QTableView>(window, "超级列表框1");
    struct Control {
      const char* name;
      QRect atDefault;
      QRect larger;  // 200 wider, 150 taller
    };
    const QSize base = window.size();
    const int nameAtDefault = view->horizontalHeader()->sectionSize(kColumnName);
    QMap<QString, QRect> atDefault;
    for (const char* name :
         {"选择框1", "编辑框2", "按钮_浏览", "按钮_下载", "按钮_停止", "透明标签1"})
      atDefault[QString::fromUtf8(name)] = Find<QWidget>(window, name)->geometry();
    // Below the table the rows move down; the folder field grows, its button keeps to the right.
    const QMap<QString, QRect> larger = {
        {"编辑框1", {55, 14, 768, 24}},
        {"按钮_获取", {829, 14, 80, 24}},
        {"超级列表框1", {8, 62, 968, 636}},
        {"选择框1", atDefault["选择框1"].translated(0, 150)},
        {"编辑框2", atDefault["编辑框2"].translated(0, 150).adjusted(0, 0, 200, 0)},
        {"按钮_浏览", atDefault["按钮_浏览"].translated(200, 150)},
        {"按钮_下载", atDefault["按钮_下载"].translated(0, 150)},
        {"按钮_停止", atDefault["按钮_停止"].translated(0, 150)},
    };
    for (const QSize& size : {base + QSize(200, 150), base, base - QSize(100, 100)}) {
      window.resize(size);
      const bool bigger = size.width() > base.width();
      QCOMPARE(window.size(), bigger ? size : base);  // never below the default
      for (auto c = larger.begin(); c != larger.end(); ++c) {
        QWidget* control = Find<QWidget>(window, c.key().toUtf8().constData());
        if (bigger) {
          QCOMPARE(control->geometry(), c.value());
        } else if (atDefault.contains(c.key())) {
          QCOMPARE(control->geometry(), atDefault[c.key()]);
        }
      }
      BottomRowFits(window);
      QCOMPARE(view->horizontalHeader()->sectionSize(kColumnName),
               bigger ? nameAtDefault + 200 : nameAtDefault);
      // The run status stays below the table, clear of the controls beside it.
      const QRect status = Find<QWidget>(window, "runStatus")->geometry();
      QVERIFY(status.top() >= view->geometry().bottom());
      QVERIFY(status.left() > Find<QWidget>(window, "同时下载")->geometry().right());
      QVERIFY(status.right() < window.width());
    }
  }

  void runStatusAndTitlePercentage() {
    MainWindow window;
    const QString title = window.windowTitle();
    auto* status = Find<QLabel>(window, "runStatus");
    QVERIFY(status->text().isEmpty());

    window.ShowRunStatus(3, 10, 1, 1536 * 1024, 75);
    QVERIFY2(status->text().contains("3/10") && status->text().contains("1 首出错") &&
                 status->text().contains("1.5 MB/s") && status->text().contains("1:15"),
             qPrintable(status->text()));
    // One unit style, whatever the size.
    window.ShowRunStatus(3, 10, 0, 0, -1);
    QVERIFY2(status->text().contains("0 B/s"), qPrintable(status->text()));
    window.ShowRunStatus(3, 10, 0, 627814, -1);
    QVERIFY2(status->text().contains("613.1 KB/s"), qPrintable(status->text()));
    window.ShowRunStatus(4, 10, 0, -1, -1);  // nothing failed, speed and time not known
    QCOMPARE(status->text(), QString::fromUtf8("4/10 首"));
    window.ShowRunStatus(4, 10, 0, 0, 3725);
    QVERIFY2(status->text().contains("1:02:05"), qPrintable(status->text()));
    window.ClearRunStatus();
    QVERIFY(status->text().isEmpty());

    window.SetRunPercent(42);
    QVERIFY(window.windowTitle().startsWith("42%"));
    QVERIFY(window.windowTitle().contains(title));
    window.SetRunPercent(-1);
    QCOMPARE(window.windowTitle(), title);
    window.SetRunPercent(42);
    window.ShowRunSummary(1, 0);  // the run is over: the plain title again
    QCOMPARE(window.windowTitle(), title);
  }

  // Without a tray (offscreen) the summary is a bar in the window; its buttons open the folder
  // and download exactly the failed songs again.
  void summaryRetriesTheFailedRowsOnly() {
    MainWindow window;
    window.ShowCentred();
    FillRows(window, {{"下载完成", 0}, {"出错任务", 0}, {"", 1}, {"出错任务", 1}, {"本地存在", 0}});
    QList<Text> opened;
    window.SetOpener([&](const Text& address) {
      opened.push_back(address);
      return true;
    });
    QList<QList<int>> checksInHandler;
    window.SetDownloadHandler([&] { checksInHandler << CheckStates(window); });

    auto* bar = Find<QWidget>(window, "runSummary");
    QVERIFY(!bar->isVisible());
    window.ShowRunSummary(3, 2);
    QVERIFY(bar->isVisible());
    QCOMPARE(Find<QLabel>(window, "runSummaryText")->text(),
             QString::fromUtf8("3 首完成，2 首出错"));
    // It lies over the table's bottom edge, not over the controls below.
    QVERIFY(Find<QWidget>(window, "超级列表框1")->geometry().contains(bar->geometry()));

    QTest::mouseClick(Find<QPushButton>(window, "openFolder"), Qt::LeftButton);
    QCOMPARE(opened, QList<Text>{window.Directory()});

    QTest::mouseClick(Find<QPushButton>(window, "retryFailed"), Qt::LeftButton);
    QCOMPARE(checksInHandler, (QList<QList<int>>{{0, 1, 0, 1, 0}}));
    QVERIFY(!bar->isVisible());  // a new run hides the old summary

    // Nothing failed: nothing to retry.
    window.ShowRunSummary(5, 0);
    QVERIFY(!Find<QPushButton>(window, "retryFailed")->isEnabled());
    // A retry while something runs starts nothing and leaves the checks alone.
    window.SetDownloadHandler([&] {
      checksInHandler << CheckStates(window);
      window.songTable().SetCheckState(0, 1);
      window.RetryFailed();
    });
    window.RetryFailed();
    QCOMPARE(checksInHandler.size(), 2);
    QCOMPARE(CheckStates(window), (QList<int>{1, 1, 0, 1, 0}));
  }

  void rowMenuActions() {
    MainWindow window;
    window.ShowCentred();
    FillRows(window, {{"下载完成", 0}, {"出错任务", 0}, {"", 1}, {"出错任务", 1}});
    QList<Text> opened;
    window.SetOpener([&](const Text& address) {
      opened.push_back(address);
      return true;
    });
    auto trigger = [&](const char* name) {
      QAction* action = ActionNamed(window, name);
      QVERIFY2(action != nullptr, name);
      action->trigger();
    };

    SelectRow(window, 0);
    trigger("checkSelected");
    QCOMPARE(CheckStates(window), (QList<int>{1, 0, 1, 1}));
    SelectRow(window, 2);
    trigger("uncheckSelected");
    QCOMPARE(CheckStates(window), (QList<int>{1, 0, 0, 1}));
    trigger("invertChecks");
    QCOMPARE(CheckStates(window), (QList<int>{0, 1, 1, 0}));
    trigger("checkFailed");
    QCOMPARE(CheckStates(window), (QList<int>{0, 1, 0, 1}));
    // Space toggles the selected row, as a click on its box would.
    auto* view = Find<QTableView>(window, "超级列表框1");
    QSignalSpy toggled(&window.songModel(), &SongTableModel::CheckToggled);
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(CheckStates(window), (QList<int>{0, 1, 1, 1}));
    QCOMPARE(toggled.size(), 1);

    SelectRow(window, 1);
    trigger("copyName");
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8("歌 1"));
    trigger("copyHash");
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("H1"));
    trigger("copyUrl");
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("http://u/1"));

    // Without a path hook the song's folder is the download directory, and nothing plays.
    window.rowMenu()->popup(QPoint(0, 0));
    QVERIFY(!ActionNamed(window, "playSong")->isEnabled());
    QVERIFY(!ActionNamed(window, "forgetSong")->isVisible());
    window.rowMenu()->hide();
    trigger("openSongFolder");
    trigger("playSong");
    QCOMPARE(opened, QList<Text>{window.Directory()});

    // With it: the song's own folder, and the file as a file address.
    QTemporaryDir songs;
    const QString file = songs.filePath(QString::fromUtf8("歌 1.mp3"));
    QFile audio(file);
    QVERIFY(audio.open(QIODevice::WriteOnly));
    audio.close();
    QList<int> asked;
    window.SetSongPathHook([&](int row) {
      asked << row;
      return Utf8ToAnsi(file.toStdString());
    });
    opened.clear();
    window.rowMenu()->popup(QPoint(0, 0));
    QVERIFY(ActionNamed(window, "playSong")->isEnabled());
    window.rowMenu()->hide();
    trigger("openSongFolder");
    trigger("playSong");
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened[0], Utf8ToAnsi(QDir(songs.path()).absolutePath().toStdString()));
    const QUrl played(QString::fromStdString(AnsiToUtf8(opened[1])));
    QCOMPARE(played.scheme(), QString("file"));
    QCOMPARE(played.toLocalFile(), file);
    QVERIFY(!asked.isEmpty() && asked.last() == 1);

    // The archive's forget action appears with its hook and names the selected row.
    QList<int> forgotten;
    window.SetForgetHook([&](int row) { forgotten << row; });
    window.rowMenu()->popup(QPoint(0, 0));
    QVERIFY(ActionNamed(window, "forgetSong")->isVisible());
    window.rowMenu()->hide();
    SelectRow(window, 3);
    trigger("forgetSong");
    QCOMPARE(forgotten, QList<int>{3});

    // Nothing selected: the row actions are off.
    view->clearSelection();
    window.rowMenu()->popup(QPoint(0, 0));
    QVERIFY(!ActionNamed(window, "copyName")->isEnabled());
    QVERIFY(!ActionNamed(window, "checkSelected")->isEnabled());
    QVERIFY(ActionNamed(window, "invertChecks")->isEnabled());
    window.rowMenu()->hide();
  }

  // Directory, mode, link, size and the library options outlive the window.
  void settingsSurviveARestart() {
    const QString directory = QString::fromUtf8("/tmp/音乐/");
    const QString link = "https://example.org/share/abc.html";
    {
      MainWindow window;
      window.ShowCentred();
      Find<QLineEdit>(window, "编辑框2")->setText(directory);
      Find<QCheckBox>(window, "选择框1")->setChecked(true);
      Find<QLineEdit>(window, "编辑框1")->setText(link);
      window.resize(900, 750);
      QAction* lrc = ActionNamed(window, "option_lrc");
      QVERIFY(lrc != nullptr && lrc->isCheckable());
      QVERIFY(!lrc->isChecked());
      lrc->setChecked(true);
      QAction* id3v23 = ActionNamed(window, "option_id3v23");
      QVERIFY(id3v23 != nullptr && id3v23->isCheckable());
      QVERIFY(!id3v23->isChecked());  // ID3v2.4 unless asked
      id3v23->setChecked(true);
      QVERIFY(window.settings().LibraryOption("lrc"));
      QVERIFY(window.settings().LibraryOption("tags"));
      Find<QSpinBox>(window, "同时下载")->setValue(4);
      FillRows(window, {{"下载完成", 0}, {"出错任务", 1}, {"", 1}, {"下载中", 1}});
      window.songTable().SetItemText(1, kColumnName, Utf8ToAnsi("歌 🎵 1"));
      window.close();
    }
    MainWindow window;
    QCOMPARE(Find<QLineEdit>(window, "编辑框2")->text(), directory);
    QVERIFY(window.ExternalMode());
    QCOMPARE(Find<QLineEdit>(window, "编辑框1")->text(), link);
    QCOMPARE(window.Workers(), 4);
    // The list comes back as it was left, but for a song that was under way: it no longer is.
    QCOMPARE(CheckStates(window), (QList<int>{0, 1, 1, 1}));
    QCOMPARE(window.songTable().GetItemText(1, kColumnName), Utf8ToAnsi("歌 🎵 1"));
    QCOMPARE(window.songTable().GetItemText(2, kColumnHash), Text("H2"));
    QCOMPARE(window.songTable().GetItemText(0, kColumnStatus), Utf8ToAnsi("下载完成"));
    QCOMPARE(window.songTable().GetItemText(1, kColumnStatus), Utf8ToAnsi("出错任务"));
    QCOMPARE(window.songTable().GetItemText(3, kColumnStatus), Text());
    QCOMPARE(Find<QTableView>(window, "超级列表框1")->model()->rowCount(), 4);
    window.Load(nullptr);
    QCOMPARE(window.size(), QSize(900, 750));
    const QSize extra = window.size() - window.minimumSize();
    QCOMPARE(Find<QWidget>(window, "超级列表框1")->geometry(),
             QRect(8, 62, 768 + extra.width(), 486 + extra.height()));
    QVERIFY(window.settings().LibraryOption("lrc"));
    QMenu* options = window.findChild<QMenu*>("optionsMenu");
    QVERIFY(options != nullptr);
    emit options->aboutToShow();
    QVERIFY(ActionNamed(window, "option_lrc")->isChecked());
    QVERIFY(ActionNamed(window, "option_tags")->isChecked());
    QVERIFY(ActionNamed(window, "option_id3v23")->isChecked());
    QVERIFY(window.settings().LibraryOption("id3v23"));
  }

  void enterInTheLinkBoxAndADroppedLinkFetch() {
    LoopbackServer server;
    server.Serve("/share", Page(SharePage(3)));
    server.Serve("/other", Page(SharePage(5)));
    MainWindow window;
    window.ShowCentred();
    auto* link = Find<QLineEdit>(window, "编辑框1");
    link->setText(QString::fromStdString(server.Url("/share")));
    QTest::keyClick(link, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
    QCOMPARE(window.songTable().GetItemCount(), 3);

    struct Drop {
      const char* what;
      std::function<void(QMimeData&)> fill;
      int rows;
    };
    const QString other = QString::fromStdString(server.Url("/other"));
    const QList<Drop> drops = {
        {"uri list",
         [&](QMimeData& m) {
           m.setUrls({QUrl("file:///x.txt"), QUrl(other)});
         },
         5},
        {"plain text",
         [&](QMimeData& m) {
           m.setText("\n  " + QString::fromStdString(server.Url("/share")) + " \n");
         },
         3},
    };
    std::size_t fetches = server.Requests().size();
    for (const Drop& d : drops) {
      QMimeData mime;
      d.fill(mime);
      const QPoint at = window.rect().center();
      QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&window, &enter);
      QVERIFY2(enter.isAccepted(), d.what);
      QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&window, &drop);
      ++fetches;
      QTRY_VERIFY_WITH_TIMEOUT(server.Requests().size() == fetches && !window.busy(), 20000);
      QCOMPARE(window.songTable().GetItemCount(), d.rows);
    }
    QCOMPARE(link->text(), QString::fromStdString(server.Url("/share")));
    QCOMPARE(server.Requests().size(), std::size_t{3});

    QMimeData nothing;
    nothing.setUrls({QUrl("file:///x.txt")});
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &nothing, Qt::LeftButton, Qt::NoModifier);
    refused.setAccepted(false);
    QApplication::sendEvent(&window, &refused);
    QVERIFY(!refused.isAccepted());
  }

  // An English locale gets the English texts; Chinese and unknown ones keep the source texts.
  void translationFollowsTheLocale() {
    for (const char* name : {"zh_CN", "zh_TW", "C", "de_DE"}) {
      QTranslator none;
      QVERIFY2(!LoadTranslation(none, QLocale(QString::fromLatin1(name))), name);
    }
    QTranslator english;
    QVERIFY(LoadTranslation(english, QLocale("en_US")));
    QApplication::installTranslator(&english);
    {
      MainWindow window;
      QCOMPARE(Find<QPushButton>(window, "按钮_获取")->text(), QString("Fetch list"));
      QCOMPARE(window.songModel().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
               QString("Song [click: check all]"));
      window.ShowRunSummary(2, 1);
      QCOMPARE(Find<QLabel>(window, "runSummaryText")->text(), QString("2 done, 1 failed"));
      // The status words the core writes in Chinese read in English; the table keeps the data.
      FillRows(window, {{"下载完成", 0}, {"出错任务", 1}, {"本地存在", 0}});
      const QList<QString> shown = {"Done", "Failed", "Already here"};
      for (int row = 0; row < 3; ++row) {
        QCOMPARE(window.songModel()
                     .data(window.songModel().index(row, kColumnStatus), Qt::DisplayRole)
                     .toString(),
                 shown[row]);
      }
      QCOMPARE(window.songTable().GetItemText(1, kColumnStatus), Utf8ToAnsi("出错任务"));
      window.ShowCentred();
      BottomRowFits(window);
      QCOMPARE(Find<QPushButton>(window, "按钮_停止")->text(), QString("Stop"));
    }
    QApplication::removeTranslator(&english);
    MainWindow window;
    QCOMPARE(Find<QPushButton>(window, "按钮_获取")->text(), QString::fromUtf8("获取列表"));

    // Qt's own texts follow a Chinese locale too.
    QTranslator qtTexts;
    QVERIFY(LoadQtTranslation(qtTexts, QLocale("zh_CN")));
    QApplication::installTranslator(&qtTexts);
    {
      QMessageBox box(QMessageBox::Question, "t", "x", QMessageBox::Ok | QMessageBox::Cancel);
      QCOMPARE(box.button(QMessageBox::Cancel)->text(), QString::fromUtf8("取消"));
    }
    QApplication::removeTranslator(&qtTexts);
  }

  // The user closes the window while the rows are still being filled in: the fill stops, the
  // event loop ends with 0 once the handler has returned, and nothing touches the closed window.
  // It runs the application's event loop, so it comes last.
  void closingDuringAFillAbandonsItAndEndsTheLoop() {
    LoopbackServer server;
    server.Serve("/share", Page(SharePage(500)));
    MainWindow window;
    window.ShowCentred();
    Find<QLineEdit>(window, "编辑框1")->setText(QString::fromStdString(server.Url("/share")));
    bool handlerReturned = false;
    QTimer::singleShot(0, [&] {
      DuringFill(window, [&] { window.close(); });
      window.FetchButtonClicked();
      handlerReturned = true;
    });
    QTimer hang;  // a loop that does not end fails instead of hanging
    hang.callOnTimeout([] { QCoreApplication::exit(1); });
    hang.start(20000);

    QCOMPARE(QApplication::exec(), 0);

    QVERIFY(handlerReturned);
    QVERIFY(!window.isVisible());
    QVERIFY(!window.busy());
    QVERIFY(window.songModel().Count() > 0);
    QVERIFY(window.songModel().Count() < 500);
    // Whatever still calls the table now finds it gone.
    QCOMPARE(window.songTable().InsertItem(), -1);
    QCOMPARE(window.songTable().GetItemCount(), 0);
  }
};

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
