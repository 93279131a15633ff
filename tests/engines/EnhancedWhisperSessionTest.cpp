// The enhanced recognizer in interpreted sermons and mixed-language lines, over the scripted
// Whisper runtime: the interpreter's English cut from a Korean line (deferred or decoded at once),
// the Korean head, the speaker judge, English-interpreter lines, other languages in automatic
// sessions and the language split; and one Korean sermon with an English interpreter run through
// the recognizer alone.
#include <functional>

#include <gtest/gtest.h>

#include "WhisperScriptFixture.h"
#include "engines/EnhancedWhisperSession.h"
#include "engines/KoreanRecovery.h"

namespace cantavo {
namespace {

using testing::ScriptedDecode;
using testing::ScriptedDetection;
using testing::WhisperCall;
using Kind = WhisperCall::Kind;
using Voice = SpeakerJudge::Voice;

// Log probabilities per language: exp(-0.05) is about 0.95 and exp(-3.0) about 0.05, which are the
// figures the reports below print for a stretch heard as Korean.
const std::map<std::string, float> kKorean{{"ko", -0.05f}, {"en", -3.0f}};
const std::map<std::string, float> kEnglish{{"en", -0.05f}, {"ko", -3.0f}};

// A speaker judge that answers as it is told and keeps what it was taught.
class ToldJudge : public SpeakerJudge {
public:
    // Stays false unless a test sets it, so by default the judge counts as still learning.
    bool ready = false;
    std::optional<Voice> answer;
    // Returned by turns() for whatever bounds it is asked about. While it is empty the judge
    // offers no speaker turns.
    std::optional<std::vector<Segment>> cut;
    // Language per speaker number. A speaker who is missing and one entered as nullopt get the
    // same answer from language(): none.
    std::map<int, std::optional<Voice>> voices;
    bool clean = false;
    struct Lesson {
        double from, to;
        bool interpreter;
    };
    std::vector<Lesson> lessons;
    std::vector<std::pair<int, bool>> records;
    // The judge's clock, in seconds of audio heard. A test may set it directly to pretend that a
    // run is already under way.
    double heardSeconds = 0;

