// The caption translator over scripted engines: engine choice, verse answers, the fallbacks to the
// standard engine, the standard engine's verse-number repairs, and the translation context.
#include <gtest/gtest.h>

#include "core/SerialQueue.h"
#include "pipeline/translation/CaptionTranslator.h"
#include "pipeline/translation/TranslatorFixtures.h"
#include "scripture/VerseMatching.h"

namespace cantavo {
namespace {

using testing::markerContents;
using testing::ScriptedChat;
using testing::ScriptedStandard;
using Fallback = CaptionResult::Fallback;
using Retry = CaptionResult::Retry;
constexpr auto kEnglish = TargetLanguage::english;

// Builds a translator with the scripted standard engine and no chat engine, so a test that needs
// one adds it through the setters. The standard engine is taken by reference because tests change
// its `answers` after construction and expect later calls to see the change. It must therefore
// outlive the translator.
CaptionTranslator makeTranslator(ScriptedStandard& standard, TranslationEngine engine = TranslationEngine::standard,
                                 std::shared_ptr<const LanguagePack> pack = testing::builtInPack()) {
    return CaptionTranslator(standard.engine(), std::nullopt, engine, std::move(pack), testing::testChecks());
}

// Gives the same verse and notes for every line, so the test rather than any matching decides what
// the sermon answers. Both fields start empty, which means no verse shortcut and no notes. They
// are read at each call, so a test can change them after handing the sermon to the translator.
struct FixedSermon : CaptionSermon {
    std::optional<VerseText> verse;
    std::optional<std::string> notes;
    std::optional<std::string> promptNotes(const std::string&, const CaptionBible*,
                                           const LanguagePack&) const override {
        return notes;
    }
    std::optional<VerseText> wholeVerses(const std::string&, const CaptionBible*, const LanguagePack&) const override {
        return verse;
    }
};

// Can answer only an English line: `match` finds nothing for any input, so when a Korean line gets
// a verse in these tests it comes from the sermon. `version` is the name expected in the label of
// an English verse answer.
struct FixedBible : CaptionBible {
    std::optional<VerseText> verse;
    std::optional<std::string> version;
    std::optional<VerseMatch> match(const std::string&) const override { return std::nullopt; }
    std::optional<VerseText> matchEnglish(const std::string&) const override { return verse; }
    std::optional<std::string> englishVersion() const override { return version; }
};

// Each row asks for one engine and installs some of the chat engines. A missing engine falls to
// the next lower one and never to a higher one: with highPerformance wanted and only T2 installed
// the result is T2, while with advanced wanted and only T3 installed it is T1.
TEST(CaptionTranslator, EngineChoiceFollowsTheTierAndWhatIsInstalled) {
    const auto pack = testing::packOf(markerContents());
    struct Row {
        TranslationEngine engine;
        bool advanced;
        bool highPerformance;
        std::string expected;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {TranslationEngine::standard, true, true, "T1"},
        {TranslationEngine::advanced, true, true, "T2"},
        {TranslationEngine::advanced, false, true, "T1"},
        {TranslationEngine::highPerformance, true, true, "T3"},
        {TranslationEngine::highPerformance, true, false, "T2"},
        {TranslationEngine::highPerformance, false, false, "T1"},
    };
    // clang-format on
    for (const auto& row : rows) {
        // The engines are made anew for each row so that the call counts below start at zero.
        ScriptedStandard standard{{{"좋은 아침입니다", "Good morning"}}};
        ScriptedChat advanced{{"Good morning"}};
        ScriptedChat high({"Good morning"}, "T3");
        CaptionTranslator translator = makeTranslator(standard, row.engine, pack);
        if (row.advanced) translator.setAdvanced(advanced.engine());
        if (row.highPerformance) translator.setHighPerformance(high.engine());
        SCOPED_TRACE(std::string(rawValue(row.engine)) + (row.advanced ? " +T2" : "") +
                     (row.highPerformance ? " +T3" : ""));
        // The choice is already visible before a line is translated, and the result must then name
        // the same engine.
        EXPECT_EQ(translator.workingEngine(), row.expected);
        const auto result = translator.translate("좋은 아침입니다", SourceLanguage::korean, kEnglish, 1);
        EXPECT_EQ(result.engine, row.expected);
        EXPECT_EQ(result.text, "Good morning");
        // Exactly one engine is called, and once. A chat caption that is accepted costs no
        // standard call, and an installed engine that was not chosen stays idle.
        EXPECT_EQ(standard.calls.size(), row.expected == "T1" ? 1u : 0u);
        EXPECT_EQ(advanced.calls.size(), row.expected == "T2" ? 1u : 0u);
        EXPECT_EQ(high.calls.size(), row.expected == "T3" ? 1u : 0u);
    }
}

// A line the sermon recognises as whole verses is answered from the verse itself, so neither
// engine runs even though a chat engine is installed and chosen.
TEST(CaptionTranslator, WholeVersesAnswerWithTheVerseText) {
    ScriptedStandard standard;
    ScriptedChat chat;
    CaptionTranslator translator(standard.engine(), chat.engine(), TranslationEngine::advanced, testing::builtInPack(),
                                 testing::testChecks());
    auto sermon = std::make_shared<FixedSermon>();
    // The fields are the reference, the Korean text, the English text and the source of the text.
    // The source here names a Korean Bible, yet the label expected below says WEB: for an English
    // caption the version comes from the Bible's `englishVersion`.
    sermon->verse =
        VerseText{"요한복음 3:16", "하나님이 세상을 이처럼 사랑하사", "For God so loved the world", "개역개정"};
    auto bible = std::make_shared<FixedBible>();
    bible->version = "WEB";
    translator.setSermon(sermon);
    translator.setVerseFinder(bible);

    const std::string line = "하나님이 세상을 이처럼 사랑하사";
    auto result = translator.translate(line, SourceLanguage::korean, kEnglish, 1);
    EXPECT_EQ(result.text, "For God so loved the world");
    EXPECT_EQ(result.engine, "Scripture (요한복음 3:16, WEB)");
    EXPECT_FALSE(result.fallback);
    EXPECT_TRUE(result.retries.empty());
    // Timing describes a chat generation, and none took place.
    EXPECT_FALSE(result.timing);
    EXPECT_TRUE(standard.calls.empty());
    EXPECT_TRUE(chat.calls.empty());
    // The verse counts as a shown caption for later context, but its source line is not added to
    // the recent sources that `bookHistory` returns.
    EXPECT_EQ(translator.outputHistory(kEnglish), (std::vector<std::string>{"For God so loved the world"}));
    EXPECT_TRUE(translator.bookHistory(kEnglish).empty());

    // A prepared verse (no Bible source) names no version.
    sermon->verse->source.reset();
    // The Bible still reports WEB here, so it is the verse's missing source that removes the
    // version from the label.
    EXPECT_EQ(translator.translate(line, SourceLanguage::korean, kEnglish, 2).engine, "Scripture (요한복음 3:16)");

    // Without a prepared sermon the translator's stand-in for the empty one is asked.
    auto liturgy = std::make_shared<FixedSermon>();
    liturgy->verse = VerseText{"주기도문", "하늘에 계신 우리 아버지여", "Our Father in heaven", std::nullopt};
    CaptionTranslator bare(standard.engine(), std::nullopt, TranslationEngine::standard, testing::builtInPack(),
                           testing::testChecks(), {liturgy, nullptr});
    EXPECT_EQ(bare.translate("하늘에 계신 우리 아버지여", SourceLanguage::korean, kEnglish, 1).engine,
              "Scripture (주기도문)");
}

TEST(CaptionTranslator, EnglishLineReadingAVerseGetsTheKoreanText) {
    // The engine has a different answer ready for the same line, so a missed shortcut would show
    // up as the wrong text as well as a call.
    ScriptedStandard standard{{{"For God so loved the world", "그 세상"}}};
    CaptionTranslator translator = makeTranslator(standard);
    auto bible = std::make_shared<FixedBible>();
    // The English text is left empty because only the Korean text is shown. For a Korean caption
    // the label takes the version from the verse's own source.
    bible->verse = VerseText{"요한복음 3:16", "하나님이 세상을 이처럼 사랑하사", std::nullopt, "개역개정"};
    translator.setVerseFinder(bible);

    auto result =
        translator.translate("For God so loved the world", SourceLanguage::english, TargetLanguage::korean, 1);
    EXPECT_EQ(result.text, "하나님이 세상을 이처럼 사랑하사");
    EXPECT_EQ(result.engine, "Scripture (요한복음 3:16, 개역개정)");
    EXPECT_TRUE(standard.calls.empty());
    // Other targets have no shortcut.
    standard.answers["For God so loved the world"] = "神は世を愛された";
    // The Bible is still set and would still match the line, so only the target language differs
    // from the call above.
    result = translator.translate("For God so loved the world", SourceLanguage::english, TargetLanguage::japanese, 1);
    EXPECT_EQ(result.engine, "T1");
    EXPECT_EQ(standard.calls.size(), 1u);
}

// The chat model leaves Korean in an English caption through its retries; the standard engine's
// translation has none, so it is shown, and the chat attempt's retries and timing stay on record.
TEST(CaptionTranslator, CaptionStillKoreanFallsBackToTheStandardEngine) {
    const auto pack = testing::packOf(markerContents());
    const std::string line = "오늘 우리는 은혜를 받았습니다. 감사합니다.";
    // Both the whole line and its two sentences are scripted, and the sentences joined by a space
    // equal the whole caption. The expected text is thus the same whether the fallback keeps the
    // whole line's caption or the joined one.
    ScriptedStandard standard{{{line, "Today we received grace. Thank you."},
                               {"오늘 우리는 은혜를 받았습니다.", "Today we received grace."},
                               {"감사합니다.", "Thank you."}}};
    // One answer each for the first pass, the untranslated retry, and the further generation that
    // is told what was left. That last one adds no retry entry, so three calls leave a single
    // `Retry::untranslated`.
    ScriptedChat chat{{"오늘 우리는 grace.", "오늘 우리는 grace.", "오늘 우리는 grace."}};
    CaptionTranslator translator(standard.engine(), chat.engine(), TranslationEngine::advanced, pack,
                                 testing::testChecks());

    const auto result = translator.translate(line, SourceLanguage::korean, kEnglish, 1);
    EXPECT_EQ(result.text, "Today we received grace. Thank you.");
    EXPECT_EQ(result.engine, "T1");
    EXPECT_EQ(result.fallback, Fallback::stillKorean);
    EXPECT_EQ(result.retries, std::vector<Retry>{Retry::untranslated});
    ASSERT_TRUE(result.timing);
    // Characters are counted, not bytes: "오늘 우리는 grace." has five Hangul syllables, five letters,
    // two spaces and a full stop, which makes 13.
    EXPECT_EQ(result.timing->outputCharacters, 13);
    EXPECT_EQ(chat.calls.size(), 3u);
    // Only the caption that was shown is remembered. The rejected Korean attempts must not reach
    // the context of later lines.
    EXPECT_EQ(translator.outputHistory(kEnglish), (std::vector<std::string>{"Today we received grace. Thank you."}));
}

TEST(CaptionTranslator, ChatModelFailureFallsBackToTheStandardEngine) {
    const auto pack = testing::packOf(markerContents());
    ScriptedStandard standard{{{"좋은 아침입니다", "Good morning"}}};
    ScriptedChat chat;  // fails on the first pass
    CaptionTranslator translator(standard.engine(), chat.engine(), TranslationEngine::advanced, pack,
                                 testing::testChecks());
    auto result = translator.translate("좋은 아침입니다", SourceLanguage::korean, kEnglish, 1);
    EXPECT_EQ(result.text, "Good morning");
    EXPECT_EQ(result.engine, "T1");
    EXPECT_EQ(result.fallback, Fallback::llmError);
    // The first pass never finished, so there is nothing to time. The fallback is recorded in its
    // own field and produces no retry note.
    EXPECT_FALSE(result.timing);
    EXPECT_EQ(result.retryNotes(), std::vector<std::string>{});

    // Both engines failing: the chat model's error is the line's.
    try {
        // Neither script knows this line, so the standard engine fails as well after the chat
        // model has.
        translator.translate("없는 줄", SourceLanguage::korean, kEnglish, 2);
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "chat model failed");
    }
}

// The standard engine alone failing makes the line fail with its error.
TEST(CaptionTranslator, StandardEngineFailureFailsTheLine) {
    ScriptedStandard standard;
    CaptionTranslator translator = makeTranslator(standard);
    // With no chat engine there is no earlier error to report and no other engine to try, so the
    // exception reaches the caller.
    EXPECT_THROW(translator.translate("좋은 아침입니다", SourceLanguage::korean, kEnglish, 1), std::runtime_error);
}

// A caption that looks like an invented verse is asked for once more with the final mark changed,
// so that the engine sees a different input: "오늘 말씀" becomes "오늘 말씀.", and "오늘 말씀입니다." loses its
// full stop. If the second answer is also invented, or the engine fails, the line gets no caption.
TEST(CaptionTranslator, StandardEngineVerseNumbers) {
    struct Row {
        const char* name;
        std::string source;
        // A source absent from this map makes the scripted engine fail, which is how the last row
        // makes its retry fail.
        std::map<std::string, std::string> answers;
        std::optional<std::string> text;
        std::vector<std::string> notes;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"nothing removed", "예수님이 우셨습니다", {{"예수님이 우셨습니다", "Jesus wept"}}, "Jesus wept", {}},
        {"a leading verse number removed", "예수님이 우셨습니다", {{"예수님이 우셨습니다", "16 Jesus wept"}},
         "Jesus wept", {"verse number removed"}},
        {"invented verse, the retry with a full stop reads well", "오늘 말씀",
         {{"오늘 말씀", "3 The Lord said to Moses"}, {"오늘 말씀.", "Today's word"}}, "Today's word",
         {"invented-verse retry"}},
        {"invented verse, the retry without the final mark invents again", "오늘 말씀입니다.",
         {{"오늘 말씀입니다.", "3 The Lord said to Moses"}, {"오늘 말씀입니다", "4 And the LORD spoke unto Moses"}},
         std::nullopt, {"invented-verse retry"}},
        {"invented verse, the retry fails", "오늘 말씀", {{"오늘 말씀", "3 The Lord said to Moses"}}, std::nullopt,
         {"invented-verse retry"}},
    };
    // clang-format on
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedStandard standard{row.answers};
        CaptionTranslator translator = makeTranslator(standard);
        const auto result = translator.translate(row.source, SourceLanguage::korean, kEnglish, 1);
        // A failing retry must end in an empty text and not in an exception, unlike a failure of
        // the first request.
        EXPECT_EQ(result.text, row.text);
        EXPECT_EQ(result.retryNotes(), row.notes);
        EXPECT_EQ(result.engine, "T1");
    }
}

