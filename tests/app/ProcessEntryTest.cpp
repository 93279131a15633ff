// The process entry's decisions with a scripted environment: what is read, removed, decided and
// started for each kind of command line.
#include "app/ProcessEntry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/Settings.h"
#include "platform/system/CrashWatchdog.h"
#include "platform/system/Relauncher.h"

using namespace cantavo;

namespace {

// The scripted clock stands still at this instant; the crash and scan hooks compare the time they
// receive with it.
const Date kNow = Date(std::chrono::seconds(1'800'000'000));

// Scripted answers and a record of what run() asked for. The hooks hold this object's address, so
// it must stay where it was built: after a copy or a move they would still write to the old one.
struct Scripted {
    std::string out;
    std::string err;
    std::unique_ptr<Settings> store = Settings::inMemory();
    bool display = true;
    // Counts how often run() asked for the settings. saveRelaunchState() writes to the store
    // directly and leaves it alone, so 0 means that run() never opened them.
    int settingsOpened = 0;
    std::vector<std::string> calls;
    // Keeps the launch after runApplication has returned, and with it the recovery scan's thread,
    // until this is reset or destroyed.
    std::optional<ProcessEntry::Launch> launched;
    std::optional<ReplayOptions> replayed;
    CrashResume::Decision decision{CrashResume::Decision::Kind::stale, kNow - std::chrono::seconds(400), 0};
    // The scan's thread holds its own share of this flag. Members are destroyed in reverse order,
    // so this pointer goes before launched, whose thread still sets the flag while it is being
    // joined.
    std::shared_ptr<std::atomic<bool>> scanStopped = std::make_shared<std::atomic<bool>>(false);
    ProcessEntry::Environment environment;

    Scripted() {
        environment.out = [this](const std::string& text) { out += text; };
        environment.err = [this](const std::string& text) { err += text; };
        // Answers 1, not 0, so that a test can tell the replay's own status from a plain success.
        environment.runReplay = [this](ReplayOptions options) {
            replayed = std::move(options);
            return 1;
        };
        environment.defaults = [this]() -> Settings& {
            ++settingsOpened;
            return *store;
        };
        environment.hasDisplay = [this] { return display; };
        environment.noDisplay = [this] {
            calls.push_back("noDisplay");
            return 1;
        };
        environment.decideCrash = [this](const std::filesystem::path& file, const std::filesystem::path& reports,
                                         const std::string& name, Settings&, Date now) {
            // Puts the three inputs in one line, so that comparing the calls also checks which
            // file, folder and name were passed.
            calls.push_back("decide " + file.string() + " " + reports.string() + " " + name);
            EXPECT_EQ(now, kNow);
            return decision;
        };
        environment.startRecoveryScan = [this](Date launchedAt) {
            calls.push_back("scan");
            EXPECT_EQ(launchedAt, kNow);
            return std::jthread([stopped = scanStopped](std::stop_token stop) {
                // The scan runs until the application's end stops it.
                std::mutex mutex;
                // The _any kind is needed because its wait accepts a stop token. The predicate is
                // always false, so a stop request alone ends the wait, even one made before the
                // wait began.
                std::condition_variable_any woken;
                std::unique_lock lock(mutex);
                woken.wait(lock, stop, [] { return false; });
                stopped->store(true);
            });
        };
        environment.runApplication = [this](ProcessEntry::Launch launch) {
            calls.push_back("application");
            launched.emplace(std::move(launch));
            return 0;
        };
        environment.now = [] { return kNow; };
        environment.crashResumeFile = "/state/crash-resume.json";
        environment.crashReports = "/state/CrashReports";
        environment.processName = "Cantavo";
    }

    int run(const std::vector<std::string>& arguments) { return ProcessEntry::run(arguments, environment); }

    // The smallest state that can be recognised later: an input of youtube, which a test can find
    // again in the options handed over.
    void saveRelaunchState() { store->setJsonText(LaunchOptions::kRelaunchStateKey, R"({"input":"youtube"})"); }
};

}  // namespace

TEST(ProcessEntry, CommandLineOptionsLeaveTheRelaunchStateAndMakeNoCrashDecision) {
    Scripted s;
    s.saveRelaunchState();
    // The watchdog's argument is here too, yet the options win: no "decide" entry appears in the
    // calls and no crash is handed over.
    EXPECT_EQ(s.run({"--from", "en", "--to", "es", "-CantavoCrashRestart", "YES"}), 0);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"scan", "application"}));
    ASSERT_TRUE(s.launched);
    ASSERT_TRUE(s.launched->handOver.options);
    EXPECT_EQ(s.launched->handOver.options->source, SourceLanguage::english);
    EXPECT_EQ(s.launched->handOver.options->target, TargetLanguage::spanish);
    EXPECT_FALSE(s.launched->handOver.crash);
    // A later launch without options still finds the relaunch state.
    EXPECT_TRUE(s.store->contains(LaunchOptions::kRelaunchStateKey));
}

