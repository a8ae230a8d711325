#include "cli/request_lines.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <string>

#include "cli/terminal_text.h"
#include "http/request_log.h"

namespace gedan::cli {
namespace {

std::atomic<bool> shown{false};

}  // namespace

void ShowRequestLines() {
  if (shown.exchange(true)) return;
  SetRequestLog([](std::string_view line) {
    // Several songs run at once: their lines must not run into each other.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    Say(std::cerr, "gedan-cli", line);
    std::cerr.flush();
  });
}

bool RequestLinesShown() {
  return shown.load();
}

}  // namespace gedan::cli