TEST(CaptionTranslator, SentenceBySentenceOnlyWhenItSaysClearlyMore) {
    const std::string line = "첫째 문장입니다. 둘째 문장입니다.";
    // The whole line's caption has 15 characters and the two sentence captions joined have 56, so
    // the joined text wins.
    ScriptedStandard standard{{{line, "First sentence."},
                               {"첫째 문장입니다.", "This is the first sentence."},
                               {"둘째 문장입니다.", "This is the second sentence."}}};
    CaptionTranslator translator = makeTranslator(standard);
    EXPECT_EQ(translator.standardBySentence(line, kEnglish),
              "This is the first sentence. This is the second sentence.");
    // Now the whole caption has 46 characters against the same 56. Being somewhat longer is not
    // enough, and the whole line's caption stays.
    standard.answers[line] = "This is the first sentence and the second one.";
    EXPECT_EQ(translator.standardBySentence(line, kEnglish), "This is the first sentence and the second one.");
    standard.answers.erase("둘째 문장입니다.");  // a sentence that fails leaves the whole line's caption
    // The whole caption is made very short again, so that only the failed sentence can explain why
    // it is kept.
    standard.answers[line] = "First.";
    EXPECT_EQ(translator.standardBySentence(line, kEnglish), "First.");
}

// The engine answers, but a caption that is only a bracketed sound note is refused. That is not an
// error: the result has no text and still names the engine.
TEST(CaptionTranslator, UnusableCaptionLeavesTheLineUntranslated) {
    ScriptedStandard standard{{{"(음악)", "(music)"}}};
    CaptionTranslator translator = makeTranslator(standard);
    const auto result = translator.translate("(음악)", SourceLanguage::korean, kEnglish, 1);
    EXPECT_EQ(result.text, std::nullopt);
    EXPECT_EQ(result.engine, "T1");
    // The source line still enters the context and the recent sources although nothing was shown,
    // while the output history, which holds captions, stays empty.
    EXPECT_EQ(translator.history(kEnglish), (std::vector<CaptionTranslator::ContextLine>{{"(음악)", false}}));
    EXPECT_EQ(translator.bookHistory(kEnglish), std::vector<std::string>{"(음악)"});
    EXPECT_TRUE(translator.outputHistory(kEnglish).empty());
}

