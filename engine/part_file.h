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

// What is at a path, without following a link there.
enum class PathKind { kNone, kFile, kLink, kOther };
PathKind KindAt(const std::string& path);

// Opens the ".part" file for writing, locked for this writer alone, without ever writing through
// something planted at its name: a file gedan may resume is kept as it is (`keep`), else emptied
// once the lock is held. A link there, or a file with other names (hard links), is not written:
// -1 with errno ELOOP or EMLINK; a file another writer holds: -1 with EWOULDBLOCK. -1 (errno set)
// on other failures.
int OpenPartForWriting(const std::string& path, bool keep);

// Forces the file's bytes to the disk (fdatasync); false (errno set) when that failed.
bool SyncFileAt(const std::string& path);
// Forces a folder's entries (a rename into it) to the disk; a failure is not reported: the
// rename itself stands, only its durability over a power cut is lost.
void SyncFolderOf(const std::string& path);
// Starts writing back the file's bytes in [offset, offset + size) without waiting for it, so that
// the flush before the rename finds little left to do.
void StartWriteBack(int fd, std::int64_t offset, std::int64_t size);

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
