#pragma once

// The engine's file-system seam: where a task's bytes go before the file is complete, and how the
// finished file takes its name. Paths are UTF-8, as the file system wants them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "text/value.h"

namespace gedan::engine {

// Whether something exists at `path`, and its size.
bool FileExists(const std::string& path, std::int64_t* size = nullptr);

// Writes all of `data` at `offset`, as many calls as it takes; false (errno set) on a write error.
bool WriteAt(int fd, const char* data, std::size_t size, std::int64_t offset);

// Gives the finished file its name without ever replacing a file of that name: false (errno set)
// when `to` exists or the rename failed otherwise.
bool RenameNoReplace(const std::string& from, const std::string& to);

// "name(n).ext": `n` inserted before the extension of the last path element, or appended when it
// has none (a leading dot starts no extension). Internal text.
Text NumberedPath(const Text& path, int n);

// The text of a control file, none when it is missing, empty, or too large to be one of ours.
std::optional<std::string> ReadControlFile(const std::string& path);

// Replaces the control file's text. A failure is not reported: the record only saves work, and a
// damaged one is refused when read.
void WriteControlFile(const std::string& path, const std::string& text);

}  // namespace gedan::engine