// --- Context ---

TEST(TranslationContext, GapOfMoreThanFifteenSecondsDropsTheRecentLines) {
    ScriptedStandard standard{{{"하나", "One"}, {"둘", "Two"}, {"셋", "Three"}, {"넷", "Four"}}};
    CaptionTranslator translator = makeTranslator(standard);
    translator.translate("하나", SourceLanguage::korean, kEnglish, 10);
    translator.translate("둘", SourceLanguage::korean, kEnglish, 25);  // exactly 15 s: kept
    EXPECT_EQ(translator.history(kEnglish).size(), 2u);
    // The gap is measured from the previous line, 41 - 25 = 16, and not from the first. The old
    // lines go before this one is added, so it alone remains.
    translator.translate("셋", SourceLanguage::korean, kEnglish, 41);  // 16 s
    EXPECT_EQ(translator.history(kEnglish), (std::vector<CaptionTranslator::ContextLine>{{"셋", false}}));
    EXPECT_EQ(translator.outputHistory(kEnglish), std::vector<std::string>{"Three"});
    // The recent sources survive the gap, unlike the other histories. Only `resetContext` clears
    // them.
    EXPECT_EQ(translator.bookHistory(kEnglish), (std::vector<std::string>{"하나", "둘", "셋"}));
    // Each target keeps its own context and time.
    EXPECT_TRUE(translator.history(TargetLanguage::spanish).empty());
    translator.translate("넷", SourceLanguage::korean, kEnglish, 50);
    // The new line comes 9 seconds after the last, so it joins it. The pairs from before the gap
    // are gone too.
    EXPECT_EQ(translator.pairHistory(kEnglish),
              (std::vector<CaptionWords::CaptionPair>{{"셋", "Three"}, {"넷", "Four"}}));
}

