/*
 * Runs one HTTP request through an HttpTransport one step at a time: it checks the platform,
 * parses the URL, opens the session, connection and request handles, sets time-outs, credentials,
 * cookie and redirect options, adds headers, sends, receives, reads the body and then passes
 * everything to the response stage. Call drives these steps, and the first step that fails ends
 * the call with a numbered Failure, whose text goes to the status output while the result stays
 * empty. Handles closes the three handles when the Call is destroyed, whichever way it ends. The
 * overload without a transport builds a CurlTransport from the request's body cap and deadline.
 */
#include "http/web_access.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "http/curl_setup.h"
#include "http/curl_transfer.h"
#include "http/curl_transport.h"
#include "http/response_stage.h"
#include "http/transfer_failure.h"
#include "http/transport.h"
#include "regex/regex_object.h"
#include "text/bytes.h"
#include "text/encoding.h"
#include "text/numbers.h"
#include "text/primitives.h"

namespace gedan {
namespace {

// Each value is the number that starts its status text in FailureText, so a caller can tell from
// the status which step failed.
enum class Failure {
  kPlatform = 700,
  kUrl = 701,
  kSession = 702,
  kConnection = 703,
  kRequest = 704,
  kTimeouts = 705,
  kCredentials = 707,
  kCookieOption = 708,
  kRedirectOption = 709,
  kHeaders = 710,
  kSend = 711,
  kReceive = 712,
  kRead = 713,
};

// The texts are converted once, on first use. The return after the switch is reached only for a
// value outside the enumeration, which gets the read-failure text.
const Text& FailureText(Failure failure) {
  static const Text k700 = Utf8ToAnsi("700 当前系统不支持WinHttp服务!");
  static const Text k701 = Utf8ToAnsi("701 解析URL地址失败!");
  static const Text k702 = Utf8ToAnsi("702 创建WinHttp会话失败!");
  static const Text k703 = Utf8ToAnsi("703 创建WinHttp连接失败!");
  static const Text k704 = Utf8ToAnsi("704 创建WinHttp请求失败!");
  static const Text k705 = Utf8ToAnsi("705 设置超时时间失败!");
  static const Text k707 = Utf8ToAnsi("707 设置代理凭证失败!");
  static const Text k708 = Utf8ToAnsi("708 禁止自动设置Cookies失败!");
  static const Text k709 = Utf8ToAnsi("709 重定向设置失败!");
  static const Text k710 = Utf8ToAnsi("710 设置协议头失败!");
  static const Text k711 = Utf8ToAnsi("711 发送请求失败!");
  static const Text k712 = Utf8ToAnsi("712 服务器未响应!");
  static const Text k713 = Utf8ToAnsi("713 读取数据失败!");
  switch (failure) {
    case Failure::kPlatform:
      return k700;
    case Failure::kUrl:
      return k701;
    case Failure::kSession:
      return k702;
    case Failure::kConnection:
      return k703;
    case Failure::kRequest:
      return k704;
    case Failure::kTimeouts:
      return k705;
    case Failure::kCredentials:
      return k707;
    case Failure::kCookieOption:
      return k708;
    case Failure::kRedirectOption:
      return k709;
    case Failure::kHeaders:
      return k710;
    case Failure::kSend:
      return k711;
    case Failure::kReceive:
      return k712;
    case Failure::kRead:
      return k713;
  }
  return k713;
}

// Seconds beyond what fits in 32-bit milliseconds (about 24 days) mean the longest time-out.
int TimeoutMs(const WebRequest& request) {
  // 0 or less gives 30000 ms, 5 gives 5000 ms, and 3000000 is clamped to 2147483 s, which is
  // 2147483000 ms and still fits in an int.
  constexpr int kLongestSeconds = std::numeric_limits<int>::max() / 1000;
  return request.timeoutSeconds > 0 ? std::min(request.timeoutSeconds, kLongestSeconds) * 1000
                                    : 30000;
}

// Without a deadline it is four times the time-out, one for each of resolve, connect, send and
// receive. When that product would overflow an int, it becomes the longest deadline instead; for
// example, a 30 s time-out gives 120000 ms.
int DeadlineMs(const WebRequest& request) {
  constexpr int kLongestSeconds = std::numeric_limits<int>::max() / 1000;
  if (request.deadlineSeconds > 0) return std::min(request.deadlineSeconds, kLongestSeconds) * 1000;
  return TimeoutMs(request) > kLongestSeconds / 4 * 1000 ? kLongestSeconds * 1000
                                                         : 4 * TimeoutMs(request);
}

// maxBodyBytes is unsigned, so only 0 falls back to kMaxBodyBytes.
std::size_t BodyCap(const WebRequest& request) {
  return request.maxBodyBytes > 0 ? request.maxBodyBytes : kMaxBodyBytes;
}

TextView Verb(int method) {
  // In the order of WebRequest::Method.
  static constexpr TextView kVerbs[] = {"GET",     "POST",   "HEAD",  "PUT",
                                        "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  // A method outside 0..7, such as 9 or -1, indexes GET instead of reading past the table.
  bool known = method >= WebRequest::kGet && method <= WebRequest::kConnect;
  return kVerbs[known ? method : WebRequest::kGet];
}

// The caller's lines first, then each default line whose header the text does not hold yet.
Text BuildRequestHeaders(const WebRequest& request, const Text& cookies) {
  // The separator is added only after non-empty caller text, so an empty header text does not
  // start with an empty line.
  Text headers = request.headers;
  if (!headers.empty()) headers += "\r\n";
  auto addUnless = [&headers](TextView sought, Case letterCase, TextView line) {
    if (FindText(headers, sought, 1, letterCase) == kNotFound) {
      headers += line;
      headers += "\r\n";
    }
  };
  addUnless("User-Agent: ", Case::kIgnore, kUserAgentLine);
  addUnless("Accept: ", Case::kIgnore, "Accept: text/html, application/xhtml+xml, */*");
  addUnless("Accept-Encoding: ", Case::kIgnore, "Accept-Encoding: gbk, GB2312");
  addUnless("Accept-Language: ", Case::kIgnore, kAcceptLanguageLine);
  // Only a POST gets a default Content-Type. This search is case-sensitive, so a caller line
  // spelled "content-type:" does not count and the default is still added.
  if (request.method == WebRequest::kPost)
    addUnless("Content-Type:", Case::kSensitive, "Content-Type: application/x-www-form-urlencoded");
  addUnless("Cache-Control: ", Case::kIgnore, "Cache-Control: no-cache");
  // The Cookie line is added only when there are cookies.
  if (!cookies.empty()) addUnless("Cookie: ", Case::kIgnore, "Cookie: " + cookies);
  return headers;
}

// The handles of one call, closed request first whatever way the call ends.
class Handles {
 public:
  explicit Handles(HttpTransport& transport) : transport_(transport) {}
  // Closing kNoHandle does nothing, so handles that were never opened because an earlier step
  // failed are harmless here.
  ~Handles() {
    transport_.CloseHandle(request);
    transport_.CloseHandle(connection);
    transport_.CloseHandle(session);
  }
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;

  TransportHandle session = kNoHandle;
  TransportHandle connection = kNoHandle;
  TransportHandle request = kNoHandle;

 private:
  HttpTransport& transport_;
};

// One request's worth of state, kept by reference to the caller's request and outputs. Run is
// meant to be called once.
class Call {
 public:
  Call(const WebRequest& request, const WebOutputs& outputs, HttpTransport& transport)
      : request_(request), outputs_(outputs), transport_(transport), handles_(transport) {}

  Text Run() {
    // The request's cookies are the starting text for both the Cookie header and the response
    // stage.
    cookies_ = request_.cookies;
    Text result;
    auto failure = Exchange(&result);
    // bodyComplete is written even on failure (as false), unlike the other outputs.
    if (outputs_.bodyComplete != nullptr) *outputs_.bodyComplete = !failure && bodyComplete_;
    if (failure) {
      // On failure the status holds the numbered failure text and the result is empty, even when a
      // response had partly arrived.
      if (outputs_.status != nullptr) *outputs_.status = FailureText(*failure);
      return {};
    }
    return result;
  }

 private:
  // Every step up to the response stage; the failure that ended the request, if one did.
  std::optional<Failure> Exchange(Text* result) {
    if (!transport_.CheckPlatform()) return Failure::kPlatform;
    UrlParts url;
    if (!transport_.CrackUrl(request_.url, &url)) return Failure::kUrl;

    bool viaProxy = !request_.proxy.empty();
    Text proxyName;
    // For an http URL the proxy is written as an "http=" entry, so the transport uses it only for
    // http requests. A secure URL gets the plain entry.
    if (viaProxy) proxyName = url.secure ? request_.proxy : "http=" + request_.proxy;
    handles_.session =
        transport_.Open(viaProxy ? AccessType::kNamedProxy : AccessType::kNoProxy, proxyName);
    if (handles_.session == kNoHandle) return Failure::kSession;
    handles_.connection = transport_.Connect(handles_.session, url.hostName, url.port);
    if (handles_.connection == kNoHandle) return Failure::kConnection;
    handles_.request = transport_.OpenRequest(handles_.connection, Verb(request_.method),
                                              url.ObjectName(), url.secure);
    if (handles_.request == kNoHandle) return Failure::kRequest;
    // From here on the handle is only used, never replaced.
    TransportHandle request = handles_.request;

    // The one time-out value is used for all four phases.
    const int t = TimeoutMs(request_);
    if (!transport_.SetTimeouts(request, t, t, t, t)) return Failure::kTimeouts;
    // Server credentials are set only when both user name and password are non-empty; otherwise
    // the step is skipped, not failed.
    if (!request_.userName.empty() && !request_.password.empty() &&
        !transport_.SetCredentials(request, CredentialTarget::kServer, request_.userName,
                                   request_.password))
      return Failure::kCredentials;
    if (!request_.proxyUser.empty() && !request_.proxyPassword.empty() &&
        !transport_.SetCredentials(request, CredentialTarget::kProxy, request_.proxyUser,
                                   request_.proxyPassword))
      return Failure::kCredentials;
    // With no cookies the transport's own cookie handling is disabled; with cookies, the
    // revocation-check feature is enabled instead. A failure of either call reports 708.
    bool cookieOption =
        cookies_.empty()
            ? transport_.SetOption(request, kOptionDisableFeature, kFeatureCookies)
            : transport_.SetOption(request, kOptionEnableFeature, kFeatureRevocationCheck);
    if (!cookieOption) return Failure::kCookieOption;
    if (request_.noRedirect &&
        !transport_.SetOption(request, kOptionDisableFeature, kFeatureRedirects))
      return Failure::kRedirectOption;
    if (!transport_.AddRequestHeaders(request, BuildRequestHeaders(request_, cookies_)))
      return Failure::kHeaders;
    // postData is sent as the body for every verb; when it is empty, the body is empty.
    if (!transport_.SendRequest(request, ToBytes(request_.postData))) return Failure::kSend;
    if (!transport_.ReceiveResponse(request)) return Failure::kReceive;

    // A failed or cut-off read does not end the call. The response stage still runs on whatever
    // arrived, and bodyComplete_ records the loss.
    Bytes body = ReadBody();
    *result = RunResponseStage({transport_, request, body, cookies_, request_.mergeCookies, regex_},
                               outputs_);
    return std::nullopt;
  }

  // The body in the pieces the transport has ready. A failed read keeps what came before it and
  // is no exit; so is a body that would outgrow the memory cap.
  Bytes ReadBody() {
    Bytes body;
    // A transport that holds the whole body hands it over here. An incomplete body is noted as a
    // read failure, and one beyond the cap is cut to the cap.
    if (bool complete = false; transport_.TakeBody(handles_.request, &body, &complete)) {
      if (!complete) NoteReadFailure();
      if (body.size() > BodyCap(request_)) body.resize(BodyCap(request_));
      return body;
    }
    for (;;) {
      int available = 0;
      // A failed query and a count of 0 both end the loop, as the end of the body.
      if (!transport_.QueryDataAvailable(handles_.request, &available) || available < 1) break;
      std::size_t room = BodyCap(request_) - body.size();
      // The cap has been reached while data remains. For example, with a cap of 10, 8 bytes read
      // and 5 available, the next read takes 2 bytes; the following query then finds room 0, which
      // is treated as a read failure.
      if (room == 0) {
        NoteReadFailure();
        break;
      }
      int wanted =
          static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(available), room));
      Bytes buffer = BlankBytes(wanted);
      int read = 0;
      if (!transport_.ReadData(handles_.request, buffer.data(), wanted, &read)) {
        NoteReadFailure();
        break;
      }
      // A read count below 0 or above what was asked for is kept within 0..wanted, so the copy
      // never goes outside the buffer.
      read = std::clamp(read, 0, wanted);
      body.insert(body.end(), buffer.begin(), buffer.begin() + read);
    }
    return body;
  }

  void NoteReadFailure() {
    bodyComplete_ = false;
    if (outputs_.status != nullptr) *outputs_.status = FailureText(Failure::kRead);
  }

  const WebRequest& request_;
  const WebOutputs& outputs_;
  HttpTransport& transport_;
  RegexObject regex_;  // destroyed after the handles are closed, like the rest of the call
  Handles handles_;
  Text cookies_;
  // The response stage replaces a read failure in the status with the response's status text, so
  // a cut-off body is told apart here.
  bool bodyComplete_ = true;
};

}  // namespace

Text WebAccess(const WebRequest& request, const WebOutputs& outputs, HttpTransport& transport) {
  // A request that fails before its transfer (an address that cannot be parsed) must not be
  // explained by the cause of an earlier one.
  ForgetLastTransferFailure();
  // The Call is a temporary, so its handles are closed before WebAccess returns.
  return Call(request, outputs, transport).Run();
}

Text WebAccess(const WebRequest& request, const WebOutputs& outputs) {
  // A new CurlTransport is built for each request, carrying that request's body cap and deadline.
  CurlTransport transport(BodyCap(request), DeadlineMs(request));
  return WebAccess(request, outputs, transport);
}

}  // namespace gedan
