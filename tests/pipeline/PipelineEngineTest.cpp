// The pipeline engine on scripted engines: events in order per line, the translation of each line on
// its own queue, scripture lines, errors and fallbacks, statistics, the timing records, settings
// handed to both stages, engines installed and warmed, the event sink, and audio dropped when
// recognition falls too far behind.
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PipelineFixtures.h"
#include "SermonFixtures.h"
#include "core/Dates.h"
#include "engines/VoiceDetector.h"
#include "language/LanguagePack.h"
#include "pipeline/CaptionTiming.h"
#include "pipeline/PipelineEngine.h"
#include "sermon/PreparedSermon.h"
#include "sermon/SermonPrep.h"
#include "sermon/SermonScripture.h"

namespace cantavo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::EngineRig;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::says;
using testing::ScriptedUtterance;
using testing::ScriptedVoiceDetector;
using ::testing::UnorderedElementsAre;
using testing::utterances;
using Windows = ScriptedVoiceDetector::Run;

// Probabilities for detectors scripted by hand. The `utterances` helper of the fixtures uses the
// same two values, so a row written here and a row it builds are heard alike.
constexpr float kSpeech = 0.9f;
constexpr float kQuiet = 0.1f;

// Gives a result without retries, fallback or timing. Tests that need those fields set them on the
// returned value, so a field a test leaves alone adds nothing to the described event.
CaptionResult caption(std::string text, std::string engine = "T1") {
    CaptionResult result;
    result.text = std::move(text);
    result.engine = std::move(engine);
    return result;
}

// True when every line's `line` event comes before its one translated, untranslated or failed event.
bool linesComeFirst(const std::vector<PipelineEngine::Event>& events) {
    // `shown` holds the ids whose line has appeared and `finished` the ids that have had their
    // outcome. Comparing the two sets at the end also catches a line that got no outcome at all.
    std::set<Uuid> shown, finished;
    for (const auto& event : events) {
        using E = PipelineEngine::Event;
        if (auto line = std::get_if<E::Line>(&event.value)) {
            // `insert` reports false for an id that is already in the set, so a second line event
            // with the same id fails the check just as a wrong order does.
            if (!shown.insert(line->id).second) return false;
            continue;
        }
        // Partials, interpreter text, status and diagnostics leave this empty and pass through
        // unchecked, because they carry no outcome of a line.
        std::optional<Uuid> id;
        if (auto e = std::get_if<E::Translated>(&event.value)) id = e->id;
        if (auto e = std::get_if<E::Untranslated>(&event.value)) id = e->id;
        if (auto e = std::get_if<E::Failed>(&event.value)) id = e->id;
        // An outcome fails here in two ways: its line has not been shown yet, or the line already
        // had one. For example, line A, translated A, failed A stops at the third event, when the
        // second insert into `finished` is refused.
        if (id && (!shown.contains(*id) || !finished.insert(*id).second)) return false;
    }
    return finished == shown;
}

// Follows three lines through one interpreted session. The first utterance holds both languages
// and is split into a Korean line and interpreter text. The second is too slight to translate but
// is still handed over as context, and the third shows that translation goes on normally
// afterwards.
TEST(PipelineEngineTest, EveryLineComesBeforeItsTranslationAndTheTranslatorKeepsContext) {
    EngineRig rig({says("하나님은 선하십니다 God is good"), says("네."), says("주님을 찬양합니다.")}, false,
                  utterances(3));
    rig.listen();
    rig.engine->start(rig.run(SourceLanguage::koreanInterpreted, TargetLanguage::english));
    // Fifty windows of 512 samples at 16 kHz are 1.6 s of audio, which is one scripted utterance
    // with its closing silence. The calls checked below therefore carry the times 1.60, 3.20 and
    // 4.80.
    rig.feed(50);
    rig.idle();
    // The order is left open because the interpreter text comes from recognition while the caption
    // comes from the translation queue, and either may reach the main executor first.
    // `linesComeFirst` checks the part of the order that is guaranteed.
    EXPECT_THAT(rig.described(), UnorderedElementsAre("line#1: 하나님은 선하십니다", "interpreter: God is good",
                                                      "translated#1: en: 하나님은 선하십니다 [T1, 0 ms, , -]"));
    rig.feed(50);
    rig.idle();
    rig.feed(50);
    rig.engine->stop();
    rig.idle();
    EXPECT_TRUE(linesComeFirst(rig.events));
    const auto all = rig.described();
    EXPECT_THAT(all, Contains("untranslated#2"));
    EXPECT_THAT(all, Contains("translated#3: en: 주님을 찬양합니다. [T1, 0 ms, , -]"));
    // The order is exact here because the stage is called one item at a time. The untranslated 네.
    // still costs two calls: the context is refreshed to the line's time, then the line is
    // remembered, so a later translation can see it.
    EXPECT_THAT(rig.translation->calls(),
                ElementsAre("reset", "domain sermon, interpreted", "translate 하나님은 선하십니다 ko\u2192en at 1.60",
                            "interpretation God is good \u2192en at 1.60", "refresh en at 3.20",
                            "remember 네. \u2192en", "translate 주님을 찬양합니다. ko\u2192en at 4.80"));
    EXPECT_TRUE(rig.sessionLog.has("T1 \u2192 en in 0 ms"));
    EXPECT_TRUE(rig.sessionLog.has("[T1] 주님을 찬양합니다. \u21D2 en: 주님을 찬양합니다."));
    // This has to follow the `has` checks, since asking for the summary ends the log. Both times
    // are 0 ms because the rig's clock stands still unless a test moves it.
    EXPECT_THAT(
        rig.sessionLog.summary(),
        HasSubstr("3 lines recognized, 2 translated, 1 untranslated, 0 empty utterances, 0 retries, 0 fallbacks; "
                  "translation median 0 ms"));
}