// The system's own argument does not count as an option, so the stored state is used, and it is
// removed once taken so that it serves a single launch.
TEST(ProcessEntry, WithoutOptionsTheRelaunchStateIsTakenAndTheCrashStillDecided) {
    Scripted s;
    s.saveRelaunchState();
    EXPECT_EQ(s.run({"-ApplePersistenceIgnoreState", "YES"}), 0);
    // The order matters as well as the content: the crash is decided before the recovery scan
    // starts, and both come before the application.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"decide /state/crash-resume.json /state/CrashReports Cantavo", "scan",
                                                 "application"}));
    ASSERT_TRUE(s.launched);
    ASSERT_TRUE(s.launched->handOver.options);
    EXPECT_EQ(s.launched->handOver.options->input, InputMode::youtube);
    EXPECT_FALSE(s.store->contains(LaunchOptions::kRelaunchStateKey));
    ASSERT_TRUE(s.launched->handOver.crash);
    EXPECT_EQ(s.launched->handOver.crash->decision, s.decision);
    EXPECT_FALSE(s.launched->handOver.crash->byWatchdog);
}

TEST(ProcessEntry, TheWatchdogsArgumentIsCarriedWithTheDecision) {
    Scripted s;
    // An empty decision has the kind "nothing". It is still handed over, because the watchdog's
    // mark travels with it and would otherwise be lost.
    s.decision = {};
    EXPECT_EQ(s.run({"-ApplePersistenceIgnoreState", "YES", "-CantavoCrashRestart", "YES"}), 0);
    ASSERT_TRUE(s.launched && s.launched->handOver.crash);
    EXPECT_TRUE(s.launched->handOver.crash->byWatchdog);
    EXPECT_EQ(s.launched->handOver.crash->decision.kind, CrashResume::Decision::Kind::nothing);
    EXPECT_FALSE(s.launched->handOver.options);
}

TEST(ProcessEntry, TheRecoveryScanBelongsToTheApplicationAndIsJoinedAtItsEnd) {
    Scripted s;
    EXPECT_EQ(s.run({}), 0);
    ASSERT_TRUE(s.launched);
    EXPECT_TRUE(s.launched->recoveryScan.joinable());
    EXPECT_FALSE(s.scanStopped->load());
    // Destroying the launch destroys its std::jthread, which requests a stop and then joins. The
    // flag is therefore already set on the next line, without any waiting in the test.
    s.launched.reset();  // the application object goes
    EXPECT_TRUE(s.scanStopped->load());
}

