#pragma once

// The commands of the terminal front end. Each takes the arguments after its name (UTF-8, as the
// shell passes them), writes its results to `out` and its complaints to `err`, both in UTF-8, and
// returns the process exit code.
//
//   gedan-cli list SHARE_LINK   ->  RunList({"SHARE_LINK"}, std::cout, std::cerr)

#include <iosfwd>
#include <string>
#include <vector>

namespace gedan::cli {

// Exit codes shared by the commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

using Arguments = std::vector<std::string>;

// Prints one line per song of the share link's list:
// index TAB name TAB hash TAB album id TAB play-info address; with "--json", one JSON object a
// line with the members index, name, hash, album_id and url.
int RunList(const Arguments& args, std::ostream& out, std::ostream& err);

// Fetches the share link's list and downloads the selected songs (see kDownloadUsage).
int RunDownload(const Arguments& args, std::ostream& out, std::ostream& err);

// Downloads every URL of a list file into a folder: `get -i LIST -d DIR`.
int RunGetList(const Arguments& args, std::ostream& out, std::ostream& err);

// Downloads one URL into a file: gedan-cli get URL -o FILE [-x CONNECTIONS] [--retries N]
// [--retry-wait MS]. Progress goes to `err`; an existing FILE is left alone (exit 0).
int RunGet(const Arguments& args, std::ostream& out, std::ostream& err);

}  // namespace gedan::cli
