/*
 * Tracks the width of the terminal on a file descriptor. The SIGWINCH handler only sets a flag,
 * and Columns reads TIOCGWINSZ again on first use and after Changed has seen that flag. The flag
 * is shared by every instance, so Changed on one clears it for the others.
 */
#include "cli/terminal_width.h"

#include <sys/ioctl.h>

namespace gedan::cli {
namespace {

constexpr int kDefaultColumns = 80;

volatile std::sig_atomic_t g_resized = 0;

extern "C" void OnResize(int) {
  g_resized = 1;
}

}  // namespace

int ColumnsOfTerminal(int fd) {
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

TerminalWidth::TerminalWidth(int fd) : fd_(fd) {
  g_resized = 0;
  struct sigaction action {};
  action.sa_handler = &OnResize;
  sigemptyset(&action.sa_mask);
  // Reads and writes under way resume instead of failing with EINTR when the window is resized.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &action, &previous_);
}

TerminalWidth::~TerminalWidth() {
  ::sigaction(SIGWINCH, &previous_, nullptr);
}

int TerminalWidth::Columns() {
  if (columns_ == 0 || Changed()) {
    columns_ = ColumnsOfTerminal(fd_);
    // A failed ioctl or a width of 0 keeps 80.
    if (columns_ <= 0) columns_ = kDefaultColumns;
  }
  return columns_;
}

bool TerminalWidth::Changed() {
  if (g_resized == 0) return false;
  g_resized = 0;
  columns_ = 0;
  return true;
}

}  // namespace gedan::cli
