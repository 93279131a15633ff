/*
 * Lets a test drive an AppDelegate and then read, from a single list, what it asked of its
 * controller and services and in which order. ShellRig owns that list together with a manual
 * clock, a log and a settings file, and passes pointers to them through environment(). The
 * recorders append to the list by reference, and their public fields hold the answers a test sets
 * beforehand. Callbacks that the delegate registers are kept there too, so a test can call them
 * later. Work put on the executor waits until the test runs it.
 */
#pragma once
// A session controller and the application's services as recorders, for the shell's tests: each
// call is noted, in order, in one list.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "app/AppInfo.h"
#include "app/ShellController.h"
#include "app/ShellServices.h"
#include "checks/Connectivity.h"
#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "core/Task.h"
#include "language/CurrentLanguagePack.h"
#include "log/SessionLog.h"
#include "session/SessionForCorrection.h"
#include "support/LogLines.h"
#include "support/TempFolder.h"

namespace cantavo::testing {

using Calls = std::vector<std::string>;

// Makes a missing value visible in a note: nullopt becomes "(none)", while an empty string stays
// empty.
inline std::string rawOf(const std::optional<std::string>& text) { return text.value_or("(none)"); }

// Methods that ask the controller to do something are noted; plain questions are answered from the
// fields without a trace, so a test need not expect them in the list.
class FakeController final : public ShellController {
public:
    FakeController(Calls& calls, MainExecutor& executor, SessionLog& log)
        : calls_(calls), executor_(executor), log_(log) {}

    bool running = false;
    bool worship = false;
    std::vector<TranscriptSegment> lines;
    std::optional<std::string> notice;
    std::vector<std::vector<std::string>> lyrics;
    LaunchOptions choices;
    // How long a running session takes to end once stopped, on the executor's clock.
    Seconds ending{3};

