#include "language/TranscriptCorrector.h"

#include <gtest/gtest.h>

#include "PackFixtures.h"
#include "core/SerialQueue.h"
#include "core/Text.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::makePack;

LanguagePackFile::Contents correctionPack() {
    auto contents = testing::sampleContents();
    auto& layer = contents.layers[0];
    // clang-format off
    layer.rules = {
        {"(?<![가-힣])요한\\s복음", "요한복음"},
        {"(?<=장\\s?)(\\d{1,3}|[일이삼사오육칠팔구십백]{1,5})\\s?정(?![가-힣])", "$1절"},
        {"\\bholy spirit\\b", "Holy Spirit"},
    };
    // clang-format on
    layer.topics = {{"회개|죄", 2, {{"(?<![가-힣])회계", "회개"}}}};
    layer.excludedShortTerms = {"아멘"};
    return contents;
}

TEST(TranscriptCorrector, RunsRulesNumeralsAndRulesAgain) {
    TranscriptCorrector corrector;
    corrector.setPack(makePack(correctionPack()));
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"요한 복음 삼장 십육정 말씀입니다", "요한복음 3장 16절 말씀입니다"},
        {"the holy spirit came", "the Holy Spirit came"},
        {"이 구절을 보십시오", "이 구절을 보십시오"},
        {"Nothing to correct here.", "Nothing to correct here."},
        {"", ""},
    };
    // clang-format on
    for (const auto& [text, expected] : rows) {
        auto corrected = corrector.correctLine(text, 12.5);
        EXPECT_EQ(corrected.text, expected) << text;
        EXPECT_TRUE(corrected.mentions.empty());
        EXPECT_EQ(corrected.repeats, nullptr);
    }
}

TEST(TranscriptCorrector, TopicWordOfThisLineCountsInTheSecondPass) {
    TranscriptCorrector corrector;
    corrector.setPack(makePack(correctionPack()));
    // 회개 is spoken in this very line: the second pass corrects the 회계 after it.
    EXPECT_EQ(corrector.correctLine("우리가 회개 하면 회계 합니다", 1).text, "우리가 회개 하면 회개 합니다");
    EXPECT_EQ(corrector.correctLine("오늘 날씨", 2).text, "오늘 날씨");
    EXPECT_EQ(corrector.correctLine("회계 장부", 3).text, "회개 장부");  // two lines back
    // The corrected line is what is remembered, so its 회개 keeps the topic on.
    EXPECT_EQ(corrector.correctLine("회계 보고", 4).text, "회개 보고");
    EXPECT_EQ(corrector.correctLine("좋은 아침", 5).text, "좋은 아침");
    EXPECT_EQ(corrector.correctLine("맑은 하늘", 6).text, "맑은 하늘");
    EXPECT_EQ(corrector.correctLine("회계 장부", 7).text, "회계 장부");  // three lines back: out of reach
    // The corrector keeps only as many recent lines as the topics look back.
    EXPECT_EQ(corrector.recent, (std::vector<std::string>{"맑은 하늘", "회계 장부"}));
    corrector.recent = {"죄"};
    EXPECT_EQ(corrector.correctLine("회계", 8).text, "회개");
    corrector.recent.clear();
    EXPECT_EQ(corrector.correctLine("회계", 9).text, "회계");
}

TEST(TranscriptCorrector, RecentLinesAreKeptOnlyForTopics) {
    auto contents = correctionPack();
    contents.layers[0].topics.clear();
    TranscriptCorrector corrector;
    corrector.setPack(makePack(contents));
    corrector.correctLine("하나", 1);
    corrector.correctLine("둘", 2);
    EXPECT_TRUE(corrector.recent.empty());
}

