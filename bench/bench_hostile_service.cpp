// Peak memory and time of requests to a hostile service, one case per process so that each peak
// is its own:
//   bench_hostile_service endless-page         a share page that never ends (64 MiB cap)
//   bench_hostile_service endless-play-info    8 endless play-info answers at once (-j 8)
//   bench_hostile_service trickling-cover      a cover that comes one byte every 2 s
// Prints "case seconds peak-MiB". Build it Release: the sanitizers' memory is not the product's.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <sys/resource.h>

#include "download/download_task.h"
#include "download/play_info.h"
#include "http/web_access.h"

namespace {

// A loopback server for one case; its answers give up as soon as it stops.
class Server {
 public:
  Server() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Server() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  bool stopping() const { return stopping_; }
  void Handle(const std::string& path, httplib::Server::Handler handler) {
    server_.Get(path, std::move(handler));
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
};
using LoopbackServer = Server;

// An answer without a length whose body never ends (or trickles a byte every `pauseMs`).
void ServeEndless(LoopbackServer& server, const std::string& path, const char* type, int pauseMs) {
  server.Handle(path, [&server, type, pauseMs](const httplib::Request&, httplib::Response& answer) {
    answer.set_chunked_content_provider(
        type, [&server, pauseMs](std::size_t, httplib::DataSink& sink) {
          if (server.stopping()) return false;
          if (pauseMs > 0) {
            for (int waited = 0; waited < pauseMs && !server.stopping(); waited += 10)
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return sink.write("x", 1);
          }
          static const std::string block(64 * 1024, 'x');
          return sink.write(block.data(), block.size());
        });
  });
}

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string which = argc > 1 ? argv[1] : "";
  LoopbackServer server;
  const auto start = std::chrono::steady_clock::now();
  if (which == "endless-page") {
    ServeEndless(server, "/share", "text/html", 0);
    gedan::WebAccess({.url = server.Url("/share")});
  } else if (which == "endless-play-info") {
    ServeEndless(server, "/yy/index.php", "text/html", 0);
    std::vector<std::thread> jobs;
    for (int k = 0; k < 8; ++k)
      jobs.emplace_back([&] { gedan::ReadPlayInfo(server.Url("/yy/index.php?hash=X")); });
    for (std::thread& job : jobs) job.join();
  } else if (which == "trickling-cover") {
    ServeEndless(server, "/cover.jpg", "image/jpeg", 2000);
    gedan::FetchCover(server.Url("/cover.jpg"));
  } else {
    std::fprintf(stderr,
                 "usage: bench_hostile_service endless-page|endless-play-info|trickling-cover\n");
    return 2;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %.1f s %.0f MiB\n", which.c_str(), seconds, PeakMiB());
  return 0;
}