    bool isRunning() const override { return running; }
    void watchInputDevices() override { calls_.push_back("controller.watchInputDevices"); }
    LaunchOptions currentChoices() const override { return choices; }
    // Only the input is written down; a test that cares about other options will not see them in
    // this note.
    void apply(const LaunchOptions& options) override {
        calls_.push_back("controller.apply " + std::string(rawValue(options.input)));
    }
    void resumeAfterCrash(const CrashResume::Decision& decision, bool byWatchdog) override {
        // Indexed by the enum's number, so the names must stay in the order of
        // CrashResume::Decision::Kind. A new kind without a name here would read past the end.
        static const char* kinds[] = {"nothing", "stale", "tooMany", "resume"};
        calls_.push_back(std::string("controller.resumeAfterCrash ") + kinds[static_cast<int>(decision.kind)] +
                         (byWatchdog ? " by the watchdog" : ""));
    }
    // A running session still counts as running until the wait is over, and its two log lines are
    // stamped before and after it: with ending at 3, "Session ended" comes three seconds after
    // "Session stopped". With nothing running there is no wait and no log line.
    Task<void> finishBeforeQuit() override {
        calls_.push_back("controller.finishBeforeQuit");
        if (running) {
            log_.write("Session stopped", executor_.date());
            co_await sleepFor(ending);
            running = false;
            log_.write("Session ended", executor_.date());
        }
    }
    std::vector<TranscriptSegment> transcriptLines() const override { return lines; }
    std::optional<std::string> captionNotice() const override { return notice; }
    bool worshipOn() const override { return worship; }
    std::vector<std::vector<std::string>> shownLyrics() const override { return lyrics; }
    std::vector<std::filesystem::path> lastSessionFiles() const override { return {}; }

private:
    Calls& calls_;
    MainExecutor& executor_;
    SessionLog& log_;
};

// Every service, noting each call.
class RecordedServices final : shell::AppUpdater,
                               shell::UpdateReady,
                               shell::GroupStore,
                               shell::PlanningCenterSync,
                               shell::MacChoices,
                               shell::Account,
                               shell::UsageReporter,
                               shell::UploadQueue,
                               shell::FileCleanup,
                               shell::CrashWatch,
                               shell::AppRelaunch,
                               shell::StreamFeedService {
public:
    explicit RecordedServices(Calls& calls) : calls_(calls) {}

    std::optional<std::string> activeGroup;
    bool signedInAnswer = false;
    // Atomic because signedIn() may be called on another thread while the test reads the count.
    std::atomic<int> signedInReads{0};
    // The part of signedInReads made on a thread other than the one that built this object. Equal
    // counts mean that no read held up the main thread.
    std::atomic<int> signedInReadsElsewhere{0};
    std::optional<std::string> keyringFailureAnswer;
    bool needsTellingAnswer = false;
    std::optional<std::string> updateLine;
    // What the hooks were given.
    std::function<void(const std::optional<std::string>&)> onGroupChange;
    // Empty until the delegate registers its builder; calling it before that throws
    // std::bad_function_call, as with the other hooks.
    std::function<UsageData::AppEvent()> launchReport;
    std::function<void()> saveChoices;
    std::function<void()> beforeRelaunch;

    // The bases are private, so only code inside this class can turn it into the interfaces. The
    // pointers own nothing, so this object must outlive their user. Connectivity is not set here;
    // the rig adds it.
    shell::Services services() {
        shell::Services s;
        s.appUpdater = this;
        s.updateReady = this;
        s.remoteSettings = &remote_;
        s.groups = this;
        s.packUpdater = &packs_;
        s.planningCenter = this;
        s.macChoices = this;
        s.account = this;
        s.usage = this;
        s.logUploader = &logs_;
        s.uploadQueue = this;
        s.fileCleanup = this;
        s.hourlyCheck = &hourly_;
        s.speechPreparation = &speech_;
        s.crashWatch = this;
        s.relaunch = this;
        s.streamFeed = this;
        return s;
    }
    // Handed out by senders() to be filled, and read by logs_ to show what was registered at a
    // given moment.
    Outbox::Senders registered;

private:
    // Takes no lock, so it is for calls on the main thread only.
    void note(std::string call) { calls_.push_back(std::move(call)); }
    std::thread::id mainThread_ = std::this_thread::get_id();

    void start() override { note("appUpdater.start"); }
    void checkForUpdates() override { note("appUpdater.checkForUpdates"); }
    std::optional<std::string> afterRelaunch(const std::optional<std::string>& running, Settings&) override {
        note("updateReady.afterRelaunch " + rawOf(running));
        return updateLine;
    }
    void setBeforeRelaunch(std::function<void()> action) override {
        note("updateReady.setBeforeRelaunch");
        beforeRelaunch = std::move(action);
    }
    std::optional<std::string> activeGroupID() const override { return activeGroup; }
    std::string groupName(const std::string& id) const override { return "Group " + id; }
    void setOnGroupChange(std::function<void(const std::optional<std::string>&)> hook) override {
        note("groups.setOnGroupChange");
        onGroupChange = std::move(hook);
    }
    void groupChanged() override { note("planningCenter.groupChanged"); }
    Task<void> tell() override {
        note("macChoices.tell");
        co_return;
    }
    bool needsTelling() const override { return needsTellingAnswer; }
    // Read away from the main thread, where the calls are not noted.
    bool signedIn() override {
        ++signedInReads;
        if (std::this_thread::get_id() != mainThread_) ++signedInReadsElsewhere;
        return signedInAnswer;
    }
    // Writes to the list directly because note() is not const; the reference may still be used
    // from a const method.
    std::optional<std::string> keyringFailure() const override {
        calls_.push_back("account.keyringFailure");
        return keyringFailureAnswer;
    }
    void registerOutbox() override { note("usage.registerOutbox"); }
    void setLaunchReport(std::function<UsageData::AppEvent()> builder) override {
        note("usage.setLaunchReport");
        launchReport = std::move(builder);
    }
    // Notes the number of events, not their content: a single event gives "usage.send 1".
    void send(std::vector<UsageData::AppEvent> events) override { note("usage.send " + std::to_string(events.size())); }
    Outbox::Senders& senders() override { return registered; }
    // Two bases have a run(). Their parameters differ, so both can be overridden here, and the
    // notes tell them apart.
    Task<void> run() override {
        note("uploadQueue.run");
        co_return;
    }
    void run(const std::set<std::string>& keepLogs, const std::set<std::filesystem::path>& keepRecordings, Date,
             Settings&) override {
        note("fileCleanup.run keeping " + std::to_string(keepLogs.size()) + " logs, " +
             std::to_string(keepRecordings.size()) + " recordings");
    }
    void disarm() override { note("crashWatch.disarm"); }
    void setSaveChoices(std::function<void()> action) override {
        note("relaunch.setSaveChoices");
        saveChoices = std::move(action);
    }
    void attach(ShellController&) override { note("streamFeed.attach"); }

    // The services whose members share a name with others of this class.
    struct Remote final : shell::RemoteSettings {
        // A single start() in the outer class would override that of every base declaring the same
        // one, and their notes could not be told apart. A nested type gives each service its own
        // line.
        explicit Remote(Calls& c) : calls(c) {}
        void start() override { calls.push_back("remoteSettings.start"); }
        Calls& calls;
    };
    struct Packs final : shell::PackUpdater {
        explicit Packs(Calls& c) : calls(c) {}
        std::filesystem::path baseCacheDirectory() const override { return "/packs"; }
        void setCacheDirectory(std::filesystem::path folder) override {
            calls.push_back("packUpdater.setCacheDirectory " + folder.string());
        }
        void useGroup(const std::optional<std::string>& id) override {
            calls.push_back("packUpdater.useGroup " + rawOf(id));
        }
        void start() override { calls.push_back("packUpdater.start"); }
        void checkFromMenu() override { calls.push_back("packUpdater.checkFromMenu"); }
        Calls& calls;
    };
    struct Hourly final : shell::HourlyCheck {
        explicit Hourly(Calls& c) : calls(c) {}
        void start() override { calls.push_back("hourlyCheck.start"); }
        Calls& calls;
    };

    struct Speech final : shell::SpeechPreparation {
        explicit Speech(Calls& c) : calls(c) {}
        // Returns bool where the updater's start() returns nothing, so the two could not even be
        // declared in one class. False is a fixed answer.
        bool start() override {
            calls.push_back("speechPreparation.start");
            return false;
        }
        Calls& calls;
    };

    struct Logs final : shell::LogUploader {
        Logs(Calls& c, const Outbox::Senders& s) : calls(c), senders(s) {}
        void registerOutbox() override { calls.push_back("logUploader.registerOutbox"); }
        // Adds the kinds registered so far, which shows whether the senders were there before the
        // recovery began. With only "usage" registered and a folder ending in Logs, the note is
        // "logUploader.recoverUnfinished Logs (senders: usage)"; with none it ends in
        // "(senders:)".
        void recoverUnfinished(const std::filesystem::path& folder) override {
            std::string kinds;
            for (const auto& [kind, sender] : senders) kinds += " " + kind;
            calls.push_back("logUploader.recoverUnfinished " + folder.filename().string() + " (senders:" + kinds + ")");
        }
        // Not noted. Passed on unchanged as the logs to keep, this one name would show as "keeping
        // 1 logs" in the cleanup's note.
        std::set<std::string> filesInUse() const override { return {"open.log"}; }
        void reportProblem(const std::optional<std::string>&) override { calls.push_back("logUploader.reportProblem"); }
        Calls& calls;
        const Outbox::Senders& senders;
    };

    // Must stay above the nested recorders: members are initialised in the order of declaration,
    // and each of these takes this reference.
    Calls& calls_;
    Logs logs_{calls_, registered};
    Speech speech_{calls_};
    Remote remote_{calls_};
    Packs packs_{calls_};
    Hourly hourly_{calls_};
};

// A delegate over the recorders, a fake clock, a session log of its own, a pack of version "3.1"
// and a connectivity watch the test tells what the network does.
struct ShellRig {
    // Declared first so that it is destroyed last, after the log and the settings whose files lie
    // in it.
    TempFolder folder;
    ManualExecutor executor;
    // Monitoring is off and the probe answers with no status, so the real network has no influence
    // on a test.
    Connectivity connectivity{executor, [] {
                                  Connectivity::Setup setup;
                                  setup.monitoring = false;
                                  setup.probe = []() -> Task<std::optional<long>> { co_return std::nullopt; };
                                  return setup;
                              }()};
    // Takes its time from the manual executor, so the stamps move only with the test's clock.
    SessionLog log{folder / "Logs", [this] { return executor.date(); }};
    std::unique_ptr<Settings> defaults = Settings::openFile(folder / "settings.json");
    CurrentLanguagePack packs{[] {
        auto pack = std::make_shared<LanguagePack>();
        pack->version = "3.1";
        return pack;
    }()};
    Calls calls;
    // Shares its list with the controller below, which is what makes the order between service
    // calls and controller calls visible.
    RecordedServices services{calls};
    FakeController controller{calls, executor, log};
    AppInfo info{"Cantavo", "1.0.54", "212"};
    SessionForCorrection sessions{[this] {
        SessionForCorrection::Services s;
        s.executor = &executor;
        s.log = &log;
        return s;
    }()};
    // Has to remain the last member: environment() takes the addresses of those above and calls
    // services.services(), so they must exist by then. It is also destroyed before them.
    AppDelegate delegate{environment()};

