#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json_object.h"
#include "support/texts.h"
#include "text/encoding.h"

namespace gedan {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using testing::G;

const Text kTwoSongs =
    G(R"([{"hash":"A1","song_name":"晴天","album_id":"7"},)"
      R"({"hash":"B2","song_name":"Say \"hi\"\n😀","album_id":8,"id":12345678901234}])");
const Text kAllKinds = R"({"a":null,"s":"x","n":1,"b":true,"o":{},"r":[]})";

JsonObject Parsed(TextView text) {
  JsonObject json;
  EXPECT_TRUE(json.Parse(text)) << text;
  return json;
}

TEST(JsonObjectTest, ParseAcceptsJsonValuesOnly) {
  struct Case {
    Text text;
    bool loaded;
  } cases[] = {
      {kTwoSongs, true},
      {kAllKinds, true},
      {"123", true},
      {"\"text\"", true},
      {"  [1, 2]\n", true},
      {"false", true},
      {"null", false},  // loads nothing
      {"", false},
      {"[1,2", false},
      {"{'a':1}", false},  // a script literal, not JSON
      {"{a:1}", false},
      {"[1,2]; x=1", false},
      {"new Array(3)", false},
      {"(function(){while(1){}})()", false},  // would never end if it ran
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JsonObject json;
    EXPECT_EQ(json.Parse(c.text), c.loaded);
  }
}

