// The download button pressed in the window, against a loopback fake of the service: share page,
// play-info endpoint and audio.

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace

// No raw string literals in here: moc (Qt 6.4) loses its way in them and generates nothing.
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
    std::string songs = "[";
    for (int k = 0; k < 3; ++k) {
      const std::string hash = "H" + std::to_string(k);
      songs += std::string(k > 0 ? "," : "") + "{\"hash\":\"" + hash + "\",\"song_name\":\"歌 " +
               std::to_string(k) + "\",\"album_id\":\"1\"}";
      server.Serve("/audio/" + hash + ".mp3", {.body = Audio(k), .contentType = "audio/mpeg"});
    }
    server.Serve("/share", {.body = testing::SharePage(songs + "]")});
    server.Handle(
        "/yy/index.php", [&server](const httplib::Request& request, httplib::Response& response) {
          const std::string play = server.Url("/audio/" + request.get_param_value("hash") + ".mp3");
          response.set_content("{\"data\":{\"play_url\":\"" + play + "\"}}", "application/json");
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
    QCOMPARE(window.songTable().GetItemCount(), 3);
    window.songTable().SetCheckState(0, 1);
    window.songTable().SetCheckState(2, 1);

    QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);

    for (int row : {0, 2}) {
      QCOMPARE(window.songTable().GetItemText(row, kColumnStatus), Text(kStatusDone));
      QCOMPARE(window.songTable().GetCheckState(row), 0);
      const fs::path file = directory / ("歌 " + std::to_string(row) + ".mp3");
      QVERIFY(ReadFile(file) == Audio(row));
    }
    QCOMPARE(window.songTable().GetItemText(1, kColumnStatus), Text());
    QVERIFY(!fs::exists(directory / "歌 1.mp3"));
    QVERIFY(Find<QPushButton>(window, "按钮_下载")->isEnabled());
    ::unsetenv("GEDAN_SERVICE_ORIGIN");
    fs::remove_all(templ);
  }
};

QTEST_MAIN(WindowDownloadTest)
#include "test_window_download.moc"
