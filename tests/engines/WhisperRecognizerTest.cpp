// The plain Whisper recognizer's session and the text filters every Whisper text goes through.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engines/WhisperRecognizer.h"
#include "support/ScriptedRecognizer.h"

namespace cantavo {
namespace {

using W = WhisperRecognizer;

struct Case {
    std::string in, out;
};

// What is kept depends on what repeats. A single word or syllable is cut back to three, so five
// times amen becomes three, while a phrase or sentence said three times is kept once. A line with
// two stutters, such as "the the the" and later "of of of", is cut before the first.
TEST(WhisperFilters, CollapseRepeats) {
    // clang-format off
    const Case cases[] = {
        {"amen amen amen amen amen", "amen amen amen"},
        {"amen amen amen", "amen amen amen"},  // three times is not a repeat yet, and one stutter is kept
        {"아아아아아", "아아아"},
        {"praise the lord praise the lord praise the lord", "praise the lord"},
        {"And we are the light of the world. And we are the light of the world. And we are the light of the world. Amen.",
         "And we are the light of the world. Amen."},
        {"we are the the the people of of of God", "we are"},
        {"In the beginning was the Word, and the Word was with God.",
         "In the beginning was the Word, and the Word was with God."},
        {"", ""},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(W::collapseRepeats(c.in), c.out) << c.in;
}

// One stutter is left alone, but two in a line cut it just before the first. Punctuation does not
// hide a repeat: "the, the. the" still counts. If no word stands before the first stutter, the
// line is kept whole, since the cut would leave nothing, and leading dots do not count as a word.
TEST(WhisperFilters, CutStutter) {
    // clang-format off
    const Case cases[] = {
        {"I I I think so", "I I I think so"},
        {"we are the the the people of of of God", "we are"},
        {"we, are the, the. the people of, of of God", "we, are"},
        {"the the the people of of of God", "the the the people of of of God"},
        {"... the the the people of of of God", "... the the the people of of of God"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(W::cutStutter(c.in), c.out) << c.in;
}

// The second argument is the limit of repetition at which a line counts as a loop. The cut need
// not fall exactly where the loop starts: in the line about gathering, "God" goes as well. A line
// that is a loop from its first word is not emptied but comes back as three words.
TEST(WhisperFilters, CutLoop) {
    // clang-format off
    const Case cases[] = {
        {"And he said to them, go into all the world and preach the gospel.",
         "And he said to them, go into all the world and preach the gospel."},
        // Loops from its second word: the longest prefix that still reads plainly.
        {"so the lord the lord the lord the lord the lord the lord the lord the lord", "so the lord the lord the"},
        {"We gather today to worship the Lord our God and he is good and he is good and he is good and he is good "
         "and he is good and he is good",
         "We gather today to worship the Lord our"},
        {"주님 감사합니다 감사합니다 감사합니다 감사합니다 감사합니다 감사합니다 감사합니다", "주님"},
        {"amen amen amen amen amen amen amen amen amen amen amen amen", "amen amen amen"},
        // The loop measures the same from the dash as from the first amen: the earlier start stays.
        {"we praise you \u2014 amen amen amen amen amen amen amen amen amen amen amen amen", "we praise you"},
        {"", ""},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(W::cutLoop(c.in, 2.2), c.out) << c.in;
    // The English limit decides: the same line passes a loose limit.
    EXPECT_EQ(W::cutLoop("so the lord the lord the lord the lord the lord the lord the lord the lord", 6),
              "so the lord the lord the lord the lord the lord the lord the lord the lord");
}

// The whole text has to match, apart from spacing and closing punctuation, so the same phrase with
// a word in front of it is kept. Plain thanks are kept too, since a speaker may well say them. For
// subtitle credits the name after "by" needs more than one letter: Kim is caught and K is not.
TEST(WhisperFilters, IsHallucination) {
    // clang-format off
    const std::pair<std::string, bool> cases[] = {
        {"시청해주셔서 감사합니다", true},
        {"시청해주셔서 감사합니다!", true},
        {"  시청해 주셔서 감사합니다.  ", true},
        {"구독과 좋아요 부탁드립니다", true},
        {"다음 영상에서 만나요...", true},
        {"감사합니다", false},
        {"오늘 시청해주셔서 감사합니다", false},
        {"자막 제공 by 한글자막", true},
        {"자막 제공 by Kim", true},
        {"한글 자막 by SUBS 입니다", true},
        {"자막 제공 by K", false},
        {"자막은 화면 아래에 있습니다", false},
        {"", false},
    };
    // clang-format on
    for (const auto& [text, expected] : cases) EXPECT_EQ(W::isHallucination(text), expected) << text;
}

TEST(WhisperFilters, WhisperLanguageAndScript) {
    // Without a language the choice is left to the detection. Otherwise the region is dropped, and
    // "en-US" becomes "en".
    EXPECT_EQ(W::whisperLanguage("auto"), std::nullopt);
    EXPECT_EQ(W::whisperLanguage("en-US"), "en");
    EXPECT_EQ(W::whisperLanguage("ko"), "ko");
    // Latin letters must outnumber the Korean ones: four against three is enough, one against one
    // is not. Digits, spaces and signs do not count, so a text without letters is false.
    const std::pair<std::string, bool> scripts[] = {
        {"hello 가", true}, {"가a", false},        {"123 !?", false},
        {"", false},        {"예수님 said", true}, {"예수님께서 go", false},
    };
    for (const auto& [text, latin] : scripts) EXPECT_EQ(W::isMostlyLatin(text), latin) << text;
}

// The ratios match Python's zlib on the same texts (tools/fixtures/compression_ratios.py).
TEST(WhisperFilters, CompressionRatioMatchesZlibRawDeflate) {
    std::ifstream in(std::string(CANTAVO_FIXTURES) + "/engines/compression-ratios.json");
    ASSERT_TRUE(in);
    auto table = nlohmann::json::parse(in);
    // The ratios depend on the compression level, so a table made at another level could not be
    // compared.
    ASSERT_EQ(table["level"], W::kCompressionLevel);
    // An empty table would let the loop pass without checking anything.
    ASSERT_FALSE(table["rows"].empty());
    for (const auto& row : table["rows"]) {
        std::string text = row["text"];
        EXPECT_DOUBLE_EQ(W::compressionRatio(text), row["ratio"].get<double>()) << text;
    }
    // An empty text has the defined ratio 0, so callers need no check of their own before asking.
    EXPECT_EQ(W::compressionRatio(""), 0);
}

TEST(WhisperSession, KeepsTheLast30SecondsAndDecodesOnce) {
    auto model = std::make_shared<testing::ScriptedWhisperModel>(std::vector<std::string>{"the Word was with God"});
    W recognizer(model);
    auto session = recognizer.openSession("en-US", {"unused"});
    // Five blocks of 100,000 samples are 31.25 s at 16 kHz. The session keeps 480,000 of the
    // 500,000, so the oldest 20,000 are gone by the time of the decode. No push returns a partial.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(session->push(std::vector<float>(100'000, 0.1f)), std::nullopt);
    EXPECT_EQ(session->finalize(), "the Word was with God");
    // An ASSERT, because the lines below read the first call.
    ASSERT_EQ(model->calls().size(), 1u);
    EXPECT_EQ(model->calls()[0].samples, 480'000u);
    EXPECT_EQ(model->calls()[0].sampleRate, 16000);
    EXPECT_EQ(model->calls()[0].language, "en");
    // The audio went with the decode.
    EXPECT_EQ(session->finalize(), std::nullopt);
    // The count is still one, so the second finalize gave nothing without asking the model again.
    EXPECT_EQ(model->calls().size(), 1u);
}

// The three bytes EF BF BD are the replacement character U+FFFD, which is removed from the text.
// The first row then holds five equal words and collapses to three. A text caught as a
// hallucination gives no value, while one that is merely empty after the filters gives an empty
// string, and callers have to tell the two apart.
TEST(WhisperSession, FiltersTheDecodedText) {
    // clang-format off
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"amen\xEF\xBF\xBD amen amen amen amen", "amen amen amen"},
        {"시청해주셔서 감사합니다.", std::nullopt},
        {"\xEF\xBF\xBD", ""},
        {"", ""},
    };
    // clang-format on
    for (const auto& [decoded, expected] : cases) {
        auto model = std::make_shared<testing::ScriptedWhisperModel>(std::vector<std::string>{decoded});
        W recognizer(model);
        auto session = recognizer.openSession("auto", {});
        // Two samples are enough for finalize to decode. With no audio at all the model would not
        // be asked.
        session->push({0.1f, 0.2f});
        EXPECT_EQ(session->finalize(), expected) << decoded;
        // The language "auto" reaches the model as no language. The call to at throws if no decode
        // took place.
        EXPECT_EQ(model->calls().at(0).language, std::nullopt);
    }
}

}  // namespace
}  // namespace cantavo
