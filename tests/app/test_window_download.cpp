// The download button pressed in the window, against a loopback fake of the service: share page,
// play-info endpoint and audio.

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <stdlib.h>

#include "app/main_window.h"
#include "app/qt_window_side.h"
#include "app/window_download.h"
#include "download/download_task.h"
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

std::string PlayInfo(const std::string& playUrl) {
  return "{\"data\":{\"play_url\":\"" + playUrl + "\"}}";
}

}  // namespace

class WindowDownloadTest : public QObject {
  Q_OBJECT

 private:
  QtEventPump pump_;

 private slots:
  void initTestCase() { InstallEventPump(&pump_); }
  void cleanupTestCase() { InstallEventPump(nullptr); }

  void downloadButtonSavesTheCheckedSongs() {
    LoopbackServer server;
    ::setenv("GEDAN_SERVICE_ORIGIN", server.Url("").c_str(), 1);
    for (int k = 0; k < 3; ++k) {
      server.Serve("/audio/H" + std::to_string(k) + ".mp3",
                   {.body = Audio(k), .contentType = "audio/mpeg"});
    }
    server.Serve("/share", {.body = testing::SharePage(SongsJson(3))});
    server.Handle(
        "/yy/index.php", [&server](const httplib::Request& request, httplib::Response& response) {
          const std::string play = server.Url("/audio/" + request.get_param_value("hash") + ".mp3");
          response.set_content(PlayInfo(play), "application/json");
        });
    std::string templ = (fs::temp_directory_path() / "gedan-window-XXXXXX").string();
    QVERIFY(::mkdtemp(templ.data()) != nullptr);
    const fs::path directory = fs::path(templ) / "songs";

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

  void closingTheWindowStopsTheSongAndKeepsItsPartFile() {
    LoopbackServer server;
    ::setenv("GEDAN_SERVICE_ORIGIN", server.Url("").c_str(), 1);
    // About 1.6 MB/s: the song takes several seconds.
    testing::FileOptions slow;
    slow.delayMs = 20;
    slow.bytesPerPiece = 32 * 1024;
    server.ServeFile("/audio/H0.mp3", std::string(8 << 20, 'x'), slow);
    server.Serve("/share", {.body = testing::SharePage(SongsJson(1))});
    server.Handle("/yy/index.php", [&server](const httplib::Request&, httplib::Response& response) {
      response.set_content(PlayInfo(server.Url("/audio/H0.mp3")), "application/json");
    });
    std::string templ = (fs::temp_directory_path() / "gedan-window-XXXXXX").string();
    QVERIFY(::mkdtemp(templ.data()) != nullptr);
    const fs::path directory = fs::path(templ);

    DownloadSession session(nullptr, {.pacing = false});
    MainWindow window;
    WindowDownloads* downloads = ConnectDownloads(window, session);
    window.show();
    Find<QLineEdit>(window, "编辑框1")->setText(QString::fromStdString(server.Url("/share")));
    Find<QLineEdit>(window, "编辑框2")->setText(QString::fromStdString(directory.string()));
    QTest::mouseClick(Find<QPushButton>(window, "按钮_获取"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
    window.songTable().SetCheckState(0, 1);
    const fs::path part = directory / "歌 0.mp3.part";

    QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(part) && fs::file_size(part) > 0, 20000);
    QElapsedTimer clock;
    clock.start();
    window.close();
    // The close returns at once; the run's end follows within a second, the song stopped.
    QVERIFY(clock.elapsed() < 1000);
    QTRY_VERIFY_WITH_TIMEOUT(!downloads->running(), 1000);
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(!fs::exists(directory / "歌 0.mp3"));
    QVERIFY(fs::exists(part));
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
    fs::remove_all(templ);
  }

  // The service is slow to tell where a song is: the window goes on answering the user, and a
  // close ends the waiting request at once.
  void aSlowPlayInfoAnswerLeavesTheWindowFree() {
    LoopbackServer server;
    ::setenv("GEDAN_SERVICE_ORIGIN", server.Url("").c_str(), 1);
    server.Serve("/share", {.body = testing::SharePage(SongsJson(2))});
    std::atomic<bool> released = false;
    server.Handle("/yy/index.php", [&](const httplib::Request&, httplib::Response& response) {
      for (int k = 0; k < 200 && !released; ++k) std::this_thread::sleep_for(50ms);
      response.set_content(PlayInfo(server.Url("/none.mp3")), "application/json");
    });
    std::string templ = (fs::temp_directory_path() / "gedan-window-XXXXXX").string();
    QVERIFY(::mkdtemp(templ.data()) != nullptr);

    DownloadSession session(nullptr, {.pacing = false});
    MainWindow window;
    WindowDownloads* downloads = ConnectDownloads(window, session);
    window.show();
    Find<QLineEdit>(window, "编辑框1")->setText(QString::fromStdString(server.Url("/share")));
    Find<QLineEdit>(window, "编辑框2")->setText(QString::fromStdString(templ));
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
    ::setenv("GEDAN_SERVICE_ORIGIN", server.Url("").c_str(), 1);
    for (int k = 0; k < 3; ++k) {
      server.Serve("/audio/H" + std::to_string(k) + ".mp3",
                   {.body = Audio(k), .contentType = "audio/mpeg"});
    }
    server.Serve("/share",
                 {.body = testing::SharePage(SongsJson(3), "<meta charset=\"utf-8\">", "夏/日")});
    server.Handle(
        "/yy/index.php", [&server](const httplib::Request& request, httplib::Response& response) {
          const std::string play = server.Url("/audio/" + request.get_param_value("hash") + ".mp3");
          response.set_content(PlayInfo(play), "application/json");
        });
    std::string templ = (fs::temp_directory_path() / "gedan-window-XXXXXX").string();
    QVERIFY(::mkdtemp(templ.data()) != nullptr);

    DownloadSession session(nullptr, {.pacing = false});
    MainWindow window;
    window.settings().SetLibraryOption("folder", true);
    window.settings().SetLibraryOption("m3u", true);
    ConnectDownloads(window, session);
    window.show();
    Find<QLineEdit>(window, "编辑框1")->setText(QString::fromStdString(server.Url("/share")));
    Find<QLineEdit>(window, "编辑框2")->setText(QString::fromStdString(templ));
    QTest::mouseClick(Find<QPushButton>(window, "按钮_获取"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
    window.songTable().SetCheckState(2, 1);
    window.songTable().SetCheckState(0, 1);
    QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 20000);
    window.settings().SetLibraryOption("folder", false);
    window.settings().SetLibraryOption("m3u", false);

    const fs::path folder = fs::path(templ) / "夏_日";
    QVERIFY(ReadFile(folder / "歌 2.mp3") == Audio(2));
    QCOMPARE(QString::fromStdString(ReadFile(folder / "夏_日.m3u8")),
             QString::fromUtf8("#EXTM3U\n#EXTINF:-1,歌 0\n歌 0.mp3\n#EXTINF:-1,歌 2\n歌 2.mp3\n"));
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
    fs::remove_all(templ);
  }
};

QTEST_MAIN(WindowDownloadTest)
#include "test_window_download.moc"
