/*
 * Builds a run's one-line summary from its counts, translating each piece; the present, stopped
 * and handed-over parts are left out when they are zero.
 */
#include "cli/run_counts.h"

#include "cli/messages.h"

namespace gedan::cli {

std::string RunCounts(const RunSummary& s) {
  const int done = s.saved + s.present;
  std::string line = Fill(_("{1} done"), {std::to_string(done)});
  if (s.present > 0) line += Fill(_(" ({1} already present)"), {std::to_string(s.present)});
  line += Fill(_(", {1} failed"), {std::to_string(s.failed)});
  if (s.stopped > 0) line += Fill(_(", {1} stopped"), {std::to_string(s.stopped)});
  if (s.handedOver > 0) line += Fill(_(", {1} handed over"), {std::to_string(s.handedOver)});
  return line;
}

}  // namespace gedan::cli
