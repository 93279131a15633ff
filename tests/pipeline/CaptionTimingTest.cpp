/*
 * Checks the recorder that gathers timings of utterances, language detections and caption lines
 * and writes them as one JSON object per line. Counters gather until an utterance is recorded and
 * then become part of it, and a detection takes its number from the utterances recorded so far. A
 * caption line is found again by its id as its translation is queued, begins and ends. The later
 * tests read records back from JSON and expect BadRecord for malformed ones.
 */
#include "pipeline/CaptionTiming.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "core/Process.h"

namespace cantavo {
namespace {

// A fresh recorder for each test.
class CaptionTimingTest : public ::testing::Test {
protected:
    std::shared_ptr<CaptionTiming> timing = std::make_shared<CaptionTiming>();
};

// Sets only the fields each line has. The optional times stay unset, so a test sees in the report
// just those keys it filled itself. The fraction .25 is exact in binary and prints without
// rounding.
CaptionTiming::Line shownLine(std::string id, std::string text, bool translates) {
    CaptionTiming::Line line;
    line.id = std::move(id);
    line.start = 8.5;
    line.end = 10;
    line.lineWall = 796'000'000.25;
    line.translates = translates;
    line.text = std::move(text);
    return line;
}

TEST(CaptionTimingRecordTest, UtteranceFromACut) {
    // 160,000 samples at 16,000 a second put the cut at 10 s. The pause of 30 steps of 32 ms is
    // 960 ms, so speech ended at 10 − 0.96 = 9.04 s, and 250 steps make 8 s of audio.
    const auto u = CaptionTiming::Utterance::at(160'000, 250, CutPause{30, CutRule::silence}, 796'000'000.5, 412);
    EXPECT_DOUBLE_EQ(u.cut, 10.0);
    EXPECT_NEAR(u.speechEnd, 9.04, 1e-12);
    EXPECT_EQ(u.pauseMs, 960);
    EXPECT_DOUBLE_EQ(u.seconds, 8.0);
    EXPECT_EQ(u.decodeMs, 412);
    EXPECT_EQ(u.rule, "silence");
    // A default CutPause carries the rule "stop", and zero input must pass through without
    // trouble.
    EXPECT_EQ(CaptionTiming::Utterance::at(0, 0, CutPause{}, 0, 0).rule, "stop");
}

TEST_F(CaptionTimingTest, DeferredWorkAddsToTheLastUtterance) {
    timing->addDeferred(50);  // before any utterance: nothing
    timing->record(CaptionTiming::Utterance::at(16'000, 10, {}, 1, 0));
    timing->addDeferred(120);
    // Deferred times add up, 120 + 120 = 240, and go to the utterance recorded last. The 50 from
    // before any utterance is lost, not saved for the first one.
    timing->addDeferred(120);
    ASSERT_EQ(timing->utterances().size(), 1u);
    EXPECT_EQ(timing->utterances()[0].deferredMs, 240);
}

TEST_F(CaptionTimingTest, DetectionsAreNumberedByTheUtterancesRecorded) {
    timing->addDetection({.language = "ko"});
    timing->record({});
    timing->record({});
    // Two utterances are recorded by now, so this detection gets 2. Counting from 0, that is the
    // index of the utterance still to come.
    timing->addDetection({.language = "en"});
    const auto detections = timing->detections();
    ASSERT_EQ(detections.size(), 2u);
    EXPECT_EQ(detections[0].utterance, 0);
    EXPECT_EQ(detections[1].utterance, 2);
}

TEST_F(CaptionTimingTest, CountersBelongToOneUtterance) {
    timing->countTranscription(100.9);
    // Drops the 100.9 counted so far, so that work done before this utterance is not charged to
    // it.
    timing->resetCounters();
    timing->countTranscription(250.7);
    timing->countTranscription(100.6);
    timing->countDetection(30.9);
    timing->record({.rule = "pause"});
    const auto u = timing->utterances().at(0);
    EXPECT_EQ(u.transcribes, 2);
    // The fractions are kept until the end: 250.7 + 100.6 = 351.3 gives 351, whereas cutting each
    // value first would give 350.
    EXPECT_EQ(u.transcribeMs, 351);  // rounded toward zero
    EXPECT_EQ(u.detects, 1);
    EXPECT_EQ(u.detectMs, 30);
}

// Covers a line that is not translated, one whose translation began but never ended, and one that
// went all the way. Times never reached must be missing from the report, not written as zero or
// null.
TEST_F(CaptionTimingTest, LineTimesAreFilledAsTheTranslationGoes) {
    timing->lineShown(shownLine("A", "shown only", false));
    timing->lineShown(shownLine("B", "translation failed", true));
    timing->lineQueued("B", 1);
    timing->translationBegan("B", 2);
    timing->lineShown(shownLine("C", "translated", true));
    timing->lineQueued("C", 3);
    timing->translationBegan("C", 4);
    timing->translationEnded("C", 5);
    // An id that was never shown is ignored and adds no line.
    timing->translationEnded("unknown", 6);

    const std::string report = timing->jsonLines();
    EXPECT_EQ(
        report,
        "{\"line\":{\"end\":10,\"id\":\"A\",\"lineWall\":796000000.25,\"start\":8.5,\"text\":\"shown only\","
        "\"translates\":false}}\n"
        "{\"line\":{\"beganWall\":2,\"end\":10,\"id\":\"B\",\"lineWall\":796000000.25,\"queuedWall\":1,\"start\":8.5,"
        "\"text\":\"translation failed\",\"translates\":true}}\n"
        "{\"line\":{\"beganWall\":4,\"end\":10,\"endedWall\":5,\"id\":\"C\",\"lineWall\":796000000.25,"
        "\"queuedWall\":3,\"start\":8.5,\"text\":\"translated\",\"translates\":true}}\n");
}

TEST_F(CaptionTimingTest, ReportReadsBackWithPythonInKeyOrder) {
    timing->resetCounters();
    timing->countTranscription(812.4);
    timing->record(CaptionTiming::Utterance::at(160'000, 250, {30, CutRule::silence}, 796'000'000.5, 900));
    timing->record(CaptionTiming::Utterance::at(200'000, 120, {0, CutRule::cap}, 796'000'002.5, 10));
    timing->addDetection({.start = 0.1f,
                          .end = 2.5f,
                          .logprob = -0.31f,
                          .noSpeech = 0.02f,
                          .text = "요한복음 3/16",
                          .fromEnd = 0,
                          .segments = 1,
                          .language = "ko",
                          .korean = 0.97f,
                          .english = 0.01f});
    auto line = shownLine("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "and/or \"quoted\"", true);
    line.speechEnd = 9.04;
    line.recognitionMs = 900;
    timing->lineShown(line);
    timing->lineShown(line);  // shown again: still one line of the report
    timing->lineQueued(line.id, 796'000'001);
    timing->translationBegan(line.id, 796'000'001.5);
    timing->translationEnded(line.id, 796'000'002);
    timing->lineShown(shownLine("F", "second", false));
    timing->lineShown(shownLine("G", "third", false));

    const std::string report = timing->jsonLines();
    // Python gives an independent reading of the report. Loading objects as lists of pairs keeps
    // the keys in the order written, and the unpacking fails unless each line has exactly one
    // outer key. A failed assertion shows up as a non-zero exit code.
    const auto result = runProcess({"python3", "-c",
                                    "import sys, json\n"
                                    "lines = sys.stdin.read().split('\\n')\n"
                                    "assert lines[-1] == '', 'no final line feed'\n"
                                    "for text in lines[:-1]:\n"
                                    "    [(kind, record)] = json.loads(text, object_pairs_hook=list)\n"
                                    "    print(kind, ','.join(key for key, value in record))\n"},
                                   report);
    ASSERT_EQ(result.exitCode, 0) << result.errorText << report;
    EXPECT_EQ(result.output,
              "utterance cut,cutWall,decodeMs,deferredMs,detectMs,detects,pauseMs,rule,seconds,speechEnd,transcribeMs,"
              "transcribes\n"
              "utterance cut,cutWall,decodeMs,deferredMs,detectMs,detects,pauseMs,rule,seconds,speechEnd,transcribeMs,"
              "transcribes\n"
              "detection end,english,fromEnd,korean,language,logprob,noSpeech,segments,start,text,utterance\n"
              "line beganWall,end,endedWall,id,lineWall,queuedWall,recognitionMs,speechEnd,start,text,translates\n"
              "line end,id,lineWall,start,text,translates\n"
              "line end,id,lineWall,start,text,translates\n");

    // No space outside string values.
    bool inString = false;
    // Follows whether the current character lies inside a string, since spaces are allowed only
    // there.
    for (std::size_t i = 0; i < report.size(); ++i) {
        if (report[i] == '\\') {
            // Skips the escaped character, so that the \" in the quoted text does not count as the
            // end of the string.
            ++i;
        } else if (report[i] == '"') {
            inString = !inString;
        } else {
            ASSERT_FALSE(!inString && report[i] == ' ') << report;
        }
    }

    // Numbers as written: integers as integers, 32-bit values in their own shortest form, "/" plain.
    const std::string expectedUtterance =
        "{\"utterance\":{\"cut\":10,\"cutWall\":796000000.5,\"decodeMs\":900,\"deferredMs\":0,\"detectMs\":0,"
        "\"detects\":0,\"pauseMs\":960,\"rule\":\"silence\",\"seconds\":8,\"speechEnd\":9.04,\"transcribeMs\":812,"
        "\"transcribes\":1}}\n";
    EXPECT_EQ(report.substr(0, expectedUtterance.size()), expectedUtterance);
    // The 32-bit 0.1f widened to a double would print as 0.10000000149011612. The report must
    // write 0.1, the shortest form that reads back to the same float.
    EXPECT_NE(
        report.find("{\"detection\":{\"end\":2.5,\"english\":0.01,\"fromEnd\":0,\"korean\":0.97,\"language\":\"ko\","
                    "\"logprob\":-0.31,\"noSpeech\":0.02,\"segments\":1,\"start\":0.1,\"text\":\"요한복음 3/16\","
                    "\"utterance\":2}}\n"),
        std::string::npos)
        << report;
}

TEST_F(CaptionTimingTest, RecordsReadBackFromTheirJson) {
    auto line = shownLine("A", "text", true);
    line.speechEnd = 9.5;
    line.beganWall = 3;
    // Comparing whole records also covers the optional fields: those set come back equal and those
    // unset stay unset.
    EXPECT_EQ(CaptionTiming::lineFrom(CaptionTiming::toJson(line)), line);
    const auto plain = shownLine("B", "text", false);
    EXPECT_EQ(CaptionTiming::lineFrom(CaptionTiming::toJson(plain)), plain);

    const auto utterance = CaptionTiming::Utterance::at(48'000, 40, {8, CutRule::pause}, 12.5, 30);
    EXPECT_EQ(CaptionTiming::utteranceFrom(CaptionTiming::toJson(utterance)), utterance);
    const CaptionTiming::Detection detection{.start = 0.1f, .end = 1.7f, .text = "x", .language = "en", .korean = 0.2f};
    // This record goes through text as well, so the float values must survive both printing and
    // parsing.
    EXPECT_EQ(CaptionTiming::detectionFrom(nlohmann::json::parse(CaptionTiming::toJson(detection).dump())), detection);
}

TEST(CaptionTimingReadTest, HostileRecordsAreRefusedWithAClearError) {
    const nlohmann::json line = CaptionTiming::toJson(shownLine("A", "text", true));
    const nlohmann::json detection = CaptionTiming::toJson(CaptionTiming::Detection{.start = 1});
    // Takes the object by value, so each case changes its own copy and spoils a single key of an
    // otherwise good record.
    auto with = [](nlohmann::json json, const char* key, nlohmann::json value) {
        json[key] = std::move(value);
        return json;
    };
    auto without = [](nlohmann::json json, const char* key) {
        json.erase(key);
        return json;
    };
    // Covers a wrong outer type, a required key missing or null, and values of the wrong type. A
    // fraction is no integer, 1 is no boolean, and 18446744073709551615 is 2^64 − 1, too large for
    // a signed 64-bit integer.
    const std::vector<nlohmann::json> badLines = {
        nlohmann::json::array(),
        "line",
        without(line, "id"),
        with(line, "id", nullptr),
        with(line, "start", "8.5"),
        with(line, "translates", 1),
        with(line, "recognitionMs", 1.5),
        with(line, "recognitionMs", 18446744073709551615u),
        with(line, "queuedWall", "soon"),
    };
    for (const auto& json : badLines)
        EXPECT_THROW(CaptionTiming::lineFrom(json), CaptionTiming::BadRecord) << json.dump();
    // 1e300 is a valid double but far beyond the largest float, about 3.4e38, so it is refused
    // rather than turned into infinity.
    EXPECT_THROW(CaptionTiming::detectionFrom(with(detection, "korean", 1e300)), CaptionTiming::BadRecord);
    EXPECT_THROW(CaptionTiming::utteranceFrom(nlohmann::json::object()), CaptionTiming::BadRecord);
    try {
        CaptionTiming::lineFrom(without(line, "lineWall"));
        // Reached only when nothing was thrown; without it a reader that accepts the record would
        // pass unnoticed.
        ADD_FAILURE();
    } catch (const CaptionTiming::BadRecord& e) {
        EXPECT_EQ(e.description(), "The key \"lineWall\" is missing.");
    }
    // Null optional keys and keys of no record are read as absent and ignored.
    EXPECT_EQ(CaptionTiming::lineFrom(with(with(line, "endedWall", nullptr), "extra", 1)),
              shownLine("A", "text", true));
}

TEST_F(CaptionTimingTest, ANumberJsonCannotHoldIsWrittenAsNullAndEveryLineStaysJson) {
    // JSON has no infinity. The value is written as null, while the other fields of the record and
    // the next record stay readable.
    timing->record({.cut = std::numeric_limits<double>::infinity(), .seconds = 2.5});
    timing->record({.cut = 1});
    const std::string report = timing->jsonLines();
    std::istringstream lines(report);
    std::string first;
    std::getline(lines, first);
    const auto record = nlohmann::json::parse(first).at("utterance");
    EXPECT_TRUE(record.at("cut").is_null());
    EXPECT_EQ(record.at("seconds"), 2.5);
    std::string line;
    while (std::getline(lines, line)) EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    // One line feed for each record, the last one included.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2);
}

}  // namespace
}  // namespace cantavo