    // Tasks started and not yet run would outlive the executor.
    ~ShellRig() { executor.runUntilIdle(); }

    AppDelegate::Environment environment() {
        AppDelegate::Environment e;
        e.executor = &executor;
        e.defaults = defaults.get();
        e.log = &log;
        e.packs = &packs;
        e.services = services.services();
        // Must follow the line above, which replaces the whole set of services and would wipe this
        // pointer.
        e.services.connectivity = &connectivity;
        e.sessionsForCorrection = &sessions;
        e.info = &info;
        e.logFolder = folder / "Logs";
        e.oldLogFolder = folder / "Documents" / "Cantavo" / "Logs";
        e.crashReports = folder / "CrashReports";
        e.applyAppearance = [this] { calls.push_back("appearance"); };
        e.activate = [this] { calls.push_back("activate"); };
        // Fixed facts, so that results do not depend on the computer running the tests. The memory
        // is 16 × 1024³ bytes, that is 16 GiB.
        e.machine = [] {
            MachineFacts m;
            m.model = "ThinkCentre M70q";
            m.memoryBytes = 17'179'869'184;
            m.systemName = "Debian GNU/Linux 12 (bookworm)";
            m.chipName = "Intel(R) Core(TM) i5-12500T";
            m.performanceCores = 6;
            return m;
        };
        return e;
    }

    // The lines of the log so far, without their times.
    std::vector<std::string> lines() { return loggedLines(log); }
};

}  // namespace cantavo::testing
