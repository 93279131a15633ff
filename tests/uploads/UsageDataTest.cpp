#include "uploads/UsageData.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

TEST(UsageData, SpeechLabel) {
    EXPECT_EQ(UsageData::speechLabel(SpeechEngine::standard, true), "standard");
    EXPECT_EQ(UsageData::speechLabel(SpeechEngine::standard, false), "standard");
    EXPECT_EQ(UsageData::speechLabel(SpeechEngine::whisper, false), "whisper");
    EXPECT_EQ(UsageData::speechLabel(SpeechEngine::whisper, true), "whisper-gpu");
}

TEST(UsageData, PercentileOfTheMetrics) {
    using Metrics = UsageData::SessionMetrics;
    EXPECT_EQ(Metrics::percentile({300, 100, 200}, 0.5), 200);
    EXPECT_EQ(Metrics::percentile({300, 100, 200}, 0.95), 300);
    EXPECT_EQ(Metrics::percentile({}, 0.5), std::nullopt);
}

}  // namespace
}  // namespace cantavo