    void heard(const std::vector<float>& samples) override {
        // Samples are counted at 16 kHz, so 32000 of them move the clock on by 2.0 s.
        heardSeconds += static_cast<double>(samples.size()) / 16000;
    }
    double position() const override { return heardSeconds; }
    bool isReady() const override { return ready; }
    // Keeps the bounds and the label and drops the samples, so a test can check when and as whom a
    // stretch was taught, but not its audio.
    void learn(double from, double to, const std::vector<float>&, bool interpreter) override {
        lessons.push_back({from, to, interpreter});
    }
    // The voice of a stretch of judge time; `answer` unless told otherwise.
    std::function<std::optional<Voice>(double, double)> voiceOf;
    std::optional<Voice> voice(double from, double to, const std::vector<float>&) override {
        // A function set in voiceOf wins over the fixed answer, even where it returns nullopt for
        // an unknown voice.
        return voiceOf ? voiceOf(from, to) : answer;
    }
    std::optional<std::vector<Segment>> turns(double, double) const override { return cut; }
    bool isClean(const Segment&) const override { return clean; }
    std::optional<Voice> language(int speaker) const override {
        auto it = voices.find(speaker);
        return it == voices.end() ? std::nullopt : it->second;
    }
    void record(int speaker, bool korean) override { records.emplace_back(speaker, korean); }
    std::string summary() const override { return "told"; }
};

// googletest builds a new fixture object for each test, while the runtimes made inside one test
// share that object and its log. Tests that loop over cases therefore check the log once, after
// the loop.
class Interpreter : public ::testing::Test, protected testing::WhisperScriptFixture {};

// A Korean line whose last two segments are the interpreter's English.
// clang-format off
const std::vector<ScriptedDecode> kKoreanThenEnglish{
    {0, 0, std::nullopt, std::nullopt, 0, "ko",
     {{0, 2.5f, "오늘 우리는 은혜를 받았습니다"}, {2.5f, 4, "Today we received"}, {4, 6, "grace from God"}}},
    {0, 2.5, std::nullopt, "en", 0, "en", {{0, 3.5f, "Today we received grace from God."}}},
};
// clang-format on
const std::vector<ScriptedDetection> kKoreanThenEnglishHeard{
    {0, 4, 6, kEnglish}, {0, 2.5, 4, kEnglish}, {0, 0, 2.5, kKorean}};

// The first decode covers the whole line. Detection then walks back from its last segment: 4 to 6
// s and 2.5 to 4 s are English, 0 to 2.5 s is Korean and ends the walk. The English thus starts at
// 2.5 s, and the line is finalized with the Korean part alone.
TEST_F(Interpreter, TheEnglishTailOfAKoreanLineIsDecodedAfterTheLine) {
    auto runtime = pipeline(kKoreanThenEnglish, kKoreanThenEnglishHeard);
    EnhancedWhisperRecognizer recognizer(runtime, context());
    auto session = recognizer.openInterpreterSession({});
    EXPECT_EQ(finalize(*session, 0, 6.0), "오늘 우리는 은혜를 받았습니다");
    EXPECT_TRUE(session->hasDeferred());
    // The fallback is the first decode's own text for the two English segments, joined by a space.
    // It lacks the final full stop that the second decode, made from 2.5 s on in English, brings;
    // that tells the two sources apart.
    EXPECT_EQ(session->deferredFallback(), "Today we received grace from God");
    EXPECT_EQ(session->report()->englishFrom, 2.5f);
    EXPECT_EQ(logLines(),
              std::vector<std::string>{
                  "Interpreter's English found in a Korean line (2 of 3 segments), decoded after the line"});
    EXPECT_EQ(runtime->script()->calls(Kind::transcribe).size(), 1u);  // the English waits
    EXPECT_EQ(session->finishDeferred(), "Today we received grace from God.");
    EXPECT_FALSE(session->hasDeferred());
    // The deferred decode can be collected once; asking again gives nothing. The fallback text
    // remains readable afterwards.
    EXPECT_EQ(session->finishDeferred(), std::nullopt);
    EXPECT_EQ(session->deferredFallback(), "Today we received grace from God");
}

TEST_F(Interpreter, WithoutDeferringTheEnglishFollowsTheKoreanAfterASpace) {
    auto runtime = pipeline(kKoreanThenEnglish, kKoreanThenEnglishHeard);
    // The second argument turns deferring off. The script stays the same, so the difference in the
    // result comes from this switch: both decodes run within finalize and their texts are joined
    // into one line.
    EnhancedWhisperRecognizer recognizer(runtime, context(true, false));
    auto session = recognizer.openInterpreterSession({});
    EXPECT_EQ(finalize(*session, 0, 6.0), "오늘 우리는 은혜를 받았습니다 Today we received grace from God.");
    EXPECT_FALSE(session->hasDeferred());
    EXPECT_EQ(logLines(), std::vector<std::string>{"Interpreter's English found in a Korean line (2 of 3 segments)"});
}

// The decode's first segment starts at 1.2 s, so the speech before it has no text. The walk finds
// both segments English and reaches the start of the decode; the stretch from 0 to 1.2 s is then
// detected, heard as Korean and decoded by itself in Korean.
TEST_F(Interpreter, AnAllEnglishLineStartingLateRecoversItsKoreanHead) {
    auto runtime =
        pipeline({{1, 0, std::nullopt, std::nullopt, 0, "ko", {{1.2f, 2.6f, "Let us pray"}, {2.6f, 4, "together now"}}},
                  {1, 0, 1.2, "ko", 0, "ko", {{0, 1.2f, "기도합시다"}}}},
                 {{1, 2.6, 4, kEnglish}, {1, 1.2, 2.6, kEnglish}, {1, 0, 1.2, {{"ko", -0.105f}, {"en", -2.0f}}}});
    EnhancedWhisperRecognizer recognizer(runtime, context());
    auto session = recognizer.openInterpreterSession({});
    // The recovered head becomes the line, and the decoded English moves to the deferred part. The
    // deferred decode is not run here, which is why the script has no row for it.
    EXPECT_EQ(finalize(*session, 1, 4.0), "기도합시다");
    EXPECT_EQ(session->deferredFallback(), "Let us pray together now");
    const auto& report = *session->report();
    ASSERT_TRUE(report.head.has_value());
    EXPECT_TRUE(report.head->kept);
    // The span is 4.0 - 1.2 = 2.8 s. For the head, exp(-0.105) gives 0.90 and exp(-2.0) gives
    // 0.14. The head is listed after the segments because it is detected after the walk from the
    // end.
    EXPECT_EQ(report.summary(),
              "decoded ko, 2 segments 1.2\u20134.0 s (2.8 s), logprob -0.20; from the end: en (ko 0.05, en 0.95), "
              "en (ko 0.05, en 0.95); first 1.2 s (ko 0.90, en 0.14) Korean; English from 1.2 s");
}

// In these cases nothing is cut off: the finalized line equals the segments of the first decode
// joined by spaces, and nothing is deferred. In the first case the walk stops at the last segment,
// so the English at the front stays in the line.
TEST_F(Interpreter, LinesThatStayWhole) {
    struct Case {
        const char* name;
        std::vector<ScriptedDecode> decodes;
        std::vector<ScriptedDetection> detections;
        std::string line;
    };
    // clang-format off
    const std::vector<Case> cases{
        {"the last segment is Korean",
         {{0, 0, std::nullopt, std::nullopt, 0, "ko", {{0, 2, "Amen and amen"}, {2, 4, "할렐루야 아멘"}}}},
         {{0, 2, 4, kKorean}},
         "Amen and amen 할렐루야 아멘"},
        {"a segment too short to detect ends the walk without English",
         {{0, 0, std::nullopt, std::nullopt, 0, "ko", {{0, 0.4f, "자"}, {0.4f, 3, "여러분 안녕하세요"}}}},
         {{0, 0.4, 3, kKorean}},
         "자 여러분 안녕하세요"},
        {"a failed detection keeps the line",
         {{0, 0, std::nullopt, std::nullopt, 0, "ko", {{0, 2, "우리 함께"}, {2, 4, "let us"}}}},
         {{0, 2, 4, {}, "The detector failed"}},
         "우리 함께 let us"},
    };
    // clang-format on
    for (const auto& c : cases) {
        auto runtime = pipeline(c.decodes, c.detections);
        EnhancedWhisperRecognizer recognizer(runtime, context());
        auto session = recognizer.openInterpreterSession({});
        EXPECT_EQ(finalize(*session, 0, 4.0), c.line) << c.name;
        EXPECT_FALSE(session->hasDeferred()) << c.name;
    }
    // The failing detector is the last case, so its message is the last one in the log. The
    // failure costs the line nothing: the error is logged and the first decode's text is used
    // whole.
    EXPECT_EQ(logLines().back(), "ERROR: Interpreter split failed, kept the line whole: The detector failed");
}

// Five segments of 2 s alternate between English and Korean, and all five have a scripted
// detection. Three calls therefore show the limit at work, not a script that ran out.
TEST_F(Interpreter, AJudgeTakesAtMostThreeExtraDetectionsPerLineWhileItLearns) {
    auto judge = std::make_shared<ToldJudge>();
    std::vector<testing::ScriptedSegment> segments;
    std::vector<ScriptedDetection> heard;
    for (int i = 0; i < 5; ++i) {
        segments.push_back({2.0f * static_cast<float>(i), 2.0f * static_cast<float>(i + 1), "and we pray"});
        heard.push_back({0, 2.0 * i, 2.0 * (i + 1), i % 2 ? kKorean : kEnglish});
    }
    auto runtime = pipeline({{0, 0, std::nullopt, std::nullopt, 0, "en", segments}}, heard);
    EnhancedWhisperRecognizer recognizer(runtime, context());
    recognizer.speakers = judge;
    // Set before the session opens, because the session places its line on the judge's clock from
    // where the clock stands at opening. Second 0 of the line becomes 30 and its end at 10 s
    // becomes 40.
    judge->heardSeconds = 30;
    auto session = recognizer.openInterpreterSession({});
    finalize(*session, 0, 10.0);
    EXPECT_EQ(runtime->script()->calls(Kind::detect).size(), 3u);
    // Each segment is taught as the interpreter's (an English decode), then the three detections.
    ASSERT_EQ(judge->lessons.size(), 8u);
    EXPECT_DOUBLE_EQ(judge->lessons[0].from, 30.0);  // judge time: the session opened 30 s into the run
    EXPECT_DOUBLE_EQ(judge->lessons[4].to, 40.0);
    EXPECT_TRUE(judge->lessons[4].interpreter);
    EXPECT_TRUE(judge->lessons[5].interpreter);
    EXPECT_FALSE(judge->lessons[6].interpreter);
    EXPECT_TRUE(judge->lessons[7].interpreter);
}

TEST_F(Interpreter, AnEnglishTailShorterThanHalfASecondKeepsTheLine) {
    auto judge = std::make_shared<ToldJudge>();
    judge->ready = true;
    // Judges a stretch by its bounds. The last segment, from 3.5 s, is the interpreter; the first,
    // 0 to 3.5 s, is the preacher; the whole line, 0 to 3.9 s, fits neither test and stays
    // unknown, so it cannot be settled by one voice.
    judge->voiceOf = [](double from, double to) -> std::optional<Voice> {
        if (from > 3.4) return Voice::interpreter;
        return to < 3.7 ? std::optional<Voice>(Voice::preacher) : std::nullopt;
    };
    auto runtime = pipeline(
        {{0, 0, std::nullopt, std::nullopt, 0, "ko", {{0, 3.5f, "감사합니다 여러분"}, {3.5f, 4.1f, "thanks"}}}});
    EnhancedWhisperRecognizer recognizer(runtime, context());
    recognizer.speakers = judge;
    auto session = recognizer.openInterpreterSession({});
    // The last segment claims 3.5 to 4.1 s, which would be 0.6 s, but the audio ends at 3.9 s and
    // leaves 0.4 s of it. That is under the half second, so the tail stays in the line and no
    // second decode is made.
    EXPECT_EQ(finalize(*session, 0, 3.9), "감사합니다 여러분 thanks");
    EXPECT_EQ(runtime->script()->calls(Kind::transcribe).size(), 1u);
    EXPECT_TRUE(runtime->script()->calls(Kind::detect).empty());  // the judge knew both voices
}

// The first decode spells English words in Korean letters. The judge names the interpreter for
// whatever stretch it is asked about, so the line is decoded a second time from its start in
// English, and that text replaces the first.
TEST_F(Interpreter, TheInterpretersVoiceOnAKoreanLineDecodesItAsEnglish) {
    auto judge = std::make_shared<ToldJudge>();
    judge->ready = true;
    judge->answer = Voice::interpreter;
    auto runtime = pipeline({{0, 0, std::nullopt, std::nullopt, 0, "ko", {{0, 3, "렛 어스 프레이"}}},
                             {0, 0, std::nullopt, "en", 0, "en", {{0, 3, "Let us pray"}}}});
    EnhancedWhisperRecognizer recognizer(runtime, context());
    recognizer.speakers = judge;
    auto session = recognizer.openInterpreterSession({});
    EXPECT_EQ(finalize(*session, 0, 3.0), "Let us pray");
    EXPECT_EQ(logLines(),
              std::vector<std::string>{"Interpreter's voice in a line decoded as Korean: decoded as English"});
}

// English sermons with a Korean interpreter: English at -0.15 or better is taken at once; Korean
// must beat English by 0.03.
TEST_F(Interpreter, EnglishInterpreterLinesChooseBetweenEnglishAndKorean) {
    struct Case {
        float english;
        // Empty where Korean must not be tried: no Korean row is scripted then, and the expected
        // count is one decode.
        std::optional<float> korean;
        std::string line;
        std::size_t decodes;
    };
    // The second case sits on the limit of -0.15, which still counts as good enough. In the third,
    // Korean leads by 0.04 and wins; in the fourth it leads by 0.02, less than the 0.03 needed,
    // and English stays although its confidence is lower.
    for (const auto& c : std::vector<Case>{{-0.10f, std::nullopt, "We give thanks", 1},
                                           {-0.15f, std::nullopt, "We give thanks", 1},
                                           {-0.20f, -0.16f, "감사를 드립니다", 2},
                                           {-0.20f, -0.18f, "We give thanks", 2}}) {
        std::vector<ScriptedDecode> rows{{0, 0, std::nullopt, "en", 0, "en", {{0, 2, "We give thanks", c.english}}}};
        if (c.korean) rows.push_back({0, 0, std::nullopt, "ko", 0, "ko", {{0, 2, "감사를 드립니다", *c.korean}}});
        auto runtime = pipeline(rows);
        EnhancedWhisperRecognizer recognizer(runtime, context());
        auto session = recognizer.openEnglishInterpreterSession({});
        EXPECT_EQ(finalize(*session, 0, 2.0), c.line) << c.english;
        EXPECT_EQ(runtime->script()->calls(Kind::transcribe).size(), c.decodes) << c.english;
        EXPECT_EQ(session->report(), nullptr);
    }
    // One line for four cases: keeping the English text logs nothing, whether or not Korean was
    // tried.
    EXPECT_EQ(logLines(), std::vector<std::string>{
                              "Line decoded as the interpreter's Korean (confidence -0.16 against English -0.20)"});
}

// In this kind of session the preacher's turns are decoded in English and the interpreter's in
// Korean, each over its own stretch of audio, and the texts are joined in the order of the turns.
TEST_F(Interpreter, SpeakerTurnsAreDecodedEachInTheirSpeakersLanguage) {
    auto judge = std::make_shared<ToldJudge>();
    // The turn from 4 to 4.3 s has no scripted decode and appears neither in the line nor in the
    // log: 0.3 s is dropped. The last turn belongs to the preacher but ends up Korean, since its
    // English is doubtful and detection hears Korean.
    judge->cut = std::vector<SpeakerJudge::Segment>{{0, 2, 0}, {2, 4, 1}, {4, 4.3, 0}, {4.3, 6, 0}};
    judge->voices = {{0, Voice::preacher}, {1, Voice::interpreter}};
    auto runtime = pipeline({{0, 0, 2, "en", 0, "en", {{0, 2, "Jesus loves you", -0.2f}}},
                             {0, 2, 4, "ko", 0, "ko", {{0, 2, "예수님이 여러분을 사랑합니다", -0.3f}}},
                             // The preacher's English here is doubtful (-0.8) and the turn is heard as Korean.
                             {0, 4.3, 6, "en", 0, "en", {{0, 1.7f, "am in", -0.8f}}},
                             {0, 4.3, 6, "ko", 0, "ko", {{0, 1.7f, "아멘", -0.3f}}}},
                            {{0, 4.3, 6, kKorean}});
    EnhancedWhisperRecognizer recognizer(runtime, context());
    recognizer.speakers = judge;
    auto session = recognizer.openEnglishInterpreterSession({});
    EXPECT_EQ(finalize(*session, 0, 6.0), "Jesus loves you 예수님이 여러분을 사랑합니다 아멘");
    EXPECT_EQ(logLines(), std::vector<std::string>{"Line split by voice: en 2.0 s, ko 2.0 s, ko 1.7 s"});

    // With a logprob of -0.6 the preacher's English stands without a detection.
    judge->clean = true;  // clean turns are detected and noted instead
    // Turns are given on the judge's clock. After the 6 s of the first line, 6 to 8 is the second
    // line from start to end, so it is decoded as one turn of speaker 1.
    judge->cut = std::vector<SpeakerJudge::Segment>{{6, 8, 1}};
    auto clean = pipeline({{1, 0, std::nullopt, "ko", 0, "ko", {{0, 2, "감사합니다"}}}}, {{1, 0, 2, kKorean}});
    EnhancedWhisperRecognizer second(clean, context());
    second.speakers = judge;
    auto again = second.openEnglishInterpreterSession({});
    EXPECT_EQ(finalize(*again, 1, 2.0), "감사합니다");
    // The clean turn was heard as Korean, and that is noted once under its speaker's number. The
    // first line added no record, because the judge did not call its turns clean.
    EXPECT_EQ(judge->records, (std::vector<std::pair<int, bool>>{{1, true}}));
}

TEST_F(Interpreter, AutomaticSessionsDropSegmentsOfAThirdLanguage) {
    auto runtime = pipeline({{0, 0, std::nullopt, std::nullopt, 0, "ko", {{0, 2, "감사합니다"}, {2, 4, "ありがとう"}}}},
                            {{0, 0, 2, kKorean}, {0, 2, 4, {{"ja", -0.1f}, {"ko", -2.5f}}}});
    EnhancedWhisperRecognizer recognizer(runtime, context());
    auto session = recognizer.openSession("auto", {});
    EXPECT_EQ(finalize(*session, 0, 4.0), "감사합니다");
    EXPECT_EQ(logLines(), std::vector<std::string>{"Dropped 1 of 2 segments in another language than ko"});
    EXPECT_EQ(session->identification(), nullptr);
}

TEST_F(Interpreter, UnjudgedSegmentsTakeTheVerdictOfTheNearestJudgedOne) {
    // The decode is filled in by hand and the function is static, so neither a recognizer nor a
    // scripted runtime is needed.
    EnhancedWhisperRecognizer::Decode decode;
    decode.language = "ko";
    decode.segments = {{0, 1, "a"}, {1, 3, "b"}, {3, 3.5f, "c"}, {3.5f, 6, "d"}};
    auto audio = testing::taggedAudio(0, 6.0);
    // The tagged audio lets the callback tell where its samples were taken from. The stretch
    // starting at 1 s answers Japanese and the one starting at 3.5 s Korean, so a verdict can be
    // traced back to its segment.
    auto verdicts = EnhancedWhisperRecognizer::otherLanguageSegments(decode, audio, [](const std::vector<float>& s) {
        return testing::stretchOf(s).from < 2 ? std::string("ja") : std::string("ko");
    });
    // True means another language than the decode's, false the same one. The segments of 1 s and
    // 0.5 s come back without a verdict; those of 2 s and 2.5 s are judged.
    EXPECT_EQ(verdicts, (std::vector<std::optional<bool>>{std::nullopt, true, std::nullopt, false}));
}

// The first line was decoded as English throughout, yet its first half is heard as Korean. That
// piece alone is decoded again in Korean over 0 to 3 s, while the second keeps the text it had. In
// the second line both pieces are English, so detection is the whole extra cost.
TEST_F(Interpreter, TheLanguageSplitRecoversKoreanTheDecodeLost) {
    auto split = LanguageSplit::parse("lost,bar");
    ASSERT_TRUE(split.has_value());
    auto runtime = pipeline({{0, 0, std::nullopt, std::nullopt, 0, "en", {{0, 3, "And so"}, {3, 6, "we pray"}}},
                             {0, 0, 3.0, "ko", 0, "ko", {{0, 3, "그래서 우리가", -0.3f}}},
                             {1, 0, std::nullopt, std::nullopt, 0, "en", {{0, 2, "Good morning"}, {2, 4, "church"}}}},
                            {{0, 0, 3, kKorean}, {0, 3, 6, kEnglish}, {1, 0, 2, kEnglish}, {1, 2, 4, kEnglish}});
    EnhancedWhisperRecognizer recognizer(runtime, context());
    recognizer.languageSplit = split;
    EXPECT_EQ(finalize(*recognizer.openInterpreterSession({}), 0, 6.0), "그래서 우리가 we pray");
    EXPECT_EQ(finalize(*recognizer.openInterpreterSession({}), 1, 4.0), "Good morning church");
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    // The time taken differs from run to run and stands in the middle of the message, so the parts
    // before and after it are checked separately.
    EXPECT_TRUE(lines[0].starts_with("Language split: 2 pieces, 2 detected (0 known), 1 decodes, ")) << lines[0];
    EXPECT_TRUE(
        lines[0].ends_with(" ms; ko 0.0\u20133.0 s (ko 0.95, logprob -0.30) Korean, en 3.0\u20136.0 s \u2192 split"))
        << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Language split: 2 pieces, 2 detected (0 known), 0 decodes, ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(" ms; no Korean \u2192 as decoded")) << lines[1];
}

TEST_F(Interpreter, KoreanRecoveryGivesInterpreterSessionsItsSplitForTheRun) {
    bool on = true;
    // Recovery asks through this callback whether it is on. It holds a reference to the local
    // flag, which must outlive the recovery object's use.
    auto recovery = std::make_shared<KoreanRecovery>([&on] { return on; });
    EnhancedWhisperRecognizer recognizer(pipeline({}), context());
    recognizer.recovery = recovery;
    // Opens a new session per call, since the split is given to a session when it opens. The value
    // is returned as a copy, as the session is gone when the lambda ends. The cast to a reference
    // throws if the session is of another type.
    auto splitOf = [&] {
        auto session = recognizer.openInterpreterSession({});
        return dynamic_cast<EnhancedWhisperRecognizer::EnhancedWhisperSession&>(*session).languageSplit;
    };
    // The run's language must be known before a session opens: an interpreted Korean run gets
    // recovery's fixed split, a plain Korean run none.
    recognizer.beginRun({SourceLanguage::koreanInterpreted});
    EXPECT_EQ(splitOf(), KoreanRecovery::fixedSplit());
    recognizer.beginRun({SourceLanguage::korean});
    EXPECT_EQ(splitOf(), std::nullopt);
    recognizer.languageSplit = LanguageSplit::parse("full");
    EXPECT_EQ(splitOf(), LanguageSplit::parse("full"));  // the recognizer's own comes first
}

// One Korean sermon with an English interpreter, through the recognizer alone: the lines, the
// deferred English and the reports, in order.
TEST_F(Interpreter, AKoreanSermonWithAnEnglishInterpreter) {
    // Copies, so the rows added below do not reach the shared constants that other tests use.
    std::vector<ScriptedDecode> decodes = kKoreanThenEnglish;
    std::vector<ScriptedDetection> detections = kKoreanThenEnglishHeard;
    decodes.push_back(
        {1, 0, std::nullopt, std::nullopt, 0, "ko", {{1.2f, 2.6f, "Let us pray"}, {2.6f, 4, "together now"}}});
    decodes.push_back({1, 0, 1.2, "ko", 0, "ko", {{0, 1.2f, "기도합시다"}}});
    // Segment times count from the start of the decoded stretch: this decode begins at 1.2 s of a
    // 4.0 s line, so its text runs from 0 to 2.8 s.
    decodes.push_back({1, 1.2, std::nullopt, "en", 0, "en", {{0, 2.8f, "Let us pray together now."}}});
    detections.insert(detections.end(), {{1, 2.6, 4, kEnglish}, {1, 1.2, 2.6, kEnglish}, {1, 0, 1.2, kKorean}});
    // The last two lines have one segment each and no scripted detection. Their reports
    // accordingly end after the logprob, and they leave nothing deferred.
    decodes.push_back({2, 0, std::nullopt, std::nullopt, 0, "ko", {{0, 3, "하나님은 사랑이십니다", -0.25f}}});
    decodes.push_back({3, 0, std::nullopt, std::nullopt, 0, "en", {{0, 2.5f, "God is love", -0.15f}}});
    auto runtime = pipeline(decodes, detections);
    EnhancedWhisperRecognizer recognizer(runtime, context());
    recognizer.beginRun({SourceLanguage::koreanInterpreted});

    std::vector<std::string> heard;
    const std::vector<double> lengths{6.0, 4.0, 3.0, 2.5};
    for (int utterance = 0; utterance < 4; ++utterance) {
        auto session = recognizer.openInterpreterSession({});
        heard.push_back("line: " +
                        finalize(*session, utterance, lengths[static_cast<std::size_t>(utterance)]).value_or("-"));
        // Taken before the deferred English is decoded, so the report describes the line as
        // finalize left it. Reading it after finishDeferred would test a different order from the
        // one expected below.
        heard.push_back("report: " + (session->report() ? session->report()->summary() : "none"));
        if (session->hasDeferred()) heard.push_back("deferred: " + session->finishDeferred().value_or("-"));
    }
    EXPECT_EQ(heard,
              (std::vector<std::string>{
                  "line: 오늘 우리는 은혜를 받았습니다",
                  "report: decoded ko, 3 segments 0.0\u20136.0 s (6.0 s), logprob -0.20; from the end: en (ko 0.05, "
                  "en 0.95), en (ko 0.05, en 0.95), ko (ko 0.95, en 0.05); English from 2.5 s",
                  "deferred: Today we received grace from God.",
                  "line: 기도합시다",
                  "report: decoded ko, 2 segments 1.2\u20134.0 s (2.8 s), logprob -0.20; from the end: en (ko 0.05, "
                  "en 0.95), en (ko 0.05, en 0.95); first 1.2 s (ko 0.95, en 0.05) Korean; English from 1.2 s",
                  "deferred: Let us pray together now.",
                  "line: 하나님은 사랑이십니다",
                  "report: decoded ko, 1 segment 0.0\u20133.0 s (3.0 s), logprob -0.25",
                  "line: God is love",
                  "report: decoded en, 1 segment 0.0\u20132.5 s (2.5 s), logprob -0.15",
              }));
    // The two lines without interpreter's English add nothing to the log, and finishing the
    // deferred decodes logs nothing either.
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{
                  "Interpreter's English found in a Korean line (2 of 3 segments), decoded after the line",
                  "Interpreter's English found in a Korean line (2 of 2 segments), decoded after the line"}));
}

}  // namespace
}  // namespace cantavo
