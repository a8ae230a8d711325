#include "json/json_object.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "json/script_host.h"
#include "json/script_literal.h"
#include "text/markers.h"
#include "text/numbers.h"
#include "text/primitives.h"

namespace gedan {
namespace {

// Loaded into every engine before anything else. JSON itself is built into the engine, so the
// guard only keeps a JSON object in place. The prototype extension gives every object and array
// two inherited enumerable members; the prelude's counter subtracts two for them, which is wrong
// for a value that has members of those names itself or is null, so GetCount and GetMemberNames
// count by kMemberCount and kMemberList instead.
constexpr TextView kPrelude =
    "function get__count(c){var i=-2;for(v in c)i++;return i}\n"
    "if(typeof JSON!=='object'){JSON={}}\n"
    "(function(){'use strict';"
    "if(!Object.prototype.toJSONString){Object.prototype.toJSONString=function(filter){return "
    "JSON.stringify(this,filter)};Object.prototype.parseJSON=function(filter){return "
    "JSON.parse(this,filter)}}"
    "}());\n";

// The kind of a value, as GetType reports it, for a value passed as `v`.
constexpr TextView kKindOf =
    "(function(v){if(v==null)return 0;switch(typeof v){case 'boolean':return 1;"
    "case 'number':return 2;case 'string':return 6;case 'object':return Array.isArray(v)?5:4}"
    "return -1})(";

// Loaded after the prelude, so that reading a value compiles little more than its path: a script
// costs its compilation, which grows with its length. get__text gives a value as GetText reads it,
// in one script: a number as "n" and its shortest form (which reads back as the same double; -0
// kept), anything else as "s" and the text the engine's text conversion gives it (null and
// undefined as none, an object as its String()).
constexpr TextView kReaders =
    "function get__text(v){return typeof v==='number'?(v===0&&1/v<0?'n-0':'n'+v)"
    ":v==null?'s':'s'+String(v)}\n";

bool StartsWithBracket(TextView path) {
  return !path.empty() && path.front() == '[';
}

// The member expression of a path: a dot between the name and the path, none before "[". An
// empty path gives "da.", which the engine rejects.
Text Member(TextView name, TextView path) {
  Text e(name);
  if (!StartsWithBracket(path)) e += '.';
  e += path;
  return e;
}

// The same, but an empty path stands for the whole document.
Text MemberOrRoot(TextView name, TextView path) {
  return path.empty() ? Text(name) : Member(name, path);
}

// The document's own member names of the value passed as `o`, each followed by a comma; nothing at
// all when there is none. The two members every object inherits from the prelude are left out
// unless the document has members of that name itself. "%" and "," inside a name are written as
// "%25" and "%2C", and a name ends at a zero character as every text out of the engine does.
constexpr TextView kMemberList =
    "(function(o){var a=[],own=Object.prototype.hasOwnProperty;"
    "for(var k in o){"
    "if((k==='toJSONString'||k==='parseJSON')&&!own.call(o,k))continue;"
    "k=String(k);if(k.indexOf('\\0')>=0)k=k.slice(0,k.indexOf('\\0'));"
    "if(k.indexOf('%')>=0||k.indexOf(',')>=0)k=k.replace(/[%,]/g,function(c){"
    "return c==='%'?'%25':'%2C'});"
    "a.push(k)}"
    "return a.length?a.join(',')+',':undefined})(";

// The same count of names without the names.
constexpr TextView kMemberCount =
    "(function(o){var n=0,own=Object.prototype.hasOwnProperty;"
    "for(var k in o){if((k==='toJSONString'||k==='parseJSON')&&!own.call(o,k))continue;n++}"
    "return n})(";

// Undoes kMemberList. Scanning bytes is safe in GB18030: no byte of a multi-byte character is below
// 0x30, so every "%" and "," byte is a character of its own.
TextArray SplitMemberList(TextView list) {
  TextArray names;
  Text name;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (c == ',') {
      names.push_back(std::move(name));
      name.clear();
    } else if (c == '%' && list.substr(i + 1, 2) == "2C") {
      name += ',';
      i += 2;
    } else if (c == '%' && list.substr(i + 1, 2) == "25") {
      name += '%';
      i += 2;
    } else {
      name += c;
    }
  }
  return names;
}

// A value get__text wrote, as GetText gives it.
Text Untagged(TextView tagged) {
  if (tagged.empty()) return {};  // the engine rejected the path
  const TextView value = tagged.substr(1);
  if (tagged.front() != 'n') return Text(value);
  double number = 0;
  const auto read = std::from_chars(value.data(), value.data() + value.size(), number);
  if (read.ec != std::errc() || std::isnan(number)) number = 0;  // as GetNumber reads NaN
  return ToText(number);
}

Text Stringified(TextView expression) {
  Text code = "JSON.stringify(";
  code += expression;
  code += ')';
  return code;
}

// JSON text as a script value. It is handed to the engine's JSON parser as a string, so nothing
// in it can run.
void AppendJsonValue(Text& code, TextView json) {
  code += "JSON.parse(";
  AppendScriptStringLiteral(code, json);
  code += ')';
}

Text JsonValue(TextView json) {
  Text value;
  AppendJsonValue(value, json);
  return value;
}

Text ScriptValue(TextView value, bool asJson) {
  return asJson ? JsonValue(value) : ScriptStringLiteral(value);
}

Text Indexed(TextView expression, int index) {
  Text e(expression);
  e += '[';
  e += ToText(index);
  e += ']';
  return e;
}

int TruncateToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// The engine a thread lends to JsonObject::OnThreadEngine, made at its first use.
std::shared_ptr<ScriptHost>& ThreadEngine() {
  thread_local std::shared_ptr<ScriptHost> engine;
  return engine;
}

}  // namespace

