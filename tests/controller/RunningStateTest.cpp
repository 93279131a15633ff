// The running state, the crash resume and the launch options on a fake clock: what every change of
// the running flag does and what an equal assignment does not, the crash-resume file as an outside
// reader sees it, the crash decisions, the launch options, and the start that follows them.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControllerRig.h"
#include "audio/MediaPlayer.h"
#include "audio/PlaybackRange.h"
#include "core/Process.h"
#include "display/OverlayState.h"
#include "display/ProjectorState.h"
#include "launch/CrashWatch.h"
#include "launch/StayAwake.h"
#include "support/InZone.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::ControllerRig;
using testing::CountingCrashWatch;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The video id in this link is what the launch-options log line prints for a YouTube item, so the
// "three links" case below spells out the same id. Changing the link means changing that expected
// line too.
constexpr const char* kVideo = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";

// Three of these write into one shared list, each entry being the name plus " on" or " off". One
// shared list lets a test check the order in which the listeners are told as well as their number.
class Told : public controller::SessionActivity {
public:
    explicit Told(std::vector<std::string>& record, std::string name) : record_(record), name_(std::move(name)) {}
    void sessionActive(bool active) override { record_.push_back(name_ + (active ? " on" : " off")); }

private:
    // A reference to a list owned by the caller, so that list has to outlive this object. The
    // tests declare Watchers before ControllerRig, which means it is destroyed after the rig.
    std::vector<std::string>& record_;
    std::string name_;
};

// Counts the starts and ignores the ends, so a test can tell a real rise of the running flag (one
// more start) from an equal assignment (the same count).
class CountingReminder : public controller::SendLogsReminder {
public:
    void sessionStarted() override { ++started; }
    void sessionEnded(double, bool, const std::vector<fs::path>&, Date) override {}
    int started = 0;
};

// What the running flag tells and holds, each counted.
struct Watchers {
    std::vector<std::string> told;
    int holds = 0;
    int releases = 0;
    std::shared_ptr<CountingCrashWatch> watch = std::make_shared<CountingCrashWatch>();
    std::shared_ptr<CountingReminder> reminder = std::make_shared<CountingReminder>();
    OverlayState overlay;

    // Call this before rig.make(), as the tests here do. The lambdas keep this and a pointer to
    // overlay, so the Watchers must stay in place and outlive the rig.
    void install(ControllerRig& rig) {
        rig.services.updaters = {std::make_shared<Told>(told, "updater"), std::make_shared<Told>(told, "settings"),
                                 std::make_shared<Told>(told, "packs")};
        rig.services.crashWatch = watch;
        rig.services.reminder = reminder;
        // This is the real StayAwake with its two system calls replaced by counters. The int
        // behind the pointer is a handle with nothing to say: no test reads its value. A shared
        // pointer is used because rig.adjust copies the lambda that holds it.
        auto stayAwake = std::make_shared<StayAwake>(
            rig.executor, DiagnosticLog("app", rig.log),
            [this](const std::string&) {
                ++holds;
                return StayAwake::Activity{std::make_shared<int>(1), true, true, ""};
            },
            [this](std::shared_ptr<void>) { ++releases; });
        rig.adjust = [this, stayAwake](CantavoViewModel::Context& context) {
            context.surroundings.stayAwake = stayAwake;
            context.surroundings.overlay = &overlay;
            context.surroundings.windowPlacement = [] { return "Displays: 1; projector and overlay closed"; };
        };
    }
};

// The decision after which a crash is not resumed but a notice goes up. The first test uses it as
// a simple way to get a notice that a fall of the running flag can then clear.
CrashResume::Decision tooMany(Date crashed) {
    CrashResume::Decision decision;
    decision.kind = CrashResume::Decision::Kind::tooMany;
    decision.crashed = crashed;
    decision.count = 3;
    return decision;
}

