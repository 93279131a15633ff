/*
 * Checks how usage figures are gathered during a session and how events become the JSON text of a
 * batch. The first tests feed numbers into a fresh SessionMetrics and read back its lists and
 * counters. The later ones build events with the small helpers below, pass them to
 * UsageData::batch and compare the text byte for byte, or through jq where key order should not
 * matter. The events share one fixed moment, so the expected text can be written out in full.
 */
#include "uploads/UsageData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "checks/LoadReport.h"
#include "core/Dates.h"
#include "core/Process.h"
#include "platform/system/MachineFacts.h"
#include "support/CommaDecimalLocale.h"

namespace cantavo {
namespace {

using Metrics = UsageData::SessionMetrics;

// 2026-03-01 10:15:30.900 UTC.
const Date kMoment = Date(std::chrono::seconds(1772360130)) + std::chrono::milliseconds(900);

TEST(UsageData, SpeechLabel) {
    EXPECT_EQ(UsageData::speechLabel(SpeechEngine::standard, true), "standard");
    EXPECT_EQ(UsageData::speechLabel(SpeechEngine::standard, false), "standard");
    EXPECT_EQ(UsageData::speechLabel(SpeechEngine::whisper, false), "whisper");
    EXPECT_EQ(UsageData::speechLabel(SpeechEngine::whisper, true), "whisper-gpu");
}

// The expected answers are members of the list, with no interpolation: the middle of 10, 20, 30,
// 40 is 20, not 25. The input may be unsorted, p = 0 gives the smallest value, and an empty list
// gives no answer instead of zero.
TEST(UsageData, PercentileOfTheMetrics) {
    struct Case {
        std::vector<int> values;
        double p;
        std::optional<int> answer;
    };
    const Case cases[] = {
        {{300, 100, 200}, 0.5, 200}, {{300, 100, 200}, 0.95, 300},
        {{10, 20, 30, 40}, 0.5, 20}, {{7}, 0.95, 7},
        {{}, 0.5, std::nullopt},     {{5, 1}, 0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Metrics::percentile(c.values, c.p), c.answer) << c.p;
}

TEST(UsageData, TheLagOfALineRunsFromItsUtteranceToItsCaption) {
    const Uuid line = Uuid::make();
    Metrics metrics;
    // The utterance runs from 10.0 to 14.0. The caption comes 1.5 s after 1000.0, and with the 500
    // ms that makes 2 s after the utterance's end. Add its length of 4 s and the start lag is 6000
    // ms; the expected 4000 ms fits a lag counted from the middle of the utterance.
    metrics.pendingLines[line] = {10.0, 14.0, 500, 1000.0};
    metrics.captionShown(line, 1001.5);
    EXPECT_EQ(metrics.captionLagMs, std::vector<int>{4000});
    EXPECT_EQ(metrics.captionStartLagMs, std::vector<int>{6000});
    // Showing the caption uses up the pending entry, which is why a second showing of the same
    // line adds no second lag.
    EXPECT_TRUE(metrics.pendingLines.empty());

    // Shown again, or never pending: nothing changes.
    const Metrics after = metrics;
    metrics.captionShown(line, 1003.0);
    metrics.captionShown(Uuid::make(), 1003.0);
    EXPECT_EQ(metrics, after);

    // A line whose start lies after its end, and a caption before the utterance ended, leave no lag.
    const Uuid backwards = Uuid::make();
    const Uuid early = Uuid::make();
    metrics.pendingLines[backwards] = {14.0, 10.0, 500, 1000.0};
    metrics.pendingLines[early] = {10.0, 14.0, 500, 1000.0};
    metrics.captionShown(backwards, 1001.5);
    // 990.0 lies before the 1000.0 noted for the line, so the lag would be negative.
    metrics.captionShown(early, 990.0);
    EXPECT_EQ(metrics.captionLagMs, std::vector<int>{4000});
    // Entries that yield no lag are removed as well, so they do not pile up.
    EXPECT_TRUE(metrics.pendingLines.empty());
}

TEST(UsageData, ATranslationWithRetriesCountsOnce) {
    struct Case {
        std::vector<std::string> retries;
        int retried;
    };
    // The counter counts translations that needed a retry, not the retries: three entries in the
    // list still add 1.
    const Case cases[] = {{{}, 0}, {{"timeout"}, 1}, {{"timeout", "empty", "timeout"}, 1}};
    for (const Case& c : cases) {
        Metrics metrics;
        metrics.translated(800, c.retries, kMoment);
        EXPECT_EQ(metrics.retried, c.retried) << c.retries.size();
        EXPECT_EQ(metrics.translationMs, std::vector<int>{800});
        EXPECT_EQ(metrics.translationTimed, (std::vector<Metrics::Timed>{{kMoment, 800}}));
    }
}

TEST(UsageData, ADroppedLineNeverYieldsALag) {
    const Uuid line = Uuid::make();
    Metrics metrics;
    metrics.pendingLines[line] = {10.0, 14.0, 500, 1000.0};
    metrics.dropPendingLine(line);
    metrics.captionShown(line, 1001.5);
    EXPECT_TRUE(metrics.captionLagMs.empty());
}

// ---- The batch

UsageData::AppEvent appEvent() {
    // The core counts of zero are set on purpose: the batch writes them as 0 and does not leave
    // them out.
    UsageData::AppEvent e;
    e.time = kMoment;
    e.appVersion = "1.0.54";
    e.build = "154";
    e.macOS = "Debian 12";
    e.model = "ThinkPad X1";
    e.memoryGB = 16;
    e.chip = "AMD Ryzen 7";
    e.performanceCores = 8;
    e.efficiencyCores = 0;
    e.gpuCores = 0;
    e.pack = "12";
    return e;
}

PingEvent pingEvent() { return {"ping", kMoment, "1.0.54", "0", "12"}; }
LoadEvent loadEvent(double seconds) { return {"load", kMoment, "1.0.54", "whisper", seconds, true}; }

UsageData::SessionEvent bareSession() {
    // The optional figures stay unset and must be missing from the batch, while counters such as
    // lines and failed start at 0 and are written.
    UsageData::SessionEvent e;
    e.time = kMoment;
    e.appVersion = "1.0.54";
    e.minutes = 1.5;
    e.input = "microphone";
    e.from = "ko";
    e.to = "en";
    e.speech = "standard";
    e.translation = "standard";
    e.pack = "core@12";
    return e;
}

TEST(UsageData, TheBatchOfEachKindByteForByte) {
    struct Case {
        const char* name;
        UsageData::Event event;
        const char* bytes;
    };
    // The expected text has its keys in alphabetical order, no spaces, and the time cut to the
    // second: 30.900 becomes 30, not 31.
    const Case cases[] = {
        {"app", appEvent(),
         R"({"events":[{"appVersion":"1.0.54","build":"154","chip":"AMD Ryzen 7","efficiencyCores":0,"gpuCores":0,)"
         R"("macOS":"Debian 12","memoryGB":16,"model":"ThinkPad X1","pack":"12","performanceCores":8,)"
         R"("time":"2026-03-01T10:15:30Z","type":"app"}]})"},
        {"ping", pingEvent(),
         R"({"events":[{"appVersion":"1.0.54","build":"0","pack":"12","time":"2026-03-01T10:15:30Z","type":"ping"}]})"},
        {"load", loadEvent(2.3),
         R"({"events":[{"appVersion":"1.0.54","downloaded":true,"engine":"whisper","seconds":2.3,)"
         R"("time":"2026-03-01T10:15:30Z","type":"load"}]})"},
        {"session without figures", bareSession(),
         R"({"events":[{"appVersion":"1.0.54","captioned":0,"failed":0,"from":"ko","input":"microphone",)"
         R"("interpreterLines":0,"lines":0,"minutes":1.5,"pack":"core@12","speech":"standard",)"
         R"("time":"2026-03-01T10:15:30Z","to":"en","translation":"standard","type":"session","untranslated":0}]})"},
    };
    // Numbers such as 1.5 and 2.3 must keep their point even where the locale writes a decimal
    // comma, or the text would no longer be valid JSON.
    testing::CommaDecimalLocale comma;
    for (const Case& c : cases) EXPECT_EQ(UsageData::batch({c.event}), c.bytes) << c.name;
    EXPECT_EQ(UsageData::batch({}), R"({"events":[]})");
}

TEST(UsageData, ASessionsFiguresAreSortedAndAnOutsideReaderAgrees) {
    auto e = bareSession();
    e.lines = 3;
    e.recognitionMs = 200;
    e.recognitionMsFirst15 = 180;
    e.recognitionP95Ms = 300;
    e.onBattery = false;
    e.thermal = "serious";
    e.soundSnrDb = 21.5;
    e.memoryPeakGB = 9;
    e.captionLagMs = 4000;
    const std::string bytes = UsageData::batch({pingEvent(), e});
    const std::string expected =
        R"({"events":[{"type":"ping","time":"2026-03-01T10:15:30Z","appVersion":"1.0.54","build":"0","pack":"12"},)"
        R"({"type":"session","time":"2026-03-01T10:15:30Z","appVersion":"1.0.54","minutes":1.5,"input":"microphone",)"
        R"("from":"ko","to":"en","speech":"standard","translation":"standard","lines":3,"captioned":0,)"
        R"("untranslated":0,"failed":0,"interpreterLines":0,"pack":"core@12","recognitionMs":200,)"
        R"("recognitionP95Ms":300,"onBattery":false,"thermal":"serious","soundSnrDb":21.5,"memoryPeakGB":9,)"
        R"("recognitionMsFirst15":180,"captionLagMs":4000}]})";
    // jq -S sorts the keys on both sides, so the expected text may list them in another order. The
    // test needs jq on the machine.
    auto reader = runProcess({"jq", "-S", "-c", "."}, bytes);
    auto wanted = runProcess({"jq", "-S", "-c", "."}, expected);
    ASSERT_EQ(reader.exitCode, 0) << reader.errorText;
    EXPECT_EQ(reader.output, wanted.output);
    // Sorted as written: "recognitionMs" before "recognitionMsFirst15" before "recognitionP95Ms".
    EXPECT_LT(bytes.find("\"recognitionMs\""), bytes.find("\"recognitionMsFirst15\""));
    // The closing quote in the search text keeps "recognitionMs" from matching the start of the
    // longer name.
    EXPECT_LT(bytes.find("\"recognitionMsFirst15\""), bytes.find("\"recognitionP95Ms\""));
    EXPECT_EQ(bytes.find("null"), std::string::npos);
}

TEST(UsageData, ABatchThatCannotBeWrittenIsTheEmptyOne) {
    auto e = bareSession();
    // JSON has no form for NaN. One such figure empties the whole batch, so the valid ping beside
    // it is lost too.
    e.soundSnrDb = std::numeric_limits<double>::quiet_NaN();
    const std::string bytes = UsageData::batch({pingEvent(), e});
    EXPECT_EQ(bytes, R"({"events":[]})");
    EXPECT_EQ(bytes.size(), 13u);
}

TEST(UsageData, FiguresRoundAsTheServiceReadsThem) {
    // The load's seconds, to one decimal.
    for (auto [elapsed, seconds] : {std::pair{2.25, 2.3}, {2.24, 2.2}}) {
        // 2.25 is exact in binary, so this case pins the rule for halves: up to 2.3, where
        // rounding to even would give 2.2.
        LoadReport report{"whisper", Seconds(elapsed), false};
        EXPECT_EQ(report.event(kMoment, "1.0.54").seconds, seconds) << elapsed;
    }
    // The memory in whole GiB.
    for (auto [bytes, gigabytes] : {std::pair{17'179'869'184ull, 16}, {25'769'803'776ull, 24}}) {
        // The divisor is 1024 cubed: 17,179,869,184 bytes are 16, where a division by a thousand
        // million would give 17.
        MachineFacts machine;
        machine.memoryBytes = bytes;
        EXPECT_EQ(machine.memoryGigabytes(), gigabytes) << bytes;
    }
    // A moment to the whole second, in UTC.
    EXPECT_EQ(dates::iso8601(kMoment), "2026-03-01T10:15:30Z");
}

}  // namespace
}  // namespace cantavo
