// The enhanced recognizer's sessions: decoding options, the retry decision, identification of the
// From language, prompts, the 30 s window and the text clean-up, over the scripted Whisper runtime.
#include <gtest/gtest.h>

#include "WhisperScriptFixture.h"
#include "engines/DecodeTimings.h"
#include "engines/EnhancedWhisperSession.h"
#include "engines/LanguageIdentification.h"
#include "engines/RecognitionActivity.h"
#include "language/LanguagePack.h"

namespace cantavo {
namespace {

using testing::ScriptedDecode;
using testing::ScriptedDetection;
using testing::ScriptedSegment;
using testing::WhisperCall;
using Kind = WhisperCall::Kind;

// The scripted pipeline, the context, the log and the health switch come from the second base, and
// protected inheritance still lets the test bodies use them.
class EnhancedRecognizer : public ::testing::Test, protected testing::WhisperScriptFixture {};

// A decoded segment from the start of the stretch (set member by member: GCC 12 takes a braced one
// inside a table of cases for a string that may be used uninitialized).
ScriptedSegment segment(float end, const char* text, float logprob, float compressionRatio) {
    // The start is left at its default, so a segment begins where the stretch does.
    ScriptedSegment made;
    made.end = end;
    made.text = text;
    made.logprob = logprob;
    made.compressionRatio = compressionRatio;
    return made;
}

TEST_F(EnhancedRecognizer, GreedyOptionsFollowTheTableAndTheRetryRunsAtTwoTenths) {
    EnhancedWhisperRecognizer recognizer(pipeline({}), context());
    // The session is built directly, not through openSession, so that the test can choose the
    // prompt tokens and read the options without decoding.
    EnhancedWhisperRecognizer::EnhancedWhisperSession session(recognizer, "ko", std::vector<int>{1, 2});
    const auto korean = session.greedyOptions(std::string("ko"));
    EXPECT_FALSE(korean.verbose);
    EXPECT_EQ(korean.task, WhisperDecodingOptions::Task::transcribe);
    EXPECT_EQ(korean.language, "ko");
    EXPECT_EQ(korean.temperature, 0.0f);
    EXPECT_EQ(korean.temperatureIncrementOnFallback, 0.2f);
    // No fallback inside the runtime: a decode is one pass, and the recognizer itself decides on a
    // single retry at 0.2.
    EXPECT_EQ(korean.temperatureFallbackCount, 0);
    EXPECT_EQ(korean.sampleLength, 224);
    EXPECT_EQ(korean.topK, 5);
    EXPECT_TRUE(korean.usePrefillPrompt);
    EXPECT_EQ(korean.detectLanguage, std::nullopt);
    EXPECT_TRUE(korean.skipSpecialTokens);
    EXPECT_FALSE(korean.withoutTimestamps);
    EXPECT_FALSE(korean.wordTimestamps);
    EXPECT_EQ(korean.windowClipTime, 1.0f);
    EXPECT_EQ(korean.promptTokens, (std::vector<int>{1, 2}));
    EXPECT_FALSE(korean.suppressBlank);
    EXPECT_EQ(korean.compressionRatioThreshold, 2.4f);
    EXPECT_EQ(korean.logProbThreshold, -1.0f);
    EXPECT_EQ(korean.firstTokenLogProbThreshold, std::nullopt);
    EXPECT_EQ(korean.noSpeechThreshold, 0.6f);
    EXPECT_EQ(korean.concurrentWorkerCount, std::nullopt);
    EXPECT_EQ(korean.chunkingStrategy, std::nullopt);

    // Prompt tokens reach only Korean decodes; without a language nothing is prefilled.
    EXPECT_EQ(session.greedyOptions(std::string("en")).promptTokens, std::nullopt);
    const auto detect = session.greedyOptions(std::nullopt);
    // With no language given there is nothing to prefill, and the Korean prompt tokens must not
    // leak into the decode either.
    EXPECT_FALSE(detect.usePrefillPrompt);
    EXPECT_EQ(detect.promptTokens, std::nullopt);
    auto retry = session.retryOptions(std::string("ko"));
    EXPECT_EQ(retry.temperature, 0.2f);
    // Setting the temperature back and comparing the whole structure proves that the retry differs
    // from the greedy decode in nothing else.
    retry.temperature = 0;
    EXPECT_EQ(retry, korean);
}

// The retry decision, by the quality checks of compression ratio 2.4 and log-probability -1.0.
TEST_F(EnhancedRecognizer, TheRetryRunsOnlyWhenTheGreedyDecodeFailsItsChecks) {
    // Both limits are inclusive: a ratio of 2.4 and a log-probability of -1.0 pass, while 2.5 and
    // -1.01 cause a retry. A retry with text wins if it passes its checks or, failing them, if it
    // ends no more than a second past the audio. The last field holds the end of a retry that was
    // rejected for running over.
    struct Case {
        const char* name;
        ScriptedSegment greedy;
        std::optional<ScriptedSegment> retry;
        std::optional<std::string> text;
        bool retried;
        std::optional<float> overran;
    };
    const ScriptedSegment good = segment(2, "Grace to you", -0.3f, 1.5f);
    // clang-format off
    const std::vector<Case> cases{
        {"passes", good, std::nullopt, "Grace to you", false, std::nullopt},
        {"ratio 2.4 passes", segment(2, "Grace to you", -0.3f, 2.4f), std::nullopt, "Grace to you", false,
         std::nullopt},
        {"logprob -1.0 passes", segment(2, "Grace to you", -1.0f, 1.5f), std::nullopt, "Grace to you", false,
         std::nullopt},
        {"ratio 2.5 retried", segment(2, "grace grace", -0.3f, 2.5f), good, "Grace to you", true, std::nullopt},
        {"logprob -1.01 retried", segment(2, "grace grace", -1.01f, 1.5f), good, "Grace to you", true, std::nullopt},
        {"empty retry keeps greedy", segment(2, "grace grace", -1.5f, 1.5f), segment(2, "", -0.2f, 1.4f), "grace grace",
         true, std::nullopt},
        {"failing retry within the audio wins", segment(2, "grace grace", -1.5f, 1.5f),
         segment(3.0f, "peace be", -1.2f, 1.5f), "peace be", true, std::nullopt},
        {"failing retry past the audio keeps greedy", segment(2, "grace grace", -1.5f, 1.5f),
         segment(3.1f, "peace be", -1.2f, 1.5f), "grace grace", true, 3.1f},
        {"empty greedy never retried", segment(2, "", -1.5f, 3.0f), good, std::nullopt, false, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The script picks a row by temperature among other things: 0 is the greedy decode and 0.2
        // the retry. A case without a retry has no second row.
        std::vector<ScriptedDecode> rows{{0, 0, std::nullopt, "en", 0, "en", {c.greedy}}};
        if (c.retry) rows.push_back({0, 0, std::nullopt, "en", 0.2f, "en", {*c.retry}});
        auto runtime = pipeline(rows);
        EnhancedWhisperRecognizer recognizer(runtime, context(false));
        auto session = recognizer.openSession("en-US", {});
        // The audio lasts 2.0 s, so a failing retry may end at 3.0 s. One that ends at 3.1 s loses
        // to the greedy text, although that failed its checks as well.
        EXPECT_EQ(finalize(*session, 0, 2.0), c.text) << c.name;
        EXPECT_EQ(runtime->script()->calls(Kind::transcribe).size(), c.retried ? 2u : 1u) << c.name;
        // Asserted, because the next line dereferences the report.
        ASSERT_NE(session->report(), nullptr) << c.name;
        EXPECT_EQ(session->report()->overran, c.overran) << c.name;
    }
}

TEST_F(EnhancedRecognizer, ARetryThatRunsPastTheAudioOutsideThePrimaryDecodeIsLogged) {
    // An automatic session's English interpreter check decodes in "en": not its own language.
    auto runtime = pipeline({{0, 0, std::nullopt, "en", 0, "en", {{0, 27.0f, "amen amen", -1.4f, 1.5f}}},
                             {0, 0, std::nullopt, "en", 0.2f, "en", {{0, 31.0f, "so so", -1.3f, 1.5f}}}});
    // The greedy decode fails at -1.4 and the retry at -1.3. The retry ends at 31.0 s, three
    // seconds past the 28.0 s of audio, so the greedy text stands.
    EnhancedWhisperRecognizer recognizer(runtime, context());
    auto session = recognizer.openEnglishInterpreterSession({});
    // Confident enough English is taken at once; here the greedy decode is not, and Korean gives nothing.
    EXPECT_EQ(finalize(*session, 0, 28.0), "amen amen");
    // This session makes no report that could carry the overrun, so the log line is where it
    // shows.
    EXPECT_EQ(logLines(), std::vector<std::string>{"Retry ran to 31.0 s of 28.0 s of audio: the greedy decode kept"});
    EXPECT_EQ(session->report(), nullptr);  // English-interpreter sessions never make a report
}

TEST_F(EnhancedRecognizer, AnOverrunOfExactlyOneSecondIsNone) {
    EnhancedWhisperRecognizer::Decode decode;
    decode.segments = {{0, 12.0f, "a"}, {12.0f, 29.0f, "b"}};
    EXPECT_EQ(EnhancedWhisperRecognizer::overran(decode, 28.0), std::nullopt);
    // The limit is strict and looks at the end of the last segment: 29.0 s against 28.0 s is
    // exactly one second and passes, while 29.5 s is an overrun. A decode without segments has no
    // end to compare and gives none.
    decode.segments.back().end = 29.5f;
    EXPECT_EQ(EnhancedWhisperRecognizer::overran(decode, 28.0), 29.5f);
    EXPECT_EQ(EnhancedWhisperRecognizer::overran(EnhancedWhisperRecognizer::Decode{}, 0), std::nullopt);
}

TEST_F(EnhancedRecognizer, TheReportDescribesThePrimaryDecode) {
    auto runtime =
        pipeline({{0, 0, std::nullopt, "ko", 0, "ko", {{0.2f, 1.5f, "은혜로", -0.2f}, {1.5f, 3.1f, "오늘도", -0.6f}}}});
    EnhancedWhisperRecognizer recognizer(runtime, context(false));
    auto session = recognizer.openSession("ko", {});
    EXPECT_EQ(finalize(*session, 0, 3.2), "은혜로 오늘도");
    ASSERT_NE(session->report(), nullptr);
    // The span runs from the first start to the last end: 3.1 - 0.2 = 2.9 s. The log-probability
    // is the plain mean of the segments, (-0.2 - 0.6) / 2 = -0.40; weighted by duration it would
    // be about -0.42.
    EXPECT_EQ(session->report()->summary(), "decoded ko, 2 segments 0.2\u20133.1 s (2.9 s), logprob -0.40");
}

TEST_F(EnhancedRecognizer, SessionsWithAFixedLanguageIdentifyTheLanguageHeardOnce) {
    // The greedy row fails at -1.5 and its retry passes at -0.3, so this session decodes twice,
    // which is what puts the sharing of one detection to the test.
    const std::vector<ScriptedDecode> rows{{0, 0, std::nullopt, "ko", 0, "ko", {{0, 2, "주님", -1.5f, 1.5f}}},
                                           {0, 0, std::nullopt, "ko", 0.2f, "ko", {{0, 2, "주님의", -0.3f, 1.5f}}}};
    // Natural logarithms: e^-0.105 is about 0.90 for English and e^-2.3 about 0.10 for Korean, so
    // the language heard differs from the session's own.
    const std::vector<ScriptedDetection> heard{{0, 0, std::nullopt, {{"en", -0.105f}, {"ko", -2.3f}}}};
    struct Case {
        std::string language;
        bool checks;
        bool identifies;
    };
    // Identification needs both a fixed language and the check switched on. An automatic session
    // gets no such record even with the check on.
    for (const auto& c :
         std::vector<Case>{{"ko", true, true}, {"en-US", true, true}, {"auto", true, false}, {"ko", false, false}}) {
        auto runtime = pipeline(rows, heard);
        EnhancedWhisperRecognizer recognizer(runtime, context(c.checks));
        auto session = recognizer.openSession(c.language, {});
        finalize(*session, 0, 2.0);
        auto identification = session->identification();
        EXPECT_EQ(identification != nullptr, c.identifies) << c.language << c.checks;
        // The scripted rows are Korean, so the detailed checks apply to the Korean session alone.
        if (!identification || c.language != "ko") continue;
        // The greedy decode and its retry share one record: one detection, on the decode's own encoder output.
        EXPECT_EQ(runtime->script()->calls(Kind::identify).size(), 1u);
        ASSERT_TRUE(identification->heard().has_value());
        EXPECT_EQ(identification->heard()->language, "en");
        EXPECT_NEAR(identification->heard()->probability, 0.90f, 0.005f);
        EXPECT_TRUE(identification->milliseconds().has_value());
        const auto options = runtime->script()->calls(Kind::identify).front().options;
        // The detection runs with options of its own, not the greedy ones, which have no
        // first-token threshold and a fallback count of 0.
        EXPECT_EQ(options.firstTokenLogProbThreshold, -1.5f);
        EXPECT_EQ(options.sampleLength, 224);
        EXPECT_EQ(options.temperatureFallbackCount, 5);
        EXPECT_EQ(options.language, std::nullopt);
        // Every decode took its inputs in ordinary memory.
        for (const auto& call : runtime->script()->calls(Kind::transcribe)) EXPECT_TRUE(call.ordinaryInputs);
    }
}

TEST_F(EnhancedRecognizer, PromptsCarryTheSermonTermsOnlyInKoreanDecodes) {
    const LanguagePack none;
    // Terms are trimmed, blank ones dropped and the rest joined with commas. The leading space
    // stays because Whisper's vocabulary encodes a word that follows a space differently from one
    // at the very start.
    EXPECT_EQ(EnhancedWhisperRecognizer::promptText({"  Ebenezer ", "", "Selah"}, none), " Ebenezer, Selah");
    EXPECT_EQ(EnhancedWhisperRecognizer::promptText({" ", ""}, none), std::nullopt);
    // A term the pack's vocabulary holds is none of the sermon's.
    auto pack = std::make_shared<LanguagePack>();
    pack->vocabulary = {"Selah"};
    EXPECT_EQ(EnhancedWhisperRecognizer::promptText({"Ebenezer", "Selah"}, *pack), " Ebenezer");

    auto runtime = pipeline({});
    EnhancedWhisperRecognizer recognizer(runtime, context(false));
    EXPECT_EQ(recognizer.prompt({"Selah"}), std::nullopt);  // the prompt is off
    recognizer.usesPrompt = true;
    // The scripted tokenizer yields one token per byte, so the expected prompt is the bytes of the
    // text. The unsigned type keeps bytes above 127 from turning negative.
    std::vector<int> bytes;
    for (unsigned char c : std::string(" Selah")) bytes.push_back(c);
    EXPECT_EQ(recognizer.prompt({"Selah"}), bytes);  // the special token the tokenizer adds is dropped
    EXPECT_EQ(recognizer.prompt({}), std::nullopt);

    // Both sessions are given the same term, so the difference between the two recorded calls
    // comes from the language alone.
    for (const char* language : {"ko", "en-US"}) {
        auto session = recognizer.openSession(language, {"Selah"});
        finalize(*session, 0, 1.0);
    }
    const auto calls = runtime->script()->calls(Kind::transcribe);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].promptTokens, bytes);
    EXPECT_EQ(calls[1].promptTokens, std::nullopt);

