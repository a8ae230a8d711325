#pragma once

// The width of the terminal that shows the live lines, read again whenever the window changes
// size (SIGWINCH), so that no line is ever wider than the window: a line that wraps breaks the
// redraw in place, which then fills the screen.
//
//   TerminalWidth width(STDERR_FILENO);     // handles SIGWINCH while it lives
//   if (width.Changed()) redraw now;
//   line = CutToColumns(line, width.Columns() - 1);

#include <csignal>

namespace gedan::cli {

class TerminalWidth {
 public:
  explicit TerminalWidth(int fd);
  ~TerminalWidth();
  TerminalWidth(const TerminalWidth&) = delete;
  TerminalWidth& operator=(const TerminalWidth&) = delete;

  // The columns of the terminal on `fd`; 80 when it tells none.
  int Columns();
  // Whether the window changed size since the last call.
  bool Changed();

 private:
  int fd_;
  int columns_ = 0;
  struct sigaction previous_ {};
};

// The columns of the terminal on `fd` (TIOCGWINSZ); 0 when it is no terminal or tells none.
int ColumnsOfTerminal(int fd);

}  // namespace gedan::cli
