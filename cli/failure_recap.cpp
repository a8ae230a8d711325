/*
 * Lists again on the error stream each failed song, as its index, name and reason, under one
 * heading that is printed before the first of them.
 */
#include "cli/failure_recap.h"

#include <ostream>
#include <string>

#include "cli/failure_text.h"
#include "cli/messages.h"
#include "cli/terminal_text.h"
#include "text/encoding.h"

namespace gedan::cli {

void PrintFailureRecap(const SongTable& table, const std::vector<SongReport>& reports,
                       std::ostream& err) {
  bool any = false;
  for (const SongReport& report : reports) {
    if (report.outcome != SongOutcome::kFailed) continue;
    if (!any) Say(err, "gedan-cli", _("failed:"));
    any = true;
    // The same shape as the song's own line above: "[3] NAME: REASON".
    PrintLine(err, "  " + Fill(_("[{1}] {2}: {3}"),
                               {AnsiToUtf8(table.GetItemText(report.row, kColumnIndex)),
                                AnsiToUtf8(table.GetItemText(report.row, kColumnName)),
                                SongFailureText(report)}));
  }
  // Flushes only when something was written, so a run without failures leaves err untouched.
  if (any) err << std::flush;
}

}  // namespace gedan::cli
