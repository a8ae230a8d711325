// Handing a song to the external helper program, and what may be handed to it.

#include "download/helper_handover.h"

#include <string>
#include <string_view>

#include "download/play_info.h"
#include "download/run_preflight.h"
#include "download/song_file_name.h"
#include "frontend/shell.h"
#include "text/ascii.h"
#include "text/encoding.h"

namespace gedan {
namespace {

bool StartExternalProgram(const Text& encodedPath, const Text& playUrl) {
  const std::string helper = FindExternalHelper();
  return !helper.empty() && StartProgram(helper, {AnsiToUtf8(encodedPath), AnsiToUtf8(playUrl)});
}

// Why the helper may not be handed this play URL; empty when it may. The helper reads its
// arguments as it likes, so only what the engine itself would fetch goes to it: a web or ftp
// address with a host, never a local file, and never a word it could take for an option.
std::string ExternalUrlProblem(const Text& url) {
  if (url.empty()) return "no play URL";
  if (url.starts_with('-')) return "the play URL begins with \"-\"";
  const std::string lower = LowerAscii(AnsiToUtf8(url));
  for (const char* scheme : {"http://", "https://", "ftp://"}) {
    if (!lower.starts_with(scheme)) continue;
    const std::string_view rest =
        std::string_view(lower).substr(std::char_traits<char>::length(scheme));
    if (!rest.empty() && rest.find_first_of("/?#") != 0) return {};
  }
  return "the play URL is not an http, https or ftp address";
}

}  // namespace

void HandOverToHelper(const SongJob& job, SongReport& report) {
  const Text encodedPath = PercentEncode(report.path);
  const Text play = job.playUrl.empty() ? ResolvePlayUrl(job.playInfoUrl) : job.playUrl;
  report.path = encodedPath;
  if (const std::string problem = ExternalUrlProblem(play); !problem.empty()) {
    report.why = Utf8ToAnsi(problem);
  } else if (StartExternalProgram(encodedPath, play)) {
    report.outcome = SongOutcome::kHandedOver;
  } else {
    report.why = Text(kExternalProgram) + " could not be started";
  }
}

}  // namespace gedan