// Assigns true, true, false, false and compares the counts after each. The three listeners are
// told at each assignment, while the reminder, the crash watch and the release react to a real
// change of the flag.
TEST(RunningStateTest, ARiseAndAFallActAndAnEqualAssignmentOnlyTellsAndHolds) {
    Watchers w;
    ControllerRig rig;
    w.install(rig);
    auto& c = rig.make();
    // Shown beforehand so that the rise has something to hide; without this line the later check
    // of showsTestText() would pass even if the rise did nothing to the overlay.
    w.overlay.setShowsTestText(true);

    ControllerProbe::assignRunning(c, true);
    EXPECT_THAT(w.told, ElementsAre("updater on", "settings on", "packs on"));
    EXPECT_EQ(w.holds, 1);
    EXPECT_EQ(w.reminder->started, 1);
    EXPECT_FALSE(w.overlay.showsTestText());
    EXPECT_THAT(w.watch->armed, SizeIs(1));
    EXPECT_TRUE(rig.logHas("Displays: 1; projector and overlay closed"));
    EXPECT_TRUE(rig.logHas("Keeping this computer and its displays awake"));

    ControllerProbe::assignRunning(c, true);
    // Two assignments times three listeners give six entries, although the second assignment
    // changed nothing.
    EXPECT_THAT(w.told, SizeIs(6));
    EXPECT_EQ(w.holds, 1);
    EXPECT_EQ(w.reminder->started, 1);
    EXPECT_THAT(w.watch->armed, SizeIs(1));

    // The notice is put up while the flag is true, so its disappearance below can be laid to the
    // fall and not to an earlier step.
    c.resumeAfterCrash(tooMany(rig.executor.date()), true);
    ASSERT_TRUE(c.crashNotice().get());
    ControllerProbe::assignRunning(c, false);
    EXPECT_EQ(w.watch->disarms, 1);
    EXPECT_EQ(w.releases, 1);
    EXPECT_EQ(c.crashNotice().get(), std::nullopt);
    // By now the list has nine entries. Comparing the last three leaves the six "on" entries out
    // and still checks the order of the listeners.
    EXPECT_THAT(std::vector<std::string>(w.told.end() - 3, w.told.end()),
                ElementsAre("updater off", "settings off", "packs off"));

    // Already stopped: told again, but nothing is disarmed and the notice stays.
    c.resumeAfterCrash(tooMany(rig.executor.date()), true);
    ControllerProbe::assignRunning(c, false);
    EXPECT_EQ(w.watch->disarms, 1);
    EXPECT_EQ(w.releases, 1);
    EXPECT_TRUE(c.crashNotice().get());
    // Four assignments times three listeners.
    EXPECT_THAT(w.told, SizeIs(12));
}

// A session that is part of a playlist takes the hold that keeps the computer awake, but the crash
// watch is neither armed nor refreshed for it. The 20 s advance spans four of the 5 s refresh
// periods, so a refresh that ran by mistake would be counted.
TEST(RunningStateTest, APlaylistItemKeepsTheComputerAwakeButIsNotWatched) {
    Watchers w;
    ControllerRig rig;
    w.install(rig);
    auto& c = rig.make();
    rig.loadEngines();
    ControllerProbe::setPlaylistCount(c, 2);
    c.start(true);
    ASSERT_TRUE(c.isRunning());
    EXPECT_EQ(w.holds, 1);
    EXPECT_THAT(w.watch->armed, IsEmpty());
    rig.executor.advance(Seconds(20));
    EXPECT_EQ(w.watch->updates, 0);
}

// The engines are not loaded here, so no session can run and the hold has to come from the
// playlist itself. The toggle() at the end tries a start; the hold must survive that attempt.
TEST(RunningStateTest, AQueuedPlaylistKeepsTheComputerAwakeWithoutASession) {
    Watchers w;
    ControllerRig rig;
    w.install(rig);
    auto& c = rig.make();
    LaunchOptions options;
    options.input = InputMode::youtube;
    options.youtubeURL = kVideo;
    // The same link twice counts as two items, which is enough to make a playlist; a single link
    // does not make one, as the "one link" case further down shows.
    options.youtubeURLs = {kVideo, kVideo};
    c.apply(options);
    EXPECT_FALSE(c.isRunning());
    EXPECT_EQ(w.holds, 1);
    EXPECT_EQ(w.releases, 0);
    c.toggle();  // nothing runs: a start is tried, the playlist stays
    EXPECT_EQ(w.releases, 0);
}

TEST(RunningStateTest, TheRefreshRunsEveryFiveSecondsWhileTheSessionRuns) {
    Watchers w;
    ControllerRig rig;
    w.install(rig);
    auto& c = rig.make();
    rig.loadEngines();
    c.start(true);
    // Refreshes fall at 5 s and 10 s; the third would come at 15 s, just past this advance, hence
    // 2. After stop() another 30 s adds none, so the refresh ends with the session.
    rig.executor.advance(Seconds(14.9));
    EXPECT_EQ(w.watch->updates, 2);
    c.stop();
    rig.executor.advance(Seconds(30));
    EXPECT_EQ(w.watch->updates, 2);
}

