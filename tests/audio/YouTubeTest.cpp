/*
 * Checks how links and typed text become video and playlist IDs, how IDs become links, labels and
 * a probe page, and how a title is fetched. The URL tests are tables or direct calls on pure text.
 * The title tests point the fetch at a local server through the options, so each one sets the
 * answer and can look at the request that was sent. A refusal shows as nullopt throughout, which
 * keeps an unchecked ID out of pages and requests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "audio/PlaybackRange.h"
#include "audio/YouTubeTitle.h"
#include "audio/YouTubeURL.h"
#include "core/MainExecutor.h"
#include "support/LoopbackServer.h"

namespace cantavo {
namespace {

using testing::LoopbackServer;

// Hosts are compared whole and without regard to case: a known name at the start of a longer host,
// or at the end of one as in evilyoutube.com, does not count. The ID is judged after
// percent-decoding. With %3C read as "<" the ID has the right 11 characters, so it is refused for
// the character and not for its length.
TEST(YouTubeURL, VideoIDOfLinksAndBareIDs) {
    struct Case {
        const char* text;
        std::optional<std::string> id;
    };
    // clang-format off
    const Case cases[] = {
        {"dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"  dQw4w9WgXcQ\n", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://youtube.com/watch?feature=share&v=dQw4w9WgXcQ&t=42s", "dQw4w9WgXcQ"},
        {"https://m.youtube.com/watch?v=dQw4w9WgXcQ#top", "dQw4w9WgXcQ"},
        {"https://music.youtube.com/watch?v=dQw4w9WgXcQ&list=PL1234", "dQw4w9WgXcQ"},
        {"http://www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"HTTPS://WWW.YOUTUBE.COM/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://youtu.be/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://youtu.be/dQw4w9WgXcQ?si=abc&t=10", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/embed/dQw4w9WgXcQ?start=5", "dQw4w9WgXcQ"},
        {"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/shorts/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/live/dQw4w9WgXcQ?feature=share", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch?v=dQw4w9WgXc", std::nullopt},     // 10 characters
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQQ", std::nullopt},   // 12
        {"https://www.youtube.com/watch?v=dQw4w9W%3CXcQ", std::nullopt},  // "<"
        {"https://www.youtube.com/watch?v=dQw4w9W\"XcQ", std::nullopt},
        {"https://www.youtube.com/playlist?list=PLx0sYbCqOb8TBPRdmBHs5Iftvv9TPboYG", std::nullopt},
        {"https://www.youtube.com/", std::nullopt},
        {"https://youtu.be/", std::nullopt},
        {"https://www.youtube.com.evil.example/watch?v=dQw4w9WgXcQ", std::nullopt},
        {"https://evilyoutube.com/watch?v=dQw4w9WgXcQ", std::nullopt},
        {"https://vimeo.com/dQw4w9WgXcQ", std::nullopt},
        {"ftp://youtube.com/watch?v=dQw4w9WgXcQ", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"dQw4w9WgXc!", std::nullopt},
        {"", std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(YouTubeURL::videoID(c.text), c.id) << c.text;
}

// A playlist ID has no fixed length, so the tests accept anything from 6 to 34 characters and
// refuse an empty one. That is also why a bare "PL123" is not taken: without a link around it
// nothing marks it as a playlist, whereas a bare video ID is known by its form. The encoded quote
// and tag are decoded before the check and then refused.
TEST(YouTubeURL, PlaylistIDOfLinksOnTheSite) {
    struct Case {
        const char* text;
        std::optional<std::string> id;
    };
    // clang-format off
    const Case cases[] = {
        {"https://www.youtube.com/playlist?list=PLx0sYbCqOb8TBPRdmBHs5Iftvv9TPboYG",
         "PLx0sYbCqOb8TBPRdmBHs5Iftvv9TPboYG"},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PL_a-b&index=2", "PL_a-b"},
        {"https://youtu.be/dQw4w9WgXcQ?list=OLAK5uy_x", "OLAK5uy_x"},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", std::nullopt},
        {"https://www.youtube.com/playlist?list=", std::nullopt},
        {"https://www.youtube.com/playlist?list=PL%22%3B%3C%2Fscript%3E", std::nullopt},  // "\";</script>"
        {"https://www.youtube.com/playlist?list=PL abc", std::nullopt},
        {"https://example.com/playlist?list=PL123", std::nullopt},
        {"PL123", std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(YouTubeURL::playlistID(c.text), c.id) << c.text;
}

TEST(YouTubeURL, WatchURL) {
    EXPECT_EQ(YouTubeURL::watchURL("dQw4w9WgXcQ", 0), "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    // The start is cut down to whole seconds, so 90.7 gives t=90s; zero and negative starts leave
    // the parameter out. The ID is checked here too, since the text goes straight into the link.
    EXPECT_EQ(YouTubeURL::watchURL("dQw4w9WgXcQ", 90.7), "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=90s");
    EXPECT_EQ(YouTubeURL::watchURL("dQw4w9WgXcQ", -3), "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    EXPECT_EQ(YouTubeURL::watchURL("dQw4w9WgXcQ&x=1", 0), std::nullopt);
    EXPECT_EQ(YouTubeURL::watchURL("", 0), std::nullopt);
}

// A start beyond what a count of seconds holds (or not a number) is left out, never converted.
TEST(YouTubeURL, WatchURLLeavesOutAStartNoVideoReaches) {
    const std::string plain = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
    // A signed 64-bit count ends near 9.223e18, so 9.2e18 still fits and 9.3e18 does not.
    // Converting a double outside that range, or a NaN, is undefined behaviour in C++, so the
    // range has to be tested before the conversion.
    EXPECT_EQ(YouTubeURL::watchURL("dQw4w9WgXcQ", 9.2e18), plain + "&t=9200000000000000000s");
    for (double start : {9.3e18, 1e300, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_EQ(YouTubeURL::watchURL("dQw4w9WgXcQ", start), plain) << start;
    }
    EXPECT_EQ(PlaybackRange::text(1e300), "0:00");
    EXPECT_EQ(PlaybackRange::text(3725.9), "1:02:05");
}

TEST(YouTubeURL, ErrorMessagesAndRefusals) {
    EXPECT_EQ(YouTubeURL::refusedInPlayerErrors(), (std::set<int>{101, 150, 151, 152, 153}));
    std::set<std::string> texts;
    // Four known codes and one unknown, 7. Collecting the texts in a set makes any two equal ones
    // show up as a smaller size.
    for (int code : {2, 5, 100, 101, 7}) {
        auto text = YouTubeURL::errorMessage(code);
        EXPECT_FALSE(text.empty());
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 5u);  // each case has its own text
    // These codes share the text of 101, being further forms of the same refusal to play in an
    // embedded player; an unknown code must at least show its number.
    for (int code : {150, 151, 152, 153}) EXPECT_EQ(YouTubeURL::errorMessage(code), YouTubeURL::errorMessage(101));
    EXPECT_THAT(YouTubeURL::errorMessage(7), ::testing::HasSubstr("7"));
}

// What counts is the text inserted between the shared start and the shared end: "abc" to "abXYc"
// leaves "XY", two characters, so a paste. The shared parts must not overlap, or repeated letters
// would be miscounted: "aaa" to "aaaa" is one new letter. Characters are those a reader sees, not
// bytes, so a three-byte Hangul syllable is one and a combining accent adds none.
TEST(YouTubeURL, PasteIsMoreThanOneCharacterInsertedAtOnce) {
    struct Case {
        const char* before;
        const char* after;
        bool paste;
    };
    // clang-format off
    const Case cases[] = {
        {"", "h", false},
        {"", "https://youtu.be/dQw4w9WgXcQ", true},
        {"https://youtu.be/dQw4w9WgXc", "https://youtu.be/dQw4w9WgXcQ", false},
        {"abc", "abXYc", true},
        {"abc", "abXc", false},
        {"aaa", "aaaa", false},  // one more of the same letter
        {"aaa", "aaaaa", true},
        {"abc", "ab", false},    // deletion
        {"abc", "", false},
        {"abc", "xyz", true},    // everything replaced by a paste
        {"", "\xED\x95\x9C", false},           // one Hangul syllable
        {"", "\xED\x95\x9C\xEA\xB8\x80", true},  // two
        {"e", "e\xCC\x81", false},  // a combining accent joins the letter
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(YouTubeURL::isPaste(c.before, c.after), c.paste) << c.before << " -> " << c.after;
}

// The page and the code that reads its console must agree on the message prefix, so the prefix is
// looked for in the page text. The bad IDs contain a quote, a tag, a space or a backslash, which
// could end or alter the script's string; for them no page is made at all.
TEST(YouTubeURL, ProbePageEmbedsTheCheckedPlaylistID) {
    auto page = YouTubeURL::playlistProbeHTML("PLx0sYbCqOb8_TB-Rd");
    ASSERT_TRUE(page);
    EXPECT_THAT(*page, ::testing::HasSubstr("var listID = \"PLx0sYbCqOb8_TB-Rd\";"));
    EXPECT_THAT(*page, ::testing::HasSubstr("https://www.youtube.com/iframe_api"));
    EXPECT_THAT(*page, ::testing::HasSubstr("cantavo-playlist:"));
    EXPECT_THAT(*page, ::testing::HasSubstr("getPlaylist()"));
    for (const char* bad : {"", "PL\";alert(1);//", "PL</script><script>alert(1)</script>", "PL abc", "PL\\x"}) {
        EXPECT_EQ(YouTubeURL::playlistProbeHTML(bad), std::nullopt) << bad;
    }
}

TEST(YouTubeTitle, Label) {
    EXPECT_EQ(YouTubeTitle::label("dQw4w9WgXcQ", std::string("Sunday Sermon")), "Sunday Sermon [dQw4w9WgXcQ]");
    // An empty title is treated like a missing one, so the label does not begin with a blank
    // before the ID.
    EXPECT_EQ(YouTubeTitle::label("dQw4w9WgXcQ", std::string()), "YouTube dQw4w9WgXcQ");
    EXPECT_EQ(YouTubeTitle::label("dQw4w9WgXcQ", std::nullopt), "YouTube dQw4w9WgXcQ");
}

TEST(YouTubeTitle, FetchReadsTheTitleOfTheOEmbedAnswer) {
    LoopbackServer server(200, R"({"title":"Psalm 23 \u2014 \"The Lord is my shepherd\"","author_name":"Church"})");
    ManualExecutor executor;
    YouTubeTitle::Options options;
    options.base = server.base();
    auto handle = spawn(executor, YouTubeTitle::fetch("dQw4w9WgXcQ", options));
    // The fetch is a task on the manual executor, so it makes no progress until the executor is
    // run. Its result is read only after isDone has been asserted.
    executor.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.result(), std::optional<std::string>("Psalm 23 \u2014 \"The Lord is my shepherd\""));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The watch link is one value inside another query, so its own ? and = are percent-encoded;
    // left as they are, they could be read as part of the outer request.
    EXPECT_EQ(requests[0],
              "GET /oembed?url=https%3A%2F%2Fwww.youtube.com%2Fwatch%3Fv%3DdQw4w9WgXcQ&format=json HTTP/1.1");
}

// Each row fails at a different step: the 404 has a readable title, so its status alone must
// refuse it, while the 200 answers fail on the JSON, on an empty title, on a number or on an
// array. The caller sees the same nullopt for each and can fall back to the label with the ID.
TEST(YouTubeTitle, AnyFailureGivesNoTitle) {
    struct Case {
        int status;
        const char* body;
    };
    for (const Case& c :
         {Case{404, R"({"title":"Not this"})"}, Case{200, "<html>not json</html>"}, Case{200, R"({"title":""})"},
          Case{200, R"({"title":42})"}, Case{200, R"(["title"])"}, Case{401, "Unauthorized"}}) {
        LoopbackServer server(c.status, c.body);
        YouTubeTitle::Options options;
        options.base = server.base();
        EXPECT_EQ(YouTubeTitle::fetchNow("dQw4w9WgXcQ", options), std::nullopt) << c.status << " " << c.body;
    }
    // An answer too long for a title is not read.
    {
        // The answer is valid JSON with status 200 and a title of 307200 letters, so its size is
        // the one reason to refuse it.
        LoopbackServer server(200, R"({"title":")" + std::string(300 * 1024, 'a') + R"("})");
        YouTubeTitle::Options options;
        options.base = server.base();
        EXPECT_EQ(YouTubeTitle::fetchNow("dQw4w9WgXcQ", options), std::nullopt);
    }
    // A bad ID is never sent; a server that is not there gives none.
    LoopbackServer server(200, R"({"title":"x"})");
    YouTubeTitle::Options options;
    options.base = server.base();
    EXPECT_EQ(YouTubeTitle::fetchNow("not an id", options), std::nullopt);
    // The server would have answered with a title, so both the missing result and the empty
    // request list show that the ID was checked before a connection was made.
    EXPECT_TRUE(server.requests().empty());
    // Nothing is expected to listen on port 1. The short timeout bounds the wait should the
    // connection hang instead of being refused.
    options.base = "http://127.0.0.1:1/oembed";
    options.timeout = Seconds(2);
    EXPECT_EQ(YouTubeTitle::fetchNow("dQw4w9WgXcQ", options), std::nullopt);
}

}  // namespace
}  // namespace cantavo