// The second constructor argument of the rig makes the scripted recognizer a streaming one. The
// exact order shows that all partials arrive before the finished line, and that the line's text is
// the row's own and not the last partial, which lacks the full stop.
TEST(PipelineEngineTest, PartialsOfAStreamingRecognizerReachTheMainExecutor) {
    ScriptedUtterance row = says("God is good.");
    row.partials = {"God", "God is", "God is good"};
    EngineRig rig({row}, true, utterances(1));
    rig.listen();
    rig.engine->start(rig.run(SourceLanguage::english, TargetLanguage::korean));
    rig.feed(50);
    rig.idle();
    EXPECT_THAT(rig.described(), ElementsAre("partial: God", "partial: God is", "partial: God is good",
                                             "line#1: God is good.", "translated#1: ko: God is good. [T1, 0 ms, , -]"));
}

// One heard sentence produces two lines: the sentence itself, which is translated, and the verse
// it brings up, whose caption comes from the Bible. The library has Korean versions only, so the
// same verse gets a caption for a Korean target and none for a Japanese one.
TEST(PipelineEngineTest, ScriptureLinesTakeTheBiblesCaptionOrStayUntranslated) {
    const ScriptureMention john{
        "John 3:16", "하나님이 세상을 이처럼 사랑하사", "For God so loved the world", 43, 3, {16, 16}, false};
    // The scripted steps search the text for the key. "The Lord is my shepherd." contains
    // "shepherd", so hearing it yields the John mention, whatever verse the sentence really
    // resembles.
    auto steps = std::make_shared<testing::ScriptedScriptureSteps>(
        std::map<std::string, std::vector<ScriptureMention>>{{"shepherd", {john}}});
    auto library =
        std::make_shared<testing::ScriptedBibleLibrary>(std::map<ScriptureMatcher::Language, std::vector<std::string>>{
            {ScriptureMatcher::Language::korean, {"개역개정", "새번역"}}});
    for (TargetLanguage target : {TargetLanguage::korean, TargetLanguage::japanese}) {
        // A fresh rig for each target keeps the call list, the session log and the line numbers of
        // the two passes apart.
        EngineRig rig({says("The Lord is my shepherd.")}, false, utterances(1), EngineRig::Options{nullptr, steps});
        rig.listen();
        // 새번역 is the second version in the list. Seeing it in the caption's engine name shows that
        // the choice was followed, because a matcher without a valid choice would take the first,
        // 개역개정.
        rig.engine->useBible(library, true, "새번역", std::nullopt, false);
        rig.engine->start(rig.run(SourceLanguage::english, target));
        rig.feed(50);
        rig.idle();
        if (target == TargetLanguage::korean) {
            // The verse line is added by recognition while the sentence may already be in
            // translation, so the events of the two lines can interleave. The numbers stay fixed
            // all the same, as the sentence's line event comes before the verse's.
            EXPECT_THAT(rig.described(),
                        UnorderedElementsAre(
                            "line#1: The Lord is my shepherd.", "line#2: For God so loved the world",
                            "translated#1: ko: The Lord is my shepherd. [T1, 0 ms, , -]",
                            "translated#2: 하나님이 세상을 이처럼 사랑하사 [Bible Lookup (새번역), 0 ms, , -]"));
            // The translator is told the wording and its caption as a finished pair. It is not
            // asked to translate the verse.
            EXPECT_THAT(rig.translation->calls(),
                        Contains("scripture For God so loved the world | 하나님이 세상을 이처럼 사랑하사 \u2192ko"));
        } else {
            EXPECT_THAT(
                rig.described(),
                UnorderedElementsAre("line#1: The Lord is my shepherd.", "line#2: For God so loved the world",
                                     "translated#1: ja: The Lord is my shepherd. [T1, 0 ms, , -]", "untranslated#2"));
            // Without a caption the verse goes the way of any untranslated line: its text is
            // remembered, so the lines after it still have it as context.
            EXPECT_THAT(rig.translation->calls(), Contains("remember For God so loved the world \u2192ja"));
        }
        EXPECT_TRUE(linesComeFirst(rig.events));
        // Verse lines are not the translator's: no statistics.
        EXPECT_THAT(rig.sessionLog.summary(), HasSubstr("1 line recognized, 1 translated, 0 untranslated"));
    }
}