TEST(TranscriptCorrector, VocabularyTermsFixSpacingAndCapitals) {
    TranscriptCorrector corrector;
    corrector.setPack(makePack(correctionPack()));
    corrector.setVocabulary({"은혜교회", "Grace Church", "Pastor Kim", "grace", "아멘", "주", " 새벽기도 "});
    EXPECT_EQ(corrector.vocabulary().size(), 7u);
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"은혜 교회에서 만나요", "은혜교회에서 만나요"},
        {"은 혜 교 회", "은혜교회"},
        {"새은혜 교회", "새은혜 교회"},                       // inside another word
        {"welcome to grace church, says pastor kim", "welcome to Grace Church, says Pastor Kim"},
        {"GRACE CHURCHES", "GRACE CHURCHES"},                   // a longer word
        {"Amazing Grace", "Amazing Grace"},                     // a term in small letters keeps its case
        {"아 멘", "아 멘"},                                     // an excluded short term
        {"새벽 기도 시간", "새벽기도 시간"},
    };
    // clang-format on
    for (const auto& [text, expected] : rows) EXPECT_EQ(corrector.correctLine(text, 1).text, expected) << text;

    corrector.setVocabulary({});
    EXPECT_EQ(corrector.correctLine("은혜 교회", 1).text, "은혜 교회");
}

TEST(TranscriptCorrector, RunawayPatternLeavesTheLineAsItWas) {
    auto contents = correctionPack();
    contents.layers[0].rules.push_back({"(a+)+$", "z"});
    TranscriptCorrector corrector;
    corrector.setPack(makePack(contents));
    const std::string line = std::string(40, 'a') + "!";
    EXPECT_EQ(corrector.correctLine(line, 1).text, line);
    EXPECT_EQ(corrector.correctLine("the holy spirit " + line, 2).text, "the Holy Spirit " + line);
}

TEST(TranscriptCorrector, ANewPackTakesEffectFromTheNextLine) {
    TranscriptCorrector corrector;
    corrector.setPack(makePack(correctionPack()));
    corrector.setVocabulary({"아멘"});
    EXPECT_EQ(corrector.correctLine("요한 복음, 아 멘", 1).text, "요한복음, 아 멘");
    auto next = correctionPack();
    next.version = "2.0";
    next.layers[0].rules = {{"복음", "福音"}};
    next.layers[0].excludedShortTerms.clear();
    corrector.setPack(makePack(next, LanguagePack::Source::downloaded));
    EXPECT_EQ(corrector.correctLine("요한 복음, 아 멘", 2).text, "요한 福音, 아멘");
}

// Identities for the types the scripture and sermon subsystems define.
int identities[3];
template <class T>
std::shared_ptr<T> identity(int i) {
    return std::shared_ptr<T>(std::shared_ptr<int>(), reinterpret_cast<T*>(&identities[i]));
}

struct FakeScripture : ScriptureSteps {
    mutable std::vector<std::string> calls;
    std::map<std::string, std::set<int>> named;  // books a text names
    std::optional<VerseReading> reading;
    bool throwOnReading = false;
    mutable std::set<const LanguagePack*> packs;  // the packs the steps were given

    std::set<int> books(const std::string& text, const LanguagePack& pack) const override {
        packs.insert(&pack);
        calls.push_back("books " + text);
        auto it = named.find(text);
        return it == named.end() ? std::set<int>{} : it->second;
    }
    std::string dropUnexplained(const std::string& heard, const std::set<int>& accounted, const std::string& proposed,
                                const LanguagePack& pack) const override {
        packs.insert(&pack);
        std::string list;
        for (int b : accounted) list += std::to_string(b) + ";";
        calls.push_back("drop " + heard + " | " + list + " | " + proposed);
        // Puts the heard line back when the proposal names a book not accounted for.
        for (int b : books(proposed, pack)) {
            if (!accounted.contains(b)) return heard;
        }
        return proposed;
    }
    std::vector<std::string> passages(const PreparedSermon&) const override { return {"요한복음 3:16"}; }
    std::vector<ScriptureMention> hear(HeardScripture&, const std::string& text, double at,
                                       const std::vector<std::string>& passages, const std::string& recognized,
                                       const std::set<int>& explained) const override {
        std::string list;
        for (int b : explained) list += std::to_string(b) + ";";
        calls.push_back("hear " + text + " at " + std::to_string(static_cast<int>(at)) + " passages " +
                        std::to_string(passages.size()) + " recognized " + recognized + " explained " + list);
        return {ScriptureMention{"요한복음 3:16", "하나님이 세상을", std::nullopt, 43, 3, {16, 16}, false}};
    }
    std::optional<VerseReading> readAloud(const std::string& text, double, const PreparedSermon* prep,
                                          HeardScripture* bible, const LanguagePack& pack) const override {
        packs.insert(&pack);
        calls.push_back(std::string("read ") + text + (prep ? " prep" : "") + (bible ? " bible" : ""));
        if (throwOnReading) throw Error("broken");
        return reading;
    }
    std::string reference(const VerseMatch&) const override { return "John 3:16"; }
};

