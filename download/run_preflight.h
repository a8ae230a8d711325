#pragma once

// What a front end makes sure of before it starts a run, so that a run it cannot finish is never
// begun: a folder that takes new files, and the helper program of external mode.
//
//   std::string why;
//   if (!PrepareFolder(directory, &why)) ...        // say `why` once, start nothing
//   if (FindExternalHelper().empty()) ...            // every song would fail the same way

#include <string>

#include "text/value.h"

namespace gedan {

// Makes the folder (with its parents) when it is missing and checks that a file can be created in
// it, leaving nothing behind. False with `why` in words (English, UTF-8) when songs cannot go
// there.
bool PrepareFolder(TextView directory, std::string* why = nullptr);

// Where the external helper (kExternalProgram) would be started from: the first executable of
// that name on PATH, else beside the running program; empty when there is none.
std::string FindExternalHelper();

// Why a song of external mode fails when FindExternalHelper() finds nothing (English, UTF-8).
std::string ExternalHelperMissing();

}  // namespace gedan
