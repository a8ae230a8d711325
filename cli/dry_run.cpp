/*
 * Prints, for each planned job, where its file would go and whether a file is already there,
 * either as a JSON line or as a labelled text line, and writes no files.
 */
#include "cli/dry_run.h"

#include <filesystem>
#include <ostream>
#include <string>

#include "cli/commands.h"
#include "cli/json_line.h"
#include "cli/messages.h"
#include "cli/terminal_text.h"
#include "text/encoding.h"

namespace gedan::cli {

int PrintDryRun(const SongTable& table, const std::vector<SongJob>& jobs, bool json,
                std::ostream& out) {
  for (const SongJob& job : jobs) {
    const std::string path = AnsiToUtf8(job.path);
    std::error_code unknown;
    // An error while checking counts as absent, so an unreadable path prints as planned.
    const bool present = std::filesystem::exists(path, unknown);
    if (json) {
      out << SongJson(table, job.row)
                 .Add("state", present ? "present" : "planned")
                 .Add("path", path)
                 .Text()
          << '\n';
      continue;
    }
    std::string label = "[";
    label += AnsiToUtf8(table.GetItemText(job.row, kColumnIndex));
    label += "] ";
    label += AnsiToUtf8(table.GetItemText(job.row, kColumnName));
    PrintLine(out, Fill(present ? _("{1}: present ({2})") : _("{1} -> {2}"), {label, path}));
  }
  out.flush();
  // A stream that failed at any point gives kExitFailed.
  return out ? kExitOk : kExitFailed;
}

}  // namespace gedan::cli
