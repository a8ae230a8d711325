#include "cli/stop_signals.h"

#include <csignal>

#include <unistd.h>

namespace gedan::cli {
namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnStopSignal(int number) {
  // The first asks the command to stop and keep its ".part" files; a second one is a user who
  // will not wait for that.
  if (g_signal != 0) _exit(128 + number);
  g_signal = number;
}

}  // namespace

StopSignals::StopSignals() {
  g_signal = 0;
  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &oldInterrupt_);
  ::sigaction(SIGTERM, &action, &oldTerminate_);
}

StopSignals::~StopSignals() {
  ::sigaction(SIGINT, &oldInterrupt_, nullptr);
  ::sigaction(SIGTERM, &oldTerminate_, nullptr);
}

int StopSignalNoted() {
  return g_signal;
}

}  // namespace gedan::cli