// A player whose position the test sets.
class Player : public MediaPlayback {
public:
    std::optional<fs::path> file() const override { return std::nullopt; }
    PlaybackRange range() const override { return {}; }
    double position() const override { return at; }
    bool isPlaying() const override { return true; }
    bool isFinished() const override { return false; }
    void load(const fs::path&, const PlaybackRange&) override {}
    void play() override {}
    void pause() override {}
    double at = 0;
};

// JSON has no way to write a NaN, so a position that is not a number must be dropped before the
// state reaches the crash-resume file. The 42.5 step shows that an ordinary position does get
// through.
TEST(RunningStateTest, AMediaPositionThatIsNotANumberIsLeftOut) {
    ControllerRig rig;
    auto player = std::make_shared<Player>();
    rig.adjust = [player](CantavoViewModel::Context& context) { context.mediaPlayer = player; };
    auto& c = rig.make();
    c.setInputMode(InputMode::mediaFile);
    player->at = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ControllerProbe::crashResumeState(c).position, std::nullopt);
    player->at = 42.5;
    EXPECT_EQ(ControllerProbe::crashResumeState(c).position, std::optional<double>(42.5));
    // The player still reports 42.5, yet the position is gone: it belongs to the media file input
    // and would mean nothing for a microphone session.
    c.setInputMode(InputMode::microphone);
    EXPECT_EQ(ControllerProbe::crashResumeState(c).position, std::nullopt);
    EXPECT_EQ(ControllerProbe::crashResumeState(c).input, "microphone");
    EXPECT_TRUE(ControllerProbe::crashResumeState(c).followsSinging);
}

// ---- The crash-resume file, read by jq