JsonObject::JsonObject() : name_("da") {
  Init();
}

JsonObject::JsonObject(NoEngine) : name_("da") {}

JsonObject JsonObject::OnThreadEngine() {
  JsonObject json{NoEngine{}};
  std::shared_ptr<ScriptHost>& kept = ThreadEngine();
  // Lent when no other object holds it and it still runs scripts (a fatal engine error ends that).
  if (kept && kept.use_count() == 1 && kept->Eval("var " + json.name_ + "={}")) {
    json.host_ = kept;
    json.lent_ = true;
    return json;
  }
  json.Init();
  // Kept from now on, unless the kept one is lent out right now.
  if (json.host_ && (!kept || kept.use_count() == 1)) {
    kept = json.host_;
    json.lent_ = true;
  }
  return json;
}

void JsonObject::Written() const {
  if (!lent_) return;
  lent_ = false;
  std::shared_ptr<ScriptHost>& kept = ThreadEngine();
  if (kept == host_) kept.reset();
}

JsonObject::~JsonObject() = default;

// A copy shares the engine and so its document, which either may change: it is lent no more.
JsonObject::JsonObject(const JsonObject& other) : name_(other.name_), host_(other.host_) {
  other.Written();
}

JsonObject& JsonObject::operator=(const JsonObject& other) {
  if (this == &other) return *this;
  other.Written();
  name_ = other.name_;
  host_ = other.host_;
  lent_ = false;
  return *this;
}

JsonObject::JsonObject(JsonObject&& other) noexcept
    : name_(std::move(other.name_)), host_(std::move(other.host_)), lent_(other.lent_) {
  other.lent_ = false;
}

JsonObject& JsonObject::operator=(JsonObject&& other) noexcept {
  if (this == &other) return *this;
  name_ = std::move(other.name_);
  host_ = std::move(other.host_);
  lent_ = other.lent_;
  other.lent_ = false;
  return *this;
}

void JsonObject::Init() {
  // A lent engine goes back as it is: only documents were read in it.
  lent_ = false;
  host_ = CreateScriptHost();
  Prepare();
}

void JsonObject::Prepare() {
  if (!host_) return;
  host_->SetLanguage("JavaScript");
  host_->AddCode(kPrelude);
  host_->AddCode(kReaders);
  host_->Eval("var " + name_ + "={}");
}

bool JsonObject::Parse(TextView text) {
  // Every document starts in a fresh engine; an object that never had one does not get one here.
  // The thread's kept engine is as good as a fresh one, as only documents were read in it.
  if (!host_) return false;
  const Text empty = "var " + name_ + "=null";
  if (!lent_ || !host_->Eval(empty)) {
    Written();
    host_.reset();
    Init();
    if (!host_) return false;
    host_->Eval(empty);
  }
  Text load = "var " + name_ + "=";
  // A rejected text leaves null behind, an empty one nothing at all: undefined, which has no JSON
  // form, so what is read out of an empty reply and stored elsewhere adds no member.
  if (text.empty()) {
    load += "undefined";
  } else {
    AppendJsonValue(load, text);  // a long text is copied once, not three times
  }
  host_->AddCode(load);
  return host_->EvalBoolean("null !=" + name_);
}

Text JsonObject::ToJson() {
  if (!host_) return {};
  return host_->EvalText(Stringified(name_));
}

void JsonObject::SetText(TextView path, TextView value, bool asJson) {
  if (!host_) return;
  Written();
  if (asJson && value.empty()) value = "{}";
  host_->Eval(Member(name_, path) + "=" + ScriptValue(value, asJson));
}

void JsonObject::SetJson(TextView path, TextView json) {
  if (!host_) return;
  Written();
  host_->Eval(Member(name_, path) + "=" + JsonValue(json));
}

