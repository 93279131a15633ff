// The web video link: its title from the video site's oEmbed answer (a loopback server here), the
// playlist read in the background, the player's errors, and the browser for a refused video.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControllerRig.h"
#include "audio/YouTubeURL.h"
#include "controller/PlaylistReader.h"
#include "support/LoopbackServer.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::ControllerRig;
using Kind = CantavoViewModel::YouTubePlaylistState::Kind;

// Runs the session controller on a fake clock and checks what a web video link does to titles,
// playlist state, refusals and the browser. ScriptedReads decides how a playlist read answers and
// records what it was asked. VideoRig hands those reads, and a loopback title server if there is
// one, to the controller through the rig's adjust hook, so a test sets `titles` before it calls
// make(). A test then sets a link, moves the clock or runs the executor until idle, and compares
// the view model's values and the log. RecordingOpener takes the place of the desktop's opener for
// the browser test.
constexpr const char* kVideo = "dQw4w9WgXcQ";
constexpr const char* kOther = "9bZkp7q19f0";
constexpr const char* kList = "PLx0sYbCqOb8TBPRdmBHs5Iftvv9TPboYG";
constexpr const char* kOtherList = "PL590L5WQmH8fJ54F369BLDSqIwcs-TCfs";

std::string watch(const std::string& id) { return "https://www.youtube.com/watch?v=" + id; }
std::string listed(const std::string& id, const std::string& list) { return watch(id) + "&list=" + list; }
// Names a list but no video, so whatever video the controller shows or titles must come from the
// playlist read.
std::string listOnly(const std::string& list) { return "https://www.youtube.com/playlist?list=" + list; }

// Playlist reads of the test: each answers after `seconds` on the fake clock, or never.
struct ScriptedReads {
    // The factory in VideoRig makes a new reader on each call. They share one ScriptedReads by
    // reference, so pages and timeouts from separate reads add up in one place.
    struct Reader : controller::PlaylistReader {
        explicit Reader(ScriptedReads& reads) : reads_(reads) {}
        Task<std::optional<std::vector<std::string>>> read(std::string page, Seconds timeout) override {
            reads_.pages.push_back(page);
            // The limit is only recorded, not kept: the wait below ignores it, so a read longer
            // than the limit ends in time only if the caller ends it.
            reads_.timeouts.push_back(timeout.count());
            co_await sleepFor(Seconds(reads_.seconds));
            co_return reads_.videos;
        }
        ScriptedReads& reads_;
    };
    double seconds = 1;
    // No value stands for a read that ended without a list. It is looked at after the wait, when
    // the read answers.
    std::optional<std::vector<std::string>> videos = std::vector<std::string>{kVideo, kOther};
    std::vector<std::string> pages;
    std::vector<double> timeouts;
};

// The order of the members matters: `rig` is declared last and so destroyed first, while the reads
// and the title server that its context refers to still exist. The hook captures `this`, so the
// object must stay where it was made.
struct VideoRig {
    VideoRig() {
        rig.server->addSource("speakers.monitor", "Monitor of Speakers", 48000, 2, true);
        rig.adjust = [this](CantavoViewModel::Context& context) {
            context.playlistReader = [this] { return std::make_unique<ScriptedReads::Reader>(reads); };
            // Without a title server the context keeps the address it came with, so a test that
            // checks titles has to set one up first.
            if (titles) context.videoTitles.base = titles->base();
        };
    }
    // Gives a controller with its engines loaded and web video input chosen, but no link set and
    // no session started, so each test picks its own moment for both.
    CantavoViewModel& make() {
        auto& c = rig.make();
        rig.loadEngines();
        c.setInputMode(InputMode::youtube);
        return c;
    }
    ScriptedReads reads;
    std::unique_ptr<testing::LoopbackServer> titles;
    ControllerRig rig;
};

