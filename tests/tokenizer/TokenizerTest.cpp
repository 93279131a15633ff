/*
 * Checks the tokenizer from file text to ids and back, using the two small files built by the test
 * support. Most tests take the turn file, change one or more JSON fields, dump it and load it
 * again, so each change goes through the real reader. Expected ids are literals from the numbering
 * listed beside turnTokenizer(), where 6 + b stands for byte b. The later tests turn to faulty
 * files, which must end in TokenizerError, and to broken or very long text, which must still
 * encode.
 */
#include "platform/tokenizer/Tokenizer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/TempFolder.h"
#include "support/TokenizerFiles.h"

namespace cantavo {
namespace {

using Ids = std::vector<int>;
using json = nlohmann::json;

// The end token is written as an object with its content and the others as plain strings, so both
// spellings are read whenever this configuration is used.
const json kConfiguration = {{"bos_token", "<bos>"},
                             {"eos_token", {{"content", "<eos>"}, {"special", true}}},
                             {"unk_token", "<unk>"},
                             {"pad_token", "<pad>"}};

// Goes through dump() so that the tokenizer reads text, as it would from a file.
Tokenizer turns() { return Tokenizer::fromJson(testing::turnTokenizer().dump(), kConfiguration); }

TEST(Tokenizer, EncodesByMergesAddedTokensAndByteFallback) {
    Tokenizer tokenizer = turns();
    // clang-format off
    const std::vector<std::pair<std::string, Ids>> table = {
        {"", {}},
        {"hello", {279}},
        {"hello world", {279, 284}},
        {"helo", {276, 265, 266}},                 // he, l, o: no merge makes "lo"
        {"lll", {277, 265}},                       // "l l" twice at one rank: the leftmost merges, ll then l
        {"안녕하세요", {285, 288}},
        {"hi 안녕", {263, 270, 286}},               // the space before 안녕 merges into ▁안녕
        {"감", {6 + 0xEA, 6 + 0xB0, 6 + 0x90}},    // not in the vocabulary: its three bytes
        {"<start_of_turn>hello<end_of_turn>", {4, 279, 5}},
        {"<start_of_turn> hello", {4, 262, 279}},  // an added token leaves the space after it alone
        {"\xff", {6 + 0xFF}},                      // a stray byte still encodes, as itself
    };
    // clang-format on
    for (const auto& [text, ids] : table) EXPECT_EQ(tokenizer.encode(text, false), ids) << text;
    // Without the second argument special tokens are added, so the file's template puts <bos>, id
    // 2, in front.
    EXPECT_EQ(tokenizer.encode("hello world"), (Ids{2, 279, 284}));
}

TEST(Tokenizer, DecodesWhatItEncodedAndSkipsSpecialTokensWhenAsked) {
    Tokenizer tokenizer = turns();
    const std::vector<std::string> sentences = {
        "In the beginning was the Word.",
        "  Leading and trailing spaces  ",
        "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니",
        "오늘 본문은 요한복음 3장 16절입니다.",
        "Mixed 한국어 and English, with punctuation: «quotes» — and emoji \U0001F64F.",
        "Line one\nLine two\ttabbed",
    };
    for (const auto& sentence : sentences) {
        // Most of these characters have no piece of their own and travel as byte tokens, so the
        // round trip also checks that the bytes are joined into characters again and that ▁ turns
        // back into a space.
        EXPECT_EQ(tokenizer.decode(tokenizer.encode(sentence, false)), sentence);
        // This encoding starts with <bos>; skipping special tokens has to remove it, or the
        // sentence would not come back equal.
        EXPECT_EQ(tokenizer.decode(tokenizer.encode(sentence), true), sentence);
    }
    EXPECT_EQ(tokenizer.decode({2, 4, 279, 5}), "<bos><start_of_turn>hello<end_of_turn>");
    // Only <bos> disappears: the file declares the turn markers as added tokens with special set
    // to false.
    EXPECT_EQ(tokenizer.decode({2, 4, 279, 5}, true), "<start_of_turn>hello<end_of_turn>");
    // A broken byte sequence decodes to replacement characters, one per byte; unknown ids are left out.
    EXPECT_EQ(tokenizer.decode({6 + 0xEA, 6 + 0xB0, 279, 99999}), "\uFFFD\uFFFDhello");
}

TEST(Tokenizer, AnswersItsTokensAndTheConfigurationsSpecialTokens) {
    Tokenizer tokenizer = turns();
    EXPECT_EQ(tokenizer.tokenToId("<end_of_turn>"), 5);
    EXPECT_EQ(tokenizer.tokenToId("\u2581world"), 284);
    // A token or id that does not exist gives an empty optional, not an exception or the unknown
    // token's id.
    EXPECT_EQ(tokenizer.tokenToId("nothing"), std::nullopt);
    EXPECT_EQ(tokenizer.idToToken(288), "하세요");
    EXPECT_EQ(tokenizer.idToToken(-1), std::nullopt);
    EXPECT_EQ(tokenizer.bosToken(), "<bos>");
    EXPECT_EQ(tokenizer.eosToken(), "<eos>");
    EXPECT_EQ(tokenizer.unknownToken(), "<unk>");
    EXPECT_EQ(tokenizer.padToken(), "<pad>");
}

TEST(Tokenizer, UnknownCharactersWithoutByteFallbackFuseIntoOneUnknownToken) {
    json file = testing::turnTokenizer();
    file["model"]["byte_fallback"] = false;
    Tokenizer tokenizer = Tokenizer::fromJson(file.dump(), kConfiguration);
    // 감 is not in the vocabulary, and with no byte tokens to fall back on, the two in a row share
    // a single <unk>, id 3. With fuse_unk off, each gets its own.
    EXPECT_EQ(tokenizer.encode("h감감o", false), (Ids{263, 3, 266}));
    file["model"]["fuse_unk"] = false;
    EXPECT_EQ(Tokenizer::fromJson(file.dump(), kConfiguration).encode("h감감o", false), (Ids{263, 3, 3, 266}));
}

TEST(Tokenizer, AddedTokensStripAndStandAloneAsDeclared) {
    json file = testing::turnTokenizer();
    // The list is in id order, so index 5 is <end_of_turn> and index 4 is <start_of_turn>.
    file["added_tokens"][5]["lstrip"] = true;  // <end_of_turn> takes the spaces before it
    file["added_tokens"][4]["rstrip"] = true;  // <start_of_turn> takes the spaces after it
    Tokenizer tokenizer = Tokenizer::fromJson(file.dump(), kConfiguration);
    // Without the two flags the spaces would stay as ▁ tokens, id 262, next to the markers.
    EXPECT_EQ(tokenizer.encode("<start_of_turn>   hello  <end_of_turn>", false), (Ids{4, 279, 5}));
    file["added_tokens"][4]["single_word"] = true;
    tokenizer = Tokenizer::fromJson(file.dump(), kConfiguration);
    // Inside a word it is no token of its own: its characters fall back to bytes.
    EXPECT_NE(tokenizer.encode("hi<start_of_turn>", false).back(), 4);
    // After a space the marker stands alone and is matched again.
    EXPECT_EQ(tokenizer.encode("hi <start_of_turn>", false).back(), 4);
}

TEST(Tokenizer, ByteLevelFilesSplitByThePatternAndDecodeTheirBytes) {
    Tokenizer tokenizer = Tokenizer::fromJson(testing::byteLevelTokenizer().dump(), json::object());
    auto hello = tokenizer.tokenToId("hello"), world = tokenizer.tokenToId("\u0120world");
    // The ids are looked up instead of written out, and must both exist before they are
    // dereferenced below.
    ASSERT_TRUE(hello && world);
    // Special tokens are asked for by default, yet none appear: this file's post-processor has no
    // template that adds one.
    EXPECT_EQ(tokenizer.encode("hello world"), (Ids{*hello, *world}));
    for (std::string sentence : {"hello world", "말씀이 육신이 되어", "tabs\tand\nlines  twice", "it's 2024!"})
        EXPECT_EQ(tokenizer.decode(tokenizer.encode(sentence)), sentence);
}

TEST(Tokenizer, NormalizersPreTokenizersAndDecodersOfOtherFilesWork) {
    json file = testing::turnTokenizer();
    // The steps run in the order listed. "ＨＥＬＬＯ world" becomes "HELLO world", "hello world",
    // "▁hello world" and at last "▁hello▁world". Split before each ▁, the first part gives 262 and
    // 279, as no merge joins ▁ to h, and the second gives 284.
    file["normalizer"] = {{"type", "Sequence"},
                          {"normalizers",
                           {{{"type", "NFKC"}},
                            {{"type", "Lowercase"}},
                            {{"type", "Prepend"}, {"prepend", "\u2581"}},
                            {{"type", "Replace"}, {"pattern", {{"String", " "}}}, {"content", "\u2581"}}}}};
    file["pre_tokenizer"] = {
        {"type", "Split"}, {"pattern", {{"Regex", "\u2581"}}}, {"behavior", "MergedWithNext"}, {"invert", false}};
    Tokenizer tokenizer = Tokenizer::fromJson(file.dump(), kConfiguration);
    // "ＨＥＬＬＯ" is HELLO in full width: NFKC, then lower case, then a leading ▁.
    EXPECT_EQ(tokenizer.encode("ＨＥＬＬＯ world", false), (Ids{262, 279, 284}));

    file["pre_tokenizer"] = {
        {"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "never"}, {"split", true}};
    // With no normalizer left, turning the space into ▁ is the work of the Metaspace step alone.
    // Its scheme "never" adds no ▁ in front, so the ids start with 279 and decoding has no leading
    // space to remove.
    file["normalizer"] = nullptr;
    file["decoder"] = {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "never"}};
    tokenizer = Tokenizer::fromJson(file.dump(), kConfiguration);
    EXPECT_EQ(tokenizer.encode("hello world", false), (Ids{279, 284}));
    EXPECT_EQ(tokenizer.decode({279, 284}), "hello world");
}

TEST(Tokenizer, SplitBehavioursCutAsTheFileSays) {
    // A merge cannot cross a cut, so the ids show where the cut fell. Only MergedWithNext leaves ▁
    // and world in one part, giving 284; elsewhere world ends as w, or, ld because no merge joins
    // w to or. Isolated and MergedWithPrevious give equal ids, since hello and ▁ do not merge
    // either.
    struct Case {
        const char* behavior;
        Ids ids;
    };
    // "hello▁world" split at "▁" (id 262), each part encoded on its own.
    // clang-format off
    const std::vector<Case> cases = {
        {"Removed", {279, 267, 281, 283}},
        {"Isolated", {279, 262, 267, 281, 283}},
        {"MergedWithPrevious", {279, 262, 267, 281, 283}},
        {"MergedWithNext", {279, 284}},
    };
    // clang-format on
    for (const auto& c : cases) {
        json file = testing::turnTokenizer();
        file["pre_tokenizer"] = {
            {"type", "Split"}, {"pattern", {{"String", "\u2581"}}}, {"behavior", c.behavior}, {"invert", false}};
        EXPECT_EQ(Tokenizer::fromJson(file.dump(), kConfiguration).encode("hello world", false), c.ids) << c.behavior;
    }
}

// Tokenizer files come from downloads: every fault is refused with a reason, none crashes.
TEST(Tokenizer, RefusesBrokenAndUnsupportedFiles) {
    // Replaces the one value at a JSON pointer in a file that is otherwise good, so the refusal
    // can be put down to that value.
    auto with = [](const char* pointer, json value) {
        json file = testing::turnTokenizer();
        file[json::json_pointer(pointer)] = std::move(value);
        return file.dump();
    };
    json deep = {{"type", "Sequence"}, {"normalizers", json::array()}};
    // Wraps the sequence in another a hundred times, a depth that the reader must refuse instead
    // of following.
    for (int i = 0; i < 100; ++i) deep = {{"type", "Sequence"}, {"normalizers", {deep}}};
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not JSON", "{\"model\": "},
        {"not an object", "[1, 2, 3]"},
        {"another model", with("/model/type", "Unigram")},
        {"no vocabulary", with("/model/vocab", nullptr)},
        {"a merge outside the vocabulary", with("/model/merges/0", "h zzz")},
        {"a merge of three", with("/model/merges/0", "h e l")},
        {"a negative id", with("/model/vocab/h", -4)},
        {"a huge id", with("/model/vocab/h", 1LL << 40)},
        {"an id as text", with("/model/vocab/h", "263")},
        {"an unknown normalizer", with("/normalizer/type", "Precompiled")},
        {"a pattern that does not compile", with("/pre_tokenizer", json{{"type", "Split"}, {"pattern", {{"Regex", "(("}}}, {"behavior", "Isolated"}})},
        {"an unknown split behaviour", with("/pre_tokenizer", json{{"type", "Split"}, {"pattern", {{"String", "x"}}}, {"behavior", "Sideways"}})},
        {"an empty pattern", with("/normalizer/pattern/String", "")},
        {"an added token without content", with("/added_tokens/0/content", "")},
        {"nesting without end", with("/normalizer", deep)},
        {"dropout", with("/model/dropout", 0.1)},
        {"a template naming an undefined token", with("/post_processor/special_tokens", json::object())},
        {"a flag as text", with("/model/byte_fallback", "yes")},
    };
    // clang-format on
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // The type matters: an exception of the JSON library that escaped unconverted would fail
        // the case.
        EXPECT_THROW(Tokenizer::fromJson(text, kConfiguration), TokenizerError);
    }
    // Here the file is good and the configuration is at fault, being a list instead of an object.
    EXPECT_THROW(Tokenizer::fromJson(testing::turnTokenizer().dump(), json::array()), TokenizerError);
}

// A downloaded file that nests its lists without end is refused as it is read, before any step
// over it recurses as deep.
TEST(Tokenizer, RefusesFilesNestedWithoutEnd) {
    const std::string file = testing::readFixture("hostile/tokenizer/min-added-tokens-nested-50000-stack-overflow");
    try {
        Tokenizer::fromJson(file, kConfiguration);
        ADD_FAILURE() << "a file nested 50,000 deep was read";
    } catch (const TokenizerError& e) {
        // The reason is checked as well, so that a refusal for some other fault in the file does
        // not count.
        EXPECT_NE(e.description().find("nests its values too deeply"), std::string::npos) << e.description();
    }
}

TEST(Tokenizer, EncodesHostileTextWithoutTrouble) {
    Tokenizer tokenizer = turns();
    // Holds a lead byte followed by an ordinary character, a three-byte and a four-byte sequence
    // cut short, two bytes that never occur in UTF-8, and a marker without its closing bracket.
    std::string invalid = "\xC3\x28 \xE2\x82 \xF0\x9F\x98 \xFF\xFE <start_of_turn";
    EXPECT_FALSE(tokenizer.encode(invalid, false).empty());
    // A long text with no space is one piece for the model: merging it stays quick.
    std::string longWord(200'000, 'l');
    Ids ids = tokenizer.encode(longWord, false);
    // The letters pair up from the left into ll, id 277, which halves the count; no merge joins
    // two ll, so it ends there.
    EXPECT_EQ(ids, Ids(100'000, 277));
    std::string manyTurns;
    for (int i = 0; i < 20'000; ++i) manyTurns += "<start_of_turn>";
    // The markers touch each other, and each must still be found whole with nothing in between.
    EXPECT_EQ(tokenizer.encode(manyTurns, false), Ids(20'000, 4));
}

}  // namespace
}  // namespace cantavo