TEST(TranscriptCorrector, ScriptureStepsRunInOrderWithTheirArguments) {
    auto fake = std::make_shared<FakeScripture>();
    fake->named = {{"요한 복음 삼장", {43}}, {"요한복음 삼장", {43}}, {"요한복음 3장", {43}}};
    TranscriptCorrector corrector(fake);
    corrector.setPack(makePack(correctionPack()));
    corrector.bible = identity<HeardScripture>(0);
    corrector.prep = identity<const PreparedSermon>(1);

    auto corrected = corrector.correctLine("요한 복음 삼장", 75.9);
    EXPECT_EQ(corrected.text, "요한복음 3장");
    ASSERT_EQ(corrected.mentions.size(), 1u);
    EXPECT_EQ(corrected.mentions[0].book, 43);
    EXPECT_EQ(corrected.repeats, nullptr);
    const std::vector<std::string> expected = {
        "books 요한 복음 삼장",
        "books 요한복음 삼장",
        "drop 요한 복음 삼장 | 43; | 요한복음 3장",
        "books 요한복음 3장",
        "books 요한복음 3장",
        "hear 요한복음 3장 at 75 passages 1 recognized 요한 복음 삼장 explained 43;",
        "read 요한복음 3장 prep bible",
    };
    EXPECT_EQ(fake->calls, expected);
    // Every step read with the corrector's own pack.
    EXPECT_EQ(fake->packs, std::set<const LanguagePack*>{corrector.pack().get()});
}

TEST(TranscriptCorrector, BooksOnlyLaterStepsBroughtInArePutBack) {
    auto contents = correctionPack();
    contents.layers[0].topics = {{"애굽", 2, {{"출애", "출애굽기"}}}};
    auto fake = std::make_shared<FakeScripture>();
    fake->named = {{"애굽에서 출애굽기 했다 출애굽기 했다", {2}}};
    TranscriptCorrector corrector(fake);
    corrector.setPack(makePack(contents));
    // Without a recogniser only the verse reading is tried.
    auto corrected = corrector.correctLine("애굽에서 출애 했다 출애 했다", 10);
    EXPECT_EQ(corrected.text, "애굽에서 출애 했다 출애 했다");
    EXPECT_TRUE(corrected.mentions.empty());
    EXPECT_EQ(fake->calls.back(), "read 애굽에서 출애 했다 출애 했다");
}

TEST(TranscriptCorrector, VerseReadAloudReplacesTheTextOrIsARepeat) {
    auto fake = std::make_shared<FakeScripture>();
    TranscriptCorrector corrector(fake);
    corrector.setPack(makePack(correctionPack()));

    fake->reading = VerseReading{identity<const VerseMatch>(2), false, "하나님이 세상을 이처럼 사랑하사"};
    auto read = corrector.correctLine("하나님이 세상을 이처럼 사랑 하사", 3);
    EXPECT_EQ(read.text, "하나님이 세상을 이처럼 사랑하사");
    EXPECT_EQ(read.repeats, nullptr);

    fake->reading = VerseReading{identity<const VerseMatch>(2), true, "ignored"};
    auto repeat = corrector.correctLine("하나님이 세상을 이처럼 사랑 하사", 4);
    EXPECT_EQ(repeat.text, "하나님이 세상을 이처럼 사랑 하사");
    EXPECT_EQ(repeat.repeats, identity<const VerseMatch>(2));

    // A step that fails leaves the line as the steps before it left it.
    fake->throwOnReading = true;
    auto failed = corrector.correctLine("요한 복음", 5);
    EXPECT_EQ(failed.text, "요한복음");
    EXPECT_EQ(failed.repeats, nullptr);
}

