/*
 * Reads the shared network options into a NetworkSettings, checks them once all are read and hands
 * them to SetNetworkSettings for the whole process. It also checks a share link with the same URL
 * parsing the page request uses.
 */
#include "cli/network_options.h"

#include <unistd.h>

#include "cli/proxy_problem_text.h"
#include "cli/request_lines.h"
#include "http/url_parts.h"
#include "text/encoding.h"

namespace gedan::cli {
bool ReadNetworkOption(OptionReader& reader, NetworkSettings& settings, bool& ok) {
  if (reader.Is(nullptr, "--proxy")) {
    ok = reader.Value(settings.proxy);
    settings.proxyMode = ProxyMode::kExplicit;
  } else if (reader.Is(nullptr, "--no-proxy")) {
    // Whichever of --proxy and --no-proxy comes last wins, since this one also drops a proxy given
    // earlier.
    settings.proxyMode = ProxyMode::kDirect;
    settings.proxy.clear();
  } else if (reader.Is(nullptr, "--cacert")) {
    ok = reader.Value(settings.caFile);
  } else if (reader.Is("-v", "--verbose")) {
    ShowRequestLines();
  } else {
    return false;
  }
  return true;
}

std::string UseNetworkSettings(const NetworkSettings& settings) {
  if (settings.proxyMode == ProxyMode::kExplicit) {
    if (std::string problem = ProxyProblem(settings.proxy); !problem.empty())
      return ProxyProblemText(problem);
  }
  // The certificate file is only checked for readability here; an unreadable one refuses the run
  // before any request is made.
  if (!settings.caFile.empty() && ::access(settings.caFile.c_str(), R_OK) != 0)
    return Fill(_("cannot read the certificate file '{1}'"), {settings.caFile});
  SetNetworkSettings(settings);
  return {};
}

std::string LinkProblem(const std::string& link) {
  // The same reading as the page request's, so that what passes here is what it can fetch.
  UrlParts parts;
  if (CrackUrl(Utf8ToAnsi(link), &parts)) return {};
  return Fill(_("'{1}' is no http or https link"), {link});
}

}  // namespace gedan::cli
