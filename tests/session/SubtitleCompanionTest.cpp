/*
 * Checks the JSON that accompanies an SRT file: who made it and from what source, which clock its
 * times follow, and how its transcript lines map to cue numbers. The tests build segments and a
 * session, hand them with a session-to-media time map to make, and look at the result in one of
 * two ways. Parsing the returned text checks values; writing to a temporary folder and reading
 * with jq checks what an outside reader finds, including key order and layout. One test also
 * builds the SRT from the same segments, since the cue numbers are only useful if both outputs
 * number cues alike.
 */
#include "session/SubtitleCompanion.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/Files.h"
#include "session/OutsideReaders.h"
#include "session/SessionFixtures.h"
#include "session/SubtitleFile.h"
#include "support/InZone.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::TempFolder;
using Translation = TranscriptSegment::Translation;
using json = nlohmann::json;

const Date kStarted = dates::localDate(2025, 3, 2, 10, 30, 0);

// Parsing drops whitespace and nlohmann's default object sorts its keys, so a test using this
// helper cannot notice a change in layout or key order. Those are checked on the written file
// instead.
json written(const SubtitleCompanion& companion) { return json::parse(companion.json()); }

TEST(SubtitleCompanion, AnAudioInputSession) {
    std::vector<TranscriptSegment> lines = {testing::done("은혜", 2.0625, 4.5, "Grace")};
    // The empty map has no points to convert with, so the session times come through unshifted,
    // apart from rounding.
    auto companion =
        SubtitleCompanion::make(lines, {}, "2025-03-02 1030 Audio Input en.srt", testing::audioInputSession(kStarted));
    json file = written(companion);
    // Comparing the whole object also proves that no extra key, such as a null duration, is
    // written beside kind.
    EXPECT_EQ(file["source"], json({{"kind", "audioInput"}}));
    EXPECT_FALSE(file.contains("range"));
    EXPECT_EQ(file["timeBase"], "session");
    // Times are rounded to three decimals. 2.0625 is exact in binary, so this is a true tie and
    // pins its direction: up to 2.063, where rounding half to even would give 2.062.
    EXPECT_EQ(file["lines"][0]["start"], 2.063);
    EXPECT_EQ(file["lines"][0]["end"], 4.5);
    EXPECT_EQ(file["format"], "cantavo-subtitles");
    EXPECT_EQ(file["version"], 1);
    EXPECT_EQ(file["srt"], "2025-03-02 1030 Audio Input en.srt");
    EXPECT_EQ(file["app"], json({{"name", "Cantavo"}, {"version", "0.1.0"}}));
    EXPECT_EQ(file["user"], json({{"machineID", "machine-7"}, {"userID", "acct-42"}}));
    EXPECT_EQ(file["pack"], "core@12");
    EXPECT_EQ(file["engine"], "Standard (T1)");
    EXPECT_EQ(file["from"], "ko");
    EXPECT_EQ(file["to"], "en");
    EXPECT_EQ(file["started"], "2025-03-02T10:30:00Z");  // the tests run in UTC
}

