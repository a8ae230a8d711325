// One song through the window, as a person downloads it: fetch the share link, check the first
// song, press 下载选中歌曲. Meanwhile another thread posts a click on the song table's header every
// few milliseconds; the time from posting to the header's sectionClicked shows how long the window
// thread leaves input waiting while the download runs.
//
//   QT_QPA_PLATFORM=offscreen window_download_bench --link URL --dir DIR [-x 3] [--every 100]
//       [--block BYTES] [--write-block BYTES]
//
// Prints one JSON object on stdout: the wall time from the button press to the end of the run,
// the engine's own time (from the first sight of the ".part" file to that of the saved song, as
// inotify tells them), and the latencies of the header clicks. Settings and the
// download archive go to a private folder, never to the user's. The exit status is 0 only when the
// song was saved. The fetch and the run work on threads of their own; the window's event loop runs
// meanwhile, as in the program.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "app/main_window.h"
#include "app/qt_window_side.h"
#include "app/song_list_view.h"
#include "app/window_download.h"
#include "download/download_task.h"
#include "download/song_archive.h"

using namespace gedan;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Arguments {
  std::string link;
  std::string directory;
  int connections = 3;
  int everyMs = 100;
  int block = 0;                  // the session's receive block, 0: as the program has it
  std::optional<int> writeBlock;  // the session's write block, 0: every piece as it arrives
};

bool Parse(int argc, char** argv, Arguments& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "--link") {
      args.link = value;
    } else if (arg == "--dir") {
      args.directory = value;
    } else if (arg == "-x") {
      args.connections = std::atoi(value.c_str());
    } else if (arg == "--every") {
      args.everyMs = std::atoi(value.c_str());
    } else if (arg == "--block") {
      args.block = std::atoi(value.c_str());
    } else if (arg == "--write-block") {
      args.writeBlock = std::atoi(value.c_str());
    } else {
      return false;
    }
  }
  return !args.link.empty() && !args.directory.empty() && args.connections >= 1 &&
         args.everyMs >= 1;
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A header click waiting in the window thread's queue since `posted`.
class ClickEvent : public QEvent {
 public:
  static QEvent::Type Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }
  explicit ClickEvent(Clock::time_point at) : QEvent(Kind()), posted(at) {}
  const Clock::time_point posted;
};

// Lives on the window thread: turns each ClickEvent into a real mouse click on the name column's
// header and records, when the header reports the click, how long it waited.
class HeaderClicker : public QObject {
 public:
  explicit HeaderClicker(QHeaderView* header) : header_(header) {
    connect(header_, &QHeaderView::sectionClicked, this, [this](int) {
      if (pending_) latencies_.push_back(Ms(Clock::now() - posted_));
      pending_ = false;
    });
  }

  bool event(QEvent* event) override {
    if (event->type() != ClickEvent::Kind()) return QObject::event(event);
    posted_ = static_cast<ClickEvent*>(event)->posted;
    pending_ = true;
    const int column = kColumnName;
    const QPoint centre(header_->sectionViewportPosition(column) + header_->sectionSize(column) / 2,
                        header_->height() / 2);
    QTest::mouseClick(header_->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    if (pending_) ++unanswered_;
    pending_ = false;
    return true;
  }

  const std::vector<double>& latencies() const { return latencies_; }
  int unanswered() const { return unanswered_; }

 private:
  QHeaderView* header_;
  Clock::time_point posted_;
  bool pending_ = false;
  std::vector<double> latencies_;
  int unanswered_ = 0;
};

// Runs `work` every `every` on its own thread until stopped.
class Ticker {
 public:
  template <typename Work>
  Ticker(std::chrono::milliseconds every, Work work)
      : thread_([this, every, work] {
          std::unique_lock lock(mutex_);
          auto next = Clock::now();
          while (!stop_) {
            work();
            next += every;
            wake_.wait_until(lock, next, [this] { return stop_; });
          }
        }) {}
  ~Ticker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

template <typename Control>
Control* Find(const QWidget& window, const char* name) {
  return window.findChild<Control*>(QString::fromUtf8(name));
}

// Runs the window's event loop, as the program does, until its work (a fetch, a run) is over. The
// end is seen when the window enables its buttons again, not by polling, so that the bench adds no
// wake-ups of its own to the window thread while the engine works.
class EndOfWork : public QObject {
 public:
  EndOfWork(MainWindow& window, QEventLoop& loop) : window_(window), loop_(loop) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The buttons come back just before the window stops being busy: look once it has.
    if (event->type() == QEvent::EnabledChange) {
      QMetaObject::invokeMethod(
          &loop_,
          [this] {
            if (!window_.busy()) loop_.quit();
          },
          Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  MainWindow& window_;
  QEventLoop& loop_;
};

void WaitWhileBusy(MainWindow& window) {
  if (!window.busy()) return;
  QEventLoop loop;
  EndOfWork end(window, loop);
  auto* button = Find<QPushButton>(window, "按钮_下载");
  button->installEventFilter(&end);
  // Only a safety net: should a run end without touching the button, it is still seen.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!window.busy()) loop.quit();
  });
  poll.start(250);
  if (window.busy()) loop.exec();
  button->removeEventFilter(&end);
}

// When the engine's files appear in the folder: a ".part" file while it writes, the song's own
// name once it is done. Told by inotify, so that watching costs the machine nothing meanwhile.
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& directory)
      : origin_(Clock::now()), fd_(::inotify_init1(IN_CLOEXEC)) {
    if (fd_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
    if (::inotify_add_watch(fd_, directory.c_str(), IN_CREATE | IN_MOVED_TO) < 0) return;
    thread_ = std::thread([this] { Watch(); });
  }
  ~FolderWatch() {
    if (thread_.joinable()) {
      const char byte = 0;
      [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &byte, 1);
      thread_.join();
    }
    for (const int fd : {fd_, wake_[0], wake_[1]})
      if (fd >= 0) ::close(fd);
  }
  // When the ".part" file and the saved song were first seen; the start of the watch when not.
  Clock::time_point PartAt() const { return origin_ + Clock::duration(partAt_.load()); }
  Clock::time_point SavedAt() const { return origin_ + Clock::duration(savedAt_.load()); }
  bool SawBoth() const { return partAt_.load() != 0 && savedAt_.load() != 0; }

 private:
  void Watch() {
    alignas(inotify_event) char buffer[16 * 1024];
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN)) {
      const ssize_t length = ::read(fd_, buffer, sizeof buffer);
      if (length <= 0) return;
      const auto at = (Clock::now() - origin_).count();
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        const std::string_view name = event->len > 0 ? event->name : "";
        Clock::rep none = 0;
        if (name.ends_with(".part")) {
          partAt_.compare_exchange_strong(none, at);
        } else if (name.ends_with(".mp3") && partAt_.load() != 0) {
          savedAt_.compare_exchange_strong(none, at);
        }
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  const Clock::time_point origin_;
  int fd_;
  int wake_[2] = {-1, -1};
  std::atomic<Clock::rep> partAt_{0}, savedAt_{0};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!Parse(argc, argv, args)) {
    std::fprintf(stderr,
                 "usage: window_download_bench --link SHARE_LINK --dir DIR [-x CONNECTIONS] "
                 "[--every MS] [--block BYTES] [--write-block BYTES]\n");
    return 2;
  }
  // The window remembers its inputs and the session records songs: keep both away from the
  // user's own configuration.
  std::string home = (fs::temp_directory_path() / "gedan-window-bench-XXXXXX").string();
  if (::mkdtemp(home.data()) == nullptr) return 1;
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

