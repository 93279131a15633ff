/*
 * Runs EnhancedWhisperWorshipDecoder against a scripted Whisper pipeline in place of a real model.
 * A test writes the rows the pipeline will answer with, builds a DecoderRig from them and decodes
 * tagged audio through the real decoder. It then checks the returned WorshipDecode, the calls
 * recorded in the script, or the health and activity objects the rig hands to the decoder. The
 * static helpers for the token cap and for text cleaning are also called directly.
 */
#include <gtest/gtest.h>

#include "engines/EncoderReuse.h"
#include "engines/EnhancedSpeechHealth.h"
#include "engines/RecognitionActivity.h"
#include "log/SessionLog.h"
#include "support/ScriptedWhisper.h"
#include "support/TempFolder.h"
#include "worship/listening/WorshipDecoding.h"

namespace cantavo {
namespace {

using testing::ScriptedDecode;
using testing::ScriptedSegment;
using testing::taggedAudio;

// Members are built in the order declared and destroyed in reverse, and that order matters: the
// log needs the temporary folder's path, the health object needs the log, and the decoder is
// declared last so that it is destroyed first.
struct DecoderRig {
    explicit DecoderRig(std::vector<ScriptedDecode> rows, bool reuse = false) {
        script = std::make_shared<testing::WhisperScript>(std::move(rows), std::vector<testing::ScriptedDetection>{});
        std::shared_ptr<WhisperAudioEncoder> encoder;
        // Without reuse the pipeline gets a null encoder. With it, EncoderReuse wraps a scripted
        // encoder, so that a test can see an encoding carried from one decode to the next.
        if (reuse) encoder = std::make_shared<EncoderReuse>(std::make_shared<testing::ScriptedAudioEncoder>());
        pipeline = std::make_shared<testing::ScriptedWhisperPipeline>(script, nullptr, encoder);
        decoder = std::make_unique<EnhancedWhisperWorshipDecoder>(pipeline, health, activity);
    }
    testing::TempFolder temp;
    SessionLog log{temp.path() / "Logs"};
    EnhancedSpeechHealth health{DiagnosticLog("engines", log)};
    RecognitionActivity activity;
    std::shared_ptr<testing::WhisperScript> script;
    std::shared_ptr<testing::ScriptedWhisperPipeline> pipeline;
    std::unique_ptr<EnhancedWhisperWorshipDecoder> decoder;
};

// Ids run upwards from 100, far below Whisper's special tokens at 50257 and above, so for the
// counts used here each one is a text token.
std::vector<int> textTokens(int count) {
    std::vector<int> tokens;
    for (int i = 0; i < count; ++i) tokens.push_back(100 + i);
    return tokens;
}

TEST(EnhancedWhisperWorshipDecoder, DecodesGreedilyInTheGivenLanguageWithTheWorshipOptions) {
    DecoderRig rig({{0, 0, std::nullopt, "en", 0, "en", {{0, 2, "how great", -0.2f}}}});
    rig.decoder->decode(taggedAudio(0, 5), "en");
    const auto calls = rig.script->calls();
    // Stops the test here if nothing was recorded, because calls[0] below would then read past the
    // end of an empty list.
    ASSERT_EQ(calls.size(), 1u);
    const auto& o = calls[0].options;
    EXPECT_FALSE(o.verbose);
    EXPECT_EQ(o.task, WhisperDecodingOptions::Task::transcribe);
    EXPECT_EQ(o.language, "en");
    EXPECT_EQ(o.detectLanguage, false);
    EXPECT_EQ(o.temperature, 0.0f);
    EXPECT_EQ(o.temperatureIncrementOnFallback, 0.2f);
    // Temperature 0 with no fallbacks means one greedy pass: the increment above never comes into
    // play.
    EXPECT_EQ(o.temperatureFallbackCount, 0);
    // The cap tests below depend on this length: with 48, a decode counts as capped from 46 text
    // tokens on.
    EXPECT_EQ(o.sampleLength, 48);
    EXPECT_EQ(o.topK, 5);
    EXPECT_TRUE(o.usePrefillPrompt);
    EXPECT_TRUE(o.skipSpecialTokens);
    EXPECT_FALSE(o.withoutTimestamps);
    EXPECT_FALSE(o.wordTimestamps);
    EXPECT_EQ(o.maxInitialTimestamp, std::nullopt);
    EXPECT_EQ(o.maxWindowSeek, std::nullopt);
    EXPECT_TRUE(o.clipTimestamps.empty());
    EXPECT_EQ(o.windowClipTime, 1.0f);
    EXPECT_EQ(o.promptTokens, std::nullopt);
    EXPECT_EQ(o.prefixTokens, std::nullopt);
    EXPECT_FALSE(o.suppressBlank);
    EXPECT_EQ(o.suppressTokens, std::nullopt);
    EXPECT_EQ(o.compressionRatioThreshold, 2.4f);
    EXPECT_EQ(o.logProbThreshold, -1.0f);
    EXPECT_EQ(o.firstTokenLogProbThreshold, std::nullopt);
    EXPECT_EQ(o.noSpeechThreshold, 0.6f);
    EXPECT_EQ(o.concurrentWorkerCount, std::nullopt);
    EXPECT_EQ(o.chunkingStrategy, std::nullopt);
}

TEST(EnhancedWhisperWorshipDecoder, CombinesTheSegmentsAndTimingsOfTheResult) {
    ScriptedDecode row{0, 0, std::nullopt, "ko", 0, "ko",
                       {{0, 2, "<|ko|>주  하나님\n", -0.2f}, {2, 4, "지으신\xEF\xBF\xBD 세계", -0.6f}}};
    // The first three times are running totals, so the phases come out as differences: decoding is
    // 1.5 - 0.4 = 1.1 and setup is 1.8 - 1.5 = 0.3. The window count of 2.9 is cut to 2, not
    // rounded.
    row.timings = WhisperTimings{0.4, 1.5, 1.8, 0.02, 0.3, 2.9, 1.0};
    DecoderRig rig({row});
    const auto decode = rig.decoder->decode(taggedAudio(0, 5), "ko");
    // The language tag, the double space, the newline and the replacement character all go, and
    // the two segments end up one space apart.
    EXPECT_EQ(decode.text, "주 하나님 지으신 세계");
    // The mean of the segments' -0.2 and -0.6.
    EXPECT_FLOAT_EQ(decode.logprob, -0.4f);
    EXPECT_EQ(decode.seconds, 0);
    EXPECT_DOUBLE_EQ(decode.encoding, 0.4);
    EXPECT_DOUBLE_EQ(decode.decoding, 1.1);
    EXPECT_DOUBLE_EQ(decode.pipeline, 1.8);
    EXPECT_DOUBLE_EQ(decode.mel, 0.02);
    EXPECT_DOUBLE_EQ(decode.setup, 0.3);
    EXPECT_DOUBLE_EQ(decode.loading, 0.3);
    EXPECT_EQ(decode.windows, 2);
    EXPECT_EQ(decode.fallbacks, 1);
    EXPECT_FALSE(decode.capped);
    EXPECT_FALSE(decode.encoderReused);
    // One recognition has been counted and none is still running, so the decoder closed the
    // activity it opened.
    EXPECT_EQ(rig.activity.count(RecognitionActivity::Kind::worship), (RecognitionActivity::Count{0, 1}));
}

TEST(EnhancedWhisperWorshipDecoder, TimesThatRunBackwardsCountAsNothing) {
    ScriptedDecode row{0, 0, std::nullopt, "en", 0, "en", {}};
    // Each total is smaller than the one before: 0.5 - 0.9 and 0.4 - 0.5 are both negative, and
    // both must come out as 0.
    row.timings = WhisperTimings{0.9, 0.5, 0.4, 0, 0, 0, 0};
    DecoderRig rig({row});
    const auto decode = rig.decoder->decode(taggedAudio(0, 5), "en");
    EXPECT_EQ(decode.decoding, 0);
    EXPECT_EQ(decode.setup, 0);
}

TEST(EnhancedWhisperWorshipDecoder, NoSegmentsIsTheEmptyLogprob) {
    DecoderRig rig({});
    const auto decode = rig.decoder->decode(taggedAudio(0, 5), "en");
    // A result without segments has nothing to average, so the whole answer must equal a default
    // WorshipDecode, its logprob included.
    EXPECT_EQ(decode, WorshipDecode{});
}

TEST(EnhancedWhisperWorshipDecoder, FortySixTextTokensReachTheCap) {
    struct Case {
        int text;
        bool capped;
    };
    for (const auto& c : std::vector<Case>{{46, true}, {45, false}, {60, true}}) {
        auto tokens = textTokens(c.text);
        // Timestamps and other special tokens do not count.
        tokens.insert(tokens.begin(), {50258, 50364});
        tokens.push_back(50257);
        ScriptedSegment first{0, 2, "la", -0.2f};
        // The first segment gets two special tokens and 8 text tokens, the second the rest. With
        // 46 text tokens the second holds only 38, so the cap is reached only if the count runs
        // across segments.
        first.tokens.assign(tokens.begin(), tokens.begin() + 10);
        ScriptedSegment second{2, 4, "la", -0.2f};
        second.tokens.assign(tokens.begin() + 10, tokens.end());
        DecoderRig rig({{0, 0, std::nullopt, "en", 0, "en", {first, second}}});
        EXPECT_EQ(rig.decoder->decode(taggedAudio(0, 5), "en").capped, c.capped) << c.text;
    }
    EXPECT_TRUE(EnhancedWhisperWorshipDecoder::reachedCap(textTokens(46), 50257, 48));
    EXPECT_FALSE(EnhancedWhisperWorshipDecoder::reachedCap(textTokens(45), 50257, 48));
    // The second argument is where special ids begin. With 120, only ids 100 to 119 count as text,
    // which makes 20 and stays under the cap.
    EXPECT_FALSE(EnhancedWhisperWorshipDecoder::reachedCap(textTokens(46), 120, 48));
}

TEST(EnhancedWhisperWorshipDecoder, WithoutATokenizerWhispersOwnSpecialTokensCount) {
    ScriptedSegment segment{0, 2, "la", -0.2f};
    segment.tokens = textTokens(46);
    segment.tokens.push_back(50300);  // special in Whisper's vocabulary
    DecoderRig rig({{0, 0, std::nullopt, "en", 0, "en", {segment}}});
    // The first special id can no longer come from the tokenizer, yet ids 100 to 145 must still
    // count as text and reach the cap.
    rig.pipeline->textDecoder()->setTokenizer(nullptr);
    EXPECT_TRUE(rig.decoder->decode(taggedAudio(0, 5), "en").capped);
}

TEST(EnhancedWhisperWorshipDecoder, TheSecondLanguageReusesTheFirstOnesEncoding) {
    DecoderRig rig({{0, 0, std::nullopt, "ko", 0, "ko", {{0, 2, "주", -0.2f}}},
                    {0, 0, std::nullopt, "en", 0, "en", {{0, 2, "lord", -0.2f}}}},
                   true);
    const auto window = taggedAudio(0, 5);
    EXPECT_FALSE(rig.decoder->decode(window, "ko").encoderReused);
    EXPECT_TRUE(rig.decoder->decode(window, "en").encoderReused);
    // Audio with another tag must be encoded afresh; reuse depends on the window, not on the
    // decode before it. Both scripted rows are used up by now, which is fine because only the flag
    // is read.
    EXPECT_FALSE(rig.decoder->decode(taggedAudio(1, 5), "en").encoderReused);
}

TEST(EnhancedWhisperWorshipDecoder, AStoppedEngineFailsWithoutTouchingTheModel) {
    DecoderRig rig({{0, 0, std::nullopt, "ko", 0, "ko", {}, "IOSurface-backed pixel buffer could not be made"}});
    EXPECT_THROW(rig.decoder->decode(taggedAudio(0, 5), "ko"), Error);
    // The exhaustion stopped the engine, and the worship recognition ended.
    EXPECT_TRUE(rig.health.stopped());
    EXPECT_EQ(rig.activity.count(RecognitionActivity::Kind::worship), (RecognitionActivity::Count{0, 1}));
    // The second decode is refused with the Stopped type before it reaches the pipeline, so the
    // recorded calls and the activity count below stay at 1.
    EXPECT_THROW(rig.decoder->decode(taggedAudio(0, 5), "ko"), EnhancedSpeechHealth::Stopped);
    EXPECT_EQ(rig.script->calls().size(), 1u);
    EXPECT_EQ(rig.activity.count(RecognitionActivity::Kind::worship), (RecognitionActivity::Count{0, 1}));
}

TEST(EnhancedWhisperWorshipDecoder, OtherFailuresPassThroughAndLeaveTheEngineRunning) {
    DecoderRig rig({{0, 0, std::nullopt, "ko", 0, "ko", {}, "The model answered nothing"}});
    try {
        rig.decoder->decode(taggedAudio(0, 5), "ko");
        // Reached only when decode returns normally; without it a missing exception would let the
        // test pass.
        FAIL();
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), "The model answered nothing");
    }
    EXPECT_FALSE(rig.health.stopped());
    EXPECT_EQ(rig.activity.count(RecognitionActivity::Kind::worship).running, 0);
}

TEST(EnhancedWhisperWorshipDecoder, CleaningTakesTagsAndReplacementsOutAndCollapsesSpace) {
    struct Case {
        std::string in, out;
    };
    // A tag turns into a space rather than nothing, so "a<|notimestamps|>b" gives two words. A tag
    // may be empty but may not hold a bar, so "<|a|b|>" stays as it is. An invalid byte is dropped
    // like a replacement character, and tabs and the wide space U+3000 count as white space.
    for (const auto& c : std::vector<Case>{
             {"", ""},
             {"  <|en|>how  great\nthou art\xEF\xBF\xBD  ", "how great thou art"},
             {"a<|notimestamps|>b", "a b"},
             {"<||>x", "x"},
             {"<|a|b|>", "<|a|b|>"},
             {"\xEF\xBF\xBD\xEF\xBF\xBD", ""},
             {"bad \xff byte", "bad byte"},
             {"주\t하나님\u3000지으신", "주 하나님 지으신"},
         }) {
        EXPECT_EQ(EnhancedWhisperWorshipDecoder::cleanedText(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace cantavo
