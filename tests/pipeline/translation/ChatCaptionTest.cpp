// The chat model's caption attempt over a scripted model: one case per corrective stage, the
// reference check, and the generation settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>

#include "core/Text.h"
#include "pipeline/checks/ReferenceChecks.h"
#include "pipeline/translation/CaptionTranslator.h"
#include "pipeline/translation/TranslatorFixtures.h"
#include "support/HostileTexts.h"

namespace cantavo {
namespace {

using testing::markerContents;
using testing::ScriptedChat;
using testing::ScriptedStandard;
using Retry = CaptionResult::Retry;
constexpr auto kEnglish = TargetLanguage::english;
constexpr auto kKorean = TargetLanguage::korean;

class ChatCaption : public ::testing::Test {
protected:
    CaptionTranslator& translator() {
        if (!translator_) {
            translator_ = std::make_unique<CaptionTranslator>(standard.engine(), chat.engine(),
                                                              TranslationEngine::advanced, pack, testing::testChecks());
        }
        return *translator_;
    }
    bool hasContext(std::size_t call) const { return chat.system(call).find("<intro>") != std::string::npos; }

    std::shared_ptr<const LanguagePack> pack = testing::packOf(markerContents());
    ScriptedStandard standard;
    ScriptedChat chat;

private:
    std::unique_ptr<CaptionTranslator> translator_;
};

TEST_F(ChatCaption, TokenLimitFollowsTheSourceLength) {
    chat.answers = {"가", "가", "가"};
    for (auto [length, tokens] : {std::pair{10, 32}, {100, 100}, {400, 256}}) {
        std::string source;
        for (int i = 0; i < length; ++i) source += "가";
        translator().translate(source, SourceLanguage::korean, kKorean, 1);
        EXPECT_EQ(chat.samplings.back().maxTokens, tokens) << length;
        EXPECT_EQ(chat.samplings.back().temperature, 0.0f);
        EXPECT_EQ(chat.samplings.back().topK, 1);
    }
    EXPECT_EQ(chat.calls.size(), 3u);
}

TEST_F(ChatCaption, FirstPassTiming) {
    chat.answers = {" \"Good morning\" "};
    const auto result = translator().translate("좋은 아침", SourceLanguage::korean, kEnglish, 1);
    EXPECT_EQ(result.text, "Good morning");  // cleaned
    ASSERT_TRUE(result.timing);
    const auto& messages = chat.calls[0];
    EXPECT_EQ(result.timing->promptCharacters,
              static_cast<int>(text::graphemeCount(messages[0].content) + text::graphemeCount(messages[1].content)));
    EXPECT_EQ(result.timing->contextLines, 0);
    EXPECT_EQ(result.timing->outputCharacters, 12);
    EXPECT_GE(result.timing->firstPassMilliseconds, 0);
}

// The first pass is timed from just before its generation until its output is cleaned and counted:
// neither the sermon notes of the prompt, nor the prompt's assembly, nor a retry counts. The
// clock's first reading gives the translator another pack, so a prompt assembled after it would
// carry that pack's texts.
TEST_F(ChatCaption, FirstPassTimeStartsJustBeforeTheGeneration) {
    struct SlowNotes : CaptionSermon {
        std::function<void()> work;
        std::optional<std::string> promptNotes(const std::string&, const CaptionBible*,
                                               const LanguagePack&) const override {
            work();
            return "notes of the sermon";
        }
        std::optional<VerseText> wholeVerses(const std::string&, const CaptionBible*,
                                             const LanguagePack&) const override {
            return std::nullopt;
        }
    };
    Instant now{};
    auto notes = std::make_shared<SlowNotes>();
    notes->work = [&] { now += std::chrono::milliseconds(1000); };
    const std::vector<std::pair<std::string, int>> answers = {{"오늘 we pray together", 420}, {"Today we pray", 300}};
    std::vector<std::string> systems;
    LLMEngine timed{"T2", [&](const std::vector<ChatMessage>& messages, const ChatSampling&) {
                        const auto& [answer, milliseconds] = answers.at(systems.size());
                        systems.push_back(messages.at(0).content);
                        now += std::chrono::milliseconds(milliseconds);
                        return answer;
                    }};
    auto other = markerContents();
    other.layers[0].prompts["system.base"] = "<other pack>";
    bool read = false;
    CaptionTranslator translator(standard.engine(), timed, TranslationEngine::advanced, pack, testing::testChecks());
    translator.setSermon(notes);
    translator.setClock([&] {
        if (!std::exchange(read, true)) translator.setPack(testing::packOf(other));
        return now;
    });

    const auto result = translator.translate("오늘 우리는 함께 기도합니다", SourceLanguage::korean, kEnglish, 1);
    ASSERT_EQ(systems.size(), 2u);
    EXPECT_TRUE(systems[0].starts_with("<base Korean>English>")) << systems[0];
    EXPECT_THAT(systems[0], ::testing::HasSubstr("notes of the sermon"));
    EXPECT_EQ(result.text, "Today we pray");
    ASSERT_TRUE(result.timing);
    EXPECT_EQ(result.timing->firstPassMilliseconds, 420);
    EXPECT_EQ(result.timing->outputCharacters, 19);
}

// Without context lines neither the leak stage nor the borrowed stages can apply.
TEST_F(ChatCaption, EmptyContextHasNoLeakStage) {
    chat.answers = {"(interpreter, English) Good morning"};
    const auto result = translator().translate("좋은 아침", SourceLanguage::korean, kEnglish, 1);
    EXPECT_EQ(chat.calls.size(), 1u);
    EXPECT_TRUE(result.retries.empty());
    EXPECT_FALSE(result.leakNote);
}

// A caption that repeats six words of a recent caption leaked for certain; with an unusable retry
// nothing is shown.
TEST_F(ChatCaption, ContextLeakWithUnusableRetryLeavesNoCaption) {
    chat.answers = {"Yes, God so loved the world that we sing", ""};
    translator().addScripture("하나님이 세상을 이처럼 사랑하사", "For God so loved the world that he gave", kEnglish,
                              1);
    const auto result = translator().translate("오늘 아침 날씨가 참 맑고 좋네요", SourceLanguage::korean, kEnglish, 2);
    ASSERT_EQ(chat.calls.size(), 2u);
    EXPECT_TRUE(hasContext(0));
    EXPECT_FALSE(hasContext(1));
    EXPECT_EQ(result.text, std::nullopt);
    EXPECT_EQ(result.engine, "T2");
    EXPECT_EQ(result.retries, std::vector<Retry>{Retry::contextLeak});
    ASSERT_TRUE(result.leakNote);
    EXPECT_NE(result.leakNote->find("repeats recent"), std::string::npos);
    EXPECT_TRUE(result.leakNote->ends_with("; kept empty")) << *result.leakNote;
    EXPECT_EQ(result.retryNotes(), std::vector<std::string>{"context-leak retry: " + *result.leakNote});
    // Shown untranslated: remembered without a caption.
    EXPECT_EQ(translator().outputHistory(kEnglish),
              std::vector<std::string>{"For God so loved the world that he gave"});
}

// A retry that still leaves a third of the caption Korean gets one more generation that is told
// what was left; that one appends no retry.
TEST_F(ChatCaption, UntranslatedKoreanToldWhatWasLeft) {
    chat.answers = {"오늘 우리는 함께 pray", "오늘 우리는 pray", "Today we pray together"};
    const auto result = translator().translate("오늘 우리는 함께 기도합니다", SourceLanguage::korean, kEnglish, 1);
    ASSERT_EQ(chat.calls.size(), 3u);
    EXPECT_NE(chat.system(2).find("<left 오늘 우리는 pray English>"), std::string::npos) << chat.system(2);
    EXPECT_EQ(result.text, "Today we pray together");
    EXPECT_EQ(result.retries, std::vector<Retry>{Retry::untranslated});
}

// The stages whose retry goes without the context lines: Korean left in the caption, words taken
// from an unrelated earlier line, a name only the interpreter said.
TEST(ChatCaptionStages, RetriedOnceWithoutContext) {
    const auto pack = testing::packOf(markerContents());
    struct Row {
        const char* name;
        std::function<void(CaptionTranslator&)> before;
        std::string source;
        std::string first;
        std::string retry;
        Retry made;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"untranslated Korean", [](CaptionTranslator&) {}, "오늘 우리는 함께 기도합니다", "오늘 we pray together",
         "Today we pray together", Retry::untranslated},
        {"borrowed from an unrelated line",
         [](CaptionTranslator& t) { t.addScripture("모세가 광야에서", "He was forgiven and it brings joy", kEnglish, 1); },
         "오늘 아침 날씨가 좋네요", "Forgiveness brings healing and freedom", "The weather is nice this morning",
         Retry::borrowed},
        {"a name only the interpreter said",
         [](CaptionTranslator& t) { t.addInterpretation("Nicodemus came to Jesus at night", kEnglish, 1); },
         "그가 밤에 왔습니다", "Nicodemus came at night", "He came at night", Retry::borrowed},
    };
    // clang-format on
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedStandard standard;
        ScriptedChat chat({row.first, row.retry});
        CaptionTranslator translator(standard.engine(), chat.engine(), TranslationEngine::advanced, pack,
                                     testing::testChecks());
        row.before(translator);
        const auto result = translator.translate(row.source, SourceLanguage::korean, kEnglish, 2);
        ASSERT_EQ(chat.calls.size(), 2u);
        EXPECT_EQ(chat.system(1).find("<intro>"), std::string::npos);
        EXPECT_EQ(result.text, row.retry);
        EXPECT_EQ(result.retries, std::vector<Retry>{row.made});
    }
}

