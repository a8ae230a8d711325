// The download button pressed in the window, against a loopback fake of the service: share page,
// play-info endpoint and audio.

#include <QApplication>
#include <QCheckBox>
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
#include "window_test_home.h"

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
  gedan::testing::WindowTestHome home_;

 private slots:
  void initTestCase() {
    // What the window remembers stays with this test.
    QVERIFY(home_.SetUp());
  }
  void init() { home_.Forget(); }
  void cleanupTestCase() { home_.TearDown(); }

  void downloadButtonSavesTheCheckedSongs() {
    LoopbackServer server;
    ServeSongs(server, 3);
    const testing::TempDirectory templFolder("gedan-window");
    const fs::path templ = templFolder.path();
    QVERIFY(!templ.empty());
    const fs::path directory = templ / "songs";

    const SessionOptions session{.pacing = false};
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
    // They read as the files' sizes, with no pace left over from the transfer.
    for (int row : {0, 2}) {
      const QModelIndex cell = window.songModel().index(row, kColumnProgress);
      const fs::path file = directory / ("歌 " + std::to_string(row) + ".mp3");
      QCOMPARE(cell.data(SongTableModel::kSizeRole).toLongLong(),
               static_cast<qint64>(fs::file_size(file)));
      QVERIFY(!cell.data(SongTableModel::kSpeedRole).isValid());
    }
    auto* summary = window.findChild<QLabel*>(QStringLiteral("runSummaryText"));
    QVERIFY(summary != nullptr && summary->isVisible());
    QCOMPARE(summary->text(), QString::fromUtf8("2 首完成，0 首出错"));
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

    const SessionOptions session{.pacing = false};
    MainWindow window;
    WindowDownloads* downloads = ConnectDownloads(window, session);
    FetchAndCheck(window, server, directory, {0});
    auto* stop = Find<QPushButton>(window, "按钮_停止");
    QVERIFY(!stop->isEnabled());

    QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
    QVERIFY(stop->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(part) && fs::file_size(part) > 0, 20000);
    // While it goes, its cell reads its share and its pace.
    const QModelIndex progress = window.songModel().index(0, kColumnProgress);
    QTRY_VERIFY_WITH_TIMEOUT(progress.data(SongTableModel::kSpeedRole).isValid(), 5000);
    QCOMPARE(progress.data(SongTableModel::kSizeRole).toLongLong(), qint64{8 << 20});
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!downloads->running(), 1000);
    QVERIFY(clock.elapsed() < 1000);
    // Stopped, it has no pace any more.
    QTRY_VERIFY(!progress.data(SongTableModel::kSpeedRole).isValid());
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
             QString::fromUtf8("0 首完成，0 首出错，1 首已停止"));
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
    const SessionOptions session{.pacing = false};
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
             QString::fromUtf8("0 首完成，3 首出错"));
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
    fs::remove_all(directory);
  }

  // The folder is made with its parents. One that cannot be made, or that takes no file, is said
  // once and nothing starts: no song is tried or touched, the title shows no run, and the folder
  // remembered is still the last one that worked.
  void foldersAreMadeWithTheirParentsOrRefusedOnce() {
    LoopbackServer server;
    server.Serve("/audio/H0.mp3", {.body = Audio(0), .contentType = "audio/mpeg"});
    ServeService(server, 2,
                 [&](const std::string&) { return PlayInfoAnswer(server.Url("/audio/H0.mp3")); });
    const testing::TempDirectory topFolder("gedan-window");
    const fs::path top = topFolder.path();
    const fs::path good = top / "歌曲" / "新歌单";
    {
      const SessionOptions session{.pacing = false};
      MainWindow window;
      ConnectDownloads(window, session);
      FetchAndCheck(window, server, good, {0});
      QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
      QCOMPARE(window.songTable().GetItemText(0, kColumnStatus), Text(kStatusDone));
      QVERIFY(ReadFile(good / "歌 0.mp3") == Audio(0));
      window.close();
    }
    std::ofstream(top / "a file") << "x";
    const struct {
      fs::path folder;
      const char* why;
    } refused[] = {
        {top / "a file" / "songs", "无法创建文件夹"},
        {"/proc/self", "无法在文件夹 /proc/self 中写入"},  // there, but no file can be made in it
    };
    for (const auto& [folder, why] : refused) {
      const SessionOptions session{.pacing = false};
      MainWindow window;
      ConnectDownloads(window, session);
      FetchAndCheck(window, server, folder, {0, 1});
      const std::size_t requests = server.Requests().size();
      QStringList titles;
      QTimer titleWatch;
      connect(&titleWatch, &QTimer::timeout, [&] { titles << window.windowTitle(); });
      titleWatch.start(1);
      BoxAnswerer ok;
      QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(!window.busy() && !ok.texts.isEmpty(), 20000);
      QTest::qWait(50);
      QCOMPARE(ok.texts.size(), 1);
      QVERIFY2(ok.texts[0].contains(QString::fromUtf8(why)), qPrintable(ok.texts[0]));
      QCOMPARE(server.Requests().size(), requests);  // not one play-info request
      QVERIFY(titles.filter(QStringLiteral("%")).isEmpty());
      for (int row : {0, 1}) {
        QCOMPARE(window.songTable().GetItemText(row, kColumnStatus), Text());
        QCOMPARE(window.songTable().GetCheckState(row), 1);
      }
      // The field keeps what the user typed; the next start comes back to the folder that worked.
      QCOMPARE(Find<QLineEdit>(window, "编辑框2")->text(), QString::fromStdString(folder.string()));
      window.close();
      QCOMPARE(RememberedSettings().Directory(),
               std::optional<QString>(QString::fromStdString(good.string())));
      MainWindow restarted;
      QCOMPARE(Find<QLineEdit>(restarted, "编辑框2")->text(),
               QString::fromStdString(good.string()));
    }
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
    fs::remove_all(top);
  }

  // External mode without the helper program on the PATH (or beside the program): nothing is
  // started, and each checked row says why it failed; the summary counts them.
  void aMissingHelperFailsEachRowSayingWhy() {
    LoopbackServer server;
    ServeSongs(server, 3);
    const testing::TempDirectory templFolder("gedan-window");
    const fs::path templ = templFolder.path();
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(QString::fromStdString(templ.string())));
    const SessionOptions session{.pacing = false};
    MainWindow window;
    ConnectDownloads(window, session);
    FetchAndCheck(window, server, templ / "songs", {0, 2});
    Find<QCheckBox>(window, "选择框1")->setChecked(true);
    const std::size_t requests = server.Requests().size();
    QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
    qputenv("PATH", path);
    for (int row : {0, 2}) {
      QCOMPARE(window.songTable().GetItemText(row, kColumnStatus), Text(kStatusFailed));
      QVERIFY2(StatusTip(window, row).contains(QString::fromUtf8("找不到 xz.exe")),
               qPrintable(StatusTip(window, row)));
      QVERIFY2(MenuAction(window, row, "failureReason")->text().contains("xz.exe"),
               qPrintable(MenuAction(window, row, "failureReason")->text()));
    }
    QCOMPARE(window.songTable().GetItemText(1, kColumnStatus), Text());
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("runSummaryText"))
                ->text()
                .startsWith(QString::fromUtf8("0 首完成，2 首")));
    QCOMPARE(server.Requests().size(), requests);
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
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
    const SessionOptions session{.retryIntervalMs = 100, .pacing = false};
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
    const SessionOptions session{.pacing = false};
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

    const SessionOptions session{.pacing = false};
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

    const SessionOptions session{.pacing = false};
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

  // The playlist file lists every song of the list that is in the folder, in the list's order,
  // whichever were checked for the run that wrote it, and keeps its one name after a restart.
  // Two songs of one name each keep their own file, whichever of them are checked.
  void thePlaylistFileListsTheSongsOfEveryRun() {
    LoopbackServer server;
    ServeSongs(server, 4);
    const std::string songs =
        R"([{"hash":"H0","song_name":"歌 0"},{"hash":"H1","song_name":"Dup"},)"
        R"({"hash":"H2","song_name":"Dup"},{"hash":"H3","song_name":"歌 3"}])";
    server.Serve("/share", {.body = testing::SharePage(songs, "<meta charset=\"utf-8\">", "夏日")});
    const testing::TempDirectory templFolder("gedan-window");
    const fs::path directory = templFolder.path();
    const std::string all =
        "#EXTM3U\n#EXTINF:-1,歌 0\n歌 0.mp3\n#EXTINF:-1,Dup\nDup.mp3\n#EXTINF:-1,Dup\nDup (2).mp3\n"
        "#EXTINF:-1,歌 3\n歌 3.mp3\n";
    const std::set<std::string> files = {"歌 0.mp3", "Dup.mp3", "Dup (2).mp3", "歌 3.mp3",
                                         "夏日.m3u8"};
    const SessionOptions session{.pacing = false};
    {
      MainWindow window;
      window.settings().SetLibraryOption("m3u", true);
      ConnectDownloads(window, session);
      FetchAndCheck(window, server, directory, {0, 2});
      QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
      QVERIFY(ReadFile(directory / "Dup (2).mp3") == Audio(2));
      QCOMPARE(ReadFile(directory / "夏日.m3u8"),
               std::string("#EXTM3U\n#EXTINF:-1,歌 0\n歌 0.mp3\n#EXTINF:-1,Dup\nDup (2).mp3\n"));
      // The rest, the saved songs unchecked now.
      window.songTable().SetCheckState(1, 1);
      window.songTable().SetCheckState(3, 1);
      QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
      QVERIFY(ReadFile(directory / "Dup.mp3") == Audio(1));
      QVERIFY(ReadFile(directory / "Dup (2).mp3") == Audio(2));
      QCOMPARE(ReadFile(directory / "夏日.m3u8"), all);
      window.close();
    }
    // Restarted, the list restored and not fetched again: one song again, the same file.
    MainWindow window;
    ConnectDownloads(window, session);
    window.show();
    QCOMPARE(window.songTable().GetItemCount(), 4);
    window.songTable().SetCheckState(3, 1);
    QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
    QCOMPARE(window.songTable().GetItemText(3, kColumnStatus), Text(kStatusPresent));
    QCOMPARE(testing::FilesIn(directory), files);
    QCOMPARE(ReadFile(directory / "夏日.m3u8"), all);
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
  }

  // What the window needs to take up an unfinished run is remembered as it changes, not only at
  // a close: a window started after a kill comes back to the same link, folder, checks, statuses
  // and reasons.
  void theWindowRemembersItsStateWithoutAClose() {
    LoopbackServer server;
    server.Serve("/audio/H0.mp3", {.body = Audio(0), .contentType = "audio/mpeg"});
    ServeService(server, 3, [&](const std::string& hash) {
      return PlayInfoAnswer(server.Url(hash == "H0" ? "/audio/H0.mp3" : "/missing.mp3"));
    });
    server.Serve("/share",
                 {.body = testing::SharePage(SongsJson(3), "<meta charset=\"utf-8\">", "夏日")});
    const testing::TempDirectory templFolder("gedan-window");
    const fs::path directory = templFolder.path();
    const SessionOptions session{.pacing = false};
    MainWindow window;
    ConnectDownloads(window, session);
    FetchAndCheck(window, server, directory, {0, 1});
    QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
    QCOMPARE(window.songTable().GetItemText(1, kColumnStatus), Text(kStatusFailed));
    // After the run: another check and another folder.
    window.songTable().SetCheckState(2, 1);
    const QString later = QString::fromStdString((directory / "later").string());
    Find<QLineEdit>(window, "编辑框2")->setText(later);
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
          QFile file(RememberedListPath());
          return file.open(QIODevice::ReadOnly) && file.readAll().contains("later");
        }(),
        5000);

    MainWindow restarted;
    QCOMPARE(Find<QLineEdit>(restarted, "编辑框1")->text(),
             QString::fromStdString(server.Url("/share")));
    QCOMPARE(Find<QLineEdit>(restarted, "编辑框2")->text(), later);
    QCOMPARE(AnsiToUtf8(restarted.playlistName()), std::string("夏日"));
    QCOMPARE(restarted.songTable().GetItemCount(), 3);
    for (int row = 0; row < 3; ++row) {
      QCOMPARE(restarted.songTable().GetCheckState(row), window.songTable().GetCheckState(row));
      QCOMPARE(restarted.songTable().GetItemText(row, kColumnStatus),
               window.songTable().GetItemText(row, kColumnStatus));
      QCOMPARE(StatusTip(restarted, row), StatusTip(window, row));
    }
    QCOMPARE(restarted.songTable().GetCheckState(2), 1);
    QVERIFY2(StatusTip(restarted, 1).contains(QString::fromUtf8("服务器返回 HTTP 404")),
             qPrintable(StatusTip(restarted, 1)));
    QVERIFY(MenuAction(restarted, 1, "failureReason")->isVisible());
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
  }
};

QTEST_MAIN(WindowDownloadTest)
#include "test_window_download.moc"