// The corrector is where an engine's line enters: bytes that are not UTF-8 become U+FFFD there, once,
// and every step after works on valid text, with or without pack rules before the vocabulary.
TEST(TranscriptCorrector, BytesThatAreNotUtf8BecomeReplacementCharactersOnce) {
    const std::string replacement = "\xEF\xBF\xBD";
    for (bool withRules : {false, true}) {
        SCOPED_TRACE(withRules ? "with rules" : "no rules");
        auto contents = correctionPack();
        if (!withRules) {
            contents.layers[0].rules.clear();
            contents.layers[0].topics.clear();
        }
        TranscriptCorrector corrector;
        corrector.setPack(makePack(contents));
        corrector.setVocabulary({"하나님"});
        const std::string line = testing::readFixture("hostile/text/min-vocabulary-garbles-with-empty-pack");
        EXPECT_EQ(corrector.correctLine(line, 1).text,
                  replacement + replacement + " 하나님 말씀" + std::string(1, '\0') + "하나님");
        EXPECT_EQ(corrector.correctLine(testing::readFixture("hostile/text/min-normalize-throws-out_of_range"), 2).text,
                  replacement + replacement + replacement + replacement + "3장 16절");
    }
}

// A term of bytes that are not UTF-8 (as --vocabulary can give) is made valid where it is set, so it
// can no longer stand in for the U+FFFD of a valid line; recognizer sessions get it valid too.
TEST(TranscriptCorrector, ATermOfBytesThatAreNotUtf8CannotMakeALineInvalid) {
    const std::string input = testing::readFixture("hostile/vocabulary/vocabulary-term-invalid-utf8");
    const std::size_t cut = input.find('\0');
    ASSERT_NE(cut, std::string::npos);
    const std::string line = input.substr(0, cut);
    ASSERT_TRUE(text::isValidUtf8(line));
    TranscriptCorrector corrector;
    corrector.setPack(std::make_shared<const LanguagePack>());  // the empty pack: no rule runs first
    corrector.setVocabulary({input.substr(cut + 1), "하나님"});
    EXPECT_EQ(corrector.vocabulary(), (std::vector<std::string>{"\xEF\xBF\xBD\xEF\xBF\xBD", "하나님"}));
    EXPECT_EQ(corrector.correctLine(line, 1).text, line);
}

#if defined(CANTAVO_CHECKS)

// A corrector belongs to the queue that first calls it, as the pipeline's recognition queue does:
// a call from any other thread afterwards stops the program. A copy starts on its own.
TEST(TranscriptCorrectorDeathTest, ACallFromAnotherThreadThanTheFirstCallersStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TranscriptCorrector corrector;  // with the empty pack: only the vocabulary corrects
    SerialQueue queue(queueLabel("recognition"));
    queue.sync([&] { corrector.setVocabulary({"하나님"}); });
    EXPECT_EQ(queue.syncValue([&] { return corrector.correctLine("하나 님", 1).text; }), "하나님");

    TranscriptCorrector copy = queue.syncValue([&] { return corrector; });
    EXPECT_EQ(copy.correctLine("하나 님", 2).text, "하나님");
    EXPECT_DEATH(corrector.correctLine("하나 님", 3), "check failed \\(called off its thread\\): thread_");
}

#endif

}  // namespace
}  // namespace cantavo
