#pragma once

// The options of the commands that run downloads through a JobRunner (download, get -i): how many
// songs at once, connections, retries and quiet output, read the same way by each, and the
// folder they save into, checked the same way.
//
//   JobOptions jobs = TerminalJobOptions(3);
//   while (reader.Next()) {
//     bool ok = true;
//     if (ReadJobOption(reader, jobs, ok)) { ... } else if (...) ...
//     if (!ok) return Usage(err, reader.error());
//   }
//   SettleRetries(jobs);
//   if (int refused = PrepareDirectory("download", directory, err); refused != kExitOk) ...

#include <iosfwd>
#include <string>

#include "cli/job_runner.h"
#include "cli/messages.h"
#include "cli/options.h"

namespace gedan::cli {

// The help lines of the retry options and -q, after those of -j and -x.
// clang-format off
inline constexpr const char* kJobOptionsHelp = N_(
    "      --retries N        retries of a failed connection (default 5)\n"
    "      --retry-wait MS    pause before a retry (default 2000)\n"
    "      --lowest-speed B   bytes per second: a connection slower for 60 s is\n"
    "                         tried again, a song that brings less over 2 min\n"
    "                         fails (default 1024; 0: never)\n"
    "  -q, --quiet            print only failures and the summary\n");
// clang-format on

// The defaults: one job of `connections` connections, 5 retries 2 s apart, no pacing.
JobOptions TerminalJobOptions(int connections);

// Takes -j, -x, --retries, --retry-wait, --lowest-speed, --limit-rate or -q when the reader
// stands at one: true when it did, with `ok` false when its value was bad (reader.error() says
// why).
bool ReadJobOption(OptionReader& reader, JobOptions& jobs, bool& ok);

// After the options are read: a retry count of 0 means no retry (kNoRetry to the engine).
void SettleRetries(JobOptions& jobs);

// Makes `directory` when missing and checks that files can be made in it. kExitOk when they can;
// else says so on `err` as "gedan-cli <command>: ..." and returns the exit code.
int PrepareDirectory(const std::string& command, const std::string& directory, std::ostream& err);

}  // namespace gedan::cli
