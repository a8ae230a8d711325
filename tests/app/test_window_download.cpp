// The download button pressed in the window, against a loopback fake of the service: share page,
// play-info endpoint and audio.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <stdlib.h>

#include "app/desktop_integration.h"
#include "app/main_window.h"
#include "app/qt_window_side.h"
#include "app/reason_text.h"
#include "app/remembered_list.h"
#include "app/remembered_settings.h"
#include "app/window_download.h"
#include "download/download_task.h"
#include "support/files.h"
#include "support/loopback_server.h"
#include "support/share_page.h"
#include "text/encoding.h"

using namespace gedan;
using gedan::testing::LoopbackServer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

template <typename Control>
Control* Find(const MainWindow& window, const char* name) {
  return window.findChild<Control*>(QString::fromUtf8(name));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string Audio(int k) {
  std::string bytes(50000 + k * 7919, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + k) & 0xFF);
  return bytes;
}

// The song list of the share page: songs "歌 0", "歌 1", ... with hashes H0, H1, ...
std::string SongsJson(int count) {
  std::string songs = "[";
  for (int k = 0; k < count; ++k) {
    songs += std::string(k > 0 ? "," : "") + "{\"hash\":\"H" + std::to_string(k) +
             "\",\"song_name\":\"歌 " + std::to_string(k) + "\",\"album_id\":\"1\"}";
  }
  return songs + "]";
}

std::string PlayInfoAnswer(const std::string& playUrl) {
  return "{\"data\":{\"play_url\":\"" + playUrl + "\"}}";
}

// Answers every message box that comes up, in turn with the buttons given (the last one again
// once they are used up), noting the texts and when each was answered.
class BoxAnswerer : public QObject {
 public:
  explicit BoxAnswerer(QList<QMessageBox::StandardButton> answers = {QMessageBox::Ok})
      : answers_(std::move(answers)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      texts << box->text();
      const QMessageBox::StandardButton answer =
          answers_.size() > 1 ? answers_.takeFirst() : answers_.first();
      answered.restart();
      if (QAbstractButton* button = box->button(answer)) {
        button->click();
      } else {
        box->done(answer);
      }
    });
    timer_.start(10);
  }
  QStringList texts;
  QElapsedTimer answered;

 private:
  QList<QMessageBox::StandardButton> answers_;
  QTimer timer_;
};

// The loopback service: a share page of `count` songs whose play-info answers `playInfo(hash)`.
void ServeService(LoopbackServer& server, int count,
                  std::function<std::string(const std::string& hash)> playInfo) {
  ::setenv("GEDAN_SERVICE_ORIGIN", server.Url("").c_str(), 1);
  server.Serve("/share", {.body = testing::SharePage(SongsJson(count))});
  server.Handle(
      "/yy/index.php", [playInfo](const httplib::Request& request, httplib::Response& response) {
        response.set_content(playInfo(request.get_param_value("hash")), "application/json");
      });
}

// The service with audio: `count` songs whose play-info answers point at their audio here.
void ServeSongs(LoopbackServer& server, int count) {
  for (int k = 0; k < count; ++k) {
    server.Serve("/audio/H" + std::to_string(k) + ".mp3",
                 {.body = Audio(k), .contentType = "audio/mpeg"});
  }
  ServeService(server, count, [&server](const std::string& hash) {
    return PlayInfoAnswer(server.Url("/audio/" + hash + ".mp3"));
  });
}