    // The sessions of a run whose pack knows the term prompt with nothing.
    recognizer.beginRun({SourceLanguage::korean, pack, nullptr});
    // The run's pack already holds "Selah", so no term is left and the prompt is absent although
    // prompting is still on.
    EXPECT_EQ(recognizer.prompt({"Selah"}), std::nullopt);
}

TEST_F(EnhancedRecognizer, AnUtteranceLongerThanThirtySecondsIsDecodedFromItsLastThirty) {
    // The row is scripted at 5.0 s, where the last 30 s of a 35 s utterance begin. A decode from
    // any other offset would not match it.
    auto runtime = pipeline({{0, 5.0, std::nullopt, "en", 0, "en", {{0, 29, "the last thirty seconds"}}}});
    EnhancedWhisperRecognizer recognizer(runtime, context(false));
    auto session = recognizer.openSession("en-US", {});
    auto audio = testing::taggedAudio(0, 35.0);
    // The buffer and its offset belong to the concrete session type, so the cast is needed to
    // inspect them.
    auto* enhanced = dynamic_cast<EnhancedWhisperRecognizer::EnhancedWhisperSession*>(session.get());
    // At 16 kHz, 1600 samples are 0.1 s, so the audio arrives in 350 small pushes and the buffer
    // has to be trimmed along the way.
    for (std::size_t at = 0; at < audio.size(); at += 1600) {
        session->push(
            std::vector<float>(audio.begin() + static_cast<std::ptrdiff_t>(at),
                               audio.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1600, audio.size()))));
    }
    // 35 s are 560,000 samples. The last 480,000, or 30 s, are kept, and the offset counts the
    // 80,000 dropped ones, which are the 5 s skipped at the front.
    EXPECT_EQ(enhanced->audio.size(), 480'000u);
    EXPECT_EQ(enhanced->audioOffset, 80'000u);
    EXPECT_EQ(session->finalize(), "the last thirty seconds");
    // Finalizing empties the buffer, so a second call finds no audio and returns nothing without
    // asking the model; the call count below stays at one.
    EXPECT_TRUE(enhanced->audio.empty());
    EXPECT_EQ(session->finalize(), std::nullopt);  // no audio, no decode
    EXPECT_EQ(runtime->script()->calls(Kind::transcribe).size(), 1u);
}

TEST_F(EnhancedRecognizer, TextsAreCleanedOfTagsAndReplacementCharacters) {
    // Removing the tags and the replacement character leaves doubled and outer spaces behind;
    // these are collapsed and trimmed after the pieces are joined.
    EXPECT_EQ(EnhancedWhisperRecognizer::text({"<|startoftranscript|> Grace \xEF\xBF\xBD to", " you<|endoftext|>  "}),
              "Grace to you");
    // A replacement character inside a word goes without leaving a space.
    EXPECT_EQ(EnhancedWhisperRecognizer::text({"Gr\uFFFDace to\uFFFD you"}), "Grace to you");
    auto runtime = pipeline({{0, 0, std::nullopt, "en", 0, "en", {{0, 1, "<|nocaptions|>"}, {1, 2, "\xEF\xBF\xBD"}}},
                             {1, 0, std::nullopt, "ko", 0, "ko", {{0, 2, "시청해 주셔서 감사합니다."}}},
                             {2, 0, std::nullopt, "en", 0, "en", {{0, 2, "amen amen amen amen amen"}}}});
    EnhancedWhisperRecognizer recognizer(runtime, context(false));
    // Both segments are empty once cleaned, and a text with nothing left is reported as none
    // rather than as an empty string.
    EXPECT_EQ(finalize(*recognizer.openSession("en-US", {}), 0, 2.0), std::nullopt);
    EXPECT_EQ(finalize(*recognizer.openSession("ko", {}), 1, 2.0), std::nullopt);  // a stock phrase
    // A word repeated in a row is cut to three: five times "amen" becomes three.
    EXPECT_EQ(finalize(*recognizer.openSession("en-US", {}), 2, 2.0), "amen amen amen");
}

// A decode counts as a running caption recognition and in the timing recorder; a failed one is
// reported to the health switch, and once that has stopped nothing reaches the model.
class CountingTimings : public DecodeTimings {
public:
    // Plain counters are enough for the test to see that calls reach the recorder; the durations
    // passed in are ignored.
    int transcriptions = 0, detections = 0;
    std::vector<Detection> detected;
    void countTranscription(double) override { ++transcriptions; }
    void countDetection(double) override { ++detections; }
    void addDetection(Detection d) override { detected.push_back(std::move(d)); }
};

TEST_F(EnhancedRecognizer, ModelCallsAreCountedAndAnExhaustedRuntimeStopsEnhancedSpeech) {
    auto timings = std::make_shared<CountingTimings>();
    // The activity counter is shared by the whole process, so other tests may have moved it. The
    // checks therefore compare differences from this reading, not absolute counts.
    const auto before = RecognitionActivity::shared().count(RecognitionActivity::Kind::captions);
    auto runtime =
        pipeline({{0, 0, std::nullopt, "en", 0, "en", {{0, 1, "Amen"}}},
                  {1, 0, std::nullopt, "en", 0, "en", {}, "Failed to create an IOSurface-backed pixel buffer"}});
    EnhancedWhisperRecognizer recognizer(runtime, context(false));
    // The run hands over the timing recorder, so it has to begin before the sessions whose decodes
    // are to be counted are opened.
    recognizer.beginRun({SourceLanguage::english, nullptr, timings});
    EXPECT_EQ(finalize(*recognizer.openSession("en-US", {}), 0, 1.0), "Amen");
    // The scripted message contains the phrase that marks an exhaustion. The caller still gets the
    // error, and the health switch is told of it as well.
    EXPECT_THROW(finalize(*recognizer.openSession("en-US", {}), 1, 1.0), Error);
    const auto after = RecognitionActivity::shared().count(RecognitionActivity::Kind::captions);
    EXPECT_EQ(after.began - before.began, 2);
    // The failed decode must also end its running mark, or the captions would seem to be
    // recognizing forever.
    EXPECT_EQ(after.running, before.running);
    EXPECT_EQ(timings->transcriptions, 2);
    EXPECT_TRUE(health.stopped());
    // Row 0 would decode well again, so the exception comes from the stopped switch and not from
    // the script. The call count below stays at two because the refusal happens before the model
    // is reached.
    EXPECT_THROW(finalize(*recognizer.openSession("en-US", {}), 0, 1.0), EnhancedSpeechHealth::Stopped);
    EXPECT_EQ(runtime->script()->calls().size(), 2u);
}

}  // namespace
}  // namespace cantavo