// The context-leak stage decides between the first caption and the retry made without context.
// The first caption leaked for certain when it holds the interpreter's label or repeats a recent
// caption; a Korean retry of a caption without Korean is not taken; when the retry leaks too, the
// shorter caption wins, the first only when strictly shorter. The stage runs before the one for
// Korean left in the caption.
TEST(ChatCaptionStages, ContextLeakKeepsTheFirstTheRetryOrNothing) {
    const auto pack = testing::packOf(markerContents());
    struct Row {
        const char* name;
        TargetLanguage target;
        std::string first;
        std::string retry;
        std::optional<std::string> caption;
        std::string kept;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"certain by a recent caption, a usable retry that leaks and is longer", kEnglish,
         "Yes, God so loved the world that we sing", "The morning weather\nis clear and bright and fine for all of us",
         "The morning weather\nis clear and bright and fine for all of us", "retry"},
        {"certain by the label, unusable retry", kEnglish, "(interpreter, English) The weather\nis clear", "",
         std::nullopt, "empty"},
        {"not certain, unusable retry", kEnglish, "The weather\nis clear", "", "The weather\nis clear", "first"},
        {"Korean retry of a caption without Korean", kEnglish, "The weather\nis clear", "날씨가 맑고 좋네요",
         "The weather\nis clear", "first"},
        {"Korean retry into Korean", kKorean, "The weather\nis clear", "날씨가 맑고 좋네요", "날씨가 맑고 좋네요",
         "retry"},
        {"both leak, the first shorter", kEnglish, "Clear\nweather", "The weather\nis clear and fine",
         "Clear\nweather", "first"},
        {"both leak, the retry shorter", kEnglish, "The weather\nis clear and fine", "Clear\nweather",
         "Clear\nweather", "retry"},
        {"both leak, equally long", kEnglish, "Nice\nweather", "Fine\nweather", "Fine\nweather", "retry"},
        {"only the first leaks", kEnglish, "The weather\nis clear", "The weather is clear", "The weather is clear",
         "retry"},
        {"leaks and holds Korean", kEnglish, "날씨가 맑네요\nclear", "The weather is clear", "The weather is clear",
         "retry"},
    };
    // clang-format on
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedStandard standard;
        ScriptedChat chat({row.first, row.retry});
        CaptionTranslator translator(standard.engine(), chat.engine(), TranslationEngine::advanced, pack,
                                     testing::testChecks());
        translator.addScripture("하나님이 세상을 이처럼 사랑하사", "For God so loved the world that he gave",
                                row.target, 1);
        const auto result =
            translator.translate("오늘 아침 날씨가 참 맑고 좋네요", SourceLanguage::korean, row.target, 2);
        ASSERT_EQ(chat.calls.size(), 2u);
        EXPECT_EQ(chat.system(1).find("<intro>"), std::string::npos);
        EXPECT_EQ(result.text, row.caption);
        EXPECT_EQ(result.retries, std::vector<Retry>{Retry::contextLeak});
        ASSERT_TRUE(result.leakNote);
        EXPECT_TRUE(result.leakNote->ends_with("; kept " + row.kept)) << *result.leakNote;
    }
}