TEST(WebVideos, TheTitleComesFromTheOEmbedAnswerAndLabelsTheSession) {
    VideoRig v;
    v.titles = std::make_unique<testing::LoopbackServer>(200, R"({"title":"Sunday Sermon","author_name":"Church"})");
    auto& c = v.make();
    c.setYoutubeURLString(watch(kVideo));
    // The title is fetched by a task, so it is there only after the executor has run.
    v.rig.executor.runUntilIdle();
    ASSERT_EQ(c.videoTitles().count(kVideo), 1u);
    EXPECT_EQ(c.videoTitles().at(kVideo), "Sunday Sermon");
    ASSERT_EQ(v.titles->requests().size(), 1u);
    // The watch link travels as a query value inside another link, so its own "?v=" arrives
    // percent-encoded as "%3Fv%3D".
    EXPECT_THAT(v.titles->requests()[0], ::testing::HasSubstr("watch%3Fv%3D" + std::string(kVideo)));
    // A known title is not asked for again.
    c.setYoutubeURLString(watch(kVideo));
    v.rig.executor.runUntilIdle();
    EXPECT_EQ(v.titles->requests().size(), 1u);
    c.start(false);
    ASSERT_TRUE(c.isRunning());
    // The session's input label holds the fetched title and the video's id in brackets.
    EXPECT_TRUE(v.rig.logHas("Input: YouTube, Sunday Sermon [" + std::string(kVideo) + "]"));
}

TEST(WebVideos, APlaylistIsReadOnceAndItsFirstVideoTitled) {
    VideoRig v;
    v.titles = std::make_unique<testing::LoopbackServer>(200, R"({"title":"Hymn"})");
    auto& c = v.make();
    c.setYoutubeURLString(listOnly(kList));
    // The state turns to reading within the call that sets the link, before the executor has run.
    EXPECT_EQ(c.youtubePlaylist().get().kind, Kind::reading);
    c.setYoutubeURLString(listOnly(kList));  // pasted again: no second read
    v.rig.executor.advance(Seconds(1));
    v.rig.executor.runUntilIdle();
    EXPECT_EQ(v.reads.pages.size(), 1u);
    // The default read answers after 1 second, well inside the 20 seconds the controller allows
    // it.
    EXPECT_EQ(v.reads.timeouts, std::vector<double>{20});
    EXPECT_EQ(v.reads.pages[0], YouTubeURL::playlistProbeHTML(kList));
    EXPECT_EQ(c.youtubePlaylist().get(),
              (CantavoViewModel::YouTubePlaylistState{Kind::loaded, kList, {kVideo, kOther}}));
    // The link named no video, so this title shows that the first entry of the list was looked up.
    EXPECT_EQ(c.videoTitles().at(kVideo), "Hymn");
    // A link without a playlist forgets it.
    c.setYoutubeURLString(watch(kOther));
    EXPECT_EQ(c.youtubePlaylist().get().kind, Kind::none);
}

// Both reads take 5 seconds. The first runs from 0 to 5 and the link changes at 2, so a second
// read, if the new link has a list, runs from 2 to 7. At 5 the first answer arrives for a link no
// longer in use and must not be stored; at 10 the second has long ended.
TEST(WebVideos, AReadWhoseLinkChangedIsDropped) {
    struct Case {
        const char* name;
        std::string next;  // the link typed while the first playlist is read
        Kind after;
    };
    const Case cases[] = {
        {"a link without a playlist", watch(kOther), Kind::none},
        {"a link to another playlist", listed(kOther, kOtherList), Kind::loaded},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        VideoRig v;
        v.reads.seconds = 5;
        auto& c = v.make();
        c.setYoutubeURLString(listed(kVideo, kList));
        v.rig.executor.advance(Seconds(2));
        c.setYoutubeURLString(k.next);
        v.rig.executor.advance(Seconds(3));  // the first read ends here
        v.rig.executor.runUntilIdle();
        // With another playlist the second read is still under way here, so only the id is
        // compared; the final kind is checked after the next advance.
        EXPECT_NE(c.youtubePlaylist().get().id, kList);
        v.rig.executor.advance(Seconds(5));
        v.rig.executor.runUntilIdle();
        EXPECT_EQ(c.youtubePlaylist().get().kind, k.after);
        if (k.after == Kind::loaded) EXPECT_EQ(c.youtubePlaylist().get().id, kOtherList);
    }
}

// The two rounds reach the same state by different ways. A read that answers after 1 second
// without a list has already failed at 19 seconds. A read of 600 seconds is still pending at 19
// and fails at 20, through the controller's own limit.
TEST(WebVideos, APlaylistThatGivesNothingWithinTwentySecondsFailed) {
    for (bool answers : {false, true}) {
        SCOPED_TRACE(answers);
        VideoRig v;
        v.reads.seconds = answers ? 1 : 600;  // a reader that keeps no time limit of its own
        if (answers) v.reads.videos.reset();  // private or empty: no list
        auto& c = v.make();
        c.setYoutubeURLString(listOnly(kList));
        v.rig.executor.advance(Seconds(19));
        EXPECT_EQ(c.youtubePlaylist().get().kind, answers ? Kind::failed : Kind::reading);
        v.rig.executor.advance(Seconds(1));
        v.rig.executor.runUntilIdle();
        EXPECT_EQ(c.youtubePlaylist().get().kind, Kind::failed);
        c.start(false);
        // Start tells the user why there is nothing to play, with the same text for a timeout and
        // for an empty answer.
        EXPECT_EQ(c.statusMessage().get(), "This playlist couldn't be read: it may be private or empty.");
    }
}