TEST(TranslationContext, InterpreterLineThenTranslatedLineMakeTheNextPrompt) {
    const auto pack = testing::packOf(markerContents());
    ScriptedStandard standard;
    ScriptedChat chat{{"We give thanks", "Amen"}};
    CaptionTranslator translator(standard.engine(), chat.engine(), TranslationEngine::advanced, pack,
                                 testing::testChecks());
    // Without the domain text the system prompt holds only the base, the context lines and the
    // closing marker, so it can be compared as a whole.
    translator.setDomainContext(std::nullopt);
    translator.addInterpretation("Let us pray", kEnglish, 1);
    translator.translate("감사합니다", SourceLanguage::korean, kEnglish, 2);
    EXPECT_EQ(translator.outputHistory(kEnglish), (std::vector<std::string>{"Let us pray", "We give thanks"}));
    translator.translate("아멘", SourceLanguage::korean, kEnglish, 3);
    ASSERT_EQ(chat.calls.size(), 2u);
    // This is the prompt of the second generation. The interpreter's line appears with its label
    // in the caption language, the translated line appears as its Korean source without its
    // caption, and the line now being translated is not listed.
    EXPECT_EQ(chat.system(1),
              "<base Korean>English>\n\n<intro>\n- (interpreter, English) Let us pray\n- 감사합니다\n\n<continues>");
}

