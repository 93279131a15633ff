/*
 * Holds the feed's JSON to exact strings and checks the rules that fill it. States are built by
 * hand and written out, styles are read from in-memory settings together with the fake worship
 * look, and finished lines are picked from the fake content's segments. Each test builds its own
 * objects, so their order does not matter. Two of the written texts also go through a separate
 * JSON parser, which throws on malformed input.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/Settings.h"
#include "feed/ProjectorFeedState.h"
#include "feed/FeedFakes.h"
#include "support/CommaDecimalLocale.h"

namespace cantavo {
namespace {

using testing::FakeContent;
using testing::FakeWorshipLook;

// Comparing the whole string fixes the key order and number formats too: colour parts have four
// decimals, while a whole size is written as 60 without a decimal point.
TEST(ProjectorFeedStateTest, WritesTheRunningSessionExactly) {
    ProjectorFeedState state;
    state.running = true;
    state.lines = {"Good morning.", "Let us pray."};
    EXPECT_EQ(state.json(),
              R"({"running":true,"lines":["Good morning.","Let us pray."],"layout":"page","size":60,)"
              R"("text":"1.0000,1.0000,0.0000,1.0000","background":"0.0000,0.0000,0.0000,1.0000",)"
              R"("lyricStyle":"lower","lyricSize":60,"banner":"0.0700,0.2000,0.4500,0.9000"})");
}

// An empty list is still written, as [], whereas the notice, lyrics and verse, having no value,
// lose their keys altogether.
TEST(ProjectorFeedStateTest, TheEmptyStateLeavesAbsentValuesOut) {
    EXPECT_EQ(ProjectorFeedState::empty().json(),
              R"({"running":false,"lines":[],"layout":"page","size":60,"text":"1.0000,1.0000,0.0000,1.0000",)"
              R"("background":"0.0000,0.0000,0.0000,1.0000","lyricStyle":"lower","lyricSize":60,)"
              R"("banner":"0.0700,0.2000,0.4500,0.9000"})");
}

TEST(ProjectorFeedStateTest, WritesLyricsNoticeAndVerseWithSlashesAndKoreanAsTheyAre) {
    ProjectorFeedState state;
    state.notice = "Live captions have stopped.";
    state.lyrics = std::vector<std::vector<std::string>>{{"주 하나님 지으신 모든 세계", "O Lord my God / when I"}};
    state.style.layout = ProjectorLayout::lowerThird;
    state.style.size = 72.5;
    state.style.lyricStyle = LyricStyle::banner;
    state.verse = BibleVerseContent{{{"John 3:16", "For God so loved the world"}}};
    const std::string json = state.json();
    EXPECT_EQ(json,
              R"({"running":false,"lines":[],"notice":"Live captions have stopped.",)"
              R"("lyrics":[["주 하나님 지으신 모든 세계","O Lord my God / when I"]],"layout":"lowerThird","size":72.5,)"
              R"("text":"1.0000,1.0000,0.0000,1.0000","background":"0.0000,0.0000,0.0000,1.0000",)"
              R"("lyricStyle":"banner","lyricSize":60,"banner":"0.0700,0.2000,0.4500,0.9000",)"
              R"("verse":{"blocks":[{"reference":"John 3:16","text":"For God so loved the world"}]}})");
    // A strict outside reader takes it.
    EXPECT_EQ(nlohmann::json::parse(json)["verse"]["blocks"][0]["reference"], "John 3:16");
}

// The page reads the colours and sizes as the C library writes them in English: a desktop whose
// locale writes "0,5" must not turn yellow captions on black into black on black.
TEST(ProjectorFeedStateTest, WritesTheSameNumbersUnderACommaDecimalLocale) {
    testing::CommaDecimalLocale comma;
    // Without a comma locale in force the test would pass and prove nothing, so it stops here.
    ASSERT_TRUE(comma.active());
    ProjectorFeedState state;
    state.style.size = 72.5;
    state.style.text = RGBAColor{1, 0.5, 0, 1};
    EXPECT_EQ(state.json(),
              R"({"running":false,"lines":[],"layout":"page","size":72.5,"text":"1.0000,0.5000,0.0000,1.0000",)"
              R"("background":"0.0000,0.0000,0.0000,1.0000","lyricStyle":"lower","lyricSize":60,)"
              R"("banner":"0.0700,0.2000,0.4500,0.9000"})");
}

// A heard line may hold any bytes; browsers and strict readers refuse a body that is not UTF-8.
TEST(ProjectorFeedStateTest, AnIllFormedByteInALineIsWrittenAsAReplacementCharacter) {
    ProjectorFeedState state;
    state.running = true;
    // The byte 0xFF occurs nowhere in valid UTF-8, so it is ill-formed whatever stands beside it.
    state.lines = {"Good \xFF"
                   "morning."};
    const std::string json = state.json();
    // One bad byte becomes one U+FFFD, and the space before it and the letters after it survive.
    EXPECT_NE(json.find("\"lines\":[\"Good \uFFFDmorning.\"]"), std::string::npos) << json;
    EXPECT_EQ(nlohmann::json::parse(json)["lines"][0], "Good \uFFFDmorning.");
}

TEST(ProjectorStyleTest, ReadsTheProjectorSettingsWithTheirDefaults) {
    auto defaults = Settings::inMemory();
    FakeWorshipLook worship;
    // With nothing stored, the fake look's own starting values must also equal those of a default
    // ProjectorStyle for this to hold.
    EXPECT_EQ(ProjectorStyle::current(*defaults, worship), ProjectorStyle{});

    // Each text here is unusable: an unknown layout name, a colour part of 2, and a colour of
    // three parts instead of four. Each falls back to its default, while the size, a readable
    // number, is limited instead: 300 becomes 100.
    defaults->setString("projectorLayout", "sideways");
    defaults->setString("projectorText", "2,0,0,1");
    defaults->setString("projectorBackground", "0,0,1");
    defaults->setNumber("captionSize", 300);
    ProjectorStyle style = ProjectorStyle::current(*defaults, worship);
    EXPECT_EQ(style.layout, ProjectorLayout::page);
    EXPECT_EQ(style.text.storage(), "1.0000,1.0000,0.0000,1.0000");
    EXPECT_EQ(style.background.storage(), "0.0000,0.0000,0.0000,1.0000");
    EXPECT_EQ(style.size, 100);

    defaults->setString("projectorLayout", "lowerThird");
    defaults->setString("projectorText", "0,1,0,0.5");
    // Below the range this time: 12 is raised to 40. The lyric style, size and banner come from
    // the worship look, not from the settings.
    defaults->setNumber("captionSize", 12);
    worship.shownStyle = LyricStyle::corner;
    worship.size = 90;
    worship.banner = {1, 0, 0, 1};
    style = ProjectorStyle::current(*defaults, worship);
    EXPECT_EQ(style.layout, ProjectorLayout::lowerThird);
    EXPECT_EQ(style.text.storage(), "0.0000,1.0000,0.0000,0.5000");
    EXPECT_EQ(style.size, 40);
    EXPECT_EQ(style.lyricStyle, LyricStyle::corner);
    EXPECT_EQ(style.lyricSize, 90);
    EXPECT_EQ(style.banner, (RGBAColor{1, 0, 0, 1}));
}

TEST(StreamFeedLinesTest, KeepsTheNewestSixtyFinishedLinesWithTheirPositions) {
    FakeContent content;
    content.add(TranscriptSegment::Translation::pending());
    content.add(TranscriptSegment::Translation::failed());
    content.add(TranscriptSegment::Translation::untranslated());
    content.add(" \n\t ");
    // The spaces and line break around the text must be gone in the result.
    for (int i = 0; i < 61; ++i) content.add("  Line " + std::to_string(i) + "\n");
    const auto refs = StreamFeedLines::finished(content.lines, true, std::nullopt);
    ASSERT_EQ(refs.size(), 60u);
    EXPECT_EQ(refs.front().text, "Line 1");
    EXPECT_EQ(refs.front().ordinal, 5u);
    EXPECT_EQ(refs.front().id, content.lines[5].id);
    EXPECT_EQ(refs.back().text, "Line 60");
    EXPECT_EQ(refs.back().ordinal, 64u);

    // Nothing is given while the session is not running, nor when the last argument holds a value,
    // even an empty list: its presence decides, not its contents.
    EXPECT_TRUE(StreamFeedLines::finished(content.lines, false, std::nullopt).empty());
    EXPECT_TRUE(StreamFeedLines::finished(content.lines, true, std::vector<std::vector<std::string>>{}).empty());
}

// The notice follows from the language alone, so no content or session is set up.
TEST(StreamFeedLinesTest, StoppedNoticeInEachCaptionLanguage) {
    const std::pair<TargetLanguage, const char*> cases[] = {
        {TargetLanguage::korean, "실시간 자막이 중지되었습니다."},
        {TargetLanguage::english, "Live captions have stopped."},
        {TargetLanguage::japanese, "リアルタイム字幕は停止しました。"},
        {TargetLanguage::chinese, "实时字幕已停止。"},
        {TargetLanguage::spanish, "Los subtítulos en vivo se han detenido."},
        {TargetLanguage::portuguese, "As legendas ao vivo foram interrompidas."}};
    for (const auto& [language, text] : cases) EXPECT_EQ(StreamFeedLines::stoppedNotice(language), text);
}

}  // namespace
}  // namespace cantavo
