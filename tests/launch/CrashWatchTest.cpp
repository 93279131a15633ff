// The crash watch: what arming writes and starts, when an update rewrites the file, what disarming
// leaves; and the watchdog process itself, live: it reopens the application after a crash, and
// only then.
#include "launch/CrashWatch.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/CrashChild.h"
#include "core/MainExecutor.h"
#include "log/SessionLog.h"
#include "platform/system/CrashWatchdog.h"
#include "support/Child.h"
#include "support/LogLines.h"
#include "support/TempFolder.h"

using namespace cantavo;
using namespace cantavo::testing;
namespace fs = std::filesystem;

namespace {

struct Watch {
    TempFolder folder;
    ManualExecutor executor;
    SessionLog log{folder / "Logs", [this] { return executor.date(); }};
    std::vector<std::vector<std::string>> spawned;
    bool spawnWorks = true;
    CrashWatch watch{environment()};

    CrashWatch::Environment environment() {
        CrashWatch::Environment e;
        e.executor = &executor;
        e.log = &log;
        e.file = folder / "Cantavo" / "crash-resume.json";
        e.reports = folder / "Cantavo" / "CrashReports";
        e.processName = "Cantavo";
        e.executable = "/opt/it's here/cantavo";
        e.pid = 4321;
        e.spawn = [this](const std::vector<std::string>& command) {
            spawned.push_back(command);
            return spawnWorks;
        };
        return e;
    }
    fs::path file() const { return folder / "Cantavo" / "crash-resume.json"; }
    std::vector<std::string> lines() { return loggedLines(log); }
    static CrashResume::State session() {
        CrashResume::State s;
        s.token = "ignored";
        s.pid = 4321;
        s.started = Date(std::chrono::seconds(1'800'000'000));
        s.updated = s.started;
        s.input = "mediaFile";
        s.from = "en-US";
        s.to = "es";
        s.mediaFile = "/media/sermon.mp4";
        s.position = 10;
        return s;
    }
};

}  // namespace

TEST(CrashWatch, ArmingWritesTheStateUnderANewTokenAndStartsItsWatchdog) {
    Watch w;
    w.watch.arm(Watch::session());
    ASSERT_TRUE(w.watch.token());
    EXPECT_EQ(w.watch.token()->size(), 36u);
    auto written = CrashResume::State::fromJson(readFile(w.file()));
    ASSERT_TRUE(written);
    auto expected = Watch::session();
    expected.token = *w.watch.token();
    EXPECT_EQ(*written, expected);
    EXPECT_EQ(w.watch.last(), expected);
    struct stat info {};
    ASSERT_EQ(::stat(w.file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_EQ(w.spawned.size(), 1u);
    const auto& command = w.spawned[0];
    ASSERT_GE(command.size(), 2u);
    EXPECT_EQ(command[0], "/opt/it's here/cantavo");
    EXPECT_EQ(command[1], CrashWatchdog::kMode);
    auto arguments = CrashWatchdog::parse(std::vector<std::string>(command.begin() + 2, command.end()));
    ASSERT_TRUE(arguments);
    EXPECT_EQ(arguments->pid, 4321);
    EXPECT_EQ(arguments->file, w.file());
    EXPECT_EQ(arguments->token, *w.watch.token());
    EXPECT_EQ(arguments->reports, w.folder / "Cantavo" / "CrashReports");
    EXPECT_EQ(arguments->processName, "Cantavo");
    EXPECT_EQ(arguments->passes, 60);
    EXPECT_EQ(arguments->reopen, (std::vector<std::string>{"/opt/it's here/cantavo", "-CantavoCrashRestart", "YES"}));
    EXPECT_TRUE(w.lines().empty());

    // Arming again replaces the token, so the first watchdog gives up.
    const std::string first = *w.watch.token();
    w.watch.arm(Watch::session());
    EXPECT_NE(*w.watch.token(), first);
    EXPECT_EQ(readFile(w.file()).find(first), std::string::npos);
}

TEST(CrashWatch, AWatchdogThatCannotStartLeavesTheWatchArmed) {
    Watch w;
    w.spawnWorks = false;
    w.watch.arm(Watch::session());
    EXPECT_TRUE(w.watch.token());
    EXPECT_TRUE(fs::exists(w.file()));
    EXPECT_EQ(w.lines(),
              (std::vector<std::string>{
                  "Crash resume: the watchdog could not start: /opt/it's here/cantavo could not be started"}));
}

TEST(CrashWatch, AFileThatCannotBeWrittenLeavesItDisarmed) {
    Watch w;
    writeFile(w.folder / "Cantavo", "a file where the folder should be");
    w.watch.arm(Watch::session());
    EXPECT_FALSE(w.watch.token());
    EXPECT_TRUE(w.spawned.empty());
    auto lines = w.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Crash resume: the resume file could not be written: ")) << lines[0];
}

TEST(CrashWatch, UpdatesWriteOnlyWhatChangedBesidesTheTime) {
    Watch w;
    w.watch.update(Watch::session());
    w.watch.disarm();
    EXPECT_FALSE(fs::exists(w.file()));
    EXPECT_FALSE(fs::exists(w.folder / "Cantavo"));

    w.watch.arm(Watch::session());
    const std::string armed = readFile(w.file());
    w.executor.advance(Seconds(5));
    auto same = Watch::session();
    same.updated = w.executor.date();
    w.watch.update(same);
    EXPECT_EQ(readFile(w.file()), armed);
    EXPECT_EQ(w.watch.last()->updated, Watch::session().updated);

    w.executor.advance(Seconds(5));
    auto moved = Watch::session();
    moved.position = 20;
    w.watch.update(moved);
    auto written = CrashResume::State::fromJson(readFile(w.file()));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->position, 20);
    EXPECT_EQ(written->updated, w.executor.date());
    EXPECT_EQ(written->token, *w.watch.token());

    w.watch.disarm();
    EXPECT_FALSE(w.watch.token());
    EXPECT_FALSE(fs::exists(w.file()));
    w.watch.update(moved);
    EXPECT_FALSE(fs::exists(w.file()));
}

#ifdef CANTAVO_PROGRAM
namespace {

bool holdsProcessDescriptor(pid_t pid) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        if (fs::read_symlink(fd.path(), linkError).string() == "anon_inode:[pidfd]") return true;
    }
    return false;
}

// Where the kernel gives no process descriptors (an old kernel, a container's filter).
const std::vector<std::string> kWithoutPidfd{WITHOUT_PIDFD};

// A helper process that must keep waiting: it has not ended by itself within a few seconds. A
// helper that does not wait ends at once.
bool keepsWaiting(Child& helper) {
    return !waitFor([&] { return !helper.alive(); }, 3);
}

// The watchdog mode of the real program, reopening a marker program that leaves a file.
struct LiveWatchdog {
    TempFolder folder;
    fs::path file = folder / "crash-resume.json";
    fs::path reports = folder / "CrashReports";
    fs::path marker = folder / "reopened";
    std::string token = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    Child watchdog;