TEST(SubtitleCompanion, SourcesAndRanges) {
    struct Case {
        const char* name;
        SubtitleCompanion::Source source;
        std::optional<PlaybackRange> range;
        json expectedSource;
        json expectedRange;  // null: left out
        const char* timeBase;
    };
    // No duration is set here, and the expected object has no duration key: an unknown length is
    // left out, not written as null.
    SubtitleCompanion::Source file;
    file.kind = "mediaFile";
    file.fileName = "Sunday.mp3";
    SubtitleCompanion::Source fileWithLength = file;
    fileWithLength.duration = 3605.25;
    // An audio input that still has a range: the range is written, yet timeBase stays "session",
    // so the clock follows the kind of source and not the presence of a range.
    SubtitleCompanion::Source nothingLoaded;
    nothingLoaded.kind = "audioInput";
    // clang-format off
    const Case cases[] = {
        {"video, closed range", SubtitleCompanion::Source::youtube("dQw4w9WgXcQ"), PlaybackRange{30, 600},
         {{"kind", "youtube"}, {"videoID", "dQw4w9WgXcQ"}, {"url", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"}},
         {{"end", 600}, {"start", 30}}, "video"},
        {"video, open range", SubtitleCompanion::Source::youtube("dQw4w9WgXcQ"), PlaybackRange{0, std::nullopt},
         {{"kind", "youtube"}, {"videoID", "dQw4w9WgXcQ"}, {"url", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"}},
         {{"end", nullptr}, {"start", 0}}, "video"},
        {"file without a player item", file, PlaybackRange{0, std::nullopt},
         {{"fileName", "Sunday.mp3"}, {"kind", "mediaFile"}}, {{"end", nullptr}, {"start", 0}}, "video"},
        {"file with its length", fileWithLength, std::nullopt,
         {{"duration", 3605.25}, {"fileName", "Sunday.mp3"}, {"kind", "mediaFile"}}, nullptr, "video"},
        {"nothing loaded", nothingLoaded, PlaybackRange{12, 90}, {{"kind", "audioInput"}},
         {{"end", 90}, {"start", 12}}, "session"},
    };
    // clang-format on
    for (const auto& c : cases) {
        auto session = testing::audioInputSession(kStarted);
        session.source = c.source;
        session.range = c.range;
        json out = written(SubtitleCompanion::make({}, {}, "x.srt", session));
        EXPECT_EQ(out["source"], c.expectedSource) << c.name;
        // A null here stands for a missing key. An open range is a different case: its object is
        // present and holds an end that is null.
        if (c.expectedRange.is_null()) {
            EXPECT_FALSE(out.contains("range")) << c.name;
        } else {
            EXPECT_EQ(out["range"], c.expectedRange) << c.name;
        }
        EXPECT_EQ(out["timeBase"], c.timeBase) << c.name;
        EXPECT_EQ(out["lines"], json::array()) << c.name;
    }
}

TEST(SubtitleCompanion, NullsStayWrittenAndAbsentKeysAreLeftOut) {
    auto session = testing::audioInputSession(kStarted);
    session.user.userID.reset();
    session.pack.reset();
    TranscriptSegment verse = testing::segment("요한복음 3장 16절", 3, 3, Translation::pending());
    verse.recognized.reset();
    json out = written(SubtitleCompanion::make({verse}, {}, "x.srt", session));
    // contains has to be asked as well: operator[] on a non-const json inserts null for a missing
    // key, so is_null alone would also pass if userID had been left out.
    EXPECT_TRUE(out["user"].contains("userID"));
    EXPECT_TRUE(out["user"]["userID"].is_null());
    EXPECT_FALSE(out.contains("pack"));
    // Through a const reference operator[] cannot insert a missing key and requires it to exist,
    // so these null checks are not satisfied by a key created on the spot.
    const json& line = out["lines"][0];
    EXPECT_TRUE(line["caption"].is_null());
    EXPECT_TRUE(line["recognized"].is_null());
    EXPECT_TRUE(line["translator"].is_null());
    EXPECT_EQ(line["retries"], json::array());
    EXPECT_EQ(line["cues"], json::array());
    EXPECT_EQ(line["id"], verse.id.text());
    EXPECT_EQ(line["korean"], "요한복음 3장 16절");
}

TEST(SubtitleCompanion, CueNumbersFollowTheSrtFile) {
    TempFolder tmp;
    const std::string longCaption =
        "And the Lord said to Moses, go down to the people and tell them that I am the Lord your God, who brought "
        "you out of Egypt.";
    std::vector<TranscriptSegment> lines = {
        testing::done("A", 0, 8, longCaption, "T2"),
        testing::done("B", 9, 10, "   ", "T1"),
        testing::segment("C", 11, 12, Translation::untranslated(), "T1", {"still Korean"}),
        testing::done("D", 13, 14, "Amen."),
    };
    lines[0].detail->retries = {"leak", "reference"};
    auto companion = SubtitleCompanion::make(lines, {}, "s.srt", testing::audioInputSession(kStarted));
    auto file = tmp / "s.cantavo.json";
    companion.write(file);

    // Read back by jq, as a later reader would.
    EXPECT_EQ(testing::jq("[.lines[].cues]", file), "[[1,2],[],[],[3]]\n");
    // The blank caption is kept as it was although it has no cue, while the untranslated line has
    // null. A reader can thus tell the two apart even though both have an empty cues list.
    EXPECT_EQ(testing::jq("[.lines[].caption]", file), "[\"" + longCaption + "\",\"   \",null,\"Amen.\"]\n");
    // An untranslated line still names its translator, unlike the pending one in the test above,
    // which has null.
    EXPECT_EQ(testing::jq("[.lines[].translator]", file), "[\"T2\",\"T1\",\"T1\",\"T1\"]\n");
    EXPECT_EQ(testing::jq(".lines[0].retries", file), "[\"leak\",\"reference\"]\n");
    EXPECT_EQ(testing::jq(".lines[2].retries", file), "[\"still Korean\"]\n");
    // keys_unsorted gives the keys in file order, so this shows that the file itself is
    // alphabetical; jq's keys would sort them and hide a change.
    EXPECT_EQ(testing::jq(".lines[0] | keys_unsorted", file),
              "[\"caption\",\"cues\",\"end\",\"id\",\"korean\",\"recognized\",\"retries\",\"start\",\"translator\"]\n");
    EXPECT_EQ(testing::jq("keys_unsorted", file),
              "[\"app\",\"engine\",\"format\",\"from\",\"lines\",\"pack\",\"source\",\"srt\",\"started\",\"timeBase\","
              "\"to\",\"user\",\"version\"]\n");

    // The SRT written from the same lines, as Python's srt module reads it.
    std::vector<SubtitleFile::Line> subtitles;
    // Line C is filtered out here, while blank line B is passed on and gets no cue from cues. That
    // leaves 2 + 0 + 1 = 3 cues, matching the numbers in the companion.
    for (const auto& l : lines) {
        if (l.translation.isDone()) subtitles.push_back({l.start, l.end, l.translation.text});
    }
    auto srtFile = tmp / "s.srt";
    testing::writeFile(srtFile, SubtitleFile::srt(SubtitleFile::cues(subtitles)));
    auto parsed = testing::readWithPythonSrt(srtFile);
    // Stops the test on a wrong count, because the checks below index three entries.
    ASSERT_EQ(parsed.size(), 3u);
    // Line A is shown by cues 1 and 2, line D by cue 3.
    EXPECT_EQ(parsed[0].index, 1);
    EXPECT_EQ(parsed[0].content, "And the Lord said to Moses, go down\nto the people and tell them that");
    EXPECT_EQ(parsed[1].index, 2);
    EXPECT_EQ(parsed[1].content, "I am the Lord your God, who\nbrought you out of Egypt.");
    EXPECT_EQ(parsed[2].index, 3);
    EXPECT_EQ(parsed[2].content, "Amen.");
}

TEST(SubtitleCompanion, TimesFollowTheMediaClock) {
    // Session time 10 s was media time 100 s; at session 20 s the media had jumped to 200 s.
    MediaTimeline::Map timeline{{{10, 100}, {20, 200}}};
    std::vector<TranscriptSegment> lines = {
        testing::done("before the jump", 12, 14, "x"),      // 102 .. 104
        testing::done("across the jump", 19.5, 20.5, "y"),  // 109.5 .. 200.5, kept to its length
    };
    // Each time is offset from the latest map point at or before it: 12 becomes 100 + (12 - 10) =
    // 102.
    json out = written(SubtitleCompanion::make(lines, timeline, "x.srt", testing::audioInputSession(kStarted)));
    EXPECT_EQ(out["lines"][0]["start"], 102);
    EXPECT_EQ(out["lines"][0]["end"], 104);
    EXPECT_EQ(out["lines"][1]["start"], 109.5);
    // Mapped alone, the end would be 200.5 and the line would last 91 s. It is instead the mapped
    // start plus the session length, 109.5 + 1.
    EXPECT_EQ(out["lines"][1]["end"], 110.5);

    // An end 0.3 s past start + length is moved back; one within 0.25 s is kept.
    MediaTimeline::Map stretch{{{0, 0}, {5, 5.3}}};
    json far = written(SubtitleCompanion::make({testing::done("a", 4, 5, "x")}, stretch, "x.srt",
                                               testing::audioInputSession(kStarted)));
    // Session 4 to 5 maps to 4 to 5.3, but start plus length is 5; the excess of 0.3 is over the
    // tolerance, so the end becomes 5.
    EXPECT_EQ(far["lines"][0]["end"], 5);
    MediaTimeline::Map near{{{0, 0}, {5, 5.2}}};
    json kept = written(
        SubtitleCompanion::make({testing::done("a", 4, 5, "x")}, near, "x.srt", testing::audioInputSession(kStarted)));
    // Here the excess is only 0.2, so the mapped end stays.
    EXPECT_EQ(kept["lines"][0]["end"], 5.2);
}

TEST(SubtitleCompanion, StartedCarriesTheLocalOffset) {
    testing::InZone seoul("Asia/Seoul");
    // Built after the zone is set, so that 10:30 is Seoul time. kStarted is 10:30 UTC and would
    // read 19:30 here.
    Date started = dates::localDate(2025, 3, 2, 10, 30, 0);
    json out = written(SubtitleCompanion::make({}, {}, "x.srt", testing::audioInputSession(started)));
    EXPECT_EQ(out["started"], "2025-03-02T10:30:00+09:00");
}

TEST(SubtitleCompanion, WritesPrettyWithSlashesAsTheyAre) {
    TempFolder tmp;
    auto session = testing::audioInputSession(kStarted);
    session.source = SubtitleCompanion::Source::youtube("dQw4w9WgXcQ");
    auto file = tmp / "c.cantavo.json";
    SubtitleCompanion::make({}, {}, "x.srt", session).write(file);
    // Looks at the raw text because JSON also allows a slash to be escaped, and a parser returns
    // the same string for both spellings.
    std::string text = files::read(file);
    EXPECT_NE(text.find("\"https://www.youtube.com/watch?v=dQw4w9WgXcQ\""), std::string::npos);
    // A line feed and two spaces before a top-level key show the indented layout.
    EXPECT_NE(text.find("\n  \"app\""), std::string::npos);
    EXPECT_EQ(testing::jq(".source.url", file), "\"https://www.youtube.com/watch?v=dQw4w9WgXcQ\"\n");
    // A write into a folder that is not there fails and leaves nothing behind.
    EXPECT_THROW(SubtitleCompanion::make({}, {}, "x.srt", session).write(tmp / "missing" / "c.json"), FileError);
}

}  // namespace
}  // namespace cantavo
