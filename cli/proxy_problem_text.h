#pragma once

// Why a --proxy value is refused, in the user's language. The core checks the address and says
// why in English (http/network_settings.h); the terminal says it in the words of its catalogue.
//
//   ProxyProblemText("the proxy address has no host")  -> "代理服务器地址中没有主机名" (zh_CN)

#include <string>
#include <string_view>

namespace gedan::cli {

// A sentence the core does not make stays as it came.
std::string ProxyProblemText(std::string_view english);

}  // namespace gedan::cli
