#pragma once

// SIGINT and SIGTERM as a request to stop: while a StopSignals lives, the first of them is only
// noted, so that the command can stop its downloads, keep their ".part" files and their records
// for the next run, tell the user and exit 128 + the signal; a second one is a user who will not
// wait for that, and ends the process at once.
//
//   StopSignals signals;
//   while (!WaitTask(download, 200)) {
//     if (StopSignalNoted() != 0) StopTask(download);
//   }
//   if (const int number = StopSignalNoted(); number != 0) return 128 + number;

#include <signal.h>

namespace gedan::cli {

class StopSignals {
 public:
  // Forgets a signal noted before, and notes the next one instead of ending the process.
  StopSignals();
  // The handlers that were there before come back; a signal noted stays noted.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction oldInterrupt_ {};
  struct sigaction oldTerminate_ {};
};

// The signal noted since the last StopSignals began (SIGINT or SIGTERM), 0 when none.
int StopSignalNoted();

}  // namespace gedan::cli
