#include "cli/live_line.h"

#include <algorithm>

#include "cli/terminal_text.h"
#include "cli/units.h"

namespace gedan::cli {
namespace {

// Names get at most this much room, so that the figures stay near them on a wide terminal; and
// at least this much before the bar gives up its room.
constexpr int kWidestName = 48;
constexpr int kNarrowestName = 20;

}  // namespace

std::string LiveLine(std::string_view rawLabel, const LiveProgress& progress, int columns) {
  const int width = std::max(1, columns - 1);
  // Made printable before it is measured: a control character takes no column, yet commands.
  const std::string label = TerminalName(rawLabel);
  if (!progress.trouble.empty() && progress.bytesPerSecond == 0) {
    const int nameRoom = std::min(kNarrowestName, width / 2);
    return CutToColumns(FitToColumns(label, nameRoom) + "  " + TerminalName(progress.trouble),
                        width);
  }
  std::string figures;
  int nameRoom = 0;
  for (const int bar : {20, 10, 0}) {
    figures = DescribeProgress(progress.done, progress.total, progress.bytesPerSecond, bar);
    nameRoom = width - 1 - DisplayColumns(figures);
    if (nameRoom >= kNarrowestName) break;
  }
  nameRoom = std::min(nameRoom, kWidestName);
  if (nameRoom < 4) return CutToColumns(label + " " + figures, width);
  return CutToColumns(FitToColumns(label, nameRoom) + " " + figures, width);
}

}  // namespace gedan::cli
