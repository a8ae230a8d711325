#pragma once

// A JSON document held in an embedded JavaScript engine and queried by path.
//
//   JsonObject da;                                 // variable "da"
//   if (da.Parse(songData)) {                      // JSON only; nothing in the text is run
//     TextArray names;
//     int n = da.GetMemberNames(names);            // element count of the root array
//     Text hash = da.GetText("[0].hash");
//   }
//
// Paths. A path is the rest of a JavaScript member expression after the variable name: members by
// dot or bracket ("data.play_url", "data['play_url']", "list[2].id"), and a path that begins with
// "[" indexes the root itself ("[0].hash"). It is pasted into a script expression unchanged, so it
// must be written as such an expression; one that is not is rejected. The empty path means the
// whole document only where a parameter says so (`path = {}`); elsewhere it is rejected.
//
// Missing values. A path that leads nowhere (a missing member, a member of a missing member, a path
// the engine rejects) reads as the zero value of the result: empty text, 0, false, an empty list,
// kJsonNull or kJsonOther as GetType says; a null reads the same way, except as JSON ("null"). A
// write creates a missing member of an object that is there; a write below a missing member, to a
// rejected path or of a rejected value changes nothing.
//
// The asJson flag. Where a value is written, asJson means it is JSON text and is stored as the JSON
// value it stands for (it must parse as JSON, or nothing is written); without it the text is stored
// as a string, as it is. Where a value is read, asJson gives the value's JSON text instead of its
// text.
//
// Texts cross into the engine as UTF-8 and come back as internal text, ending at the first zero
// character. An object without an engine (one could not be created) yields zero values throughout.

#include <memory>

#include "text/value.h"

namespace gedan {

class ScriptHost;

// Result of GetType.
enum JsonKind : int {
  kJsonNull = 0,  // null or undefined
  kJsonBoolean = 1,
  kJsonNumber = 2,
  kJsonObject = 4,
  kJsonArray = 5,
  kJsonString = 6,
  kJsonOther = -1,  // anything else, including a path the engine rejects
};

class JsonObject {
 public:
  // An engine with an empty object in the variable "da".
  JsonObject();
  // The same, on the calling thread's kept engine: made once per thread (the prelude loaded once)
  // and lent to one object at a time, for reading many small documents one after another (a
  // worker's play-info answers). The object is what a new one is: Parse starts from an empty
  // variable, and nothing an earlier object read is left. An engine that something was written
  // into (a setter, Append, Reset, ...) or that is shared by a copy is never lent again. Only on
  // the thread that made it.
  static JsonObject OnThreadEngine();
  ~JsonObject();
  // The copy shares the engine, and so the document, with `other`: a write through either is seen
  // by both, until one of them parses a new document.
  JsonObject(const JsonObject& other);
  JsonObject& operator=(const JsonObject& other);
  JsonObject(JsonObject&& other) noexcept;
  JsonObject& operator=(JsonObject&& other) noexcept;

  // Replaces the engine by a fresh one holding an empty object.
  void Init();
  // Loads `text` as the document, in a fresh engine. True when it is JSON and not null; otherwise
  // the document is null (undefined for an empty text) and it is false.
  bool Parse(TextView text);
  // The whole document as JSON text; empty when it has no JSON form (undefined).
  Text ToJson();

  // Stores `value` at `path` (a string, or JSON with asJson, where the empty text stands for {}).
  void SetText(TextView path, TextView value, bool asJson = false);
  // Stores the JSON value `json` at `path`.
  void SetJson(TextView path, TextView json);
  void SetNumber(TextView path, double value);
  // The number at `path`; a boolean reads as 1 or 0, a string that reads as a number as that
  // number, anything else as 0.
  double GetNumber(TextView path);
  // The JSON text of the value at `path`: "null" for null, empty when missing.
  Text GetJson(TextView path);
  // The value at `path` as text: a string as it is, a number in "%.13g" form (at paths that begin
  // with "[", in the engine's own form, with all digits of a whole number), a boolean as "true" or
  // "false", an object or array as the engine writes it. With asJson, its JSON text.
  Text GetText(TextView path, bool asJson = false);
  // A new, separate document holding a copy of the value at `path`; kJsonNull when missing.
  JsonObject GetObject(TextView path);
  // The number of members of the value at `path` (elements of an array), the same as
  // GetMemberNames gives; 0 for a missing value, null or a number.
  int GetCount(TextView path = {});
  // Appends `value` to the array at `path`; a value that is no array is replaced by an empty one
  // first. A rejected value changes nothing.
  void Append(TextView value, TextView path = {}, bool asJson = false);
  // A new, separate document holding a copy of element `index` of the array at `path`.
  JsonObject GetElementObject(int index, TextView path = {});
  // Element `index` of the array at `path` as text, read as GetText reads a value at a path that
  // begins with "[".
  Text GetElementText(int index, TextView path = {}, bool asJson = false);
  // Stores `value` as member `index` of the root (an element of an array, a member "index" of an
  // object).
  void SetElement(int index, TextView value, bool asJson = false);
  // Removes element `index` of the root array; nothing when the root is no array.
  void RemoveAt(int index);
  // Removes the element a path of the form "prefix[index]" names from the array at "prefix";
  // nothing when there is no array there.
  void RemoveElement(TextView path);
  // Replaces the document by an empty object (kind kJsonNull or kJsonObject) or an empty array
  // (kJsonArray); any other kind changes nothing.
  void Reset(int kind);
  // Replaces the whole document by `value`.
  void SetRoot(TextView value, bool asJson = false);
  // True when the value at `path` is neither missing nor null.
  bool Exists(TextView path);
  // Replaces `names` by the own member names of the value at `path`, exactly as the document
  // spells them, in the engine's order (array indices first, ascending), and returns their number;
  // an empty list for a missing value, null or a number.
  int GetMemberNames(TextArray& names, TextView path = {});
  // The JsonKind of the value at `path`; kJsonNull when missing, kJsonOther when the engine
  // rejects the path and for every path that begins with "[".
  int GetType(TextView path = {});
  // Replaces the document by an empty object.
  void Clear();

 private:
  struct NoEngine {};
  explicit JsonObject(NoEngine);
  // Loads the prelude and an empty document into `host_`.
  void Prepare();
  // Before a write, and when a copy comes to share the engine: the thread's kept engine is no
  // longer as new, so it is not lent again. Const for the object a copy is made from.
  void Written() const;

  Text name_;
  std::shared_ptr<ScriptHost> host_;
  mutable bool lent_ = false;  // host_ is the thread's kept engine, as new but for documents read
};

}  // namespace gedan
