#pragma once

// The window's network options: a proxy and a file of trusted certificate authorities, offered in
// the download options menu, remembered, and in effect for every request the program makes; and
// beside them the lowest transfer speed a song lives with, read when a run starts.
//
//   UseRememberedNetwork(settings);            // at start
//   AddNetworkActions(optionsMenu, settings);  // "代理服务器…", "最低速度…", "信任的证书…"
//
// The proxy as typed: empty for the environment's (http_proxy, https_proxy, no_proxy, ...),
// "none" to go direct, else a proxy address ([scheme://][user:password@]host[:port]).

#include "http/network_settings.h"

class QMenu;
class QString;

namespace gedan {

class RememberedSettings;

NetworkSettings NetworkSettingsOf(const QString& proxy, const QString& caFile);
void UseRememberedNetwork(const RememberedSettings& settings);
void AddNetworkActions(QMenu* menu, RememberedSettings& settings);

}  // namespace gedan
