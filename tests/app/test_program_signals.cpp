// The program told to end in the middle of a run (SIGTERM, as a desktop session or a service
// manager ends it): it ends as a close of its window does, and the next start finds the run where
// it was left. The test runs itself a second time as the program (ProgramMain, as `gedan LINK`)
// under the offscreen platform; in that child, a watcher presses 下载 once the list is in. The
// parent serves the songs slowly, sends SIGTERM once a ".part" file grows, and reads what the
// child remembered into a fresh window.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "app/main_window.h"
#include "app/program.h"
#include "app/remembered_settings.h"
#include "download/download_task.h"
#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/share_page.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kFolderVariable = "GEDAN_TEST_SONG_FOLDER";
bool inChild = false;

// In the child, once the window shows the fetched list: the folder, both songs checked, 下载.
void PressDownloadWhenListed() {
  if (!inChild) return;
  auto* poll = new QTimer(QCoreApplication::instance());
  QObject::connect(poll, &QTimer::timeout, [poll] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* window = qobject_cast<gedan::MainWindow*>(widget);
      if (window == nullptr || !window->isVisible() || window->busy()) continue;
      if (window->songTable().GetItemCount() == 0) continue;
      poll->stop();
      window->findChild<QLineEdit*>(QString::fromUtf8("编辑框2"))
          ->setText(QString::fromLocal8Bit(qgetenv(kFolderVariable)));
      for (int row = 0; row < window->songTable().GetItemCount(); ++row)
        window->songTable().SetCheckState(row, 1);
      window->findChild<QPushButton*>(QString::fromUtf8("按钮_下载"))->click();
    }
  });
  poll->start(10);
}
Q_COREAPP_STARTUP_FUNCTION(PressDownloadWhenListed)

bool Check(bool ok, const char* what) {
  if (!ok) std::printf("FAIL: %s\n", what);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--child") {
    inChild = true;
    char* program[] = {argv[0], argv[2], nullptr};
    return gedan::ProgramMain(2, program);
  }

  QTemporaryDir home;  // what the program remembers stays with this test
  setenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit().constData(), 1);
  setenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit().constData(), 1);
  unsetenv("GEDAN_NOTICE_URL");
  const fs::path folder = fs::path(home.path().toStdString()) / "songs";
  setenv(kFolderVariable, folder.c_str(), 1);

  gedan::testing::LoopbackServer server;
  gedan::testing::FileOptions slow;  // about 1.6 MB/s: each song takes seconds
  slow.delayMs = 20;
  slow.bytesPerPiece = 32 * 1024;
  for (const char* hash : {"A", "B"})
    server.ServeFile(std::string("/audio/") + hash + ".mp3", std::string(8 << 20, 'x'), slow);
  setenv("GEDAN_SERVICE_ORIGIN", server.Url("").c_str(), 1);
  server.Serve("/share", {.body = gedan::testing::SharePage(
                              R"([{"hash":"A","song_name":"一"},{"hash":"B","song_name":"二"}])",
                              "<meta charset=\"utf-8\">", "夏日")});
  server.Handle(
      "/yy/index.php", [&server](const httplib::Request& request, httplib::Response& response) {
        const std::string audio = server.Url("/audio/" + request.get_param_value("hash") + ".mp3");
        response.set_content("{\"data\":{\"play_url\":\"" + audio + "\"}}", "application/json");
      });

  const fs::path part = folder / "一.mp3.part";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  gedan::testing::ChildProcess child(self, {"--child", server.Url("/share")});
  for (int k = 0; k < 2000 && !(fs::exists(part) && fs::file_size(part) > 0); ++k)
    std::this_thread::sleep_for(10ms);
  bool ok = Check(fs::exists(part) && fs::file_size(part) > 0, "the run started");
  const auto signalled = std::chrono::steady_clock::now();
  child.Signal(SIGTERM);
  const gedan::testing::ChildResult result = child.Wait(20000);
  const auto took = std::chrono::steady_clock::now() - signalled;
  // Ended by itself, not by the signal, and without waiting for the songs.
  ok &= Check(result.exitCode == 0, "the program ended as after a close");
  ok &= Check(took < 5s, "the program ended within seconds");
  ok &= Check(fs::exists(part) && !fs::exists(folder / "一.mp3"), "the .part file stays");

  // The next start.
  QApplication application(argc, argv);
  gedan::MainWindow window;
  ok &= Check(window.findChild<QLineEdit*>(QString::fromUtf8("编辑框2"))->text() ==
                  QString::fromStdString(folder.string()),
              "the folder of the run is back");
  ok &= Check(gedan::RememberedSettings().Directory() == QString::fromStdString(folder.string()),
              "the settings hold the folder");
  ok &= Check(window.findChild<QLineEdit*>(QString::fromUtf8("编辑框1"))->text() ==
                  QString::fromStdString(server.Url("/share")),
              "the link is back");
  ok &= Check(window.songTable().GetItemCount() == 2, "the list is back");
  for (int row = 0; row < window.songTable().GetItemCount(); ++row)
    ok &= Check(window.songTable().GetCheckState(row) == 1, "the songs left are checked");
  ok &= Check(window.songTable().GetItemText(0, gedan::kColumnStatus) != gedan::kStatusDownloading,
              "no song says it is still downloading");

  std::printf(
      "%s: exit %d after %lld ms\n%s", ok ? "PASS" : "FAIL", result.exitCode,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
      result.err.c_str());
  return ok ? 0 : 1;
}
