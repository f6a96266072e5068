/*
 * Decodes JSON into plain structs, encodes them back, and pins down the exact error texts. A
 * struct takes part by having a static fields() that pairs each key with a member, and decoding,
 * encoding and unknownKeys are all driven by that list. Decoding starts from a string or a stream,
 * either into a new record or over an existing one, and may be given a context that can cancel it.
 * TextEnd tells whether the text may have been cut short, which changes how it is read but must
 * not change the result.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

#include "base/format.h"

namespace base {
namespace {

// The two ports have different integer types on purpose: the range tests below need both a signed
// int and an unsigned 16-bit limit.
struct PortRewrite {
  int FromPort = 0;
  std::uint16_t ToPort = 0;
  // The order of this list is also the order in which the encoder writes the keys.
  static constexpr auto fields() {
    return std::tuple{json::field("FromPort", &PortRewrite::FromPort), json::field("ToPort", &PortRewrite::ToPort)};
  }
};

struct LintwaxBlock {
  std::string Address;
  std::vector<PortRewrite> PortRewrites;
  static constexpr auto fields() {
    return std::tuple{json::field("address", &LintwaxBlock::Address),
                      json::field("PortRewrites", &LintwaxBlock::PortRewrites)};
  }
};

// Has members of many shapes: text, switch, integer, floating point, optional block, map and list.
// The order in fields() matters to the tests: manifestUrl comes before build, so its error is the
// one reported when both are wrong. Scale starts at 1, so an absent key can be told from a zero.
struct Network {
  std::string ManifestURL;
  bool Ephemeral = false;
  std::int64_t Build = 0;
  double Scale = 1;
  std::optional<LintwaxBlock> Lintwax;
  std::map<std::string, std::string> Labels;
  std::vector<std::string> Tags;
  static constexpr auto fields() {
    return std::tuple{json::field("manifestUrl", &Network::ManifestURL),
                      json::field("ephemeral", &Network::Ephemeral),
                      json::field("build", &Network::Build),
                      json::field("scale", &Network::Scale),
                      json::field("lintwax", &Network::Lintwax),
                      json::field("labels", &Network::Labels),
                      json::field("tags", &Network::Tags)};
  }
};

TEST(JsonDecode, FillsNestedRecords) {
  const auto network = json::decode<Network>(R"({
    "manifestUrl": "https://x/m.json", "ephemeral": true, "build": -12, "scale": 2.5,
    "lintwax": {"address": "100.64.0.1", "PortRewrites": [{"FromPort": 80, "ToPort": 8080}, {"FromPort": 1}]},
    "labels": {"b": "2", "a": "1"}, "tags": ["x", "y"]})");
  ASSERT_TRUE(network.has_value()) << network.error().message();
  EXPECT_EQ(network->ManifestURL, "https://x/m.json");
  EXPECT_TRUE(network->Ephemeral);
  EXPECT_EQ(network->Build, -12);
  EXPECT_EQ(network->Scale, 2.5);
  ASSERT_TRUE(network->Lintwax.has_value());
  EXPECT_EQ(network->Lintwax->Address, "100.64.0.1");
  ASSERT_EQ(network->Lintwax->PortRewrites.size(), 2u);
  EXPECT_EQ(network->Lintwax->PortRewrites[0].ToPort, 8080);
  // This element gives no ToPort, which then keeps its initial 0.
  EXPECT_EQ(network->Lintwax->PortRewrites[1].FromPort, 1);
  EXPECT_EQ(network->Labels, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(network->Tags, (std::vector<std::string>{"x", "y"}));
}

TEST(JsonDecode, KeysMatchWithoutRegardToCaseExactWins) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {R"({"MANIFESTURL": "a"})", "a"},
      {R"({"ManifestUrl": "a", "manifestUrl": "b", "MANIFESTURL": "c"})", "b"},
      {R"({"manifestUrl": "b", "ManifestUrl": "a"})", "b"},
      {R"({"MANIFESTURL": "a", "manifesturl": "c"})", "c"},  // without an exact key the last one counts
      {R"({"manifestUrl": "a", "manifestUrl": "d"})", "d"},
  };
  // Large objects are indexed by key: the same choices must hold there.
  std::string filler;
  // Forty keys that no field knows make the object large without affecting the result.
  for (int i = 0; i < 40; ++i) filler += base::Sprintf(R"("f%d": 0, )", i);
  for (const auto& c : cases) {
    EXPECT_EQ(json::decode<Network>(c.text).value().ManifestURL, c.want) << c.text;
    // substr(1) drops the opening brace of the case. The filler ends in a comma and a space, so
    // both parts join into one valid object.
    const std::string large = "{" + filler + c.text.substr(1);
    EXPECT_EQ(json::decode<Network>(large).value().ManifestURL, c.want) << large;
  }
}

TEST(JsonDecode, RepeatedKeyOfAMapTakesTheLastValue) {
  std::string text = R"({"labels": {"a": "1", )";
  for (int i = 0; i < 40; ++i) text += base::Sprintf(R"("f%d": "x", )", i);
  text += R"("a": "2"}})";
  const auto network = json::decode<Network>(text);
  ASSERT_TRUE(network) << network.error().message();
  // Forty filler keys and one "a", which is given twice but stored once.
  EXPECT_EQ(network->Labels.size(), 41u);
  EXPECT_EQ(network->Labels.at("a"), "2");
}

// A key given more than once counts once, with its last value, as though the earlier ones had
// never been read; among keys that differ in case only, the exact one wins, else the one that first
// appeared last. A field's error is that of the value that counts, the first field in declaration
// order names the failure, and a syntax error anywhere comes before them all.
TEST(JsonDecode, RepeatedKeysCountOnceWithTheirLastValue) {
  // The compact encoding of an untouched Network. It has to change along with the fields or their
  // initial values, since the expected texts below are made from it.
  const std::string defaults =
      R"("manifestUrl":"","ephemeral":false,"build":0,"scale":1.0,"lintwax":null,"labels":{},"tags":[])";
  // Gives the default encoding with the first occurrence of one piece replaced. That piece has to
  // occur in it: otherwise find returns npos and replace throws std::out_of_range.
  const auto with = [&](std::string_view from, std::string_view to) {
    std::string text = "{" + defaults + "}";
    return text.replace(text.find(from), from.size(), to);
  };
  // In the row with SCALE 1, Scale 2, SCALE 3 the result is 2: neither key is exact, and Scale is
  // the one that first appeared last, although SCALE has the later value. The repeated lintwax
  // shows that a later block is not merged into the earlier one, as the address is gone. In the
  // last row the stray brace is the 25th character, and it is reported instead of the wrong type
  // of build.
  struct Case {
    std::string text;
    std::string want;  // the decoded record encoded again, or the error
  } cases[] = {
      {R"({"manifestUrl": "x", "manifestUrl": null})", with("", "")},
      {R"({"build": "x", "build": 1})", with(R"("build":0)", R"("build":1)")},
      {R"({"Build": "x", "build": 1})", with(R"("build":0)", R"("build":1)")},
      {R"({"build": 1, "Build": "x"})", with(R"("build":0)", R"("build":1)")},
      {R"({"SCALE": 1, "Scale": 2, "SCALE": 3})", with(R"("scale":1.0)", R"("scale":2.0)")},
      {R"({"lintwax": {"address": "a"}, "lintwax": {"PortRewrites": []}})",
       with(R"("lintwax":null)", R"("lintwax":{"address":"","PortRewrites":[]})")},
      {R"({"Lintwax": {"address": "a"}, "lintwax": null})", with("", "")},
      {R"({"labels": {"a": 1, "b": "2", "a": "3"}})", with(R"("labels":{})", R"("labels":{"a":"3","b":"2"})")},
      {R"({"tags": ["a"], "tags": [1]})", R"(campo "tags[0]": esperava texto)"},
      {R"({"build": "x", "manifestUrl": 5})", R"(campo "manifestUrl": esperava texto)"},
      {R"({"labels": {"a": "1", "b": 2, "a": 3}})", R"(campo "labels.a": esperava texto)"},
      {R"({"tags": [1, "a", 2]})", R"(campo "tags[0]": esperava texto)"},
      {R"({"build": "x", "tags": [}})", "JSON inválido: erro de sintaxe na linha 1, coluna 25"},
  };
  for (const auto& c : cases) {
    const auto got = json::decode<Network>(c.text);
    EXPECT_EQ(got ? json::encode(*got) : got.error().message(), c.want) << c.text;
  }
}

TEST(JsonDecode, CancelledContextEndsTheParse) {
  auto [ctx, cancel] = withCancel(Context::background());
  // Cancelling before the call makes the outcome independent of timing.
  cancel();
  // Small and large, and a text that may be cut, which is gone over once for its syntax first.
  for (const std::size_t tags : {1000u, 20000u}) {
    std::string text = R"({"tags": [)";
    for (std::size_t i = 0; i < tags; ++i) text += R"("x", )";
    text += R"("y"]})";
    for (const auto end : {json::TextEnd::Whole, json::TextEnd::MayBeCut}) {
      const auto got = json::decode<Network>(ctx, text, end);
      ASSERT_FALSE(got);
      EXPECT_TRUE(errors::is(got.error(), errors::Canceled())) << got.error().message();
      // The same text decodes under a live context, so the failure above can only come from the
      // cancellation. The count is one higher because of the final "y".
      EXPECT_EQ(json::decode<Network>(Context::background(), text, end).value().Tags.size(), tags + 1u);
    }
  }
}

struct Folded {
  std::string Action;
  static constexpr auto fields() { return std::tuple{json::field("ação", &Folded::Action)}; }
};

TEST(JsonDecode, CaseFoldingCoversAccentedLetters) {
  // Ç and Ã take two bytes each in UTF-8, so folding ASCII letters alone would not match this key.
  EXPECT_EQ(json::decode<Folded>(R"({"AÇÃO": "sim"})").value().Action, "sim");
}

TEST(JsonDecode, UnknownKeysAbsentKeysAndNullLeaveFieldsAlone) {
  Network network;
  network.ManifestURL = "antes";
  network.Build = 7;
  network.Tags = {"t"};
  network.Labels = {{"z", "26"}};
  // This overload fills a record that the caller already has and returns an Error. An empty one
  // means success, hence ASSERT_FALSE.
  ASSERT_FALSE(json::decode(R"({"manifestUrl": null, "other": {"deep": [1, {"x": "y"}]}, "tags": null,
                                "labels": {"a": "1"}})",
                            network));
  EXPECT_EQ(network.ManifestURL, "antes");
  EXPECT_EQ(network.Build, 7);
  EXPECT_EQ(network.Tags, std::vector<std::string>{"t"});
  // A map is merged: "a" is added and "z" stays.
  EXPECT_EQ(network.Labels, (std::map<std::string, std::string>{{"a", "1"}, {"z", "26"}}));
}

// The keys decoding passes over, at every depth; a map's keys are data, and a key taken without
// regard to case is known.
TEST(JsonUnknownKeys, NamesEveryKeyDecodingIgnores) {
  // Paths come back in document order, with list positions counted from zero. The object under
  // scale is not searched, because that field holds a number and has no keys to compare with.
  const auto unknown = json::unknownKeys<Network>(R"({
    "manifest_url": "x", "ManifestUrl": "y", "other": {"deep": 1},
    "lintwax": {"Address": "a", "PortRewrites": [{"FromPort": 1}, {"fromport": 2, "ToAddr": "b"}], "x": null},
    "labels": {"anything": "goes"}, "tags": ["not", "objects"], "scale": {"odd": "type"}})");
  EXPECT_EQ(unknown,
            (std::vector<std::string>{"manifest_url", "other", "lintwax.PortRewrites[1].ToAddr", "lintwax.x"}));
  // Of two keys that differ in case only, decoding reads the last one.
  EXPECT_EQ(json::unknownKeys<Network>(R"({"manifesturl": "a", "MANIFESTURL": "b"})"),
            (std::vector<std::string>{"manifesturl"}));
  // Broken text and a top level that is not an object both give an empty list, so an empty result
  // does not mean that the text would decode.
  EXPECT_TRUE(json::unknownKeys<Network>("{").empty());
  EXPECT_TRUE(json::unknownKeys<Network>("[1]").empty());
}

TEST(JsonDecode, OptionalBlocks) {
  EXPECT_FALSE(json::decode<Network>("{}").value().Lintwax.has_value());
  EXPECT_FALSE(json::decode<Network>(R"({"lintwax": null})").value().Lintwax.has_value());
  EXPECT_TRUE(json::decode<Network>(R"({"lintwax": {}})").value().Lintwax.has_value());

  Network network;
  network.Lintwax = LintwaxBlock{"kept", {}};
  // A block that is already there is filled in place, so the address missing from the text
  // survives. Only an absent block starts from a new value.
  ASSERT_FALSE(json::decode(R"({"lintwax": {"PortRewrites": []}})", network));
  EXPECT_EQ(network.Lintwax->Address, "kept");
}

TEST(JsonDecode, WrongTypesNameTheField) {
  // The path in an error grows with each level, as in lintwax.PortRewrites[1].FromPort, and an
  // error at the top level has no field to name. 2147483648 is one above the largest 32-bit int,
  // and 65536 one above the largest 16-bit value. An integer field refuses 1e3 for its notation
  // although its value is whole; 1e400 is out of range for scale but not an integer for FromPort.
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {R"({"lintwax": {"PortRewrites": [{"FromPort": "80"}]}})",
       R"(campo "lintwax.PortRewrites[0].FromPort": esperava número inteiro)"},
      {R"({"lintwax": {"PortRewrites": [{}, {"FromPort": 1.5}]}})",
       R"(campo "lintwax.PortRewrites[1].FromPort": esperava número inteiro)"},
      {R"({"lintwax": {"PortRewrites": [{"FromPort": 1e400}]}})",
       R"(campo "lintwax.PortRewrites[0].FromPort": esperava número inteiro)"},
      {R"({"lintwax": {"PortRewrites": [{"FromPort": 2147483648}]}})",
       R"(campo "lintwax.PortRewrites[0].FromPort": número 2147483648 fora do intervalo)"},
      {R"({"lintwax": {"PortRewrites": [{"ToPort": -1}]}})",
       R"(campo "lintwax.PortRewrites[0].ToPort": número -1 fora do intervalo)"},
      {R"({"lintwax": {"PortRewrites": [{"ToPort": 65536}]}})",
       R"(campo "lintwax.PortRewrites[0].ToPort": número 65536 fora do intervalo)"},
      {R"({"lintwax": {"PortRewrites": {"FromPort": 1}}})", R"(campo "lintwax.PortRewrites": esperava lista)"},
      {R"({"lintwax": []})", R"(campo "lintwax": esperava objeto)"},
      {R"({"manifestUrl": 5})", R"(campo "manifestUrl": esperava texto)"},
      {R"({"ephemeral": "true"})", R"(campo "ephemeral": esperava booleano)"},
      {R"({"ephemeral": 1})", R"(campo "ephemeral": esperava booleano)"},
      {R"({"scale": "1"})", R"(campo "scale": esperava número)"},
      {R"({"scale": 1e400})", R"(campo "scale": número 1e+400 fora do intervalo)"},
      {R"({"build": 9223372036854775808})", R"(campo "build": número 9223372036854775808 fora do intervalo)"},
      {R"({"build": 1e3})", R"(campo "build": esperava número inteiro)"},
      {R"({"labels": {"a": 1}})", R"(campo "labels.a": esperava texto)"},
      {R"({"tags": ["a", 2]})", R"(campo "tags[1]": esperava texto)"},
      {R"([])", "JSON: esperava objeto"},
  };
  for (const auto& c : cases) {
    const auto got = json::decode<Network>(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

TEST(JsonDecode, SyntaxErrorsFail) {
  // Lines and columns count from one. In the third row of the large texts' group the number itself
  // is at fault, so no place is given. Column 100014 is 10 characters of opening, 100000 spaces
  // and 3 for "x", then the wrong brace. The text cut after [1, 2 is reported as cut, not for
  // holding numbers where tags want text.
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {R"({"manifestUrl": "https://x/m.js)", "JSON inválido: o documento termina antes do fim"},
      {R"({"tags": [1, 2)", "JSON inválido: o documento termina antes do fim"},
      {"", "JSON inválido: o documento termina antes do fim"},
      {"{\n  \"a\": 1,\n  \"b\" 2\n}", "JSON inválido: erro de sintaxe na linha 3, coluna 7"},
      {R"({} {})", "JSON inválido: erro de sintaxe na linha 1, coluna 4"},
      {R"({"a": 1,})", "JSON inválido: erro de sintaxe na linha 1, coluna 9"},
      {R"({"a": 1e99999})", "JSON inválido: número grande demais"},
      // Large texts say the same.
      {R"({"tags": [)" + std::string(100000, ' ') + R"("x", )", "JSON inválido: o documento termina antes do fim"},
      {R"({"tags": [)" + std::string(100000, ' ') + R"("x"}})",
       "JSON inválido: erro de sintaxe na linha 1, coluna 100014"},
      {R"({"tags": [)" + std::string(100000, ' ') + R"(1e99999]})", "JSON inválido: número grande demais"},
  };
  for (const auto& c : cases) {
    const auto got = json::decode<Network>(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().message(), c.want) << c.text;
    // A text that may be cut is checked before anything is built from it, and says the same.
    const auto checked = json::decode<Network>(Context::background(), c.text, json::TextEnd::MayBeCut);
    ASSERT_FALSE(checked.has_value()) << c.text;
    EXPECT_EQ(checked.error().message(), c.want) << c.text;
    // Read from a stream, the place of the fault is found by reading up to it again.
    for (const auto end : {json::TextEnd::Whole, json::TextEnd::MayBeCut}) {
      // A new stream for each pass, because the previous decode has already consumed its own.
      std::istringstream in(c.text);
      const auto streamed = json::decode<Network>(Context::background(), in, end);
      ASSERT_FALSE(streamed.has_value()) << c.text;
      EXPECT_EQ(streamed.error().message(), c.want) << c.text;
    }
  }
}

TEST(JsonDecode, AStreamDecodesAsItsText) {
  std::string text = R"({"manifestUrl": "https://x/m.json", "lintwax": {"PortRewrites": [)";
  // Twenty thousand elements make the text far larger than the other successful stream input would
  // need, so decoding has to carry on over a long read.
  for (int i = 0; i < 20000; ++i) text += Sprintf(R"(%s{"FromPort": %d, "ToPort": 7})", i == 0 ? "" : ", ", i);
  text += R"(]}, "tags": ["ação"]})";
  for (const auto end : {json::TextEnd::Whole, json::TextEnd::MayBeCut}) {
    std::istringstream in(text);
    const auto streamed = json::decode<Network>(Context::background(), in, end);
    const auto held = json::decode<Network>(text);
    ASSERT_TRUE(streamed.has_value()) << streamed.error().message();
    // The records define no equality, so their encodings are compared instead.
    EXPECT_EQ(json::encode(*streamed), json::encode(*held));
  }
}

// Serves a text a few bytes at a time and fails with a read error, as a file's buffer does, once
// `readable` bytes were read.
class FailingBuffer : public std::streambuf {
 public:
  FailingBuffer(std::string text, std::size_t readable) : text_(std::move(text)), readable_(readable) {}

 protected:
  int_type underflow() override {
    const std::size_t at = position();
    // The read functions of std::istream catch this and set badbit, whereas the end of the text
    // below sets eofbit. That difference is what lets a reader tell a failed read from a cut text.
    if (at >= readable_) throw std::ios_base::failure("read error");
    if (at >= text_.size()) return traits_type::eof();
    place(at);
    return traits_type::to_int_type(*gptr());
  }
  // Lets a reader ask for its position or go back and read again. A negative offset wraps when
  // converted to an unsigned type, and the addition wraps back: from 10 with -3 gives 7. The
  // returned position is the one after place has limited it to the text.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const std::size_t from = dir == std::ios_base::beg ? 0 : dir == std::ios_base::end ? text_.size() : position();
    place(from + static_cast<std::size_t>(off));
    return pos_type(static_cast<off_type>(start_));
  }
  // Needed besides seekoff because seeking to an absolute position goes through this function, and
  // the version in std::streambuf just fails.
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }

 private:
  // Where the next byte will be read: the start of the window plus what has been consumed of it.
  std::size_t position() const { return start_ + static_cast<std::size_t>(gptr() - eback()); }
  // Moves the window to the given offset, or to the end of the text if that is smaller. At the end
  // the window is empty, so the next read calls underflow again.
  void place(std::size_t at) {
    start_ = std::min(at, text_.size());
    char* begin = text_.data() + start_;
    setg(begin, begin, begin + std::min<std::size_t>(16, text_.size() - start_));
  }
  std::string text_;
  std::size_t readable_;
  std::size_t start_ = 0;
};

TEST(JsonDecode, AStreamThatFailsIsNotTakenForACutText) {
  // The spaces put the closing brackets well beyond the 500 readable bytes, so the failure falls
  // inside the list.
  const std::string text = R"({"tags": [)" + std::string(1000, ' ') + R"("x"]})";
  for (const auto end : {json::TextEnd::Whole, json::TextEnd::MayBeCut}) {
    // Declared before the stream, which only points to it and does not own it.
    FailingBuffer buffer(text, 500);
    std::istream in(&buffer);
    const auto got = json::decode<Network>(Context::background(), in, end);
    ASSERT_FALSE(got.has_value());
    // The type is checked and not the text: a message about an incomplete document would blame the
    // content for a fault in reading.
    EXPECT_NE(errors::as<json::ReadError>(got.error()), nullptr) << got.error().message();
  }
}

struct NetFile {
  std::string ConfigURL;
  static constexpr auto fields() { return std::tuple{json::field("configUrl", &NetFile::ConfigURL)}; }
};

TEST(JsonDecode, OneKeyOfARawObject) {
  // The note matches no field and is passed over whole, including what is nested in it.
  const auto file = json::decode<NetFile>(R"({"configUrl": "https://x/c.json", "note": {"any": [true]}})");
  EXPECT_EQ(file.value().ConfigURL, "https://x/c.json");
}

// Each field has omitempty, so an entry with nothing set encodes as {}.
struct Entry {
  std::string Path;
  std::int64_t Size = 0;
  bool Executable = false;
  std::vector<std::string> Aliases;
  std::map<std::string, int> Extra;
  std::optional<PortRewrite> Rewrite;
  static constexpr auto fields() {
    return std::tuple{json::field("path", &Entry::Path, json::omitempty),
                      json::field("size", &Entry::Size, json::omitempty),
                      json::field("executable", &Entry::Executable, json::omitempty),
                      json::field("aliases", &Entry::Aliases, json::omitempty),
                      json::field("extra", &Entry::Extra, json::omitempty),
                      json::field("rewrite", &Entry::Rewrite, json::omitempty)};
  }
};

// None of these fields has omitempty: empty members are still written, as "", [], {} or null
// according to their type.
struct Manifest {
  std::string Version;
  std::vector<Entry> Files;
  std::map<std::string, std::uint64_t> Sizes;
  std::optional<Entry> Missing;
  static constexpr auto fields() {
    return std::tuple{json::field("version", &Manifest::Version), json::field("files", &Manifest::Files),
                      json::field("sizes", &Manifest::Sizes), json::field("missing", &Manifest::Missing)};
  }
};

TEST(JsonEncode, OrderSortedMapsAndOmitEmpty) {
  Manifest manifest;
  manifest.Version = "<1.0 & ação>";
  // The map is given with "z" first but encodes with "a" first, since std::map keeps its keys
  // sorted. List elements keep the order given.
  manifest.Files = {Entry{}, Entry{"bin/jogo.exe", 42, true, {"a"}, {{"z", 1}, {"a", -2}}, PortRewrite{1, 2}}};
  // The large number is 2^64 - 1, which would not survive a detour through a signed 64-bit integer
  // or a double.
  manifest.Sizes = {{"zz", 1}, {"aa", 18446744073709551615u}};
  EXPECT_EQ(json::encode(manifest),
            R"({"version":"<1.0 & ação>","files":[{},{"path":"bin/jogo.exe","size":42,"executable":true,)"
            R"("aliases":["a"],"extra":{"a":-2,"z":1},"rewrite":{"FromPort":1,"ToPort":2}}],)"
            R"("sizes":{"aa":18446744073709551615,"zz":1},"missing":null})");
}

TEST(JsonEncode, IndentsWithTwoSpaces) {
  Manifest manifest;
  manifest.Files = {Entry{"a", 1, false, {}, {}, std::nullopt}};
  // Empty containers stay on one line even when indenting, as "sizes" shows.
  EXPECT_EQ(json::encode(manifest, {.indent = true}),
            "{\n"
            "  \"version\": \"\",\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"path\": \"a\",\n"
            "      \"size\": 1\n"
            "    }\n"
            "  ],\n"
            "  \"sizes\": {},\n"
            "  \"missing\": null\n"
            "}");
}

TEST(JsonEncode, InvalidUtf8IsReplaced) {
  Manifest manifest;
  // The literal is split because a hex escape takes in as many hex digits as follow, and "b" is
  // one.
  manifest.Version =
      "a\xff"
      "b\n";
  // The byte FF can never occur in UTF-8, so it becomes U+FFFD, written EF BF BD. The output thus
  // stays valid text while the newline is escaped as usual.
  EXPECT_EQ(json::encode(manifest),
            "{\"version\":\"a\xEF\xBF\xBD"
            "b\\n\",\"files\":[],\"sizes\":{},\"missing\":null}");
}

TEST(JsonEncode, DecodesBackToTheSameValues) {
  Manifest manifest;
  manifest.Version = "2";
  manifest.Files = {Entry{"x/y", 9, true, {"p", "q"}, {{"k", 3}}, PortRewrite{5, 6}}};
  manifest.Sizes = {{"x", 1}};
  // Going through the indented form also shows that the added whitespace does not alter the
  // values.
  const auto back = json::decode<Manifest>(json::encode(manifest, {.indent = true}));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(json::encode(*back), json::encode(manifest));
}

}  // namespace
}  // namespace base