// Here the interpreter's Korean is in the target language already. It is shown as interpreter text
// but must not be passed to the translator, and the domain is the plain one, unlike in a Korean
// sermon with an interpreter.
TEST(PipelineEngineTest, TheKoreanInterpreterOfAnEnglishSermonIsNotTranslationContext) {
    EngineRig rig({says("God is good. 하나님은 선하십니다")}, false, utterances(1));
    rig.listen();
    rig.engine->start(rig.run(SourceLanguage::englishInterpreted, TargetLanguage::korean));
    rig.feed(50);
    rig.idle();
    EXPECT_THAT(rig.described(), UnorderedElementsAre("line#1: God is good.", "interpreter: 하나님은 선하십니다",
                                                      "translated#1: ko: God is good. [T1, 0 ms, , -]"));
    EXPECT_THAT(rig.translation->calls(), Not(Contains(HasSubstr("interpretation"))));
    EXPECT_THAT(rig.translation->calls(), Contains("domain sermon, plain"));
}

TEST(PipelineEngineTest, ATranslatorErrorFailsItsLineAndTheNextLineGoesOn) {
    EngineRig rig({says("God is good."), says("He is faithful.")}, false, utterances(2));
    // The answer runs on the translation queue, so the exception is thrown there and must be
    // caught by the engine. If it got out, the second line would have no chance to be translated.
    rig.translation->answer([](const std::string& text, SourceLanguage, TargetLanguage) -> CaptionResult {
        if (text == "God is good.") throw Error("The translation model stopped.");
        return caption("그분은 신실하십니다.");
    });
    rig.listen();
    rig.engine->start(rig.run(SourceLanguage::english, TargetLanguage::korean));
    rig.feed(50);
    // Waiting between the two utterances makes the exact order below possible. Without it, the
    // second line could be shown before the first one has failed.
    rig.idle();
    rig.feed(50);
    rig.idle();
    EXPECT_THAT(
        rig.described(),
        ElementsAre("line#1: God is good.", "status: Translation error: The translation model stopped.", "failed#1",
                    "line#2: He is faithful.", "translated#2: 그분은 신실하십니다. [T1, 0 ms, , -]"));
    // The failed line counts as recognized but as neither translated nor untranslated, so the two
    // outcome counts need not add up to the number of lines.
    EXPECT_THAT(rig.sessionLog.summary(), HasSubstr("2 lines recognized, 1 translated, 0 untranslated"));
}

