/*
 * Translates the core's English reasons by matching each text against a table of English and
 * Chinese pattern pairs, then rebuilding it from the first pattern that matches. Each pattern is
 * split once into literal and placeholder pieces and cached. Match fits a text to the English
 * pieces by backtracking, filling captures indexed by placeholder number. Translate writes the
 * Chinese pieces, copying kept captures and sending reason captures back through Translated, so
 * nested reasons are translated in turn. All Match calls of one ReasonInChinese call share one
 * step budget; once it is spent no further rule is tried, and an unmatched text comes back
 * unchanged.
 */
#include "frontend/reason_words.h"

#include <array>
#include <optional>
#include <vector>

namespace gedan {
namespace {

// A pattern's parts: a literal, or a placeholder {N} (kept as it is) or {N?} (a reason in turn,
// translated by the same table). Its Chinese text names the placeholders as {N}.
struct Rule {
  // Matched against the whole text, so a pattern with no placeholder, such as "skipped", only
  // takes a text equal to it.
  std::string_view english;
  // Writes both kinds of placeholder as {N}; whether one is translated comes from the English
  // pattern's {N?}, through ParsedRule::isReason.
  std::string_view chinese;
};

// Longer, more particular sentences come before the general ones they would also match.
constexpr std::array kRules = {
    // The words "the server" stand where a host is not known.
    Rule{"the server", "服务器"},
    Rule{"the server did not answer in time (timed out)", "服务器未及时响应（超时）"},
    Rule{"cannot connect to the server (connection refused)", "无法连接到服务器（连接被拒绝）"},
    Rule{"the connection to the server broke off", "与服务器的连接中断了"},
    Rule{"the secure connection (TLS) to the server failed ({1})",
         "与服务器的安全连接（TLS）失败（{1}）"},
    Rule{"the secure connection (TLS) to the server failed", "与服务器的安全连接（TLS）失败"},

    // A request and its answer.
    Rule{"the address is no valid http or https link", "地址不是有效的 http 或 https 链接"},
    Rule{"cannot find the server {1} (name lookup failed)", "找不到服务器 {1}（域名解析失败）"},
    Rule{"cannot find the proxy (name lookup failed)", "找不到代理服务器（域名解析失败）"},
    Rule{"cannot find the proxy {1} (name lookup failed)", "找不到代理服务器 {1}（域名解析失败）"},
    Rule{"cannot connect to {1} (connection refused)", "无法连接到 {1}（连接被拒绝）"},
    Rule{"{1} did not answer in time (timed out)", "{1} 未及时响应（超时）"},
    Rule{"the server's certificate is not trusted ({1?})", "服务器的证书不受信任（{1}）"},
    Rule{"the server's certificate is not trusted", "服务器的证书不受信任"},
    Rule{"the secure connection (TLS) to {1} failed ({2})", "与 {1} 的安全连接（TLS）失败（{2}）"},
    Rule{"the secure connection (TLS) to {1} failed", "与 {1} 的安全连接（TLS）失败"},
    Rule{"the proxy refused the connection (HTTP 407, it wants a user name and password)",
         "代理服务器拒绝了连接（HTTP 407，需要用户名和密码）"},
    Rule{"the proxy refused the connection (HTTP {1})", "代理服务器拒绝了连接（HTTP {1}）"},
    Rule{"the connection to {1} broke off", "与 {1} 的连接中断了"},
    Rule{"the server answered HTTP {1}", "服务器返回 HTTP {1}"},
    Rule{"the page holds no song list (HTTP {1})", "页面中没有歌曲列表（HTTP {1}）"},
    Rule{"the page holds no song list", "页面中没有歌曲列表"},
    Rule{"the request failed", "请求失败"},
    Rule{"the transfer failed", "传输失败"},
    Rule{"no data for {1} ms", "{1} 毫秒内没有收到数据"},
    // Why a certificate is not trusted.
    Rule{"not valid yet", "尚未生效"},
    Rule{"expired", "已过期"},
    Rule{"self-signed", "自签名"},
    Rule{"issued by an unknown authority", "由未知的颁发机构签发"},
    Rule{"revoked", "已被吊销"},
    Rule{"made for another host name", "是为另一个主机名签发的"},

    // The transfer of a file.
    Rule{"{1} is there but is not a file", "{1} 已存在，但不是文件"},
    Rule{"no free numbered name", "找不到可用的编号文件名"},
    Rule{"{1} is in use by another gedan", "{1} 正被另一个 gedan 使用"},
    Rule{"{1} is a symbolic link; gedan writes only files of its own",
         "{1} 是符号链接；gedan 只写入自己的文件"},
    Rule{"{1} has other names; gedan writes only files of its own",
         "{1} 还有其他名称（硬链接）；gedan 只写入自己的文件"},
    Rule{"cannot create {1}: {2?}", "无法创建 {1}：{2}"},
    Rule{"cannot truncate the part file: {1?}", "无法清空 .part 文件：{1}"},
    Rule{"cannot write the part file: {1?}", "无法写入 .part 文件：{1}"},
    Rule{"cannot close the part file: {1?}", "无法关闭 .part 文件：{1}"},
    Rule{"cannot flush the part file: {1?}", "无法把 .part 文件写入磁盘：{1}"},
    Rule{"the finished file was refused", "下载完成的文件被拒绝"},
    Rule{"cannot rename {1} to {2}: {3?}", "无法把 {1} 重命名为 {2}：{3}"},
    Rule{"the transfer ended before the file was complete", "文件还没下载完，传输就结束了"},
    Rule{"nothing left to ask for", "没有可以请求的内容了"},
    Rule{"cannot start a transfer", "无法开始传输"},
    Rule{"an answer without a size went on beyond {1} GiB", "未给出大小的响应超过了 {1} GiB"},
    Rule{"the server's answers keep contradicting each other", "服务器的响应前后矛盾"},
    Rule{"206 without a usable Content-Range", "206 响应没有可用的 Content-Range"},
    Rule{"asked for bytes from {1}, got {2}", "请求从第 {1} 字节开始，收到的却是 {2}"},
    Rule{"the size changed during the transfer ({1})", "文件大小在传输过程中变了（{1}）"},
    Rule{"the file changed on the server while it was being fetched ({1})",
         "下载过程中服务器上的文件变了（{1}）"},
    Rule{"the file changed on the server while it was being fetched",
         "下载过程中服务器上的文件变了"},
    Rule{"the server sent the audio compressed ({1})", "服务器发送的音频是压缩过的（{1}）"},
    Rule{"the server sent the file in a transfer coding gedan does not read ({1})",
         "服务器使用了 gedan 无法读取的传输编码（{1}）"},
    Rule{"the server sent a header line longer than {1}", "服务器发送的响应头行超过了 {1}"},
    Rule{"the server answered 200 with a part of the file ({1})",
         "服务器以 200 响应却只发送了文件的一部分（{1}）"},
    Rule{"the answer's length ({1}) is not that of its range ({2})",
         "响应的长度（{1}）与其范围（{2}）不符"},
    Rule{"stalled: {1} in {2}; last try: {3?}", "停滞：{2} 内只收到 {1}；最后一次尝试：{3}"},
    Rule{"stalled: {1} in {2}", "停滞：{2} 内只收到 {1}"},
    Rule{"slower than {1} for {2}", "持续 {2} 低于 {1}"},
    Rule{"the server keeps sending the whole file", "服务器总是发送整个文件"},
    Rule{"the service answered a web page, not audio", "服务返回的是网页，而不是音频"},

    // A song's steps around its transfer.
    Rule{"no play URL", "没有播放地址"},
    Rule{"the play URL begins with \"-\"", "播放地址以“-”开头"},
    Rule{"the play URL is not an http, https or ftp address",
         "播放地址不是 http、https 或 ftp 地址"},
    Rule{"the play-info answer has no play URL", "播放信息中没有播放地址"},
    Rule{"no play-info answer ({1?})", "没有收到播放信息（{1}）"},
    Rule{"no play-info answer", "没有收到播放信息"},
    Rule{"not a URL the engine can fetch (http, https or ftp)",
         "不是能下载的地址（只支持 http、https 和 ftp）"},
    Rule{"{1} could not be started", "无法启动 {1}"},
    Rule{"{1} was found neither on the PATH nor beside gedan",
         "在 PATH 中和 gedan 所在的文件夹里都找不到 {1}"},
    Rule{"cannot write tags: {1?}", "无法写入标签：{1}"},
    Rule{"the file has other names: {1?}", "该文件还有其他名称（硬链接）：{1}"},
    Rule{"not a regular file: {1?}", "不是普通文件：{1}"},
    Rule{"open: {1?}", "无法打开文件：{1}"},
    Rule{"stat: {1?}", "无法读取文件信息：{1}"},
    Rule{"allocate: {1?}", "无法分配空间：{1}"},
    Rule{"create: {1?}", "无法创建文件：{1}"},
    Rule{"chmod: {1?}", "无法设置文件权限：{1}"},
    Rule{"write: {1?}", "写入失败：{1}"},
    Rule{"close: {1?}", "关闭文件失败：{1}"},
    Rule{"rename: {1?}", "重命名失败：{1}"},
    Rule{"no folder given", "没有指定文件夹"},
    Rule{"cannot make the folder {1}: {2?}", "无法创建文件夹 {1}：{2}"},
    Rule{"cannot write in the folder {1}: {2?}", "无法在文件夹 {1} 中写入：{2}"},
    Rule{"cannot write the playlist {1}: {2?}", "无法写入播放列表 {1}：{2}"},
    Rule{"skipped", "已跳过"},
    Rule{"stopped", "已停止"},
    Rule{"failed", "失败"},

    // The download archive's notes.
    Rule{"The download archive is off: there is no home directory to keep it in.",
         "下载记录已关闭：没有可以存放它的主目录。"},
    Rule{"The download archive is off: its folder {1} cannot be made ({2?}).",
         "下载记录已关闭：无法创建它的文件夹 {1}（{2}）。"},
    Rule{"The download archive {1} cannot be opened ({2}); it is off for this run.",
         "无法打开下载记录 {1}（{2}），本次运行不使用它。"},
    Rule{"The download archive {1} is damaged and cannot be moved aside ({2?}); it is off for this "
         "run.",
         "下载记录 {1} 已损坏，且无法移到一旁（{2}），本次运行不使用它。"},
    Rule{
        "The download archive {1} holds tables that are not gedan's. It was moved to {2} and a new "
        "archive was started.",
        "下载记录 {1} 中有不属于 gedan 的表。它已移到 {2}，并新建了下载记录。"},
    Rule{"The download archive {1} was damaged. It was moved to {2} and a new archive was started.",
         "下载记录 {1} 已损坏。它已移到 {2}，并新建了下载记录。"},
    Rule{"A new download archive cannot be made at {1} ({2}); it is off for this run.",
         "无法在 {1} 新建下载记录（{2}），本次运行不使用它。"},

    // The system's words for a failed call (strerror).
    Rule{"No space left on device", "设备上没有空间"},
    Rule{"Disk quota exceeded", "超出磁盘配额"},
    Rule{"File too large", "文件过大"},
    Rule{"Permission denied", "权限不够"},
    Rule{"Operation not permitted", "不允许的操作"},
    Rule{"Read-only file system", "只读文件系统"},
    Rule{"Input/output error", "输入/输出错误"},
    Rule{"No such file or directory", "没有那个文件或目录"},
    Rule{"File exists", "文件已存在"},
    Rule{"File name too long", "文件名过长"},
    Rule{"Not a directory", "不是目录"},
    Rule{"Is a directory", "是一个目录"},
    Rule{"Too many levels of symbolic links", "符号链接的层数过多"},
    Rule{"Too many links", "链接过多"},
    Rule{"Too many open files", "打开的文件过多"},
    Rule{"Cannot allocate memory", "无法分配内存"},
    Rule{"Invalid argument", "无效的参数"},
    Rule{"Resource temporarily unavailable", "资源暂时不可用"},
    Rule{"Device or resource busy", "设备或资源忙"},
    Rule{"Invalid cross-device link", "无效的跨设备链接"},
    Rule{"Too many open files in system", "系统中打开的文件过多"},
    Rule{"No locks available", "没有可用的锁"},
    Rule{"Text file busy", "文本文件忙"},
    Rule{"Interrupted system call", "被中断的系统调用"},
    Rule{"Operation not supported", "不支持的操作"},
    Rule{"Function not implemented", "函数未实现"},
    Rule{"Stale file handle", "失效的文件句柄"},
    Rule{"Transport endpoint is not connected", "传输端点尚未连接"},
    Rule{"Value too large for defined data type", "数值对于指定的数据类型来说太大"},

    // A cause in plain words, then the library's own words in brackets.
    Rule{"{1?} [{2?}]", "{1} [{2}]"},
};

// One parsed part of a pattern: either a literal, held in `literal`, or a placeholder numbered 1
// to 9 whose `literal` stays empty.
struct Piece {
  bool placeholder = false;
  bool reason = false;  // {N?}
  // The digit of {N}, from 1 to 9, used directly as the index into Captures.
  int number = 0;
  std::string_view literal;
};

// Splits a pattern into literals and placeholders. For "cannot create {1}: {2?}" it gives four
// pieces: "cannot create ", placeholder 1, ": ", and placeholder 2 marked as a reason.
std::vector<Piece> PiecesOf(std::string_view pattern) {
  std::vector<Piece> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Only '{', a digit from 1 to 9, an optional '?' and '}' make a placeholder. Anything else
    // stays part of the literal: in "{10}" the third character is '0', neither '?' nor '}'.
    if (pattern[i] != '{' || i + 2 >= pattern.size() || pattern[i + 1] < '1' ||
        pattern[i + 1] > '9')
      continue;
    const bool reason = pattern[i + 2] == '?';
    const std::size_t close = i + (reason ? 3 : 2);
    if (close >= pattern.size() || pattern[close] != '}') continue;
    // Flushes the literal text gathered since the previous placeholder, when there is any.
    if (i > start) pieces.push_back(Piece{false, false, 0, pattern.substr(start, i - start)});
    pieces.push_back(Piece{true, reason, pattern[i + 1] - '0', {}});
    // The loop's ++i then resumes the scan just past the '}'.
    i = close;
    start = close + 1;
  }
  // The text after the last placeholder, such as ")" in "no play-info answer ({1?})".
  if (start < pattern.size()) pieces.push_back(Piece{false, false, 0, pattern.substr(start)});
  return pieces;
}

using Captures = std::array<std::string_view, 10>;

// Reasons come from the core but may hold what a server sent (a status line, a library's text
// quoting it): a text made to match many ways must not hold the window up. After this many
// attempts a text stays as it came.
constexpr int kMaxSteps = 20000;

// Whether `text` is the pieces from `at` on. A kept part takes as much as it can (a path may hold
// the words that follow it), a reason as little (a library's text after it may hold its words).
bool Match(const std::vector<Piece>& pieces, std::size_t at, std::string_view text,
           Captures& captures, int& steps) {
  // Counts every call against the one budget of the whole ReasonInChinese call; once it is spent
  // every branch fails, and with it the current rule.
  if (++steps > kMaxSteps) return false;
  // All pieces are used up: this is a match only when nothing of the text is left, so a pattern
  // never matches a mere prefix.
  if (at == pieces.size()) return text.empty();
  const Piece& piece = pieces[at];
  if (!piece.placeholder) {
    // The literal must stand at the start of what is left; it is cut off and the rest goes on to
    // the next piece.
    return text.starts_with(piece.literal) &&
           Match(pieces, at + 1, text.substr(piece.literal.size()), captures, steps);
  }
  // A placeholder as the last piece takes everything left, which must not be empty.
  if (at + 1 == pieces.size()) {
    if (text.empty()) return false;
    captures[piece.number] = text;
    return true;
  }
  // A placeholder is followed by a literal: it can only end where that literal begins.
  const std::string_view next = pieces[at + 1].literal;
  // Tries one length for the capture and matches the rest from the next piece. A failed try leaves
  // a stale capture, which the next length overwrites.
  const auto tryLength = [&](std::size_t length) {
    captures[piece.number] = text.substr(0, length);
    return Match(pieces, at + 1, text.substr(length), captures, steps);
  };
  // A reason tries the shortest capture first, and find starts at 1 so the capture is never empty.
  // With "{1?} [{2?}]" and "x [y] [z]", {2?} first takes "y", but the closing "]" then leaves "
  // [z]" unmatched; the next try takes "y] [z" and succeeds.
  if (piece.reason) {
    for (std::size_t length = text.find(next, 1); length != std::string_view::npos;
         length = text.find(next, length + 1)) {
      if (tryLength(length)) return true;
      // Stops trying further lengths once the budget is spent, since every deeper call would fail
      // at once.
      if (steps > kMaxSteps) return false;
    }
  } else {
    // A kept part tries the longest capture first, from the last place the next literal appears,
    // and stops before an empty capture. With "cannot create {1}: {2?}" and "cannot create /m/a:
    // b.mp3: Permission denied", {1} takes "/m/a: b.mp3".
    for (std::size_t length = text.rfind(next); length != std::string_view::npos && length > 0;
         length = text.rfind(next, length - 1)) {
      if (tryLength(length)) return true;
      if (steps > kMaxSteps) return false;
    }
  }
  return false;
}

// A rule taken apart once, for every translation after.
struct ParsedRule {
  std::vector<Piece> english;
  std::vector<Piece> chinese;
  // For each placeholder number, whether the English pattern marks it {N?}. Translate reads this
  // for the Chinese side's unmarked {N}.
  std::array<bool, 10> isReason{};
};

// Builds the parsed table on first use, keeping the order of kRules. C++ initialises the static
// local once, even when several threads reach it at the same moment.
const std::vector<ParsedRule>& ParsedRules() {
  static const std::vector<ParsedRule> parsed = [] {
    std::vector<ParsedRule> rules;
    rules.reserve(kRules.size());
    for (const Rule& rule : kRules) {
      ParsedRule& parsedRule = rules.emplace_back();
      parsedRule.english = PiecesOf(rule.english);
      parsedRule.chinese = PiecesOf(rule.chinese);
      for (const Piece& piece : parsedRule.english) {
        // Only the English pattern's placeholders set a flag; a number the English pattern lacks
        // stays false.
        if (piece.placeholder) parsedRule.isReason[piece.number] = piece.reason;
      }
    }
    return rules;
  }();
  return parsed;
}

// Declared ahead because Translate and Translated call each other for nested reasons.
std::string Translated(std::string_view english, int& steps);

// Gives the rule's Chinese text for `english`, or nullopt when the English pattern does not match.
std::optional<std::string> Translate(const ParsedRule& rule, std::string_view english, int& steps) {
  Captures captures;
  if (!Match(rule.english, 0, english, captures, steps)) return std::nullopt;
  std::string out;
  for (const Piece& piece : rule.chinese) {
    if (!piece.placeholder) {
      out += piece.literal;
    } else if (rule.isReason[piece.number]) {
      // A reason capture goes through the whole table again on the same step budget. "no play-info
      // answer (Permission denied)" thus has both the outer sentence and the errno text
      // translated.
      out += Translated(captures[piece.number], steps);
    } else {
      // A kept capture is copied byte for byte.
      out += captures[piece.number];
    }
  }
  return out;
}

// Tries the rules in table order, and the first match wins, so a particular sentence listed before
// a general one is the one used.
std::string Translated(std::string_view english, int& steps) {
  // Several notes, a line each.
  if (const std::size_t newline = english.find('\n'); newline != std::string_view::npos) {
    // Each line is translated on its own, the rest recursively, with one budget across all lines;
    // "a\nb" becomes Translated("a") + '\n' + Translated("b").
    return Translated(english.substr(0, newline), steps) + '\n' +
           Translated(english.substr(newline + 1), steps);
  }
  for (const ParsedRule& rule : ParsedRules()) {
    // A spent budget ends the search, and the text is then returned as it came.
    if (steps > kMaxSteps) break;
    if (auto chinese = Translate(rule, english, steps)) return *std::move(chinese);
  }
  // No rule matched: the English text is returned unchanged, so no word of the reason is lost.
  return std::string(english);
}

}  // namespace

// Each call starts with a fresh budget of kMaxSteps Match calls.
std::string ReasonInChinese(std::string_view english) {
  int steps = 0;
  return Translated(english, steps);
}

}  // namespace gedan
