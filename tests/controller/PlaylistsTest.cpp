// Playing a file or video to its end and the playlist's step to its next item, on the fake clock:
// the 3 s pause, the operator's switch within it, the items' start texts, an item without a video,
// the end of the run, and the wait for the finished item's log upload; another media file or
// video chosen while one plays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "ControllerRig.h"
#include "TestServices.h"
#include "audio/MediaFixtures.h"
#include "audio/MediaPlayer.h"
#include "audio/YouTubeURL.h"
#include "engines/EngineLoader.h"
#include "launch/LaunchOptions.h"
#include "log/SessionLog.h"

namespace cantavo {
namespace {

using testing::ControllerRig;
using ::testing::ElementsAre;
using Answer = Session::Environment::Uploader::Answer;
using Outcome = controller::UploadQueue::Outcome;

const std::string kFirst = "dQw4w9WgXcQ";
const std::string kSecond = "9bZkp7q19f0";
const std::string kThird = "kJQP7kiw5Fk";

std::string watch(const std::string& id) { return "https://www.youtube.com/watch?v=" + id; }

struct PlaylistRig {
    PlaylistRig() {
        rig.server->addSource("speakers.monitor", "Monitor of Speakers", 48000, 2, true);
        uploader = std::make_shared<testing::KeepingUploader>(rig.services.uploader);
        rig.services.uploader = uploader;
        rig.services.uploads = queue;
    }
    // A playlist given at launch, started.
    CantavoViewModel& started(std::vector<std::string> links, std::vector<std::string> starts) {
        auto& c = rig.make();
        rig.loadEngines();
        LaunchOptions options;
        options.input = InputMode::youtube;
        options.youtubeURL = links.front();
        options.youtubeURLs = std::move(links);
        options.starts = std::move(starts);
        c.apply(options);
        c.start(false);
        EXPECT_TRUE(c.isRunning());
        return c;
    }
    // The played item ends; the 3 s pause and what follows run.
    void ends(CantavoViewModel& c) {
        c.playbackFinished();
        rig.executor.advance(Seconds(3));
        rig.executor.runUntilIdle();
    }
    ControllerRig rig;
    std::shared_ptr<testing::KeepingUploader> uploader;
    std::shared_ptr<testing::ScriptedQueue> queue = std::make_shared<testing::ScriptedQueue>();
};

TEST(Playlists, EachItemStartsThreeSecondsAfterTheEndOfTheLastWithItsStartText) {
    PlaylistRig p;
    auto& c = p.started({watch(kFirst), watch(kSecond), watch(kThird)}, {"", "1:30", ""});
    EXPECT_EQ(c.playlistProgress(), (std::pair<int, int>{1, 3}));

    c.playbackFinished();
    p.rig.executor.advance(Seconds(2.9));
    EXPECT_TRUE(c.isRunning());
    EXPECT_EQ(c.loadedVideoID().get(), kFirst);
    p.rig.executor.advance(Seconds(0.1));
    p.rig.executor.runUntilIdle();
    ASSERT_TRUE(c.isRunning());
    EXPECT_EQ(c.loadedVideoID().get(), kSecond);
    EXPECT_EQ(c.activeRange().get().start, 90);
    // The step's status line goes into the log; the new session's start clears the line.
    EXPECT_TRUE(p.rig.logHas("Status: Playlist 2 of 3: YouTube " + kSecond));
    EXPECT_EQ(c.playlistProgress(), (std::pair<int, int>{2, 3}));

    p.ends(c);
    ASSERT_TRUE(c.isRunning());
    EXPECT_EQ(c.loadedVideoID().get(), kThird);
    EXPECT_EQ(c.activeRange().get().start, 0);
    EXPECT_EQ(c.playlistProgress(), (std::pair<int, int>{3, 3}));

    // The last item ends the run.
    p.ends(c);
    EXPECT_FALSE(c.isRunning());
    EXPECT_EQ(c.playlistCount().get(), 0);
    EXPECT_EQ(c.playlistProgress(), std::nullopt);
    EXPECT_THAT(p.rig.logStarting("Playlist "), ElementsAre("Playlist 2 of 3: YouTube " + kSecond + ", from 1:30",
                                                            "Playlist 3 of 3: YouTube " + kThird));
    EXPECT_THAT(p.uploader->playlistRunning, ElementsAre(true, false));
    // Each item was a session of its own, with its own log.
    EXPECT_EQ(p.rig.logStarting("Input: YouTube").size(), 3u);
}

TEST(Playlists, AnotherVideoChosenWithinThePauseKeepsTheSessionGoing) {
    PlaylistRig p;
    auto& c = p.started({watch(kFirst), watch(kSecond)}, {});
    c.playbackFinished();
    p.rig.executor.advance(Seconds(1));
    c.setYoutubeURLString(watch(kThird));
    c.submitURL();
    EXPECT_EQ(c.loadedVideoID().get(), kThird);
    p.rig.executor.advance(Seconds(3));
    p.rig.executor.runUntilIdle();
    EXPECT_TRUE(c.isRunning());
    EXPECT_EQ(c.loadedVideoID().get(), kThird);
    EXPECT_EQ(c.playlist().get().size(), 1u);
    EXPECT_TRUE(p.rig.logStarting("Playlist 2").empty());
}

TEST(Playlists, AnItemWithoutAVideoIsDroppedAndTheRunWaitsForTheOperator) {
    PlaylistRig p;
    auto& c = p.started({watch(kFirst), "https://example.com/sermon"}, {});
    p.ends(c);
    EXPECT_FALSE(c.isRunning());
    EXPECT_TRUE(p.rig.logHas("Playlist 2 of 2: https://example.com/sermon"));
    EXPECT_EQ(c.statusMessage().get(), "Playlist 2 of 2: https://example.com/sermon");
    EXPECT_TRUE(c.playlist().get().empty());
    EXPECT_EQ(c.playlistCount().get(), 2);
}

TEST(Playlists, TheFinishedItemsLogIsWaitedForAsTheChurchChose) {
    struct Case {
        const char* name;
        Answer answer;
        std::optional<Outcome> outcome;  // what becomes of the item's log 5 s after it is queued; none: nothing
        double waited;                   // seconds from the end of the pause to the next start
        std::string line;
    };
    const Case cases[] = {
        {"sent", Answer::yes, Outcome::sent, 6, "Playlist: the session's files were uploaded"},
        {"moved aside as failed", Answer::yes, Outcome::failed, 6,
         "Playlist: the session's files were not uploaded: 1 failed to upload"},
        {"never sent", Answer::yes, std::nullopt, 900,
         "Playlist: the session's files were not uploaded within 15 minutes; they stay queued"},
        {"logs off", Answer::turnedOff, std::nullopt, 0,
         "Playlist: Session files not sent: sending session logs is off in Settings"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PlaylistRig p;
        p.uploader->answer = k.answer;
        // A log queued before this item ended is not this item's, and is not waited for.
        p.queue->waiting.push_back({"earlier", "log"});
        auto queue = p.queue;
        auto& executor = p.rig.executor;
        p.uploader->ended = [queue, &executor, outcome = k.outcome] {
            if (queue->waiting.size() > 1) return;
            queue->waiting.push_back({"item", "log"});
            if (outcome) executor.postAfter(Seconds(5), [queue, outcome] { queue->finish("item", *outcome); });
        };
        auto& c = p.started({watch(kFirst), watch(kSecond)}, {});
        p.ends(c);
        if (k.waited > 0) {
            EXPECT_FALSE(c.isRunning());
            EXPECT_TRUE(p.rig.logHas("Status: Uploading the session log before the next one\u2026"));
            executor.advance(Seconds(k.waited - 2));
            EXPECT_FALSE(c.isRunning());
            executor.advance(Seconds(2));
            executor.runUntilIdle();
        }
        EXPECT_TRUE(c.isRunning());
        EXPECT_EQ(c.loadedVideoID().get(), kSecond);
        EXPECT_EQ(p.rig.logStarting("Playlist: "), std::vector<std::string>{k.line});
    }
}

TEST(Playlists, AMediaFileOfAnotherKindIsRefusedAndTheChosenOneKept) {
    ControllerRig rig;
    auto& c = rig.make();
    c.chooseMediaFile(rig.temp / "Sermon.mp3");
    EXPECT_EQ(c.mediaFileURL().get(), rig.temp / "Sermon.mp3");
    c.chooseMediaFile(rig.temp / "Notes.docx");
    EXPECT_EQ(c.statusMessage().get(), "Only MP3 and MP4 files can be played.");
    EXPECT_EQ(c.mediaFileURL().get(), rig.temp / "Sermon.mp3");
}

// A player that plays the file it was given last, from the range's start.
class WindowPlayer : public MediaPlayback {
public:
    std::optional<std::filesystem::path> file() const override { return file_; }
    PlaybackRange range() const override { return range_; }
    double position() const override { return range_.start; }
    bool isPlaying() const override { return playing_; }
    bool isFinished() const override { return false; }
    void play() override { playing_ = true; }
    void pause() override { playing_ = false; }
    void load(const std::filesystem::path& file, const PlaybackRange& range) override {
        file_ = file;
        range_ = range;
        playing_ = false;
        ++loads;
    }
    int loads = 0;

private:
    std::optional<std::filesystem::path> file_;
    PlaybackRange range_;
    bool playing_ = false;
};

// The lines of a log file, without their time stamps.
std::vector<std::string> fileLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const bool stamped = line.size() > 15 && line[0] == '[' && line[13] == ']';
        lines.push_back(stamped ? line.substr(15) : line);
    }
    return lines;
}

// Every media session plays its file from the start of its range, also the same file again after
// a stop (the session's timeline begins there); the stop pauses it.
TEST(Playlists, EachMediaSessionPlaysItsFileFromTheStartOfItsRange) {
    ControllerRig rig;
    const std::filesystem::path file = rig.temp / "Sermon.mp3";
    std::filesystem::copy_file(testing::MediaFixtures::shared().mp3(), file);
    auto player = std::make_shared<WindowPlayer>();
    rig.adjust = [player](CantavoViewModel::Context& context) { context.mediaPlayer = player; };
    auto& c = rig.make();
    rig.loadEngines();
    c.setInputMode(InputMode::mediaFile);
    c.chooseMediaFile(file);
    c.setStartTimeText("0:01");
    for (int session = 1; session <= 2; ++session) {
        SCOPED_TRACE(session);
        c.start(false);
        ASSERT_TRUE(c.isRunning()) << c.statusMessage().get();
        EXPECT_EQ(player->file(), file);
        EXPECT_EQ(player->range(), (PlaybackRange{1, std::nullopt}));
        EXPECT_EQ(player->loads, session);
        EXPECT_TRUE(player->isPlaying());
        c.stop();
        EXPECT_FALSE(player->isPlaying());
        rig.idle();
    }
}

// Another file chosen while a media file plays starts the captions again in place, on the running
// audio, with the new file and the Start and End times as they are now; the file that plays, or a
// range that does not read, changes nothing.
TEST(Playlists, AnotherMediaFileChosenWhileOnePlaysStartsItsCaptionsInPlace) {
    ControllerRig rig;
    const std::filesystem::path first = rig.temp / "First sermon.mp3";
    const std::filesystem::path second = rig.temp / "Second sermon.mp3";
    std::filesystem::copy_file(testing::MediaFixtures::shared().mp3(), first);
    std::filesystem::copy_file(testing::MediaFixtures::shared().mp3(), second);
    auto player = std::make_shared<WindowPlayer>();
    rig.adjust = [player](CantavoViewModel::Context& context) { context.mediaPlayer = player; };
    auto& c = rig.make();
    rig.loadEngines();
    c.setInputMode(InputMode::mediaFile);
    c.chooseMediaFile(first);
    c.start(true);
    ASSERT_TRUE(c.isRunning()) << c.statusMessage().get();
    const auto source = ControllerProbe::source(c);
    EXPECT_EQ(player->file(), first);
    EXPECT_TRUE(player->isPlaying());

    c.chooseMediaFile(first);  // the file that plays
    c.setStartTimeText("2:00");
    c.setEndTimeText("1:00");
    c.chooseMediaFile(second);  // a range that does not read
    EXPECT_EQ(c.statusMessage().get(),
              "Enter the start and end as times like 10:00 or 1:05:30 (or leave them empty). The end must be after the "
              "start.");
    EXPECT_EQ(c.loadedMediaURL().get(), first);
    EXPECT_THAT(rig.logStarting("Switched to"), ::testing::IsEmpty());

    c.setEndTimeText("");
    rig.executor.advance(Seconds(5));
    c.chooseMediaFile(second);
    EXPECT_TRUE(c.isRunning());
    EXPECT_EQ(ControllerProbe::source(c), source);
    EXPECT_EQ(c.mediaFileURL().get(), second);
    EXPECT_EQ(c.loadedMediaURL().get(), second);
    EXPECT_EQ(c.activeRange().get(), (PlaybackRange{120, std::nullopt}));
    // The player plays the new file from the new start; the running source reads on from there.
    EXPECT_EQ(player->file(), second);
    EXPECT_EQ(player->range(), (PlaybackRange{120, std::nullopt}));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(c.sessionStart().get(), rig.executor.date());
    auto waited = spawn(rig.executor, c.waitForEndingSessions());
    rig.idle();
    ASSERT_TRUE(waited.isDone());

    // The first file's record ended with the switch; the second has a log of its own.
    const auto logs = SessionLog::logFiles(rig.log.folder());
    ASSERT_THAT(logs, ::testing::SizeIs(2));
    std::vector<std::vector<std::string>> contents{fileLines(logs[0]), fileLines(logs[1])};
    std::sort(contents.begin(), contents.end(), [](const auto& a, const auto& b) {
        return std::count(a.begin(), a.end(), "Input: Media File, First sermon") >
               std::count(b.begin(), b.end(), "Input: Media File, First sermon");
    });
    EXPECT_THAT(contents[0], ::testing::Contains("Input: Media File, First sermon"));
    EXPECT_THAT(contents[0], ::testing::Contains("Switched to Second sermon"));
    EXPECT_THAT(contents[1], ::testing::Contains("Input: Media File, Second sermon"));
    EXPECT_THAT(contents[1], ::testing::Contains("Range: 2:00 to the end"));
    EXPECT_THAT(contents[1], ::testing::Not(::testing::Contains("Switched to Second sermon")));
}

TEST(Playlists, ALinkSubmittedWhileAVideoPlaysSwitchesOnlyToANewVideoInARange) {
    PlaylistRig p;
    auto& c = p.started({watch(kFirst)}, {});
    ASSERT_TRUE(c.isRunning());
    c.submitURL();  // the same video: nothing
    EXPECT_TRUE(p.rig.logStarting("Switched to").empty());
    c.setYoutubeURLString("not a link");
    c.submitURL();
    EXPECT_EQ(c.statusMessage().get(), "Enter a valid YouTube URL.");
    c.setYoutubeURLString(watch(kSecond));
    c.setEndTimeText("0:10");
    c.setStartTimeText("0:20");
    c.submitURL();
    EXPECT_EQ(c.statusMessage().get(),
              "Enter the start and end as times like 10:00 or 1:05:30 (or leave them empty). The end must be after the "
              "start.");
    c.setEndTimeText("");
    c.submitURL();
    EXPECT_EQ(c.loadedVideoID().get(), kSecond);
    EXPECT_EQ(c.activeRange().get().start, 20);
    EXPECT_TRUE(p.rig.logHas("Switched to YouTube " + kSecond));

    // Offline, a new video only says so.
    p.rig.connectivity.reportFailure(std::make_exception_ptr(EngineLoader::Offline(Engine::advancedTranslation)));
    ASSERT_FALSE(p.rig.connectivity.online());
    c.setYoutubeURLString(watch(kThird));
    c.submitURL();
    EXPECT_EQ(c.statusMessage().get(), "YouTube needs an internet connection. This computer is offline.");
    EXPECT_EQ(c.loadedVideoID().get(), kSecond);
}

}  // namespace
}  // namespace cantavo
