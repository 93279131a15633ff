// The filter chain of an utterance's text: the cleaned text, or the reason it gives no line, with
// the stock-phrase rule's limits on either side.
#include "pipeline/recognition/TranscriptFilter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/PipelineFixtures.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using Passed = TranscriptFilter::Passed;
using Skipped = TranscriptFilter::Skipped;

TEST(TranscriptFilterTest, TheCleanedTextOrWhyTheUtteranceGivesNoLine) {
    struct Case {
        std::string text;
        TranscriptFilter::Speech speech;
        TranscriptFilter::Result result;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"Привет всем друзьям", {20, 50}, Skipped{"other script"}},
        {"*music*", {20, 50}, Skipped{"noise"}},
        {"... !!", {20, 50}, Skipped{"no letters"}},
        {"랄랄라 랄랄라 랄랄라 랄랄라 랄랄라 랄랄라 랄랄라 랄랄라", {20, 50}, Skipped{"tongues"}},
        {"- How are you? - I'm fine, thank you.", {20, 50}, Passed{"I'm fine, thank you."}},
        {"God is good. Thank you for watching!", {20, 50}, Passed{"God is good. Thank you for watching!"}},
        // Enough speech under a stock phrase: 12 windows at least, and 0.33 of the utterance's.
        {"감사합니다.", {11, 12}, Skipped{"stock phrase"}},
        {"감사합니다.", {12, 12}, Passed{"감사합니다."}},
        {"감사합니다.", {40, 100}, Passed{"감사합니다."}},
        {"감사합니다.", {40, 130}, Skipped{"stock phrase"}},  // 0.33 × 130 = 42.9
        {"감사합니다.", {12, 0}, Passed{"감사합니다."}},     // no windows count as one
    };
    // clang-format on
    testing::TempFolder temp;
    // Declared after the folder it writes into and before the filter that logs through it, so it
    // is destroyed before the folder and after the filter.
    testing::TestSessionLog log(temp / "logs");
    DiagnosticLog pipeline = log.pipelineLog();
    const TranscriptFilter filter(pipeline);
    for (const Case& c : cases) {
        EXPECT_EQ(filter.pass(c.text, c.speech), c.result)
            << c.text << " over " << c.speech.speechWindows << " of " << c.speech.windows;
    }
    // The message carries the counts, so this line comes from the 40 of 130 row and not from the
    // other skipped stock phrases.
    EXPECT_TRUE(log.has("Utterance skipped: \"감사합니다.\" over too little speech (40 of 130 windows)"));
    EXPECT_TRUE(log.has("Dialogue dashes removed, with a made-up question"));
}

TEST(TranscriptFilterTest, SpeakingInTonguesFlowsWithSyllablesThatBeginWithRieul) {
    auto words = [](const std::string& word, int times, const std::string& others = "", int otherTimes = 0) {
        std::string text;
        for (int i = 0; i < times; ++i) text += word + " ";
        for (int i = 0; i < otherTimes; ++i) text += others + " ";
        return text;
    };
    // Eight such words are the least that count, and they must also make up at least 0.2 of all
    // words. With 32 others the share is 8 of 40, exactly the limit, which still counts; one more
    // word tips it. Latin "la" does not count however often it is repeated.
    EXPECT_TRUE(TranscriptFilter::isTongues(words("랄랄라", 8)));
    EXPECT_FALSE(TranscriptFilter::isTongues(words("랄랄라", 7)));
    EXPECT_FALSE(TranscriptFilter::isTongues(words("랄랄라", 8, "하나님", 33)));  // 8 < 0.2 × 41
    EXPECT_TRUE(TranscriptFilter::isTongues(words("랄랄라", 8, "하나님", 32)));
    EXPECT_FALSE(TranscriptFilter::isTongues(words("la", 20)));
}

}  // namespace
}  // namespace cantavo