// A window on the service, its list fetched, the folder set and `rows` checked.
void FetchAndCheck(MainWindow& window, LoopbackServer& server, const fs::path& folder,
                   const QList<int>& rows) {
  window.show();
  Find<QLineEdit>(window, "编辑框1")->setText(QString::fromStdString(server.Url("/share")));
  Find<QLineEdit>(window, "编辑框2")->setText(QString::fromStdString(folder.string()));
  QTest::mouseClick(Find<QPushButton>(window, "按钮_获取"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
  for (int row : rows) window.songTable().SetCheckState(row, 1);
}

QString StatusTip(MainWindow& window, int row) {
  return window.songModel()
      .data(window.songModel().index(row, kColumnStatus), Qt::ToolTipRole)
      .toString();
}

// The row menu as it is about to show for `row`.
QAction* MenuAction(MainWindow& window, int row, const char* name) {
  Find<QTableView>(window, "超级列表框1")->selectRow(row);
  emit window.rowMenu()->aboutToShow();
  return window.findChild<QAction*>(QString::fromLatin1(name));
}

}  // namespace

class WindowDownloadTest : public QObject {
  Q_OBJECT

 private:
  QtEventPump pump_;
  QtMessageBox messages_;
  QTemporaryDir home_;

 private slots:
  void initTestCase() {
    // What the window remembers stays with this test.
    QVERIFY(home_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.path() + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home_.path() + "/data"));
    InstallEventPump(&pump_);
    InstallMessageBoxSink(&messages_);
  }
  void init() {
    QSettings("gedan", "gedan").clear();
    QFile::remove(RememberedListPath());
  }
  void cleanupTestCase() {
    InstallEventPump(nullptr);
    InstallMessageBoxSink(nullptr);
  }

  void downloadButtonSavesTheCheckedSongs() {
    LoopbackServer server;
    ServeSongs(server, 3);
    const testing::TempDirectory templFolder("gedan-window");
    const fs::path templ = templFolder.path();
    QVERIFY(!templ.empty());
    const fs::path directory = templ / "songs";

    DownloadSession session(nullptr, {.pacing = false});
    MainWindow window;
    ConnectDownloads(window, session);
    window.show();
    Find<QLineEdit>(window, "编辑框1")->setText(QString::fromStdString(server.Url("/share")));
    Find<QLineEdit>(window, "编辑框2")->setText(QString::fromStdString(directory.string() + "/"));
    QTest::mouseClick(Find<QPushButton>(window, "按钮_获取"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
    QCOMPARE(window.songTable().GetItemCount(), 3);
    window.songTable().SetCheckState(0, 1);
    window.songTable().SetCheckState(2, 1);

    QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
    QVERIFY(window.busy());
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);

    for (int row : {0, 2}) {
      QCOMPARE(window.songTable().GetItemText(row, kColumnStatus), Text(kStatusDone));
      QCOMPARE(window.songTable().GetCheckState(row), 0);
      const fs::path file = directory / ("歌 " + std::to_string(row) + ".mp3");
      QVERIFY(ReadFile(file) == Audio(row));
    }
    QCOMPARE(window.songTable().GetItemText(1, kColumnStatus), Text());
    // The saved rows' bars are full; the run ends with one summary in the window (no tray here).
    QCOMPARE(window.songModel().Progress(0), 1.0);
    QCOMPARE(window.songModel().Progress(2), 1.0);
    QVERIFY(window.songModel().Progress(1) < 0);
    auto* summary = window.findChild<QLabel*>(QStringLiteral("runSummaryText"));
    QVERIFY(summary != nullptr && summary->isVisible());
    QCOMPARE(summary->text(), QString::fromUtf8("2 首完成，0 首失败"));
    QVERIFY(!window.windowTitle().contains('%'));
    QVERIFY(!fs::exists(directory / "歌 1.mp3"));
    QVERIFY(Find<QPushButton>(window, "按钮_下载")->isEnabled());
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
    fs::remove_all(templ);
  }

  // 停止 ends the run within a second, keeping the song's ".part"; so does a close, after one
  // question, and the settings are remembered.
  void stopAndCloseEndARunWithinASecond() {
    LoopbackServer server;
    // About 1.6 MB/s: the song takes several seconds.
    testing::FileOptions slow;
    slow.delayMs = 20;
    slow.bytesPerPiece = 32 * 1024;
    server.ServeFile("/audio/H0.mp3", std::string(8 << 20, 'x'), slow);
    ServeService(server, 1,
                 [&](const std::string&) { return PlayInfoAnswer(server.Url("/audio/H0.mp3")); });
    const testing::TempDirectory directoryFolder("gedan-window");
    const fs::path directory = directoryFolder.path();
    const fs::path part = directory / "歌 0.mp3.part";

    DownloadSession session(nullptr, {.pacing = false});
    MainWindow window;
    WindowDownloads* downloads = ConnectDownloads(window, session);
    FetchAndCheck(window, server, directory, {0});
    auto* stop = Find<QPushButton>(window, "按钮_停止");
    QVERIFY(!stop->isEnabled());

    QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
    QVERIFY(stop->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(part) && fs::file_size(part) > 0, 20000);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!downloads->running(), 1000);
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(fs::exists(part) && !fs::exists(directory / "歌 0.mp3"));
    // Stopped is no failure: the row says so in its own word, grey, with no reason to give, and
    // keeps its check mark for the next run; the summary counts it as stopped.
    QTRY_COMPARE(window.songModel()
                     .data(window.songModel().index(0, kColumnStatus), Qt::DisplayRole)
                     .toString(),
                 QString::fromUtf8("已停止"));
    QCOMPARE(window.songModel()
                 .data(window.songModel().index(0, kColumnStatus), Qt::ForegroundRole)
                 .value<QColor>(),
             QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text));
    QVERIFY(StatusTip(window, 0).isEmpty());
    QCOMPARE(window.songTable().GetCheckState(0), 1);
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("runSummaryText"))->text(),
             QString::fromUtf8("0 首完成，0 首失败，1 首已停止"));
    QVERIFY(!stop->isEnabled() && Find<QPushButton>(window, "按钮_下载")->isEnabled());

    // Again, and the user closes the window: asked once, "no" keeps the run going.
    Find<QSpinBox>(window, "同时下载")->setValue(3);
    QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        window.songTable().GetItemText(0, kColumnStatus) == kStatusStarting ||
            window.songTable().GetItemText(0, kColumnStatus) == kStatusDownloading,
        20000);
    {
      BoxAnswerer no({QMessageBox::Cancel});
      QVERIFY(!window.close());
      QCOMPARE(no.texts,
               QStringList{QString::fromUtf8("下载进行中，退出后下次可继续。确定退出？")});
    }
    QVERIFY(window.isVisible() && downloads->running());
    BoxAnswerer yes({QMessageBox::Ok});
    QVERIFY(window.close());
    QCOMPARE(yes.texts.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!downloads->running(), 1000);
    QVERIFY(yes.answered.elapsed() < 1000);
    QVERIFY(fs::exists(part) && !fs::exists(directory / "歌 0.mp3"));
    const RememberedSettings remembered;
    QCOMPARE(remembered.Workers(), 3);
    QCOMPARE(remembered.Directory(),
             std::optional<QString>(QString::fromStdString(directory.string())));
    QVERIFY(QFile::exists(RememberedListPath()));
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
    fs::remove_all(directory);
  }

  // Every failed row says why: in its status tooltip and in the row menu, the terminal's words.
  void failedRowsSayWhy() {
    LoopbackServer server;
    server.Serve("/page.mp3", {.body = "<html><body>not here</body></html>"});
    ServeService(server, 3, [&](const std::string& hash) {
      if (hash == "H0") return PlayInfoAnswer(server.Url("/missing.mp3"));
      if (hash == "H1")
        return std::string("{\"data\":{}}");  // no play URL: fails before its transfer
      return PlayInfoAnswer(server.Url("/page.mp3"));
    });
    const testing::TempDirectory directoryFolder("gedan-window");
    const fs::path directory = directoryFolder.path();
    DownloadSession session(nullptr, {.pacing = false});
    MainWindow window;
    ConnectDownloads(window, session);
    FetchAndCheck(window, server, directory, {0, 1, 2});
    QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);

    // In the window's language: Chinese here, English once its translation is loaded.
    const QStringList because = {QString::fromUtf8("服务器返回 HTTP 404"),
                                 QString::fromUtf8("没有播放地址"),
                                 QString::fromUtf8("服务返回的是网页，而不是音频")};
    for (int row = 0; row < 3; ++row) {
      QCOMPARE(window.songTable().GetItemText(row, kColumnStatus), Text(kStatusFailed));
      QVERIFY2(StatusTip(window, row).contains(because[row]), qPrintable(StatusTip(window, row)));
      QAction* reason = MenuAction(window, row, "failureReason");
      QVERIFY(reason->isVisible());
      QVERIFY2(reason->text().contains(because[row]), qPrintable(reason->text()));
    }
    QCOMPARE(ReasonText("no play URL"), QString::fromUtf8("没有播放地址"));
    QTranslator english;
    QVERIFY(LoadTranslation(english, QLocale("en_US")));
    QApplication::installTranslator(&english);
    QCOMPARE(ReasonText("no play URL"), QStringLiteral("no play URL"));
    QApplication::removeTranslator(&english);
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("runSummaryText"))->text(),
             QString::fromUtf8("0 首完成，3 首失败"));
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
    fs::remove_all(directory);
  }

  // The folder is made with its parents; one that cannot be made is said once, and no song is
  // tried.
  void foldersAreMadeWithTheirParentsOrRefusedOnce() {
    LoopbackServer server;
    server.Serve("/audio/H0.mp3", {.body = Audio(0), .contentType = "audio/mpeg"});
    ServeService(server, 2,
                 [&](const std::string&) { return PlayInfoAnswer(server.Url("/audio/H0.mp3")); });
    const testing::TempDirectory topFolder("gedan-window");
    const fs::path top = topFolder.path();
    {
      DownloadSession session(nullptr, {.pacing = false});
      MainWindow window;
      ConnectDownloads(window, session);
      FetchAndCheck(window, server, top / "歌曲" / "新歌单", {0});
      QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
      QCOMPARE(window.songTable().GetItemText(0, kColumnStatus), Text(kStatusDone));
      QVERIFY(ReadFile(top / "歌曲" / "新歌单" / "歌 0.mp3") == Audio(0));
    }
    std::ofstream(top / "a file") << "x";
    DownloadSession session(nullptr, {.pacing = false});
    MainWindow window;
    ConnectDownloads(window, session);
    FetchAndCheck(window, server, top / "a file" / "songs", {0, 1});
    const std::size_t requests = server.Requests().size();
    BoxAnswerer ok;
    QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy() && !ok.texts.isEmpty(), 20000);
    QTest::qWait(50);
    QCOMPARE(ok.texts.size(), 1);
    QVERIFY2(
        ok.texts[0].contains(QString::fromUtf8("无法创建文件夹")) && ok.texts[0].contains("a file"),
        qPrintable(ok.texts[0]));
    QCOMPARE(server.Requests().size(), requests);  // not one play-info request
    for (int row : {0, 1}) {
      QCOMPARE(window.songTable().GetItemText(row, kColumnStatus), Text(kStatusFailed));
      QVERIFY2(StatusTip(window, row).contains(QString::fromUtf8("无法创建文件夹")),
               qPrintable(StatusTip(window, row)));
    }
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
    fs::remove_all(top);
  }

  // A song whose server refuses every connection shows its retries, and 跳过 gives it up: the
  // next song goes on.
  void aRetryingSongShowsItsCountAndCanBeSkipped() {
    LoopbackServer server;
    server.Serve("/audio/H1.mp3", {.body = Audio(1), .contentType = "audio/mpeg"});
    ServeService(server, 2, [&](const std::string& hash) {
      return PlayInfoAnswer(hash == "H0" ? std::string("http://127.0.0.1:1/H0.mp3")
                                         : server.Url("/audio/H1.mp3"));
    });
    const testing::TempDirectory directoryFolder("gedan-window");
    const fs::path directory = directoryFolder.path();
    DownloadSession session(nullptr, {.retryIntervalMs = 100, .pacing = false});
    MainWindow window;
    WindowDownloads* downloads = ConnectDownloads(window, session);
    FetchAndCheck(window, server, directory, {0, 1});
    QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
    // "无法连接到 127.0.0.1（连接被拒绝） [...]；重试 N/999", N counting up.
    const QRegularExpression retry(QString::fromUtf8("；重试 (\\d+)/999$"));
    QTRY_VERIFY_WITH_TIMEOUT(retry.match(StatusTip(window, 0)).captured(1).toInt() >= 2, 20000);
    QVERIFY2(StatusTip(window, 0).contains(QString::fromUtf8("（连接被拒绝）")),
             qPrintable(StatusTip(window, 0)));
    QVERIFY(!MenuAction(window, 1, "skipSong")->isVisible());
    QAction* skip = MenuAction(window, 0, "skipSong");
    QVERIFY(skip->isVisible());
    skip->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!downloads->running(), 20000);
    QCOMPARE(window.songTable().GetItemText(0, kColumnStatus), Text(kStatusFailed));
    QCOMPARE(StatusTip(window, 0), QString::fromUtf8("已跳过"));
    QCOMPARE(window.songTable().GetItemText(1, kColumnStatus), Text(kStatusDone));
    QVERIFY(StatusTip(window, 1).isEmpty());
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
    fs::remove_all(directory);
  }

  // 同时下载 runs that many songs at once.
  void songsAtOnce() {
    LoopbackServer server;
    std::mutex mutex;
    std::set<std::string> inFlight;
    std::size_t most = 0;
    for (int k = 0; k < 4; ++k) {
      server.Handle("/audio/H" + std::to_string(k) + ".mp3",
                    [&](const httplib::Request& request, httplib::Response& response) {
                      {
                        std::lock_guard lock(mutex);
                        inFlight.insert(request.path);
                        most = std::max(most, inFlight.size());
                      }
                      std::this_thread::sleep_for(300ms);
                      response.set_content(Audio(2), "audio/mpeg");
                      std::lock_guard lock(mutex);
                      inFlight.erase(request.path);
                    });
    }
    ServeService(server, 4, [&](const std::string& hash) {
      return PlayInfoAnswer(server.Url("/audio/" + hash + ".mp3"));
    });
    const testing::TempDirectory directoryFolder("gedan-window");
    const fs::path directory = directoryFolder.path();
    DownloadSession session(nullptr, {.pacing = false});
    MainWindow window;
    ConnectDownloads(window, session);
    FetchAndCheck(window, server, directory, {0, 1, 2, 3});
    Find<QSpinBox>(window, "同时下载")->setValue(4);
    QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
    for (int row = 0; row < 4; ++row)
      QCOMPARE(window.songTable().GetItemText(row, kColumnStatus), Text(kStatusDone));
    QVERIFY(most >= 2);
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
    fs::remove_all(directory);
  }

  // The service is slow to tell where a song is: the window goes on answering the user, and a
  // close ends the waiting request at once.
  void aSlowPlayInfoAnswerLeavesTheWindowFree() {
    // Before the server, whose handler threads read it until they have ended.
    std::atomic<bool> released = false;
    LoopbackServer server;
    ServeService(server, 2, [&](const std::string&) {
      for (int k = 0; k < 200 && !released; ++k) std::this_thread::sleep_for(50ms);
      return PlayInfoAnswer(server.Url("/none.mp3"));
    });
    const testing::TempDirectory templFolder("gedan-window");
    const fs::path templ = templFolder.path();
    QVERIFY(!templ.empty());

    DownloadSession session(nullptr, {.pacing = false});
    MainWindow window;
    WindowDownloads* downloads = ConnectDownloads(window, session);
    window.show();
    Find<QLineEdit>(window, "编辑框1")->setText(QString::fromStdString(server.Url("/share")));
    Find<QLineEdit>(window, "编辑框2")->setText(QString::fromStdString(templ.string()));
    QTest::mouseClick(Find<QPushButton>(window, "按钮_获取"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
    window.songTable().SetCheckState(0, 1);

    QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(server.Requests().size() >= 2, 5000);  // the play-info request
    QVERIFY(downloads->running());
    // A header click goes through the event loop and is handled at once.
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(Find<QTableView>(window, "超级列表框1")->horizontalHeader()->viewport(),
                      Qt::LeftButton, {},
                      QPoint(Find<QTableView>(window, "超级列表框1")
                                     ->horizontalHeader()
                                     ->sectionViewportPosition(kColumnName) +
                                 5,
                             5));
    QTRY_VERIFY_WITH_TIMEOUT(window.songTable().GetCheckState(1) == 1, 100);
    QVERIFY(clock.elapsed() < 100);

    BoxAnswerer yes;
    clock.restart();
    window.close();
    QTRY_VERIFY_WITH_TIMEOUT(!downloads->running(), 1000);
    QVERIFY(clock.elapsed() < 1000);
    released = true;
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
    fs::remove_all(templ);
  }

  // With the playlist options on, the songs go into a folder named after the page's title and a
  // playlist file lists them in the playlist's order.
  void thePlaylistOptionsGiveAFolderAndAPlaylistFile() {
    LoopbackServer server;
    ServeSongs(server, 3);
    server.Serve("/share",
                 {.body = testing::SharePage(SongsJson(3), "<meta charset=\"utf-8\">", "夏/日")});
    const testing::TempDirectory templFolder("gedan-window");
    const fs::path templ = templFolder.path();
    QVERIFY(!templ.empty());

    DownloadSession session(nullptr, {.pacing = false});
    MainWindow window;
    window.settings().SetLibraryOption("folder", true);
    window.settings().SetLibraryOption("m3u", true);
    ConnectDownloads(window, session);
    window.show();
    Find<QLineEdit>(window, "编辑框1")->setText(QString::fromStdString(server.Url("/share")));
    Find<QLineEdit>(window, "编辑框2")->setText(QString::fromStdString(templ.string()));
    QTest::mouseClick(Find<QPushButton>(window, "按钮_获取"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
    window.songTable().SetCheckState(2, 1);
    window.songTable().SetCheckState(0, 1);
    QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
    window.settings().SetLibraryOption("folder", false);
    window.settings().SetLibraryOption("m3u", false);

    const fs::path folder = templ / "夏_日";
    QVERIFY(ReadFile(folder / "歌 2.mp3") == Audio(2));
    QCOMPARE(QString::fromStdString(ReadFile(folder / "夏_日.m3u8")),
             QString::fromUtf8("#EXTM3U\n#EXTINF:-1,歌 0\n歌 0.mp3\n#EXTINF:-1,歌 2\n歌 2.mp3\n"));
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
    fs::remove_all(templ);
  }
};

QTEST_MAIN(WindowDownloadTest)
#include "test_window_download.moc"