// A caption too short for its source is retried with the context and the short attempt, and the
// retry is refused when it leaks, leaves Korean in the caption, takes words of a recent caption
// that the short attempt did not have, is not usable, or is no longer.
TEST(ChatCaptionStages, IncompleteRetryRefusals) {
    const auto pack = testing::packOf(markerContents());
    const std::string source = "오늘 우리는 하나님의 은혜와 사랑을 함께 나눕니다";  // 21 content characters
    const std::string first = "We share grace";                                     // 12: below 1.1 x 21
    struct Row {
        const char* name;
        std::string retry;
        std::string caption;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"longer and sound", "We share God's grace and love together", "We share God's grace and love together"},
        {"leaks", "We share God's grace\nand love together", first},
        {"leaves Korean", "We share God's grace and love 은혜 사랑", first},
        {"borrows a recent caption's words", "We share grace on the mountain as Moses lifted the serpent", first},
        {"not usable", "(The speaker talks about grace and love together)", first},
        {"no longer", "We share truth", first},
    };
    // clang-format on
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedStandard standard;
        ScriptedChat chat({first, row.retry});
        CaptionTranslator translator(standard.engine(), chat.engine(), TranslationEngine::advanced, pack,
                                     testing::testChecks());
        translator.addScripture("모세가 광야에서 뱀을 든 것 같이 인자도 들려야 하리니",
                                "Moses lifted up the serpent in the wilderness", kEnglish, 1);
        const auto result = translator.translate(source, SourceLanguage::korean, kEnglish, 2);
        ASSERT_EQ(chat.calls.size(), 2u);
        EXPECT_NE(chat.system(1).find("<incomplete " + first + ">"), std::string::npos);
        EXPECT_NE(chat.system(1).find("<intro>"), std::string::npos);
        EXPECT_EQ(result.text, row.caption);
        EXPECT_EQ(result.retries, std::vector<Retry>{Retry::incomplete});
    }
}