    LiveWatchdog() {
        fs::create_directories(reports);
        writeFile(file, R"({"token":")" + token + R"("})");
    }
    // `first` goes before the program: a program that runs the watchdog in its conditions.
    void start(pid_t pid, int passes, std::vector<std::string> first = {}) {
        CrashWatchdog::Arguments a{pid, file, token, reports, "Cantavo", passes, {"/usr/bin/touch", marker.string()}};
        std::vector<std::string> argv = std::move(first);
        argv.push_back(CANTAVO_PROGRAM);
        for (auto& argument : CrashWatchdog::commandLine(a)) argv.push_back(argument);
        watchdog = Child(spawnChild(argv, environmentWith({}), folder / "watchdog.log"));
        ASSERT_GT(watchdog.pid(), 0);
    }
    // The watchdog waits on a process descriptor of the application, not on its pid.
    bool watching() const { return holdsProcessDescriptor(watchdog.pid()); }
    // The watchdog's exit status, once it ended by itself.
    int ended() {
        int status = 0;
        const pid_t pid = watchdog.pid();
        if (::waitpid(pid, &status, 0) != pid) return -1;
        watchdog.forget();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// The relaunch mode of the real program, waiting for a sleeping process and then starting a
// marker program that leaves a file.
struct LiveRelauncher {
    TempFolder folder;
    Child sleeping{spawnChild({"/bin/sleep", "60"}, environmentWith({}), folder / "sleep.log")};
    fs::path marker = folder / "relaunched";
    Child relauncher;

    // `first` goes before the program: a program that runs the relauncher in its conditions.
    void start(std::vector<std::string> first = {}) {
        ASSERT_GT(sleeping.pid(), 0);
        std::vector<std::string> argv = std::move(first);
        for (const std::string& argument :
             {std::string(CANTAVO_PROGRAM), std::string("--relaunch-after"), std::to_string(sleeping.pid()),
              std::string("--"), std::string("/usr/bin/touch"), marker.string()})
            argv.push_back(argument);
        relauncher = Child(spawnChild(argv, environmentWith({}), folder / "relauncher.log"));
        ASSERT_GT(relauncher.pid(), 0);
    }
    std::string log() const { return readFile(folder / "relauncher.log"); }
    // Ends the process the relauncher waits for; the relauncher's exit status once it ended.
    int endedAfterTheProcess() {
        sleeping.end(SIGTERM);
        int status = 0;
        const pid_t pid = relauncher.pid();
        if (::waitpid(pid, &status, 0) != pid) return -1;
        relauncher.forget();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

}  // namespace

TEST(CrashWatchdogLive, ReopensTheApplicationAfterItsCrash) {
    LiveWatchdog live;
    Child app = CrashChild::start("segv-later", live.reports, live.folder / "child.log");
    ASSERT_GT(app.pid(), 0);
    ASSERT_TRUE(waitFor([&] { return fs::exists(live.reports / "ready"); }, 60)) << readFile(live.folder / "child.log");
    live.start(app.pid(), 5);
    ASSERT_TRUE(waitFor([&] { return live.watching(); }, 60)) << readFile(live.folder / "watchdog.log");
    ::kill(app.pid(), SIGUSR1);
    const auto crashed = std::chrono::steady_clock::now();
    EXPECT_EQ(live.ended(), 0) << readFile(live.folder / "watchdog.log");
    EXPECT_TRUE(waitFor([&] { return fs::exists(live.marker); }, 30));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - crashed).count();
    RecordProperty("reopenedAfterSeconds", std::to_string(seconds));
}

TEST(CrashWatchdogLive, ADisarmedWatchExitsWithoutReopening) {
    LiveWatchdog live;
    Child app(spawnChild({"/bin/sleep", "60"}, environmentWith({}), live.folder / "sleep.log"));
    ASSERT_GT(app.pid(), 0);
    live.start(app.pid(), 60);
    ASSERT_TRUE(waitFor([&] { return live.watching(); }, 60)) << readFile(live.folder / "watchdog.log");
    // The application stops its session normally: the file goes while it still runs.
    fs::remove(live.file);
    EXPECT_EQ(live.ended(), 0);
    EXPECT_TRUE(app.alive());
    EXPECT_FALSE(fs::exists(live.marker));
}

TEST(CrashWatchdogLive, AKillWithoutAReportEndsWhenThePassesRunOut) {
    LiveWatchdog live;
    Child app(spawnChild({"/bin/sleep", "60"}, environmentWith({}), live.folder / "sleep.log"));
    ASSERT_GT(app.pid(), 0);
    live.start(app.pid(), 2);
    // A report of another process whose pid merely starts with the same digits does not count.
    writeFile(live.reports / "Cantavo-other.ips", "{\"pid\" : " + std::to_string(app.pid()) + "0,}");
    app.end(SIGKILL);
    EXPECT_EQ(live.ended(), 0);
    EXPECT_FALSE(fs::exists(live.marker));
}

TEST(CrashWatchdogLive, WithoutProcessDescriptorsWaitsForTheApplicationByItsPid) {
    LiveWatchdog live;
    Child app = CrashChild::start("segv-later", live.reports, live.folder / "child.log");
    ASSERT_GT(app.pid(), 0);
    ASSERT_TRUE(waitFor([&] { return fs::exists(live.reports / "ready"); }, 60)) << readFile(live.folder / "child.log");
    // One report pass: a watchdog that did not wait for the crash would give up before it.
    live.start(app.pid(), 1, kWithoutPidfd);
    ASSERT_TRUE(keepsWaiting(live.watchdog)) << readFile(live.folder / "watchdog.log");
    EXPECT_FALSE(holdsProcessDescriptor(live.watchdog.pid()));
    ::kill(app.pid(), SIGUSR1);
    EXPECT_EQ(live.ended(), 0) << readFile(live.folder / "watchdog.log");
    EXPECT_TRUE(waitFor([&] { return fs::exists(live.marker); }, 30));
}

TEST(RelauncherLive, StartsTheProgramOnceTheProcessHasEnded) {
    LiveRelauncher live;
    ASSERT_NO_FATAL_FAILURE(live.start());
    // It waits on the process descriptor: while the process runs, nothing starts.
    EXPECT_TRUE(live.relauncher.alive());
    EXPECT_FALSE(fs::exists(live.marker));
    EXPECT_EQ(live.endedAfterTheProcess(), 0) << live.log();
    EXPECT_TRUE(waitFor([&] { return fs::exists(live.marker); }, 30));
}
TEST(RelauncherLive, WithoutProcessDescriptorsWaitsForTheProcessByItsPid) {
    LiveRelauncher live;
    ASSERT_NO_FATAL_FAILURE(live.start(kWithoutPidfd));
    ASSERT_TRUE(keepsWaiting(live.relauncher)) << live.log();
    EXPECT_FALSE(fs::exists(live.marker));
    EXPECT_FALSE(holdsProcessDescriptor(live.relauncher.pid()));
    EXPECT_EQ(live.endedAfterTheProcess(), 0) << live.log();
    EXPECT_TRUE(waitFor([&] { return fs::exists(live.marker); }, 30));
}
#endif
