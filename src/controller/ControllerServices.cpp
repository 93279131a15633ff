#include "controller/ControllerServices.h"

#include "launch/CrashWatch.h"

namespace cantavo::controller {
namespace {

namespace fs = std::filesystem;

class SignedOut : public Account {
public:
    std::optional<Identity> identity() const override { return std::nullopt; }
    std::string machineID() const override { return {}; }
};

class NothingSent : public SendChoices {
public:
    bool autoSends(InputMode, bool) const override { return false; }
    bool autoSendDeclined() const override { return false; }
};

class NothingQueued : public LogUploader {
public:
    void sessionStarted(const std::optional<fs::path>&, Date, const fs::path&) override {}
    Session::Environment::Uploader uploader() override {
        Session::Environment::Uploader uploader;
        // The callbacks are filled in, not left empty, so a session that ends can call them as it
        // would a real uploader's. Signed out is the answer when it asks for its files.
        uploader.sessionFiles = [] { return Session::Environment::Uploader::Answer::signedOut; };
        uploader.worshipUploads = [](const fs::path&, const std::optional<fs::path>&, std::uint64_t) {
            return Session::Environment::Uploader::WorshipUploads{};
        };
        uploader.sessionEnded = [](const std::vector<fs::path>&, const std::optional<fs::path>&,
                                   const std::vector<Session::Environment::Uploader::NamedUpload>&) {};
        uploader.filesInUse = [] { return std::set<std::string>{}; };
        return uploader;
    }
    std::set<fs::path> queuedRecordings() const override { return {}; }
};

class NoCrashWatch : public CrashWatch {
public:
    void arm(CrashResume::State) override {}
    void update(CrashResume::State) override {}
    void disarm() override {}
};

// Joins two classes of the same name: the controller's interface and the application's watch in
// the outer namespace, hence the leading "::" on the latter. The watch is shared and must not be
// null, as each call goes straight to it.
class ShellCrashWatch : public CrashWatch {
public:
    explicit ShellCrashWatch(std::shared_ptr<::cantavo::CrashWatch> watch) : watch_(std::move(watch)) {}
    void arm(CrashResume::State state) override { watch_->arm(std::move(state)); }
    void update(CrashResume::State state) override { watch_->update(std::move(state)); }
    void disarm() override { watch_->disarm(); }

private:
    std::shared_ptr<::cantavo::CrashWatch> watch_;
};

class NoReminder : public SendLogsReminder {
public:
    void sessionStarted() override {}
    void sessionEnded(double, bool, const std::vector<fs::path>&, Date) override {}
};

class EmptyQueue : public UploadQueue {
public:
    std::vector<Job> jobs() const override { return {}; }
    std::optional<Outcome> outcome(const std::string&) const override { return std::nullopt; }
    // Finishes at once without touching any job, so a caller awaiting a pass isn't held up.
    Task<void> run() override { co_return; }
    void report(const std::string&, const std::vector<fs::path>&) override {}
};

class NoPictures : public Screenshots {
public:
    std::vector<Choice> choices() const override { return {}; }
    Task<fs::path> take(Choice, Date) override {
        // False says that granting a permission would not help.
        throw Failure("Screenshots can't be taken here.", false);
        // Not reached, but the co_return makes this a coroutine, so the failure is delivered
        // through the task like that of a real screenshot.
        co_return fs::path();
    }
};

}  // namespace

std::shared_ptr<CrashWatch> crashWatchOf(std::shared_ptr<::cantavo::CrashWatch> watch) {
    return std::make_shared<ShellCrashWatch>(std::move(watch));
}

// The groups and the cleanup stay null and must be set before the controller uses them. The
// updaters stay an empty list, and the null privacy agreement leaves the version in the settings
// to count.
Services Services::standIns() {
    Services services;
    services.account = std::make_shared<SignedOut>();
    services.sendChoices = std::make_shared<NothingSent>();
    services.uploader = std::make_shared<NothingQueued>();
    services.crashWatch = std::make_shared<NoCrashWatch>();
    services.reminder = std::make_shared<NoReminder>();
    services.uploads = std::make_shared<EmptyQueue>();
    services.screenshots = std::make_shared<NoPictures>();
    return services;
}

}  // namespace cantavo::controller