TEST(TranslationContext, ResetForgetsEverythingTheRecentSourcesIncluded) {
    ScriptedStandard standard;
    CaptionTranslator translator = makeTranslator(standard);
    // One line more than the limit of 60, so the oldest, "줄 1", must be the one dropped.
    for (int i = 1; i <= 61; ++i) translator.rememberUntranslated("줄 " + std::to_string(i), kEnglish);
    const auto books = translator.bookHistory(kEnglish);
    ASSERT_EQ(books.size(), 60u);
    EXPECT_EQ(books.front(), "줄 2");
    EXPECT_EQ(books.back(), "줄 61");
    translator.addScripture("말씀", "The word", kEnglish, 5);
    EXPECT_EQ(translator.bookHistory(kEnglish).size(), 60u);  // a verse line adds no recent source

    // A book named in an earlier session was not named in this one.
    translator.resetContext();
    EXPECT_TRUE(translator.bookHistory(kEnglish).empty());
    EXPECT_TRUE(translator.history(kEnglish).empty());
    EXPECT_TRUE(translator.outputHistory(kEnglish).empty());
    EXPECT_TRUE(translator.pairHistory(kEnglish).empty());
}

TEST(TranslationContext, DomainCarriesTheSermonNotes) {
    const auto pack = testing::packOf(markerContents());
    ScriptedStandard standard;
    CaptionTranslator translator = makeTranslator(standard, TranslationEngine::standard, pack);
    EXPECT_EQ(translator.domain("x"), "<sermon <english plain>>");
    auto sermon = std::make_shared<FixedSermon>();
    sermon->notes = "Topic: grace";
    translator.setSermon(sermon);
    EXPECT_EQ(translator.domain("x"), "<sermon <english plain>>\n\nTopic: grace");
    translator.setDomainContext(std::nullopt);
    // Clearing the domain context drops the sermon notes as well, although the sermon is still
    // set.
    EXPECT_EQ(translator.domain("x"), std::nullopt);
}

