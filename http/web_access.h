#pragma once

// The one routine through which every HTTP and HTTPS request of gedan goes.
//
//   Text page = WebAccess({.url = shareLink});            // the body as internal text, "" on
//   failure
//
//   Text status, cookies;
//   Text body = WebAccess({.url = u, .method = WebRequest::kPost, .postData = "a=1"},
//                         {.returnedCookies = &cookies, .status = &status});
//   // status: "200 OK", or a numbered failure text such as "701 解析URL地址失败!" (internal text)
//
// Bounds: a body longer than the request's cap is not kept (a read failure, 713, with no body), and
// the whole exchange, redirects included, ends at its deadline: a server that keeps sending a
// byte now and then holds no request longer than that.
//
// Outputs are written only at the step that produces them; one that is not reached keeps the
// caller's value. bodyComplete is the exception: it is written on every path.

#include <cstddef>

#include "text/value.h"

namespace gedan {

class HttpTransport;

struct WebRequest {
  // Values of `method`. It stays an int: callers may pass any number, and one outside this range
  // sends GET.
  enum Method : int {
    kGet = 0,
    kPost = 1,
    kHead = 2,
    kPut = 3,
    kOptions = 4,
    kDelete = 5,
    kTrace = 6,
    kConnect = 7,
  };

  Text url{};
  int method = kGet;
  Text postData{};
  Text cookies{};  // sent as the Cookie line, and merged into returnedCookies
  Text headers{};  // extra request header lines separated by CR LF
  bool noRedirect = false;
  Text userName{};
  Text password{};
  Text proxy{};  // host[:port]
  Text proxyUser{};
  Text proxyPassword{};
  int timeoutSeconds = 0;  // 0 or less: 30 seconds
  // The whole exchange, redirects included, ends after this; 0 or less: the four time-outs of a
  // request (resolve, connect, send, receive) added up.
  int deadlineSeconds = 0;
  std::size_t maxBodyBytes = 0;  // a longer body is cut off (bodyComplete false); 0: 64 MiB
  bool mergeCookies = true;
};

struct WebOutputs {
  Text* returnedCookies = nullptr;  // in/out: the response's cookies are appended
  Text* returnedHeaders = nullptr;
  Text* location = nullptr;
  Text* status = nullptr;
  Bytes* responseBytes = nullptr;
  // True when the whole body arrived; false when it was cut off (the status still names the
  // response, "200 OK" for instance) or the request failed.
  bool* bodyComplete = nullptr;
};

Text WebAccess(const WebRequest& request, const WebOutputs& outputs = {});
// The same over another transport (tests pass a recording fake).
Text WebAccess(const WebRequest& request, const WebOutputs& outputs, HttpTransport& transport);

}  // namespace gedan
