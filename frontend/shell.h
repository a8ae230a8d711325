#pragma once

// Starting other programs on the user's behalf. Nothing here goes through a command shell: the
// program and each argument are handed over as they are, so a song name or an address from the
// network can never be read as a command.
//
//   StartProgram("xz.exe", {" d:/m/a.mp3", "http://..."});  // found on PATH, not waited for
//   OpenAddress("https://example.org");                      // the desktop's opener (xdg-open)

#include <string>
#include <vector>

#include "text/value.h"

namespace gedan {

// Starts `program` (UTF-8; looked up on PATH when it holds no "/") with `arguments` (UTF-8) and
// does not wait for it; the child is reaped in the background. False when it could not be
// started (not found, not executable).
bool StartProgram(const std::string& program, const std::vector<std::string>& arguments);

// Hands an address (internal text) to the desktop's opener, which starts the default browser.
bool OpenAddress(TextView address);

}  // namespace gedan