// A runaway pattern of the language pack's notes leaves the line to the standard engine: no chat
// generation is made, and the line is not held up.
TEST(CaptionTranslator, RunawayNotePatternLeavesTheLineToTheStandardEngine) {
    auto contents = markerContents();
    // The two alternatives overlap, so a run of letters can be split in a great many ways, and a
    // backtracking matcher tries them all before it gives up.
    contents.layers[0].bibleNameNotes.push_back({"(a|aa)+$", "slow note"});
    const auto pack = testing::packOf(contents);
    // The final "!" keeps `$` from matching after the run. Forty letters split into ones and twos
    // in more than 160 million ways, so the match cannot finish in reasonable time without a
    // limit.
    const std::string line = std::string(40, 'a') + "!";
    ScriptedStandard standard{{{line, "A cry"}}};
    // An answer is ready, so an empty call list shows that the attempt ended before any
    // generation.
    ScriptedChat chat{{"never asked"}};
    CaptionTranslator translator(standard.engine(), chat.engine(), TranslationEngine::advanced, pack,
                                 testing::testChecks());
    const auto result = translator.translate(line, SourceLanguage::english, TargetLanguage::spanish, 1);
    EXPECT_EQ(result.text, "A cry");
    EXPECT_EQ(result.engine, "T1");
    // The failure is reported as a model error although the model was never asked, because
    // preparing the prompt is part of the chat attempt.
    EXPECT_EQ(result.fallback, Fallback::llmError);
    EXPECT_TRUE(chat.calls.empty());
}

#if defined(CANTAVO_CHECKS)

// The translator belongs to the queue that first calls it, as the pipeline's translation queue
// does: a call from any other thread afterwards stops the program.
TEST(CaptionTranslatorDeathTest, ACallFromAnotherThreadThanTheFirstCallersStopsTheProgram) {
    // This style runs the test again from the start in a fresh process. Plain forking is
    // unreliable here because the queue's thread is already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScriptedStandard standard{{{"좋은 아침입니다", "Good morning"}}};
    CaptionTranslator translator = makeTranslator(standard);
    SerialQueue queue(queueLabel("translation"));
    // The translator was built on the test's thread, but this first call is what ties it to the
    // queue. Construction alone claims no thread.
    queue.sync([&] { translator.resetContext(); });
    EXPECT_EQ(queue.syncValue([&] { return translator.workingEngine(); }), "T1");
    // The expected message is a regular expression matched against the error output, so its
    // parentheses are escaped.
    EXPECT_DEATH(translator.translate("좋은 아침입니다", SourceLanguage::korean, kEnglish, 1),
                 "check failed \\(called off its thread\\): thread_");
}

#endif

}  // namespace
}  // namespace cantavo
