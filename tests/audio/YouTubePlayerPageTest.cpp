// The web player's page and the reports its console carries, and the list the playlist page
// reports: what is read as a report and what is dropped.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "audio/YouTubePlayerPage.h"
#include "audio/YouTubePlaylist.h"
#include "audio/YouTubeURL.h"
#include "support/CommaDecimalLocale.h"
#include "support/HostileTexts.h"

namespace cantavo {
namespace {

using Report = YouTubePlayerPage::Report;
using Kind = Report::Kind;

// A report is the prefix followed by a JSON object with exactly one known key of the right type.
// The fields of Report that a kind does not use stay zero, so an error of 150 compares as a time
// of 0 and a code of 150.
TEST(YouTubePlayerPage, ReadsOnlyReportsOfTheRightForm) {
    struct Case {
        std::string message;
        std::optional<Report> report;
    };
    const std::string p(YouTubePlayerPage::kMessagePrefix);
    // The refused rows sit close to accepted ones. State 5 is read and 6 is not; "ended" must be
    // true, not 1; 1e400 is beyond a double and 99999999999 beyond a 32-bit int. Two keys at once
    // are refused although each would pass alone, and so are 300 trailing blanks, which JSON
    // itself would permit.
    const Case cases[] = {
        {p + R"({"time":12.5})", Report{Kind::time, 12.5, 0}},
        {p + R"({"time":0})", Report{Kind::time, 0, 0}},
        {p + R"({"ended":true})", Report{Kind::ended, 0, 0}},
        {p + R"({"error":150})", Report{Kind::error, 0, 150}},
        {p + R"({"error":2})", Report{Kind::error, 0, 2}},
        {p + R"({"state":-1})", Report{Kind::state, 0, -1}},
        {p + R"({"state":5})", Report{Kind::state, 0, 5}},
        // Of the wrong form.
        {R"({"time":12.5})", std::nullopt},
        {"cantavo-playlist:[]", std::nullopt},
        {p, std::nullopt},
        {p + "not json", std::nullopt},
        {p + R"({"time":"12"})", std::nullopt},
        {p + R"({"time":-1})", std::nullopt},
        {p + R"({"time":1e400})", std::nullopt},
        {p + R"({"time":null})", std::nullopt},
        {p + R"({"ended":false})", std::nullopt},
        {p + R"({"ended":1})", std::nullopt},
        {p + R"({"error":150.5})", std::nullopt},
        {p + R"({"error":-3})", std::nullopt},
        {p + R"({"error":99999999999})", std::nullopt},
        {p + R"({"state":6})", std::nullopt},
        {p + R"({"time":1,"ended":true})", std::nullopt},
        {p + R"({})", std::nullopt},
        {p + R"([{"time":1}])", std::nullopt},
        {p + R"({"volume":50})", std::nullopt},
        {p + R"({"time":1})" + " trailing", std::nullopt},
        {p + R"({"time":1})" + std::string(300, ' '), std::nullopt},
        {p + "{\"error\":\"\xff\xfe\"}", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(YouTubePlayerPage::parse(c.message), c.report) << c.message;
}

// Each text is tried bare, behind the player's prefix and behind the playlist's prefix. The
// prefixed forms matter most, since they get past the first test and reach the JSON reading.
TEST(YouTubePlayerPage, HostileMessagesAreNoReports) {
    const std::string p(YouTubePlayerPage::kMessagePrefix);
    for (const auto& hostile : testing::hostileTexts()) {
        EXPECT_EQ(YouTubePlayerPage::parse(hostile.text), std::nullopt) << hostile.name;
        EXPECT_EQ(YouTubePlayerPage::parse(p + hostile.text), std::nullopt) << hostile.name;
        EXPECT_EQ(YouTubePlaylist::videoIDs(std::string(YouTubeURL::kProbeMessagePrefix) + hostile.text), std::nullopt)
            << hostile.name;
    }
    // A parser that recurses once per bracket could exhaust the stack on 100000 of them; the
    // answer must be a plain refusal, for both kinds of message.
    EXPECT_EQ(YouTubePlayerPage::parse(p + std::string(100000, '[')), std::nullopt);
    EXPECT_EQ(YouTubePlaylist::videoIDs("cantavo-playlist:" + std::string(100000, '[')), std::nullopt);
}

TEST(YouTubePlayerPage, APageOnlyForAVideoID) {
    const PlaybackRange whole{};
    // The first IDs have the wrong length (0, 10 and 12). Others, such as the one with a quote in
    // it or the one with a space, are exactly 11 bytes long, so it is the check of the characters
    // that must refuse them.
    for (const char* id : {"", "dQw4w9WgXc", "dQw4w9WgXcQQ", "dQw4w9WgX\"Q", "</script>a", "a'b\"c<d>e&f",
                           "dQw4w9WgXc\xff", "dQw4w9W gXc"}) {
        EXPECT_EQ(YouTubePlayerPage::html(id, whole, true), std::nullopt) << id;
    }
    // The range is written into the script with three decimals, so 90.5 becomes 90.500. A range
    // without an end, as in the second page, becomes the script's null, not a number that would
    // stop playback.
    const auto page = YouTubePlayerPage::html("dQw4w9WgXcQ", PlaybackRange{90.5, 120}, false);
    ASSERT_TRUE(page);
    EXPECT_NE(page->find(R"(videoID: "dQw4w9WgXcQ", start: 90.500, end: 120.000, playing: false)"), std::string::npos);
    EXPECT_NE(page->find(R"(api.src = "https://www.youtube.com/iframe_api";)"), std::string::npos);
    const auto open = YouTubePlayerPage::html("dQw4w9WgXcQ", PlaybackRange{0, std::nullopt}, true);
    ASSERT_TRUE(open);
    EXPECT_NE(open->find("start: 0.000, end: null, playing: true"), std::string::npos);
}

// "start: 600,000" would be two arguments, and the page's script would not run at all.
TEST(YouTubePlayerPage, TheScriptsNumbersAreTheSameUnderACommaDecimalLocale) {
    testing::CommaDecimalLocale comma;
    // Stops the test if the locale did not take effect; with a decimal point in force the check
    // below would pass without proving anything.
    ASSERT_TRUE(comma.active());
    const auto page = YouTubePlayerPage::html("dQw4w9WgXcQ", PlaybackRange{600, 630.25}, true);
    ASSERT_TRUE(page);
    EXPECT_NE(page->find(R"(videoID: "dQw4w9WgXcQ", start: 600.000, end: 630.250, playing: true)"), std::string::npos)
        << *page;
}

TEST(YouTubePlayerPage, ScriptStringsCannotEndTheirScript) {
    // An HTML parser looks for the closing tag before any script runs, so <, > and & are written
    // as escapes. U+2028 and U+2029 count as line ends in older JavaScript and would break the
    // literal. The string with a NUL is given its length, 5, because it would otherwise end at the
    // NUL; an invalid byte becomes U+FFFD, while valid Korean text passes unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"</script><script>alert(1)</script>", R"("\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e")"},
        {"<!-- x", R"("\u003c!-- x")"},
        {"a&b", R"("a\u0026b")"},
        {"line\nbreak\r\t", R"("line\nbreak\r\t")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
        {"bad \xff end", "\"bad \xEF\xBF\xBD end\""},
        {"한국어", "\"한국어\""},
    };
    for (const auto& [text, literal] : cases) EXPECT_EQ(YouTubePlayerPage::scriptString(text), literal) << text;
}

// An empty list is a valid answer and differs from no answer: [] gives an empty vector, a
// malformed message gives nullopt. Order and repeats are kept. One bad entry refuses the whole
// list instead of being skipped, as with the 7 after a good ID.
TEST(YouTubePlaylist, ReadsTheListOfVideoIDsInOrder) {
    struct Case {
        std::string message;
        std::optional<std::vector<std::string>> ids;
    };
    const Case cases[] = {
        {R"(cantavo-playlist:["dQw4w9WgXcQ","9bZkp7q19f0","kJQP7kiw5Fk"])",
         std::vector<std::string>{"dQw4w9WgXcQ", "9bZkp7q19f0", "kJQP7kiw5Fk"}},
        {"cantavo-playlist:[]", std::vector<std::string>{}},
        {R"(cantavo-playlist:["dQw4w9WgXcQ","dQw4w9WgXcQ"])", std::vector<std::string>{"dQw4w9WgXcQ", "dQw4w9WgXcQ"}},
        {R"(["dQw4w9WgXcQ"])", std::nullopt},
        {R"(cantavo-player:["dQw4w9WgXcQ"])", std::nullopt},
        {"cantavo-playlist:", std::nullopt},
        {"cantavo-playlist:{}", std::nullopt},
        {R"(cantavo-playlist:["dQw4w9WgXcQ",7])", std::nullopt},
        {R"(cantavo-playlist:["dQw4w9WgXcQ","</script>"])", std::nullopt},
        {R"(cantavo-playlist:["short"])", std::nullopt},
        {R"(cantavo-playlist:[["dQw4w9WgXcQ"]])", std::nullopt},
        {R"(cantavo-playlist:["dQw4w9WgXcQ"] extra)", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(YouTubePlaylist::videoIDs(c.message), c.ids) << c.message;
}

}  // namespace
}  // namespace cantavo