// What the song-list retrieval reads: the member names of the root array, then three texts per
// song by paths that begin with "[".
TEST(JsonObjectTest, SongListReads) {
  JsonObject songs = Parsed(kTwoSongs);
  TextArray names = {"stale"};
  EXPECT_EQ(songs.GetMemberNames(names), 2);
  EXPECT_THAT(names, ElementsAre("0", "1"));

  struct Case {
    const char* path;
    Text text;
  } cases[] = {
      {"[0].hash", "A1"},
      {"[1].hash", "B2"},
      {"[0]['song_name']", G("晴天")},
      {"[1]['song_name']", G("Say \"hi\"\n😀")},
      {"[0]['album_id']", "7"},
      {"[1]['album_id']", "8"},      // a number, read by the text route
      {"[1].id", "12345678901234"},  // whole numbers stay in plain digits
      {"[2].hash", ""},              // no third song
      {"[1]['missing']", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(songs.GetText(c.path), c.text);
  }
  EXPECT_EQ(songs.GetType("[0].hash"), kJsonOther);
  EXPECT_EQ(songs.GetText("[1]", true),
            G(R"({"hash":"B2","song_name":"Say \"hi\"\n😀","album_id":8,"id":12345678901234})"));
}

TEST(JsonObjectTest, KindsOfValues) {
  JsonObject all = Parsed(kAllKinds);
  struct Case {
    const char* path;
    int kind;
  } cases[] = {
      {"a", kJsonNull},
      {"s", kJsonString},
      {"n", kJsonNumber},
      {"b", kJsonBoolean},
      {"o", kJsonObject},
      {"r", kJsonArray},
      {"missing", kJsonNull},
      {"", kJsonObject},
      {"s.length", kJsonNumber},
      {"[0]", kJsonOther},
      {"missing.deeper", kJsonOther},
      {"n(", kJsonOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(all.GetType(c.path), c.kind);
  }
  EXPECT_EQ(Parsed("[1]").GetType(), kJsonArray);
  EXPECT_EQ(Parsed("\"s\"").GetType(), kJsonString);
}

TEST(JsonObjectTest, TextsByPath) {
  struct Case {
    Text document;
    const char* path;
    Text text;
  } cases[] = {
      {R"({"data":{"play_url":"u"}})", "data['play_url']", "u"},
      {R"({"data":{"play_url":"http://a/b.mp3?x=1&y=\u4e2d"}})", "data['play_url']",
       G("http://a/b.mp3?x=1&y=中")},
      {R"({"data":{}})", "data['play_url']", ""},
      {R"({"err":1})", "data['play_url']", ""},  // a member of undefined
      {R"({"data":null})", "data['play_url']", ""},
      {R"({"a":{"b":1.5}})", "a.b", "1.5"},
      {R"({"a":{"b":0.1}})", "a.b", "0.1"},
      {R"({"n":12345678901234})", "n", "1.234567890123e+13"},  // numbers by path: "%.13g"
      {R"({"n":-3})", "n", "-3"},
      {R"({"b":false})", "b", "false"},
      {R"({"z":null})", "z", ""},
      {R"({"o":{"k":[1,"2"]}})", "o.k[1]", "2"},
      {R"({"o":{"k":[1,"2"]}})", "o['k'][0]", "1"},
      {R"({"o":{"k":[1,"2"]}})", "o.k", "1,2"},
      {R"({"s":"\ud83d\ude00"})", "s", G("😀")},
      {R"({"s":"a\u0000b"})", "s", "a"},  // internal texts end at a zero byte
      // Strings that look like numbers stay strings; numbers keep what "%.13g" makes of them.
      {R"({"s":"n5"})", "s", "n5"},
      {R"({"s":"s"})", "s", "s"},
      {R"({"s":""})", "s", ""},
      {R"({"s":"007"})", "s", "007"},
      {R"({"n":-0})", "n", "-0"},
      {R"({"n":1e21})", "n", "1e+21"},
      {R"({"n":1e-7})", "n", "1e-07"},
      {R"({"n":0.1e1})", "n", "1"},
      {R"({"n":1.7976931348623157e308})", "n", "1.797693134862e+308"},
      {R"({"b":true})", "b", "true"},
      {R"({"o":{"k":1}})", "o", "[object Object]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document + " " + c.path);
    EXPECT_EQ(Parsed(c.document).GetText(c.path), c.text);
  }
}

// A byte kept from broken UTF-8 (a name of a file, an argument) reaches the engine as U+FFFD: a
// single such byte used to make the engine refuse the whole document.
TEST(JsonObjectTest, AByteKeptFromBrokenUtf8SpoilsNothingElse) {
  const Text list = Utf8ToAnsi("[{\"name\":\"x\xFFy\"},{\"name\":\"ok\"}]");
  JsonObject json;
  ASSERT_TRUE(json.Parse(list));
  EXPECT_EQ(json.GetCount(), 2);
  EXPECT_EQ(json.GetText("[0].name"), G("x\uFFFDy"));
  EXPECT_EQ(json.GetText("[1].name"), "ok");
  json.SetText("t", Utf8ToAnsi("caf\xE9"));
  EXPECT_EQ(json.GetText("t"), G("caf\uFFFD"));
}

TEST(JsonObjectTest, JsonReads) {
  JsonObject songs = Parsed(kTwoSongs);
  EXPECT_EQ(songs.GetText("[0]", true), G(R"({"hash":"A1","song_name":"晴天","album_id":"7"})"));
  EXPECT_EQ(songs.GetElementText(0, "", true), songs.GetText("[0]", true));
  EXPECT_EQ(songs.GetElementText(1), "[object Object]");
  EXPECT_EQ(songs.ToJson(), kTwoSongs);

  JsonObject all = Parsed(kAllKinds);
  EXPECT_EQ(all.ToJson(), kAllKinds);
  EXPECT_EQ(all.GetJson("o"), "{}");
  EXPECT_EQ(all.GetJson("s"), "\"x\"");
  EXPECT_EQ(all.GetJson("missing"), "");  // undefined has no JSON form
  EXPECT_EQ(all.GetNumber("n"), 1);
  EXPECT_EQ(all.GetNumber("s"), 0);
  EXPECT_TRUE(all.Exists("s"));
  EXPECT_TRUE(all.Exists("o"));
  EXPECT_FALSE(all.Exists("a"));  // null
  EXPECT_FALSE(all.Exists("missing"));
  EXPECT_FALSE(all.Exists("missing.deeper"));
}

TEST(JsonObjectTest, CountsAndMemberNames) {
  JsonObject all = Parsed(kAllKinds);
  TextArray names;
  EXPECT_EQ(all.GetMemberNames(names), 6);
  EXPECT_THAT(names, ElementsAre("a", "s", "n", "b", "o", "r"));
  EXPECT_EQ(all.GetMemberNames(names, "o"), 0);
  EXPECT_THAT(names, IsEmpty());
  EXPECT_EQ(all.GetCount(), 6);
  EXPECT_EQ(all.GetCount("o"), 0);
  EXPECT_EQ(all.GetCount("r"), 0);

  EXPECT_EQ(Parsed("[1,2,3]").GetCount(), 3);
  EXPECT_EQ(Parsed("{}").GetCount(), 0);
  EXPECT_EQ(Parsed(R"({"x":{"p":1,"q":[5,6]}})").GetCount("x.q"), 2);
  EXPECT_EQ(Parsed(R"([{"p":1,"q":2}])").GetCount("[0]"), 2);
}

// Member names are the document's own keys, whatever they hold: the separator and escape of the
// list they travel in, the names of the two members every object inherits, quotes, Chinese,
// nothing.
TEST(JsonObjectTest, MemberNamesAreTheKeysExactly) {
  struct Case {
    Text document;
    std::vector<Text> names;
  } cases[] = {
      {R"({"a,b":1})", {"a,b"}},
      {R"({",":1,",,":2})", {",", ",,"}},
      {R"({"mytoJSONString":1,"b":2})", {"mytoJSONString", "b"}},
      {R"({"parseJSON,toJSONString,":1,"x":2})", {"parseJSON,toJSONString,", "x"}},
      {R"({"toJSONString":1,"parseJSON":2})", {"toJSONString", "parseJSON"}},
      {R"({"%2C":1,"a%":2,"%%":3})", {"%2C", "a%", "%%"}},
      {R"({"say \"hi\"":1,"it's":2,"back\\slash":3})", {"say \"hi\"", "it's", "back\\slash"}},
      {G(R"({"":1,"晴天,雨天":2,"😀":3})"), {"", G("晴天,雨天"), G("😀")}},
      {R"({"":{}})", {""}},
      {R"([[],{}])", {"0", "1"}},
      {"{}", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    JsonObject json = Parsed(c.document);
    TextArray names = {"stale"};
    EXPECT_EQ(json.GetMemberNames(names), static_cast<int>(c.names.size()));
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(json.GetCount(), static_cast<int>(c.names.size()));
  }
  // Below the root too, and nothing where there is no object.
  JsonObject nested = Parsed(R"({"o":{"a,b":1,"toJSONString":2},"n":null})");
  TextArray names;
  EXPECT_EQ(nested.GetMemberNames(names, "o"), 2);
  EXPECT_THAT(names, ElementsAre("a,b", "toJSONString"));
  EXPECT_EQ(nested.GetCount("o"), 2);
  for (const char* path : {"n", "missing", "missing.deeper", "o("}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(nested.GetMemberNames(names, path), 0);
    EXPECT_THAT(names, IsEmpty());
    EXPECT_EQ(nested.GetCount(path), 0);
  }
}

// A path that begins with "[" indexes the root itself, and every operation but GetType reads and
// writes through it as through any other path.
TEST(JsonObjectTest, PathsFromTheRootIndexAgree) {
  JsonObject songs = Parsed(R"([{"x":1.5,"s":"t","z":null,"o":{"k":2}}])");
  struct Case {
    const char* path;
    Text text;
    double number;
    bool exists;
    Text json;
  } cases[] = {
      {"[0].x", "1.5", 1.5, true, "1.5"}, {"[0]['s']", "t", 0, true, "\"t\""},
      {"[0].o.k", "2", 2, true, "2"},     {"[0].z", "", 0, false, "null"},
      {"[0].missing", "", 0, false, ""},  {"[1].x", "", 0, false, ""},  // a member of undefined
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(songs.GetText(c.path), c.text);
    EXPECT_EQ(songs.GetNumber(c.path), c.number);
    EXPECT_EQ(songs.Exists(c.path), c.exists);
    EXPECT_EQ(songs.GetJson(c.path), c.json);
  }
  TextArray names;
  EXPECT_EQ(songs.GetMemberNames(names, "[0].o"), 1);
  EXPECT_THAT(names, ElementsAre("k"));
  EXPECT_EQ(songs.GetElementText(0, "[0].o.l"), "");

  songs.SetText("[0].s", "u");
  songs.SetNumber("[0].x", 2);
  songs.SetJson("[0].z", "[3]");
  songs.Append("4", "[0].z", true);
  EXPECT_EQ(songs.ToJson(), R"([{"x":2,"s":"u","z":[3,4],"o":{"k":2}}])");
  EXPECT_EQ(songs.GetElementText(1, "[0].z"), "4");
}

TEST(JsonObjectTest, SettersStoreValuesAsGiven) {
  const Text values[] = {
      "it's",      "say \"hi\"", "two\nlines\r\n", "back\\slash", "');while(1){}('",
      G("晴天 😀"), "\x95\x5C",
  };
  JsonObject json;
  for (const Text& value : values) {
    SCOPED_TRACE(value);
    json.SetText("t", value);
    EXPECT_EQ(json.GetText("t"), value);
    json.SetElement(0, value);  // the root is an object; "0" becomes a member
    EXPECT_EQ(json.GetText("[0]"), value);
    json.SetRoot(value);
    EXPECT_EQ(json.GetType(), kJsonString);
    // Appended, not "[" + ToJson(): GCC 12 in Release warns falsely (-Wrestrict) about a literal
    // plus a temporary string.
    Text list = "[";
    list += json.ToJson();
    list += ']';
    JsonObject reread = Parsed(list);
    EXPECT_EQ(reread.GetText("[0]"), value);
    json.Clear();
  }
}

TEST(JsonObjectTest, SettersBuildADocument) {
  JsonObject json;
  EXPECT_EQ(json.ToJson(), "{}");
  json.SetText("name", G("晴天"));
  json.SetNumber("count", 2.5);
  json.SetText("empty", "", true);  // an empty JSON value counts as an object
  json.SetText("list", "[1,2,3]", true);
  json.SetJson("nested", R"({"k":[true,null]})");
  json.Append("x", "tags");  // not an array yet: becomes one
  json.Append(R"({"id":7})", "tags", true);
  json.Append("y", "tags");
  json.SetNumber("dropped", 1);
  json.Reset(3);  // no such kind: nothing happens
  EXPECT_EQ(json.ToJson(),
            G(R"({"name":"晴天","count":2.5,"empty":{},"list":[1,2,3],"nested":{"k":[true,null]},)"
              R"("tags":["x",{"id":7},"y"],"dropped":1})"));
  EXPECT_EQ(json.GetText("count"), "2.5");
  EXPECT_EQ(json.GetText("tags[1].id"), "7");

  json.RemoveElement("list[1]");
  json.RemoveElement("tags[0]");
  EXPECT_EQ(json.GetJson("list"), "[1,3]");
  EXPECT_EQ(json.GetJson("tags"), R"([{"id":7},"y"])");
  // No array there: the document stays as it was.
  const Text before = json.ToJson();
  json.RemoveElement("missing[0]");
  EXPECT_EQ(json.ToJson(), before);

  json.Reset(kJsonArray);
  EXPECT_EQ(json.ToJson(), "[]");
  json.Append("a");
  json.Append("[1]", "", true);
  json.SetElement(2, "3", true);
  json.SetElement(3, "c");
  EXPECT_EQ(json.ToJson(), R"(["a",[1],3,"c"])");
  json.RemoveAt(0);
  EXPECT_EQ(json.ToJson(), R"([[1],3,"c"])");
  EXPECT_EQ(json.GetElementText(1), "3");
  EXPECT_EQ(json.GetElementText(0, "", true), "[1]");
  json.SetRoot(R"({"r":1})", true);
  EXPECT_EQ(json.ToJson(), R"({"r":1})");
  json.Reset(kJsonObject);
  EXPECT_EQ(json.ToJson(), "{}");
}

// Values meant as JSON go through the engine's JSON parser: anything else, code above all, is
// rejected and the document stays as it was.
TEST(JsonObjectTest, RejectedJsonValuesChangeNothing) {
  const Text rejected[] = {"",          "{'a':1}",
                           "[1,",       "(function(){while(1){}})()",
                           "undefined", std::string(100000, '[') + std::string(100000, ']')};
  for (const Text& value : rejected) {
    SCOPED_TRACE(value.substr(0, 40));
    JsonObject json = Parsed(kAllKinds);
    json.SetJson("s", value);
    if (!value.empty()) json.SetText("n", value, true);
    json.Append(value, "r", true);
    json.Append(value, "b", true);  // not an array, and stays so
    json.SetElement(0, value, true);
    EXPECT_EQ(json.ToJson(), kAllKinds);
    json.SetRoot(value, true);
    EXPECT_EQ(json.ToJson(), kAllKinds);
  }
}

TEST(JsonObjectTest, EmptyPathOperationsAreRejected) {
  JsonObject json = Parsed(kAllKinds);
  json.SetText("", "x");
  json.SetJson("", "1");
  json.SetNumber("", 1);
  EXPECT_EQ(json.ToJson(), kAllKinds);
  EXPECT_EQ(json.GetText(""), "");
  EXPECT_EQ(json.GetNumber(""), 0);
  EXPECT_FALSE(json.Exists(""));
}

TEST(JsonObjectTest, ObjectsTakenOutAreSeparateDocuments) {
  JsonObject songs = Parsed(kTwoSongs);
  JsonObject second = songs.GetElementObject(1);
  EXPECT_EQ(second.GetText("hash"), "B2");
  EXPECT_EQ(second.GetText("album_id"), "8");
  second.SetText("hash", "changed");
  EXPECT_EQ(songs.GetText("[1].hash"), "B2");

  JsonObject play = Parsed(R"({"data":{"play_url":"u","list":[{"x":1}]}})");
  JsonObject data = play.GetObject("data");
  EXPECT_EQ(data.GetText("play_url"), "u");
  EXPECT_EQ(data.GetElementObject(0, "list").GetText("x"), "1");
  data.Clear();
  EXPECT_EQ(play.GetText("data['play_url']"), "u");

  EXPECT_EQ(play.GetObject("missing").GetType(), kJsonNull);
}

TEST(JsonObjectTest, CopiesShareTheDocument) {
  JsonObject original = Parsed(kAllKinds);
  JsonObject copy(original);
  copy.SetText("s", "changed");
  EXPECT_EQ(original.GetText("s"), "changed");

  JsonObject assigned;
  assigned = original;
  original.SetNumber("n", 5);
  EXPECT_EQ(assigned.GetText("n"), "5");

  // A Parse gives the parsing object a fresh engine; the copies keep the old document.
  EXPECT_TRUE(original.Parse("[1]"));
  EXPECT_EQ(copy.GetText("s"), "changed");
  EXPECT_EQ(original.GetCount(), 1);
}

TEST(JsonObjectTest, ParseStartsFromAFreshEngine) {
  JsonObject json;
  json.SetText("t", "v");
  json.SetRoot("replaced");
  ASSERT_TRUE(json.Parse(R"({"u":1})"));
  EXPECT_FALSE(json.Exists("t"));
  EXPECT_EQ(json.GetText("u"), "1");

  // A failed Parse leaves no document behind either.
  EXPECT_FALSE(json.Parse("{broken"));
  EXPECT_EQ(json.GetType(), kJsonNull);
  EXPECT_EQ(json.GetText("u"), "");
  EXPECT_EQ(json.ToJson(), "null");
  // An empty text leaves the variable undefined, which has no JSON form.
  EXPECT_FALSE(json.Parse(""));
  EXPECT_EQ(json.GetType(), kJsonNull);
  EXPECT_EQ(json.ToJson(), "");
  TextArray names = {"stale"};
  EXPECT_EQ(json.GetMemberNames(names), 0);
  EXPECT_THAT(names, IsEmpty());

  EXPECT_TRUE(json.Parse("[]"));
  EXPECT_EQ(json.GetMemberNames(names), 0);
}

// The thread's kept engine serves one object after another, each of which reads as a new one
// would; an engine that something was written into is never lent again. Paths are pasted as they
// are, so a setter can reach the prototype every object inherits from: what it leaves there shows
// whether a later object got the same engine.
TEST(JsonObjectTest, ObjectsOnTheThreadEngineStartAsNew) {
  {
    JsonObject first = JsonObject::OnThreadEngine();
    ASSERT_TRUE(first.Parse(R"({"data":{"play_url":"u1","n":1.5}})"));
    EXPECT_EQ(first.GetText("data['play_url']"), "u1");
    EXPECT_EQ(first.GetText("data.n"), "1.5");
  }
  {
    JsonObject next = JsonObject::OnThreadEngine();
    EXPECT_EQ(next.GetType(), kJsonObject);
    EXPECT_EQ(next.GetCount(), 0);
    ASSERT_TRUE(next.Parse(R"({"data":{}})"));
    EXPECT_EQ(next.GetText("data['play_url']"), "");
    EXPECT_FALSE(next.Parse("{broken"));
    EXPECT_EQ(next.GetText("data"), "");
  }
  const auto inherited = [] {
    JsonObject json = JsonObject::OnThreadEngine();
    EXPECT_TRUE(json.Parse("{}"));
    return json.GetText("leaked");
  };
  {
    JsonObject writer = JsonObject::OnThreadEngine();
    writer.SetText("constructor.prototype.leaked", "by a setter");
    EXPECT_EQ(writer.GetText("leaked"), "by a setter");
  }
  EXPECT_EQ(inherited(), "");
  {
    JsonObject lent = JsonObject::OnThreadEngine();
    JsonObject copy = lent;
    copy.SetText("constructor.prototype.leaked", "through a copy");
    EXPECT_EQ(lent.GetText("leaked"), "through a copy");
  }
  EXPECT_EQ(inherited(), "");

  // Two at once are two documents.
  JsonObject one = JsonObject::OnThreadEngine();
  JsonObject two = JsonObject::OnThreadEngine();
  ASSERT_TRUE(one.Parse("[1]"));
  ASSERT_TRUE(two.Parse("[2,3]"));
  EXPECT_EQ(one.GetCount(), 1);
  EXPECT_EQ(two.GetCount(), 2);
}

}  // namespace
}  // namespace gedan
