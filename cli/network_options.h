#pragma once

// The network options every command that makes requests takes (--proxy, --no-proxy, --cacert),
// read the same way by each and put into effect for the whole process.
//
//   NetworkSettings network;
//   while (reader.Next()) {
//     bool ok = true;
//     if (ReadNetworkOption(reader, network, ok)) { ... } else if (...) ...
//     if (!ok) return Usage(err, reader.error());
//   }
//   if (std::string problem = UseNetworkSettings(network); !problem.empty()) return Usage(...);

#include <string>

#include "cli/messages.h"
#include "cli/options.h"
#include "http/network_settings.h"

namespace gedan::cli {

// clang-format off
inline constexpr const char* kNetworkOptionsHelp = N_(
    "      --proxy URL        send every request through this proxy:\n"
    "                         [http://|https://|socks5h://][USER:PASSWORD@]\n"
    "                         HOST[:PORT] (default: http_proxy, https_proxy,\n"
    "                         all_proxy and no_proxy from the environment, as\n"
    "                         curl reads them)\n"
    "      --no-proxy         go direct, whatever the environment says\n"
    "      --cacert FILE      trust the certificate authorities in this PEM file\n"
    "                         (default: $CURL_CA_BUNDLE, else $SSL_CERT_FILE,\n"
    "                         else the system's)\n");
// clang-format on

// Takes --proxy, --no-proxy, --cacert or -v (request_lines.h) when the reader stands at one:
// true when it did, with `ok` false when its value was bad (reader.error() says why).
bool ReadNetworkOption(OptionReader& reader, NetworkSettings& settings, bool& ok);

// After the options are read: checks them and makes them the settings of every request. An
// empty text when they are in effect, else the usage complaint.
std::string UseNetworkSettings(const NetworkSettings& settings);

// Why `link` is no http or https URL with a host; empty when it is one.
std::string LinkProblem(const std::string& link);

}  // namespace gedan::cli