// Each case gives the translator one prepared result and a duration, then checks the event and the
// log. `notices` must match whole log lines, while `absent` holds beginnings that no log line may
// have.
TEST(PipelineEngineTest, ResultsAreLoggedWithTheirRetriesFallbacksLoopsAndSlowness) {
    struct Case {
        CaptionResult result;
        double seconds;  // the translation's time
        std::string event;
        std::vector<std::string> notices;
        std::vector<std::string> absent;
    };
    CaptionResult retried = caption("하나님은 선하십니다.", "T2");
    retried.retries = {CaptionResult::Retry::incomplete, CaptionResult::Retry::contextLeak};
    retried.leakNote = "an earlier line";
    // The four numbers come back in the slow-translation notice as prompt 812 chars, 4 context
    // lines, output 96 chars and first pass 3120 ms.
    retried.timing = CaptionResult::Timing{812, 4, 96, 3120};
    CaptionResult fellBack = caption("하나님은 선하십니다.", "T1");
    fellBack.fallback = CaptionResult::Fallback::llmError;
    // The text is left unset on purpose: a fallback without any caption must end as an
    // untranslated line, not as a translated one with an empty caption.
    CaptionResult stillKorean;
    stillKorean.engine = "T1";
    stillKorean.fallback = CaptionResult::Fallback::stillKorean;
    // Without timing details there is nothing to put in the slow-translation notice, so even 4 s
    // must not produce it.
    CaptionResult untimed = caption("하나님은 선하십니다.", "T2");
    // Seven repeats follow one good word. In characters that is 2 + 1 + 7 × 5 + 6 spaces = 44, and
    // the cut leaves the 2 characters of 주님. The log counts characters, not UTF-8 bytes, of which
    // each syllable takes three.
    const std::string loop = "주님 감사합니다 감사합니다 감사합니다 감사합니다 감사합니다 감사합니다 감사합니다";
    // The same repeats with nothing in front. Cutting the loop would leave an empty caption, so
    // the text is expected to stay whole and no cut is logged.
    const std::string loopOnly = "감사합니다 감사합니다 감사합니다 감사합니다 감사합니다 감사합니다 감사합니다";
    // clang-format off
    const Case cases[] = {
        {retried, 3.5,
         "translated#1: 하나님은 선하십니다. [T2, 3500 ms, completeness retry; context-leak retry: an earlier line, -]",
         {"T2 \u2192 ko in 3500 ms (completeness retry, context-leak retry: an earlier line)",
          "Slow translation: prompt 812 chars, 4 context lines, output 96 chars, first pass 3120 ms"},
         {}},
        {retried, 3.0, "translated#1: 하나님은 선하십니다. [T2, 3000 ms, completeness retry; context-leak retry: an earlier line, -]",
         {}, {"Slow translation: "}},
        {untimed, 4.0, "translated#1: 하나님은 선하십니다. [T2, 4000 ms, , -]", {"T2 \u2192 ko in 4000 ms"}, {"Slow translation: "}},
        {fellBack, 0, "translated#1: 하나님은 선하십니다. [T1, 0 ms, , LLM error]",
         {"LLM error; using the standard engine's translation"}, {}},
        {stillKorean, 0, "untranslated#1",
         {"caption still Korean; using the standard engine's translation",
          "Utterance shown untranslated: the translator gave no usable caption", "[untranslated] God is good."},
         {}},
        {caption(loop), 0, "translated#1: 주님 [T1, 0 ms, , -]", {"Caption cut where it loops (44 \u2192 2 chars)"}, {}},
        {caption(loopOnly), 0, "translated#1: " + loopOnly + " [T1, 0 ms, , -]", {}, {"Caption cut where it loops"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The clock and the log must start afresh for each case, or a notice of an earlier case
        // would satisfy or spoil the checks of a later one.
        EngineRig rig({says("God is good.")}, false, utterances(1));
        rig.translation->answer([&](const std::string&, SourceLanguage, TargetLanguage) {
            // Moving the clock inside the answer puts the time between the engine's two readings
            // around the call. With 3.5 the caption takes 3500 ms and is reported as slow, while
            // exactly 3.0 is not, so the limit itself still passes.
            rig.clock = rig.clock + c.seconds;
            return c.result;
        });
        rig.listen();
        rig.engine->start(rig.run(SourceLanguage::english, TargetLanguage::korean));
        rig.feed(50);
        rig.idle();
        EXPECT_THAT(rig.described(), ElementsAre("line#1: God is good.", c.event)) << c.event;
        for (const auto& notice : c.notices) EXPECT_TRUE(rig.sessionLog.has(notice)) << notice;
        for (const auto& absent : c.absent) EXPECT_THAT(rig.sessionLog.starting(absent), IsEmpty()) << absent;
    }
}

// The session log learns, for every translated line, the engine that made the caption, the engine
// the tier asks for, why the standard engine's caption took the chat model's place, and the date
// on its own clock; it writes a line when the engine changes. A scripture line tells it nothing.
TEST(PipelineEngineTest, TheSessionLogIsToldWhichEngineTranslatedAndWhy) {
    EngineRig rig({says("God is good."), says("He is faithful."), says("Let us pray."), says("Praise him."),
                   says("Amen to that.")},
                  false, utterances(5));
    // Engine and choice are set on the scripted stage directly, not through the pipeline engine,
    // so that its working engine is T2 before the first line. That name is what the log gives
    // after "in place of".
    rig.translation->setAdvanced(
        LLMEngine{"T2", [](const std::vector<ChatMessage>&, const ChatSampling&) { return std::string("warm"); }});
    rig.translation->setEngine(TranslationEngine::advanced);
    int call = 0;
    rig.translation->answer([&](const std::string&, SourceLanguage, TargetLanguage) {
        CaptionResult result = caption("번역", "T2");
        switch (++call) {
            case 2:
                result.engine = "T1";
                result.fallback = CaptionResult::Fallback::llmError;
                break;
            case 4:
                result.engine = "T1";
                // This result keeps its text, so the line is still translated. With the same
                // fallback and no text it would end as untranslated and would not name an engine.
                result.fallback = CaptionResult::Fallback::stillKorean;
                break;
            default: break;
        }
        return result;
    });
    rig.listen();
    rig.engine->start(rig.run(SourceLanguage::english, TargetLanguage::korean));
    // All five utterances are pushed at once, 5 × 50 windows. No waiting is needed between them,
    // because translations are handled in line order and the counter in the answer depends on that
    // order alone.
    rig.feed(250);
    rig.engine->stop();
    rig.idle();
    // The same fixed date that the test's session log uses as its clock. Building the stamp with
    // the time formatter keeps the expected text right in any time zone.
    const std::string stamp = "[" + dates::timeOfDay(Date(std::chrono::seconds(1'800'000'000))) + "] ";
    std::vector<std::string> engineLines;
    for (const auto& line : rig.sessionLog.stampedLines()) {
        // The bracket ties the match to the text right after the stamp, so a line that mentions
        // the engine further on is not collected.
        if (line.find("] Translation engine") != std::string::npos) engineLines.push_back(line);
    }
    EXPECT_THAT(engineLines, ElementsAre(stamp + "Translation engine: T2",
                                         stamp + "Translation engine: T1 in place of T2 (LLM error)",
                                         stamp + "Translation engine: T2",
                                         stamp + "Translation engine: T1 in place of T2 (caption still Korean)",
                                         stamp + "Translation engine: T2"));
}

TEST(PipelineEngineTest, StatisticsCountRetriesFallbacksAndTranslationTimes) {
    EngineRig rig({says("God is good."), says("He is faithful."), says("Let us pray.")}, false, utterances(3));
    int call = 0;
    rig.translation->answer([&](const std::string&, SourceLanguage, TargetLanguage) {
        CaptionResult result = caption("번역", "T2");
        // The three translations take 250, 500 and 750 ms. The third has no text, and the
        // summary's slowest time of 500 ms shows that the times of untranslated lines are left
        // out.
        rig.clock = rig.clock + 0.25 * (++call);
        if (call == 1) result.retries = {CaptionResult::Retry::bookName};
        if (call == 2) result.fallback = CaptionResult::Fallback::llmError;
        if (call == 3) result.text.reset();
        return result;
    });
    rig.listen();
    rig.engine->start(rig.run(SourceLanguage::english, TargetLanguage::korean));
    rig.feed(150);
    rig.engine->stop();
    rig.idle();
    EXPECT_THAT(rig.sessionLog.summary(),
                HasSubstr("3 lines recognized, 2 translated, 1 untranslated, 0 empty utterances, 1 retry, 1 fallback; "
                          "translation median 250 ms, slowest 500 ms"));
}

TEST(PipelineEngineTest, TheTimingRecorderFollowsEachLineThroughTranslation) {
    auto timing = std::make_shared<CaptionTiming>();
    EngineRig rig({says("하나님은 선하십니다."), says("주님을 찬양합니다."), says("네.")}, false, utterances(3));
    // The recorder has to be in the rig before `run` is called, as the run takes it from there at
    // that moment.
    rig.timing = timing;
    rig.translation->answer([](const std::string& text, SourceLanguage, TargetLanguage) -> CaptionResult {
        // The second line fails in the middle of its translation, to show how far its record gets:
        // queued and begun, but not ended.
        if (text == "주님을 찬양합니다.") throw Error("The translation model stopped.");
        return caption("번역");
    });
    rig.listen();
    rig.engine->start(rig.run(SourceLanguage::koreanInterpreted, TargetLanguage::english));
    rig.feed(150);
    rig.idle();

    // The records are looked up by the ids of the line events, in the order shown. The recorder is
    // thus checked under the same key the rest of the program sees.
    std::vector<CaptionTiming::Line> lines;
    for (const auto& event : rig.events) {
        if (auto line = std::get_if<PipelineEngine::Event::Line>(&event.value))
            lines.push_back(*timing->line(line->id.text()));
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].translates && lines[0].queuedWall && lines[0].beganWall && lines[0].endedWall);
    EXPECT_TRUE(lines[1].translates && lines[1].queuedWall && lines[1].beganWall && !lines[1].endedWall);
    // A line that is not sent for translation keeps its text in the record, but none of the three
    // translation times may be set.
    EXPECT_TRUE(!lines[2].translates && !lines[2].queuedWall && !lines[2].beganWall && !lines[2].endedWall);
    EXPECT_EQ(lines[2].text, "네.");
    EXPECT_DOUBLE_EQ(lines[0].lineWall, 800'000'000.0);
    EXPECT_EQ(timing->utterances().size(), 3u);
}

TEST(PipelineEngineTest, EachRunIsTimedByTheRecorderItWasStartedWith) {
    // Three runs, the second untimed, started one after another without waiting for translation:
    // a line is timed by the recorder of the run it belongs to, wherever its translation runs.
    auto first = std::make_shared<CaptionTiming>();
    auto third = std::make_shared<CaptionTiming>();
    // Each run also opens a session its stop ends with nothing heard.
    EngineRig rig({says("God is good."), says(""), says("He is faithful."), says(""), says("Amen."), says("")}, false,
                  utterances(3));
    rig.listen();
    // The middle run passes a null recorder. A line of that run must not be written to the
    // recorder of the run before it, even if that one is still in use for a translation.
    for (const auto& timing : {first, std::shared_ptr<CaptionTiming>(), third}) {
        rig.timing = timing;
        rig.engine->start(rig.run(SourceLanguage::english, TargetLanguage::korean));
        rig.feed(50);
        rig.engine->stop();
    }
    rig.idle();
    // Each line event, with where it is timed: "1" for the first recorder, "3" for the third.
    std::vector<std::string> timed;
    // Both recorders are asked about every line, so a line timed twice would show as "13" and a
    // line timed in the wrong run under the wrong digit.
    for (const auto& event : rig.events) {
        const auto* line = std::get_if<PipelineEngine::Event::Line>(&event.value);
        if (!line) continue;
        std::string where;
        for (const auto& [name, timing] : {std::pair{"1", first}, std::pair{"3", third}}) {
            if (auto record = timing->line(line->id.text())) {
                where += name;
                EXPECT_TRUE(record->endedWall) << line->text;  // its translation was timed there too
            }
        }
        timed.push_back(line->text + " " + where);
    }
    // The middle text ends with a space because no recorder knew the line and `where` stayed
    // empty.
    EXPECT_THAT(timed, ElementsAre("God is good. 1", "He is faithful. ", "Amen. 3"));
    // One utterance each: the empty session that each stop ends is not recorded as an utterance.
    EXPECT_EQ(first->utterances().size(), 1u);
    EXPECT_EQ(third->utterances().size(), 1u);
}

// A pack whose one rule marks "good" with the pack's id, once (the rules run twice on a line).
std::shared_ptr<const LanguagePack> markingPack(const std::string& id) {
    LanguagePackFile::Contents contents;
    contents.id = id;
    contents.version = "1";
    LanguagePackFile::Layer layer;
    layer.name = "core";
    // The lookahead keeps the second pass from marking again. "God is good." becomes "God is good
    // (first).", and there "good" is followed by a space and a bracket, so the rule no longer
    // matches.
    layer.rules = {{"good(?! \\()", "good (" + id + ")"}};
    contents.layers.push_back(layer);
    return std::make_shared<const LanguagePack>(contents, LanguagePack::Source::downloaded);
}

TEST(PipelineEngineTest, ThePackOfTheNextSessionReachesItsLinesAndNoLineOfTheSessionBefore) {
    // The second session starts with another pack before the first session's audio has been heard:
    // every line is corrected and translated with the pack of the session it belongs to.
    EngineRig rig({says("God is good."), says(""), says("It is good.")}, false, utterances(2));
    rig.listen();
    rig.pack = markingPack("first");
    rig.engine->start(rig.run(SourceLanguage::english, TargetLanguage::korean));
    rig.feed(50);
    rig.engine->stop();
    // The pack changes right after the stop, with no wait for idle. This is the point of the test:
    // recognition and translation of the first run may still be under way.
    rig.pack = markingPack("second");
    rig.engine->start(rig.run(SourceLanguage::english, TargetLanguage::korean));
    rig.feed(50);
    rig.engine->stop();
    rig.idle();
    EXPECT_THAT(
        rig.described(),
        UnorderedElementsAre("line#1: God is good (first).", "translated#1: ko: God is good (first). [T1, 0 ms, , -]",
                             "line#2: It is good (second).", "translated#2: ko: It is good (second). [T1, 0 ms, , -]"));
    // The event text shows the pack used by the correction. This list shows the pack the
    // translation stage held at the moment of each call, which could differ if packs were swapped
    // on the wrong queue.
    EXPECT_THAT(rig.translation->translatedWith(),
                ElementsAre("God is good (first). with first", "It is good (second). with second"));
    EXPECT_EQ(rig.translation->pack()->id, "second");
}

TEST(PipelineEngineTest, EventsWithoutASinkAreDroppedAndLaterOnesDelivered) {
    EngineRig rig({says("God is good."), says("He is faithful.")}, false, utterances(2));
    // The run starts without `listen`, so no sink is set while the first utterance is heard and
    // translated.
    rig.engine->start(rig.run(SourceLanguage::english, TargetLanguage::korean));
    rig.feed(50);
    rig.idle();
    rig.listen();
    rig.feed(50);
    rig.idle();
    // The surviving line is number 1 because the descriptions count the ids they meet, and the
    // events of the first line never reached the list.
    EXPECT_THAT(rig.described(),
                ElementsAre("line#1: He is faithful.", "translated#1: ko: He is faithful. [T1, 0 ms, , -]"));

    // Once the engine is gone, what it queued for the main executor is dropped.
    rig.feed(50);
    rig.engine->stop();
    // The engine goes before the main executor has run, so whatever it posted is still queued.
    // Running the executor afterwards must neither touch the engine nor add events.
    rig.engine.reset();
    const std::size_t before = rig.events.size();
    rig.main.runUntilIdle();
    EXPECT_EQ(rig.events.size(), before);
}

TEST(PipelineEngineTest, WaitingForIdleCoversTheLastTranslationAfterStop) {
    // Twenty speech windows and no silence: the utterance is still open when the audio ends, so it
    // is the stop that closes it and produces the line.
    EngineRig rig({says("God is good.")}, false, ScriptedVoiceDetector::inRuns({{kSpeech, 20}}));
    rig.listen();
    rig.engine->start(rig.run(SourceLanguage::english, TargetLanguage::korean));
    rig.feed(20);
    rig.engine->stop();
    std::size_t seen = 0;
    // The number of events is taken as soon as the wait returns. Counting after the executor has
    // run dry would also accept events that arrive too late. The lambda must stay a named
    // variable, since the coroutine reads its captures from the lambda object after it is first
    // suspended.
    auto wait = [&]() -> Task<void> {
        co_await rig.engine->waitUntilIdle();
        seen = rig.events.size();
    };
    auto handle = spawn(rig.main, wait());
    rig.main.runUntilIdle();
    // If the wait had not finished, `seen` would still be 0 and the comparison below would report
    // missing events and hide the real cause.
    ASSERT_TRUE(handle.isDone());
    EXPECT_THAT(testing::describe(std::vector<PipelineEngine::Event>(rig.events.begin(), rig.events.begin() + seen)),
                ElementsAre("line#1: God is good.", "translated#1: ko: God is good. [T1, 0 ms, , -]"));
}

// A recognizer can be replaced at any time. Outside a run the new one is merely kept; during a run
// it is told the source language at once, while the session that is already open goes on with the
// recognizer it began with.
TEST(PipelineEngineTest, ANewRecognizerBeginsTheRunningSession) {
    EngineRig rig({}, false, {});
    auto outside = std::make_shared<testing::ScriptedRecognizer>(std::vector<ScriptedUtterance>{}, false);
    rig.engine->setRecognizer(outside);
    rig.idle();
    EXPECT_THAT(outside->runs(), IsEmpty());

    rig.engine->start(rig.run(SourceLanguage::korean, TargetLanguage::english));
    auto during = std::make_shared<testing::ScriptedRecognizer>(std::vector<ScriptedUtterance>{says("아멘.")}, false);
    rig.engine->setRecognizer(during);
    rig.idle();
    EXPECT_THAT(during->runs(), ElementsAre(SourceLanguage::korean));
    EXPECT_THAT(during->sessions(), IsEmpty());  // the open session keeps its recognizer
}

// The prepared sermon reaches the corrector on the recognition queue: a service verse read aloud,
// misheard here and there, is captioned in its wording, and translated so; without a prepared
// sermon the line stays as heard.
TEST(PipelineEngineTest, AServiceVerseReadAloudIsCaptionedInItsWording) {
    // The wording of the verse and the version with mistakes in it come as a pair, so the expected
    // line is the first and the recognizer's output is the second.
    const std::string& verse = testing::kJohn316;
    const std::string& heard = testing::kJohn316Heard;
    const auto prepared = testing::john316Sermon(false);
    for (const bool withPrep : {true, false}) {
        std::vector<std::string> logged;
        // The real scripture steps are used here, not the scripted ones, since the comparison with
        // the prepared verse is what is being tested. Their log goes to a local list, which is
        // read only after the rig is idle.
        auto steps =
            std::make_shared<SermonScripture>(nullptr, [&](const std::string& line) { logged.push_back(line); });
        EngineRig rig({says(heard)}, false, utterances(1), EngineRig::Options{nullptr, steps});
        rig.listen();
        rig.engine->setSermonPrep(withPrep ? prepared : nullptr);
        rig.engine->start(rig.run(SourceLanguage::korean, TargetLanguage::english));
        rig.feed(50);
        rig.idle();
        const auto described = rig.described();
        // This must end the test, because `front` of an empty vector is undefined.
        ASSERT_FALSE(described.empty());
        if (withPrep) {
            EXPECT_EQ(described.front(), "line#1: " + verse);
            // Matching a part of the call leaves out its time. What matters is that the corrected
            // wording, and not the text as heard, is sent to the translator.
            EXPECT_THAT(rig.translation->calls(), Contains(HasSubstr("translate " + verse + " ko\u2192en")));
            EXPECT_THAT(logged,
                        ElementsAre("Bible Lookup: the line reads 요한복음 3:16 (sermon prep); shown in its wording"));
        } else {
            // The misheard word is still in the line, so nothing replaced the text when no sermon
            // was prepared.
            EXPECT_THAT(described.front(), HasSubstr("멸망치"));
            EXPECT_THAT(logged, IsEmpty());
        }
    }
}

TEST(PipelineEngineTest, SettingsReachBothStagesAndTheBibleMatcherIsShared) {
    EngineRig rig({}, false, {});
    auto library =
        std::make_shared<testing::ScriptedBibleLibrary>(std::map<ScriptureMatcher::Language, std::vector<std::string>>{
            {ScriptureMatcher::Language::korean, {"개역개정", "새번역"}},
            {ScriptureMatcher::Language::english, {"WEB"}}});
    // Only the pointer's being set matters here: the scripted stage notes "prep" or "no prep" and
    // does not look inside.
    rig.engine->setSermonPrep(testing::opaque<const PreparedSermon>());
    rig.engine->useBible(library, true, "개역개정", std::nullopt, true);
    // The cast reaches the scripted class, whose answers can be checked, and fails the test if the
    // engine holds a matcher that this library did not make.
    auto matcher = std::dynamic_pointer_cast<testing::ScriptedScripture>(rig.engine->bible());
    ASSERT_TRUE(matcher);
    EXPECT_TRUE(matcher->queues());
    // The version is changed on the matcher in place. No second "bible" appears in the calls at
    // the end, so the translator gets the new version through the object it already shares.
    rig.engine->setBibleVersion("새번역", ScriptureMatcher::Language::korean);
    EXPECT_EQ(matcher->captionVersion(ScriptureMatcher::Language::korean), "새번역");
    rig.idle();
    EXPECT_EQ(rig.translation->bible(), matcher);

    // A library without versions, or none, removes the matcher from both stages.
    rig.engine->useBible(std::make_shared<testing::ScriptedBibleLibrary>(
                             std::map<ScriptureMatcher::Language, std::vector<std::string>>{}),
                         true, std::nullopt, std::nullopt, false);
    EXPECT_FALSE(rig.engine->bible());
    // With no matcher left, choosing a version must do nothing: it may not fail, and it may not
    // bring a matcher back to either stage.
    rig.engine->setBibleVersion("WEB", ScriptureMatcher::Language::english);
    rig.engine->setSermonPrep(nullptr);
    rig.idle();
    EXPECT_FALSE(rig.translation->bible());
    EXPECT_THAT(rig.translation->calls(), ElementsAre("prep", "bible", "no bible", "no prep"));
}

TEST(PipelineEngineTest, EnginesAreWarmedBeforeTheyServe) {
    EngineRig rig({}, false, {});
    // Runs one task to its end on the main executor before the next begins, so the calls noted
    // below have one possible order.
    auto run = [&](Task<void> task) {
        auto handle = spawn(rig.main, std::move(task));
        rig.main.runUntilIdle();
        handle.result();
    };
    run(rig.engine->warmUp());
    run(rig.engine->installAdvanced(LLMEngine{"T2", nullptr}));
    rig.engine->select(TranslationEngine::highPerformance);
    run(rig.engine->installHighPerformance(LLMEngine{"T3", nullptr}));
    run(rig.engine->warmUp());
    // Each installation warms first and hands the engine to the stage second, so no line can reach
    // a cold engine. The last `warmUp` covers the standard and the advanced engine; T3 was warmed
    // when it was installed.
    EXPECT_THAT(rig.translation->calls(),
                ElementsAre("warm standard", "warm T2", "advanced T2", "engine highPerformance", "warm T3",
                            "high performance T3", "warm standard", "warm T2"));
    EXPECT_EQ(rig.translation->workingEngine(), "T3");
}

// A voice detector that holds the recognition queue at its first window until the test lets go.
class GateDetector : public VoiceDetector {
public:
    // The first call reports that it has arrived and then blocks; later calls return at once. All
    // of them answer quiet, so no utterance begins and the test sees nothing but the handling of
    // the backlog.
    float speechProbability(const std::vector<float>&) override {
        std::unique_lock lock(mutex_);
        if (!entered_) {
            entered_ = true;
            changed_.notify_all();
            // The condition guards against spurious wake-ups and against the notice sent just
            // above, as both waits share one condition variable. If `open` came first, the wait
            // would end immediately.
            changed_.wait(lock, [&] { return open_; });
        }
        return kQuiet;
    }
    void reset() override {}
    void waitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

// Seven seconds are pushed. One is held in the detector and six wait behind it, three more than
// allowed, so the oldest three of those waiting are dropped and 7 − 3 = 4 s are recognized.
TEST(PipelineEngineTest, AudioWaitingTooLongIsDroppedOldestFirstAndSaidSo) {
    auto gate = std::make_shared<GateDetector>();
    EngineRig rig({}, false, {}, EngineRig::Options{gate, nullptr, 48'000});  // 3 s may wait
    rig.listen();
    rig.engine->start(rig.run(SourceLanguage::english, TargetLanguage::korean));
    rig.engine->push(std::vector<float>(16'000, 0.2f), false);
    // The first chunk must have left the waiting line before the others come. Otherwise it could
    // be counted among them, and the number of dropped seconds would depend on thread timing.
    gate->waitUntilHeld();
    for (int i = 0; i < 6; ++i) rig.engine->push(std::vector<float>(16'000, 0.2f), false);  // 6 s behind
    gate->open();
    rig.idle();

    EXPECT_THAT(rig.described(), ElementsAre("status: Captions fell behind: 3 s of audio skipped"));
    EXPECT_TRUE(
        rig.sessionLog.has("Recognition fell behind: dropped the oldest 3.0 s of audio (more than 3 s waited)"));
    // Diagnostics are missing from the described events, so they are summed from the raw ones.
    // Sums are used because the counts are spread over several intervals.
    std::int64_t skipped = 0, examined = 0;
    for (const auto& event : rig.events) {
        if (auto d = std::get_if<PipelineEngine::Event::Diagnostics>(&event.value)) {
            skipped += d->diagnostics.skippedSamples;
            examined += d->diagnostics.samples;
        }
    }
    EXPECT_EQ(skipped, 48'000);
    EXPECT_EQ(examined, 64'000);  // four seconds were recognized, in two-second intervals
    EXPECT_THAT(rig.sessionLog.starting("Pipeline "), Contains(HasSubstr(" \u00B7 skipped 3.0 s session=true")));
}

// Chunks arrive from a capture thread while the main thread changes the settings: the stages see
// each change between two of their own work items.
TEST(PipelineEngineThreads, PushesFromACaptureThreadWhileTheMainThreadChangesSettings) {
    std::vector<ScriptedUtterance> rows;
    for (int i = 0; i < 40; ++i) rows.push_back(says(i % 2 ? "God is good." : "하나님은 선하십니다."));
    // The thread pushes far faster than real time: nothing of it may be dropped here.
    EngineRig rig(rows, false, utterances(40), EngineRig::Options{nullptr, nullptr, 2000 * 512});
    auto library =
        std::make_shared<testing::ScriptedBibleLibrary>(std::map<ScriptureMatcher::Language, std::vector<std::string>>{
            {ScriptureMatcher::Language::korean, {"개역개정", "새번역"}}});
    rig.listen();
    rig.engine->start(rig.run(SourceLanguage::autoDetect, TargetLanguage::english));

    std::thread capture([&] {
        for (int i = 0; i < 2000; ++i) rig.engine->push(std::vector<float>(512, 0.1f), i % 3 == 0);
    });
    // The settings change at different periods, every second round for most and every fifth for a
    // missing library, so many combinations occur, among them a version chosen while no matcher is
    // set.
    for (int i = 0; i < 200; ++i) {
        rig.engine->setVocabulary({"Jesus", "amen" + std::to_string(i)});
        rig.engine->setSermonPrep(i % 2 ? testing::opaque<const PreparedSermon>() : nullptr);
        rig.engine->useBible(i % 5 ? library : nullptr, true, "개역개정", std::nullopt, i % 2 == 0);
        rig.engine->setBibleVersion(i % 2 ? "새번역" : "개역개정", ScriptureMatcher::Language::korean);
        rig.engine->select(i % 2 ? TranslationEngine::advanced : TranslationEngine::standard);
        // Delivers events between the changes, so that sinks and settings are at work at the same
        // time and not one after the other.
        rig.main.runUntilIdle();
    }
    // All chunks must be pushed before the stop, or the last utterances would fall outside the run
    // and fewer than 40 lines would come.
    capture.join();
    rig.engine->stop();
    rig.idle();
    // Which engine or Bible served a line depends on timing and is not checked. What must hold in
    // every interleaving is that each line is shown once, ends once, and none of the 40 is lost.
    EXPECT_TRUE(linesComeFirst(rig.events));
    EXPECT_EQ(std::count_if(rig.events.begin(), rig.events.end(),
                            [](const PipelineEngine::Event& e) {
                                return std::holds_alternative<PipelineEngine::Event::Line>(e.value);
                            }),
              40);
}

}  // namespace
}  // namespace cantavo
