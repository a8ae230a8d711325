#pragma once

// Why a song's transfer failed, in plain words: what both front ends tell the user.
//
//   "the server answered HTTP 404 (Not Found)", "cannot connect to 127.0.0.1 (connection refused)
//   [Failed to connect ...]", "the service answered a web page, not audio"

#include <string>
#include <string_view>

#include "download/run_report.h"
#include "engine/download_engine.h"

namespace gedan {

// For an engine task that failed.
std::string TaskFailureWords(const TaskResult& result);

// For a song that failed: the engine's cause when its transfer failed, otherwise what the run
// says (no play URL, the folder, a stop or a skip).
std::string SongFailureWords(const SongReport& report);

// For one failed connection of a task that goes on, from libcurl's or the engine's text.
std::string ConnectionFailureWords(std::string_view detail);

}  // namespace gedan
