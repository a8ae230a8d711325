#pragma once

// External-program mode: a song is not fetched by the run but handed to a helper program, which
// is started with the song's target path and play URL and not waited for.

#include "download/run_plan.h"
#include "download/run_report.h"

namespace gedan {

// The external helper program, looked up on PATH and then beside the running executable.
inline constexpr const char* kExternalProgram = "xz.exe";

// Asks for the song's play URL (unless the job has it) and starts the helper with the report's
// target path, percent-encoded, and that URL. `report` says how it went: handed over, or failed
// with the reason; its path becomes the encoded one either way.
void HandOverToHelper(const SongJob& job, SongReport& report);

}  // namespace gedan