  int status = 1;
  {
    QApplication application(argc, argv);
    QtEventPump pump;
    InstallEventPump(&pump);
    SongArchive archive(home + "/data/archive.sqlite3");
    // The window's session options as the program makes them, with the number of connections
    // asked for.
    SessionOptions options;
    options.connections = args.connections;
    options.archive = &archive;
    if (args.block > 0) options.receiveBlock = args.block;
    if (args.writeBlock)
      options.writeBlock = *args.writeBlock > 0 ? *args.writeBlock : kWriteAsRead;
    MainWindow window;
    ConnectDownloads(window, options);
    window.show();
    Find<QLineEdit>(window, "编辑框1")->setText(QString::fromStdString(args.link));
    Find<QLineEdit>(window, "编辑框2")->setText(QString::fromStdString(args.directory));
    QTest::mouseClick(Find<QPushButton>(window, "按钮_获取"), Qt::LeftButton);
    WaitWhileBusy(window);
    SongTable& table = window.songTable();
    if (table.GetItemCount() < 1) {
      std::fprintf(stderr, "window_download_bench: the share link gave no songs\n");
    } else {
      for (int row = 0; row < table.GetItemCount(); ++row) table.SetCheckState(row, row == 0);

      HeaderClicker clicker(window.findChild<SongListView*>()->horizontalHeader());
      // The engine's own time, seen from outside: from the ".part" file's first sight to the
      // song's under its own name (the run's workers have sessions of their own).
      FolderWatch folder(args.directory);
      const auto start = Clock::now();
      {
        Ticker clicks(std::chrono::milliseconds(args.everyMs),
                      [&] { QCoreApplication::postEvent(&clicker, new ClickEvent(Clock::now())); });
        QTest::mouseClick(Find<QPushButton>(window, "按钮_下载"), Qt::LeftButton);
        WaitWhileBusy(window);
      }
      const auto end = Clock::now();
      const double wallMs = Ms(end - start);
      // Clicks posted at the very end are still answered, so none is lost from the figures.
      QCoreApplication::processEvents();
      const bool saved = table.GetItemText(0, kColumnStatus) == Text(kStatusDone);
      const std::vector<double>& latencies = clicker.latencies();
      // The run's time around the engine: from the press to the ".part" file (the play
      // information, the pause before a song) and from the saved song to the run's end.
      const bool sawBoth = folder.SawBoth();
      const double engineMs = sawBoth ? Ms(folder.SavedAt() - folder.PartAt()) : 0.0;
      const double beforeMs = sawBoth ? Ms(folder.PartAt() - start) : 0.0;
      const double afterMs = sawBoth ? Ms(end - folder.SavedAt()) : 0.0;
      std::printf(
          "{\"connections\": %d, \"saved\": %s, \"wall_s\": %.4f, \"engine_s\": %.4f, "
          "\"before_s\": %.4f, \"after_s\": %.4f, "
          "\"clicks\": %zu, \"unanswered\": %d, \"latency_max_ms\": %.2f, "
          "\"latency_p99_ms\": %.2f, \"latency_median_ms\": %.2f}\n",
          args.connections, saved ? "true" : "false", wallMs / 1000.0, engineMs / 1000.0,
          beforeMs / 1000.0, afterMs / 1000.0, latencies.size(), clicker.unanswered(),
          latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()),
          Percentile(latencies, 0.99), Percentile(latencies, 0.5));
      std::fflush(stdout);
      if (!saved) std::fprintf(stderr, "window_download_bench: the song was not saved\n");
      status = saved ? 0 : 1;
    }
    window.close();
    InstallEventPump(nullptr);
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return status;
}