TEST(ProcessEntry, RefusalsHelpAndVersionReadNoStateAndOpenNoWindow) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    };
    const std::string launchUsage = LaunchOptions::usage();
    // clang-format off
    const std::vector<Case> cases{
        {{"--url"}, 2, "", "--url needs a value.\n\n" + launchUsage + "\n"},
        {{"--from", "en", "--to", "en"}, 2, "", "Cannot translate English to English.\n"},
        {{"--replay", "a.mp3", "--to", "xx"}, 2, "", "Unknown --to language: xx\n\n" + ReplayOptions::usage() + "\n"},
        {{"--replay", "--help"}, 0, "Replay a recorded sermon.\n\n" + ReplayOptions::usage() + "\n", ""},
        {{"--help"}, 0, launchUsage + "\n\n" + ReplayOptions::usage() + "\n", ""},
        {{"--url", "x", "-h"}, 0, launchUsage + "\n\n" + ReplayOptions::usage() + "\n", ""},
        {{"--version"}, 0, ProcessEntry::version() + "\n", ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A fresh script for each case keeps the counters and texts apart. The saved relaunch
        // state gives a mistaken launch something to take. The messages below print the first
        // argument, so a case here must not be empty.
        Scripted s;
        s.saveRelaunchState();
        EXPECT_EQ(s.run(c.arguments), c.status) << c.arguments.front();
        EXPECT_EQ(s.out, c.out) << c.arguments.front();
        EXPECT_EQ(s.err, c.err) << c.arguments.front();
        EXPECT_EQ(s.settingsOpened, 0) << c.arguments.front();
        EXPECT_TRUE(s.calls.empty()) << c.arguments.front();
        EXPECT_FALSE(s.replayed);
    }
    EXPECT_TRUE(ProcessEntry::version().starts_with("Cantavo "));
}

// The program a user runs opens windows (becoming the application's program) only for the
// command lines that run() hands to the application; the rest need no window toolkit.
TEST(ProcessEntry, OnlyTheApplicationsOwnCommandLinesOpenWindows) {
    struct Case {
        std::vector<std::string> arguments;
        bool windows;
    };
    // clang-format off
    const std::vector<Case> cases{
        {{}, true},
        {{"--url", "https://example.org/live"}, true},
        {{"--url"}, true},  // refused by the application's own parser
        {{"--replay", "talk.mp3", "--from", "en", "--to", "es"}, false},
        {{"--replay", "a.mp3", "--to", "xx"}, false},
        {{"--from", "en", "--to", "en"}, true},  // likewise
        {{"--replay", "--help"}, false},
        {{"--help"}, false},
        {{"--url", "x", "-h"}, false},
        {{"--version"}, false},
        {{std::string(CrashWatchdog::kMode), "--pid", "1"}, false},
        {{std::string(Relauncher::kMode)}, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The first case has no arguments, and front() on an empty vector is undefined, hence the
        // check here and in the helper test below.
        SCOPED_TRACE(c.arguments.empty() ? std::string("(no arguments)") : c.arguments.front());
        EXPECT_EQ(ProcessEntry::opensWindows(c.arguments), c.windows);
        // What run() does with the others agrees: only an application's command line reaches it.
        const bool helper = !c.arguments.empty() && (c.arguments.front() == CrashWatchdog::kMode ||
                                                     c.arguments.front() == Relauncher::kMode);
        // The two helper modes are checked against opensWindows() alone and are not passed to
        // run().
        if (helper) continue;
        Scripted s;
        s.run(c.arguments);
        // A launch is not demanded here, since two of these lines are refused first: "--url" alone
        // opens windows by this rule but never reaches the application. What holds for all of them
        // is no replay and nothing on the standard output.
        if (c.windows) {
            EXPECT_FALSE(s.replayed);
            EXPECT_EQ(s.out, "");
        } else {
            EXPECT_FALSE(s.launched);
        }
    }
}

TEST(ProcessEntry, AReplayRequestRunsTheReplayAloneWhateverElseIsAsked) {
    Scripted s;
    // The 1 is the scripted replay's answer, passed through as the exit status.
    EXPECT_EQ(s.run({"--replay", "talk.mp3", "--from", "en", "--to", "es", "--start", "1:00"}), 1);
    ASSERT_TRUE(s.replayed);
    EXPECT_EQ(s.replayed->target, TargetLanguage::spanish);
    EXPECT_TRUE(s.calls.empty());
    EXPECT_EQ(s.settingsOpened, 0);
}

TEST(ProcessEntry, WithoutADisplayNothingStoredIsTakenAndTheStatusIsOne) {
    Scripted s;
    s.display = false;
    s.saveRelaunchState();
    // With a display, an empty command line would take the relaunch state and decide about a
    // crash. The display is asked about first, so both are left for a later launch.
    EXPECT_EQ(s.run({}), 1);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"noDisplay"}));
    EXPECT_TRUE(s.store->contains(LaunchOptions::kRelaunchStateKey));
    EXPECT_EQ(s.settingsOpened, 0);
}