TEST(WebVideos, ARefusalIsTakenOnceAndANewVideoClearsIt) {
    VideoRig v;
    auto& c = v.make();
    c.setYoutubeURLString(watch(kVideo));
    c.start(false);
    ASSERT_TRUE(c.isRunning());
    c.youtubeFailed(150);
    // The same error reported twice must leave one log line and one status line, which the counts
    // below check.
    c.youtubeFailed(150);
    EXPECT_EQ(c.youtubeRefused().get(), 150);
    EXPECT_EQ(v.rig.logStarting("YouTube player error"),
              std::vector<std::string>{"YouTube player error 150 for " + std::string(kVideo)});
    EXPECT_EQ(c.statusMessage().get(), YouTubeURL::errorMessage(150));
    EXPECT_EQ(v.rig.logStarting("Status: " + YouTubeURL::errorMessage(150)).size(), 1u);
    // An error that is no refusal is shown each time and refuses nothing.
    c.youtubeFailed(5);
    // Error 5 does not replace the refusal: the stored code stays 150.
    EXPECT_EQ(c.youtubeRefused().get(), 150);
    c.stop();
    c.setYoutubeURLString(watch(kOther));
    c.start(false);
    // Read after both the new link and the new start, so the test fixes the result and not which
    // of the two steps clears it.
    EXPECT_EQ(c.youtubeRefused().get(), std::nullopt);
}

// An xdg-open of the test's own, first on PATH, that writes its arguments into a pipe the test reads.
struct RecordingOpener {
    explicit RecordingOpener(const fs::path& folder) : bin(folder / "bin"), pipe(folder / "opened") {
        fs::create_directories(bin);
        // A named pipe instead of a plain file makes reader and writer wait for each other, so the
        // test needs no polling to know that the program ran.
        EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        // The script prints one argument per line. The temporary stream closes at the end of the
        // statement, so the script is complete on disk before it can be run.
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << pipe.string() << "'\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        // Keeps the former PATH for the destructor, since the change applies to the whole process
        // and would reach later tests.
        path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    }
    ~RecordingOpener() { ::setenv("PATH", path.c_str(), 1); }
    // Blocks until the program has written its arguments.
    std::vector<std::string> arguments() {
        // Opening the pipe waits until the script opens its end, and reading ends when the script
        // closes it. Call this only after something has started xdg-open, once for each start.
        std::ifstream in(pipe);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    fs::path bin;
    fs::path pipe;
    std::string path;
};

TEST(WebVideos, PlayInBrowserOpensTheWatchPageAtTheSessionsStart) {
    VideoRig v;
    // Declared after the rig, so PATH is put back before the rig goes.
    RecordingOpener opener(v.rig.temp.path());
    auto& c = v.make();
    c.playInBrowser();  // nothing loaded: nothing opens
    EXPECT_TRUE(v.rig.logStarting("YouTube ").empty());

    c.setYoutubeURLString(watch(kVideo));
    c.setStartTimeText("1:30");
    c.start(false);
    ASSERT_TRUE(c.isRunning());
    c.youtubeFailed(152);
    c.playInBrowser();
    EXPECT_FALSE(v.rig.logHas("The browser could not be opened: xdg-open did not start"));
    // The start text "1:30" is 1 * 60 + 30 = 90 seconds, and the page opens at that place.
    EXPECT_EQ(opener.arguments(), std::vector<std::string>{*YouTubeURL::watchURL(kVideo, 90)});
    EXPECT_TRUE(v.rig.logHas("YouTube " + std::string(kVideo) + " opened in the browser after player error 152"));
    EXPECT_EQ(c.statusMessage().get(), "Playing in your browser; captions come from this computer's sound.");

    c.stop();
    c.playInBrowser();
    // Still one argument, the link alone. With the session stopped the status asks for Start
    // instead of speaking of captions.
    EXPECT_EQ(opener.arguments().size(), 1u);
    EXPECT_EQ(c.statusMessage().get(), "Playing in your browser. Press Start to caption it.");
}

}  // namespace
}  // namespace cantavo