std::string jq(const std::string& filter, const fs::path& file) {
    // With -c jq prints its result compactly on one line, which lets the tests compare it as plain
    // text. Strings keep their quotes and the newline at the end is cut off below. The test needs
    // jq at this path.
    std::string out = runProcess({"/usr/bin/jq", "-c", filter, file.string()}).output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Uses a real CrashWatch on a temporary file instead of the counting one, and follows the file
// through a session: written at the start, left alone while nothing changes, replaced after a
// change and removed by stop().
TEST(RunningStateTest, TheStateFileIsPrivateSortedAndRewrittenOnlyWhenItChanged) {
    ControllerRig rig;
    const fs::path file = rig.temp / "Support" / "crash-resume.json";
    std::vector<std::vector<std::string>> spawned;
    CrashWatch::Environment environment;
    environment.executor = &rig.executor;
    environment.log = &rig.log;
    environment.file = file;
    environment.reports = rig.temp / "Crashes";
    environment.processName = "cantavo";
    environment.executable = "/usr/bin/cantavo";
    environment.pid = ::getpid();
    // Records the command line instead of starting a process, and reports success so that the
    // watch carries on as if its helper had been started.
    environment.spawn = [&](const std::vector<std::string>& arguments) {
        spawned.push_back(arguments);
        return true;
    };
    rig.services.crashWatch = controller::crashWatchOf(std::make_shared<CrashWatch>(environment));
    ProjectorState projector;
    rig.adjust = [&](CantavoViewModel::Context& context) { context.surroundings.projector = &projector; };
    auto& c = rig.make();
    rig.loadEngines();
    c.setSourceLanguage(SourceLanguage::korean);
    c.start(true);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_THAT(spawned, SizeIs(1));
    // The mask leaves the nine read, write and execute bits, so this demands exactly mode 0600:
    // the owner may read and write, and nobody else has access.
    EXPECT_EQ((fs::status(file).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
    // keys_unsorted gives the keys in the order they stand in the file, while jq's plain keys
    // would sort them first and make the comparison true for any file.
    EXPECT_EQ(jq("keys_unsorted == (keys_unsorted | sort)", file), "true");
    EXPECT_EQ(jq("[.input, .from, .to, .worshipOn, .followsSinging, .windows.projector]", file),
              R"(["microphone","ko","en",false,true,false])");
    EXPECT_EQ(jq(".pid", file), std::to_string(::getpid()));
    // jq prints an empty string as two quotes, so that is the text to compare with; a comparison
    // with an empty C++ string would pass even for an empty token.
    EXPECT_NE(jq(".token", file), R"("")");

    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    rig.executor.advance(Seconds(5));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // The inode number stands in for "written again": a new file put in place of the old one has
    // another inode. The check after the projector opens confirms that a write does change it,
    // without which this one would prove nothing.
    EXPECT_EQ(after.st_ino, before.st_ino);  // unchanged: not written again

    projector.setOpen(true);
    rig.executor.advance(Seconds(5));
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(jq(".windows", file), R"({"overlay":false,"projector":true,"projectorCovering":false})");

    c.stop();
    EXPECT_FALSE(fs::exists(file));
}

// ---- Crash decisions

CrashResume::State videoState(Date crashed) {
    CrashResume::State state;
    state.token = "t";
    state.pid = 4242;
    state.started = crashed - std::chrono::seconds(3600);
    state.updated = crashed;
    state.input = "youtube";
    state.from = "ko";
    state.to = "en";
    state.youtubeURL = kVideo;
    // 300 s is 5:00. The resume case below expects the start time "4:55", because a resumed video
    // starts five seconds before the position last saved.
    state.position = 300;
    state.endText = "1:00:00";
    state.windows.projector = true;
    return state;
}

// The same session, on the microphone.
CrashResume::State microphoneState(Date crashed) {
    // Drops the link and the position, which belong to the video, and keeps the rest: the
    // languages, the end time "1:00:00" and the open projector. A test that wants no windows has
    // to clear them itself.
    CrashResume::State state = videoState(crashed);
    state.input = "microphone";
    state.youtubeURL.reset();
    state.position.reset();
    return state;
}

TEST(RunningStateTest, EachCrashDecisionLogsNoticesReopensAndAppliesAsItShould) {
    // The expected texts contain local times, so the zone is fixed before any of them is built and
    // stays fixed until the test ends.
    testing::InZone utc("UTC");
    const Date crashed = Date(std::chrono::seconds(1'800'000'000)) - std::chrono::seconds(60);
    const std::string at = SessionLog::localTimestamp(crashed);
    const std::string clock = CrashResume::clock(crashed);
    struct Case {
        std::string name;
        CrashResume::Decision decision;
        bool byWatchdog;
        std::string line;  // empty: no line
        std::optional<std::string> notice;
        std::optional<CrashResume::Windows> windows;
        InputMode input;
    };
    CrashResume::Decision stale{CrashResume::Decision::Kind::stale, crashed, 0, std::nullopt};
    CrashResume::Decision many{CrashResume::Decision::Kind::tooMany, crashed, 3, std::nullopt};
    // The decision says resume, but the state names a media file that does not exist. The
    // controller has to notice this itself, say so in the log and the notice, and leave the input
    // on the microphone. The projector was open in this state too, yet no window is reopened.
    CrashResume::State gone = videoState(crashed);
    gone.input = "mediaFile";
    gone.youtubeURL.reset();
    gone.mediaFile = "/nowhere/sermon.mp3";
    CrashResume::Decision unusable{CrashResume::Decision::Kind::resume, crashed, 0, gone};
    CrashResume::Decision resume{CrashResume::Decision::Kind::resume, crashed, 0, videoState(crashed)};
    CrashResume::Windows projectorOnly;
    projectorOnly.projector = true;
    const std::vector<Case> cases = {
        {"stale", stale, true,
         "Crash resume: the last session crashed at " + at + ", more than 5 minutes ago; not resumed", std::nullopt,
         std::nullopt, InputMode::microphone},
        {"too many", many, true,
         "Crash resume: crashed at " + at +
             " after 3 automatic restarts in 10 minutes; not resumed, waiting for the operator",
         CrashResume::tooManyNotice(3, crashed), std::nullopt, InputMode::microphone},
        {"file gone", unusable, true,
         "Crash resume: crashed at " + at +
             "; the session can't be started again (mediaFile: its file is gone or its choices don't read)",
         "Cantavo stopped unexpectedly at " + clock +
             " and restarted, but its input can't be started again by itself (the file is gone). Choose the input "
             "and press Start.",
         std::nullopt, InputMode::microphone},
        {"resume, opened by hand", resume, false,
         "Restarted after a crash at " + at + " (opened by hand); the session had run since " +
             CrashResume::clock(crashed - std::chrono::seconds(3600)) + "; resuming " +
             CrashResume::summary(videoState(crashed), false),
         "Cantavo stopped unexpectedly at " + clock +
             " and restarted by itself; captions start again once the engines are loaded.",
         projectorOnly, InputMode::youtube},
        {"nothing", CrashResume::Decision{}, true, "", std::nullopt, std::nullopt, InputMode::microphone},
    };
    for (const auto& k : cases) {
        ControllerRig rig;
        auto& c = rig.make();
        // Making the controller may log lines of its own. Their number is remembered and they are
        // cut off below, so lines holds just what resumeAfterCrash() wrote.
        const std::size_t before = rig.logLines().size();
        c.resumeAfterCrash(k.decision, k.byWatchdog);
        auto lines = rig.logLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
        if (k.line.empty()) {
            EXPECT_THAT(lines, IsEmpty()) << k.name;
        } else {
            // An ASSERT, not an EXPECT, since front() on an empty vector is undefined behaviour.
            // The first line alone is compared because a resume goes on to log more, such as the
            // launch options checked below.
            ASSERT_FALSE(lines.empty()) << k.name;
            EXPECT_EQ(lines.front(), k.line) << k.name;
        }
        EXPECT_EQ(c.crashNotice().get(), k.notice) << k.name;
        EXPECT_EQ(c.windowsToReopen().get(), k.windows) << k.name;
        EXPECT_EQ(c.inputMode().get(), k.input) << k.name;
        if (k.input == InputMode::youtube) {
            EXPECT_EQ(c.youtubeURLString().get(), kVideo) << k.name;
            EXPECT_EQ(c.startTimeText().get(), "4:55") << k.name;
            EXPECT_EQ(c.endTimeText().get(), "1:00:00") << k.name;
            EXPECT_TRUE(
                rig.logHas("Launch options: YouTube, Korean \u2192 English, starting when the engines are ready"))
                << k.name;
        }
    }
}

TEST(RunningStateTest, AResumedAudioInputTakesItsDeviceBackAndClearsTheEndTime) {
    ControllerRig rig;
    auto& c = rig.make();
    // An end time left from before must not cut a live input short. The state itself also carries
    // "1:00:00", so the empty text expected below shows that neither value is used for a
    // microphone.
    c.setEndTimeText("1:00");
    CrashResume::State state = microphoneState(rig.executor.date());
    state.deviceUID = "mic";
    // With no window marked open, windowsToReopen() stays without a value instead of holding a set
    // of windows that are all closed.
    state.windows = {};
    c.resumeAfterCrash({CrashResume::Decision::Kind::resume, rig.executor.date(), 0, state}, true);
    EXPECT_EQ(c.inputDeviceUID().get(), std::optional<std::string>("mic"));
    EXPECT_EQ(c.endTimeText().get(), "");
    EXPECT_EQ(c.windowsToReopen().get(), std::nullopt);
}

// ---- Launch options

TEST(RunningStateTest, LaunchOptionsAreTakenOverAsTheirCaseSays) {
    // playlistStarts lists the start times of the items after the first, because the first one's
    // time goes straight into the start field. For three links with "1:00", "" and "2:00", that
    // leaves "" and "2:00", and the field reads "1:00".
    struct Case {
        std::string name;
        LaunchOptions options;
        std::string line;
        int playlistCount;
        std::vector<std::string> playlistStarts;
        bool waits;
        TargetLanguage target;
        std::string status;
    };
    LaunchOptions oneLink;
    oneLink.input = InputMode::youtube;
    oneLink.youtubeURL = kVideo;
    oneLink.youtubeURLs = {kVideo};
    oneLink.starts = {"1:00"};
    oneLink.source = SourceLanguage::korean;
    oneLink.target = TargetLanguage::english;
    LaunchOptions threeLinks = oneLink;
    threeLinks.youtubeURLs = {kVideo, "https://youtu.be/9bZkp7q19f0", "https://example.org/sermon"};
    threeLinks.starts = {"1:00", "", "2:00"};
    LaunchOptions twoFiles;
    twoFiles.input = InputMode::mediaFile;
    twoFiles.file = "/media/first.mp3";
    twoFiles.files = {"/media/first.mp3", "/media/second.mp4"};
    twoFiles.starts = {"", "0:30"};
    twoFiles.autostart = true;
    LaunchOptions unoffered;
    // Korean to Korean is not offered, so the target falls back to English and the launch line
    // already shows the language really used.
    unoffered.source = SourceLanguage::korean;
    unoffered.target = TargetLanguage::korean;
    LaunchOptions unreadablePlan;
    unreadablePlan.worshipPlan = "/plans/plan.json";
    const std::vector<Case> cases = {
        {"one link",
         oneLink,
         "Launch options: YouTube, Korean \u2192 English",
         0,
         {},
         false,
         TargetLanguage::english,
         ""},
        {"three links",
         threeLinks,
         "Launch options: YouTube, Korean \u2192 English, playlist of 3: YouTube dQw4w9WgXcQ, YouTube 9bZkp7q19f0, "
         "https://example.org/sermon",
         3,
         {"", "2:00"},
         true,
         TargetLanguage::english,
         ""},
        {"two files",
         twoFiles,
         "Launch options: Media File, Korean + English interpreter \u2192 English, starting when the engines are "
         "ready, playlist of 2: first.mp3, second.mp4",
         2,
         {"0:30"},
         true,
         TargetLanguage::english,
         ""},
        {"an unoffered To",
         unoffered,
         "Launch options: Audio Input, Korean \u2192 English",
         0,
         {},
         false,
         TargetLanguage::english,
         ""},
        {"an unreadable worship plan",
         unreadablePlan,
         "Launch options: Audio Input, Korean + English interpreter \u2192 English",
         0,
         {},
         false,
         TargetLanguage::english,
         "Could not read the worship plan plan.json"},
    };
    for (const auto& k : cases) {
        ControllerRig rig;
        auto& c = rig.make();
        c.apply(k.options);
        EXPECT_TRUE(rig.logHas(k.line)) << k.name;
        EXPECT_EQ(c.inputMode().get(), k.options.input) << k.name;
        EXPECT_EQ(c.playlistCount().get(), k.playlistCount) << k.name;
        // The first item is taken up at once, so a playlist of 3 leaves 2 waiting. The condition
        // keeps a count of 0 from becoming -1, which as a size_t would be a huge number.
        EXPECT_EQ(c.playlist().get().size(), k.playlistCount ? std::size_t(k.playlistCount - 1) : 0u) << k.name;
        EXPECT_EQ(ControllerProbe::playlistStarts(c), k.playlistStarts) << k.name;
        EXPECT_EQ(ControllerProbe::waitsForUploads(c), k.waits) << k.name;
        EXPECT_EQ(c.targetLanguage(), k.target) << k.name;
        EXPECT_EQ(c.statusMessage().get(), k.status) << k.name;
        if (k.options.youtubeURL) {
            EXPECT_EQ(c.youtubeURLString().get(), *k.options.youtubeURL) << k.name;
            EXPECT_EQ(c.startTimeText().get(), "1:00") << k.name;
        }
        if (k.options.file) {
            EXPECT_EQ(c.mediaFileURL().get(), k.options.file) << k.name;
        }
    }
    // The To language that is not offered is said once.
    ControllerRig rig;
    auto& c = rig.make();
    c.apply(unoffered);
    EXPECT_THAT(rig.logStarting("Saved To language"),
                ElementsAre("Saved To language Korean is not offered now; using English"));
}

TEST(RunningStateTest, CurrentChoicesAreWhatARelaunchRestores) {
    ControllerRig rig;
    auto& c = rig.make();
    c.setInputMode(InputMode::youtube);
    c.setYoutubeURLString(kVideo);
    c.setSourceLanguage(SourceLanguage::english);
    LaunchOptions expected;
    expected.input = InputMode::youtube;
    expected.youtubeURL = kVideo;
    expected.source = SourceLanguage::english;
    expected.target = c.targetLanguage();
    // Compares the whole set of options, so a field that currentChoices() fills in beyond the four
    // set here would fail the test, autostart included.
    EXPECT_EQ(c.currentChoices(), expected);
    c.setYoutubeURLString("");
    EXPECT_EQ(c.currentChoices().youtubeURL, std::nullopt);
}

// ---- Autostart

LaunchOptions autostartMicrophone() {
    LaunchOptions options;
    options.autostart = true;
    return options;
}

TEST(RunningStateTest, AutostartWaitsForTheEnginesToSettle) {
    ControllerRig::Options options;
    options.baseDelay = Seconds(7);
    ControllerRig rig(std::move(options));
    rig.settings->setString("privacyPolicyAccepted", "2026-12-08");
    auto& c = rig.make();
    // Spawned and not waited for, so that apply() below runs while the engines are still loading,
    // which takes 7 s on the fake clock.
    auto loading = spawn(rig.executor, c.engines().load());
    c.apply(autostartMicrophone());
    rig.executor.advance(Seconds(6.9));
    EXPECT_FALSE(c.isRunning());
    // This brings the clock to 7.5 s. The autostart looks every half second, so a check falls at
    // 7.5 s at the latest after the engines are ready at 7 s.
    rig.executor.advance(Seconds(0.6));
    EXPECT_TRUE(c.isRunning());
    EXPECT_THAT(rig.logStarting("Autostart"), IsEmpty());
}

TEST(RunningStateTest, AutostartWaitsForThePrivacyAgreement) {
    ControllerRig rig;
    auto& c = rig.make();
    rig.loadEngines();
    c.apply(autostartMicrophone());
    rig.executor.advance(Seconds(300));
    EXPECT_FALSE(c.isRunning());
    // An agreement to an earlier text does not count: the stored date is older than the one that
    // lets the autostart go on, so the wait continues.
    rig.settings->setString("privacyPolicyAccepted", "2026-01-01");
    rig.executor.advance(Seconds(1));
    EXPECT_FALSE(c.isRunning());
    rig.settings->setString("privacyPolicyAccepted", "2026-12-08");
    rig.executor.advance(Seconds(0.5));
    EXPECT_TRUE(c.isRunning());
}

// The autostart never ends in silence: the reason is logged, and it replaces a crash notice that
// promised a start.
TEST(RunningStateTest, AnAutostartThatGivesUpSaysWhyAfter1800Checks) {
    ControllerRig rig;
    auto& c = rig.make();
    rig.loadEngines();
    c.apply(autostartMicrophone());
    // The checks are half a second apart and the first comes at 0 s, so check 1800 falls at 1799 x
    // 0.5 = 899.5 s. At 899.4 s nothing may be logged yet; the next 0.1 s reaches the last check.
    rig.executor.advance(Seconds(899.4));
    EXPECT_THAT(rig.logStarting("Autostart"), IsEmpty());
    rig.executor.advance(Seconds(0.1));
    EXPECT_THAT(
        rig.logStarting("Autostart"),
        ElementsAre("Autostart: captions not started; the privacy agreement was not accepted within 15 minutes"));
    EXPECT_EQ(c.statusMessage().get(),
              "Captions did not start by themselves: the privacy agreement was not accepted within 15 minutes. Press "
              "Start when ready.");
    // Giving up is final: accepting the agreement afterwards does not start captions, and the
    // operator has to press Start as the status message says.
    rig.settings->setString("privacyPolicyAccepted", "2026-12-08");
    rig.executor.advance(Seconds(10));
    EXPECT_FALSE(c.isRunning());
}

TEST(RunningStateTest, EnginesThatFailEndTheAutostartAndTheCrashNoticeSaysSo) {
    testing::InZone utc("UTC");
    ControllerRig::Options options;
    options.failsBase = true;
    ControllerRig rig(std::move(options));
    rig.settings->setString("privacyPolicyAccepted", "2026-12-08");
    auto& c = rig.make();
    // The load has already failed when the resume begins, so the autostart finds settled engines
    // and gives up without the clock moving. The notice must then be replaced, since the one set
    // by the resume promised that captions would start.
    rig.loadEngines();
    const Date crashed = rig.executor.date() - std::chrono::seconds(30);
    CrashResume::State state = microphoneState(crashed);
    c.resumeAfterCrash({CrashResume::Decision::Kind::resume, crashed, 0, state}, true);
    rig.executor.runUntilIdle();
    EXPECT_FALSE(c.isRunning());
    const auto lines = rig.logStarting("Autostart");
    ASSERT_THAT(lines, SizeIs(1));
    EXPECT_THAT(lines[0], ::testing::StartsWith("Autostart: captions not started; the engines could not be loaded ("));
    ASSERT_TRUE(c.crashNotice().get());
    EXPECT_THAT(*c.crashNotice().get(),
                ::testing::StartsWith("Cantavo stopped unexpectedly at " + CrashResume::clock(crashed) +
                                      " and restarted by itself, but captions did not start again: the engines could "
                                      "not be loaded ("));
    EXPECT_THAT(*c.crashNotice().get(), ::testing::EndsWith(". Press Start when ready."));
}

TEST(RunningStateTest, ARefusedAutostartSaysWhy) {
    ControllerRig rig;
    rig.settings->setString("privacyPolicyAccepted", "2026-12-08");
    auto& c = rig.make();
    rig.loadEngines();
    LaunchOptions options = autostartMicrophone();
    // Media file input with no file chosen: the engines and the agreement are in order, so it is
    // the start itself that refuses. Its message is carried in brackets into the autostart's log
    // line.
    options.input = InputMode::mediaFile;
    c.apply(options);
    EXPECT_FALSE(c.isRunning());
    EXPECT_THAT(rig.logStarting("Autostart"),
                ElementsAre("Autostart: captions not started; the session could not start (Choose an MP3 or MP4 "
                            "file.)"));
}

// ---- Worship back after a crash

class FakePlans : public controller::WorshipResume {
public:
    std::optional<fs::path> sessionPlanFile() const override { return plan; }
    std::optional<Position> shown() const override { return shownAt; }
    bool followsSinging() const override { return follows; }
    std::optional<PlanFacts> loadPlan(const fs::path& file, bool) override {
        plan = file;
        return PlanFacts{"2026-12-20", 3};
    }
    bool hasPlan() const override { return plan.has_value(); }
    bool holds(const Position& p) const override { return p.song < 3 && p.line < 8; }
    void show(const Position& position, const std::string& why) override {
        shownAt = position;
        shownWhy = why;
    }
    void setFollowsSinging(bool on) override { follows = on; }
    std::string describe(const std::optional<Position>& p) const override {
        return p ? "song " + std::to_string(p->song + 1) + ", line " + std::to_string(p->line + 1) : "nothing shown";
    }
    std::optional<fs::path> plan;
    std::optional<Position> shownAt;
    std::string shownWhy;
    // Starts as true, so the false expected at the end of the test can come only from the restored
    // state.
    bool follows = true;
};

TEST(RunningStateTest, WorshipComesBackOnlyAfterTheSessionRunsAndWhereThePlanStillHasTheLine) {
    for (const bool holds : {true, false}) {
        ControllerRig rig;
        rig.settings->setString("privacyPolicyAccepted", "2026-12-08");
        auto plans = std::make_shared<FakePlans>();
        rig.adjust = [plans](CantavoViewModel::Context& context) {
            context.surroundings.worship = plans;
            // The plan path does not exist on disk; without this answer the resume could not get
            // as far as FakePlans::loadPlan(), which takes any path.
            context.surroundings.fileExists = [](const fs::path&) { return true; };
        };
        auto& c = rig.make();
        rig.loadEngines();
        const Date crashed = rig.executor.date() - std::chrono::seconds(30);
        CrashResume::State state = microphoneState(crashed);
        state.worshipOn = true;
        state.worshipPlan = "/plans/plan.json";
        state.worshipSong = 1;
        state.worshipLine = holds ? 4 : 40;
        state.followsSinging = false;
        c.resumeAfterCrash({CrashResume::Decision::Kind::resume, crashed, 0, state}, true);
        rig.executor.advance(Seconds(1));
        EXPECT_TRUE(c.isRunning());
        EXPECT_EQ(plans->shownAt, std::nullopt);  // worship is not on yet
        rig.worship->on = true;                   // worship mode has started
        rig.executor.advance(Seconds(1));
        EXPECT_TRUE(rig.logHas("Launch options: worship plan 2026-12-20, 3 songs"));
        if (holds) {
            EXPECT_EQ(plans->shownAt, (controller::WorshipResume::Position{1, 4}));
            EXPECT_EQ(plans->shownWhy, "crash resume");
            EXPECT_TRUE(rig.logHas("Crash resume: Worship on again at song 2, line 5, Follow the singing off"));
        } else {
            EXPECT_EQ(plans->shownAt, std::nullopt);
            // A line the plan no longer has is not shown, but the rest still comes back: the plan
            // is loaded and following the singing is set as it was before the crash.
            EXPECT_TRUE(rig.logHas("Crash resume: Worship on again at nothing shown, Follow the singing off"));
        }
        EXPECT_FALSE(plans->follows);
    }
}

}  // namespace
}  // namespace cantavo