// A Korean caption of an English line of 40 content characters must have at least 13.2; at 39
// the check does not apply.
TEST_F(ChatCaption, IncompleteCaptionRetriedWithTheShortAttempt) {
    const std::string shortCaption = "가나다라마바사아자차카타";
    chat.answers = {shortCaption, shortCaption + "파하", shortCaption};
    const std::string forty = std::string(20, 'a') + " " + std::string(20, 'b');
    auto result = translator().translate(forty, SourceLanguage::english, kKorean, 1);
    ASSERT_EQ(chat.calls.size(), 2u);
    EXPECT_NE(chat.system(1).find("<incomplete " + shortCaption + ">"), std::string::npos);
    EXPECT_EQ(result.text, shortCaption + "파하");
    EXPECT_EQ(result.retries, std::vector<Retry>{Retry::incomplete});

    const std::string thirtyNine = std::string(19, 'a') + " " + std::string(20, 'b');
    result = translator().translate(thirtyNine, SourceLanguage::english, kKorean, 100);
    EXPECT_EQ(chat.calls.size(), 3u);
    EXPECT_TRUE(result.retries.empty());
}

TEST_F(ChatCaption, AddedBookNameRetriedWithItsFlag) {
    chat.answers = {"Look at John 3:16", "Look at chapter 3, verse 16"};
    const auto result = translator().translate("3장 16절을 보십시오", SourceLanguage::korean, kEnglish, 1);
    ASSERT_EQ(chat.calls.size(), 2u);
    EXPECT_NE(chat.system(1).find("<added book>"), std::string::npos);
    EXPECT_EQ(chat.system(1).find("<changed numbers>"), std::string::npos);
    EXPECT_EQ(result.text, "Look at chapter 3, verse 16");
    EXPECT_EQ(result.retries, std::vector<Retry>{Retry::bookName});
}

// A retry that scores no better is not taken; the caption's reference is repaired instead.
TEST_F(ChatCaption, EqualScoreRestoresTheReference) {
    chat.answers = {"Look at John 3:16", "Look at Mark 3:16"};
    const std::string source = "3장 16절을 보십시오";
    const auto result = translator().translate(source, SourceLanguage::korean, kEnglish, 1);
    const ReferenceChecks checks(ReferenceChecks::bibleBooks());
    const auto restored = checks.restoreReference("Look at John 3:16", source, kEnglish, {}, {});
    EXPECT_NE(restored, "Look at John 3:16");
    EXPECT_EQ(result.text, restored);
    EXPECT_EQ(result.retries, std::vector<Retry>{Retry::bookName});
}

// A failing reference retry fails the whole attempt: the line gets the standard engine's caption.
TEST_F(ChatCaption, FailingReferenceRetryFailsTheAttempt) {
    chat.answers = {"Look at John 3:16", std::nullopt};
    standard.answers["3장 16절을 보십시오"] = "Look at chapter 3, verse 16";
    const auto result = translator().translate("3장 16절을 보십시오", SourceLanguage::korean, kEnglish, 1);
    EXPECT_EQ(chat.calls.size(), 2u);
    EXPECT_EQ(result.text, "Look at chapter 3, verse 16");
    EXPECT_EQ(result.engine, "T1");
    EXPECT_EQ(result.fallback, CaptionResult::Fallback::llmError);
    EXPECT_TRUE(result.retries.empty());
    EXPECT_FALSE(result.timing);
}

}  // namespace
}  // namespace cantavo

namespace cantavo {
namespace {

// Whatever a model answers, a line costs at most four generations and its caption is valid text.
TEST_F(ChatCaption, HostileAnswers) {
    for (const auto& hostile : testing::hostileTexts()) {
        SCOPED_TRACE(hostile.name);
        chat.answers.assign(8, hostile.text);
        chat.calls.clear();
        standard.answers[hostile.text] = hostile.text;
        translator().addInterpretation("Nicodemus came at night", kEnglish, 0);
        const auto result = translator().translate(hostile.text, SourceLanguage::autoDetect, kEnglish, 0);
        EXPECT_LE(chat.calls.size(), 4u);
        EXPECT_LE(result.retries.size(), 2u);
        if (result.text) {
            EXPECT_TRUE(text::isValidUtf8(*result.text));
        }
    }
}

}  // namespace
}  // namespace cantavo
