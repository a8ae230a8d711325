#pragma once

// The system's English words for an errno value, whatever the locale says: a reason reads the
// same in every log and in machine-read output, and a front end translates it for its reader.
// (strerror follows LC_MESSAGES, and under a locale whose characters the process cannot show it
// gives question marks.)

#include <string>

namespace gedan {

// "No space left on device"; "error 1234" for a value the system has no words for.
std::string ErrnoWords(int error);

}  // namespace gedan
