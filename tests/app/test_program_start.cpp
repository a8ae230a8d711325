// `gedan LINK`: the program fetches LINK as soon as its window is up. Runs ProgramMain itself
// against a loopback share page and closes the window once the table is filled.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main_window.h"
#include "app/program.h"
#include "support/loopback_server.h"

namespace {

int rowsSeen = -1;
bool timedOut = false;

// Runs inside ProgramMain, once its application object exists: watches for the main window and
// closes it when the fetch has filled the table (or after 20 s).
void WatchTheWindow() {
  auto* poll = new QTimer(QCoreApplication::instance());
  auto* limit = new QTimer(QCoreApplication::instance());
  QObject::connect(poll, &QTimer::timeout, [] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* window = qobject_cast<gedan::MainWindow*>(widget);
      if (window == nullptr || !window->isVisible() || window->busy()) continue;
      if (window->songTable().GetItemCount() == 0) continue;
      rowsSeen = window->songTable().GetItemCount();
      window->close();
    }
  });
  QObject::connect(limit, &QTimer::timeout, [] {
    timedOut = true;
    for (QWidget* widget : QApplication::topLevelWidgets()) widget->close();
  });
  poll->start(10);
  limit->setSingleShot(true);
  limit->start(20000);
}
Q_COREAPP_STARTUP_FUNCTION(WatchTheWindow)

}  // namespace

int main() {
  QTemporaryDir config;  // the window remembers the link: not in the user's configuration
  setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
  // The download archive likewise stays out of the user's data.
  setenv("XDG_DATA_HOME", config.path().toLocal8Bit().constData(), 1);
  unsetenv("GEDAN_NOTICE_URL");

  gedan::testing::LoopbackServer server;
  gedan::testing::CannedResponse page;
  page.body =
      "<html><head><meta charset=\"utf-8\"></head><script>var dataFromSmarty = "
      R"([{"hash":"A","song_name":"一","album_id":"1"},{"hash":"B","song_name":"二","album_id":"2"}])"
      ",//当前页面歌曲信息\n</script></html>";
  server.Serve("/share", page);

  std::string program = "gedan";
  std::string link = server.Url("/share");
  char* argv[] = {program.data(), link.data(), nullptr};
  const int result = gedan::ProgramMain(2, argv);

  const bool ok = result == 0 && !timedOut && rowsSeen == 2 && server.Requests().size() == 1;
  std::printf("%s: exit %d, %d rows, %zu requests%s\n", ok ? "PASS" : "FAIL", result, rowsSeen,
              server.Requests().size(), timedOut ? ", timed out" : "");
  return ok ? 0 : 1;
}