void JsonObject::SetNumber(TextView path, double value) {
  if (!host_) return;
  Written();
  host_->Eval(Member(name_, path) + "=" + ToText(value));
}

double JsonObject::GetNumber(TextView path) {
  if (!host_) return 0;
  return host_->EvalNumber(Member(name_, path));
}

Text JsonObject::GetJson(TextView path) {
  if (!host_) return {};
  return host_->EvalText(Stringified(Member(name_, path)));
}

Text JsonObject::GetText(TextView path, bool asJson) {
  if (!host_) return {};
  const Text e = Member(name_, path);
  if (asJson) return host_->EvalText(Stringified(e));
  // Numbers are written as "%.13g", except at paths that begin with "[": GetType gives -1 for them,
  // so they come back in the engine's own form, where large whole numbers such as ids keep all
  // their digits.
  if (path.empty() || StartsWithBracket(path)) {
    if (GetType(path) == kJsonNumber) return ToText(GetNumber(path));
    return host_->EvalText(e);
  }
  // One script instead of two or three (kind, then text or number): each costs a compilation.
  return Untagged(host_->EvalText("get__text(" + e + ")"));
}

JsonObject JsonObject::GetObject(TextView path) {
  const Text json = host_ ? host_->EvalText(Stringified(Member(name_, path))) : Text();
  JsonObject part;
  part.Parse(json);
  return part;
}

int JsonObject::GetCount(TextView path) {
  if (!host_) return 0;
  return TruncateToInt(host_->EvalNumber(Text(kMemberCount) + MemberOrRoot(name_, path) + ")"));
}

void JsonObject::Append(TextView value, TextView path, bool asJson) {
  if (!host_) return;
  Written();
  // The value is worked out before the target is touched, so a value the engine rejects changes
  // nothing.
  const Text e = MemberOrRoot(name_, path);
  host_->Eval("(function(appended__){if (Object.prototype.toString.call(" + e +
              ") != '[object Array]') { " + e + "=new Array();} " + e + ".push(appended__)})(" +
              ScriptValue(value, asJson) + ")");
}

JsonObject JsonObject::GetElementObject(int index, TextView path) {
  const Text json =
      host_ ? host_->EvalText(Stringified(Indexed(MemberOrRoot(name_, path), index))) : Text();
  JsonObject element;
  element.Parse(json);
  return element;
}

Text JsonObject::GetElementText(int index, TextView path, bool asJson) {
  if (!host_) return {};
  const Text e = Indexed(MemberOrRoot(name_, path), index);
  return host_->EvalText(asJson ? Stringified(e) : e);
}

void JsonObject::SetElement(int index, TextView value, bool asJson) {
  if (!host_) return;
  Written();
  host_->Eval(Indexed(name_, index) + "=" + ScriptValue(value, asJson));
}

void JsonObject::RemoveAt(int index) {
  if (!host_) return;
  Written();
  host_->Eval(name_ + ".splice(" + ToText(index) + ",1)");
}

void JsonObject::RemoveElement(TextView path) {
  const Text prefix = TextBefore(path, "[");
  const int index = ToInteger(TextBetween(path, "[", "]"));
  JsonObject list;
  list.Parse(GetText(prefix, true));
  list.RemoveAt(index);
  SetJson(prefix, list.ToJson());
}

void JsonObject::Reset(int kind) {
  if (!host_) return;
  Written();
  if (kind == kJsonNull || kind == kJsonObject) {
    host_->Eval("var " + name_ + "={}");
  } else if (kind == kJsonArray) {
    host_->Eval("var " + name_ + "=new Array()");
  }
}

void JsonObject::SetRoot(TextView value, bool asJson) {
  if (!host_) return;
  Written();
  host_->Eval(name_ + "=" + ScriptValue(value, asJson));
}

bool JsonObject::Exists(TextView path) {
  if (!host_) return false;
  return host_->EvalBoolean(Member(name_, path) + " !=null");
}

int JsonObject::GetMemberNames(TextArray& names, TextView path) {
  names =
      host_ ? SplitMemberList(host_->EvalText(Text(kMemberList) + MemberOrRoot(name_, path) + ")"))
            : TextArray();
  return static_cast<int>(names.size());
}

int JsonObject::GetType(TextView path) {
  // Paths that begin with "[" have no kind: GetText relies on it (see there).
  if (!host_ || StartsWithBracket(path)) return kJsonOther;
  const Text kind = host_->EvalText(Text(kKindOf) + MemberOrRoot(name_, path) + ")");
  return kind.empty() ? kJsonOther : ToInteger(kind);
}

void JsonObject::Clear() {
  if (!host_) return;
  Written();
  host_->Eval(name_ + "={}");
}

}  // namespace gedan
