#include "controller/ControllerServices.h"

#include <system_error>

#include "launch/CrashWatch.h"

namespace cantavo::controller {
namespace {

namespace fs = std::filesystem;

class SignedOut : public Account {
public:
    std::optional<Identity> identity() const override { return std::nullopt; }
    std::string machineID() const override { return {}; }
};

class OneGroup : public Groups {
public:
    explicit OneGroup(fs::path documents) : documents_(std::move(documents)) {}
    std::optional<std::string> activeGroupID() const override { return std::nullopt; }
    fs::path documents() const override { return documents_; }
    std::optional<std::string> folderName() const override { return std::nullopt; }
    std::size_t count() const override { return 1; }
    std::string name(const std::string& groupID) const override { return groupID; }
    Connection observe(std::function<void(const Change&)>) override { return {}; }

private:
    fs::path documents_;
};

class NothingSent : public SendChoices {
public:
    bool autoSends(InputMode, bool) const override { return false; }
    bool autoSendDeclined() const override { return false; }
};

class NoCleanup : public FileCleanup {
public:
    void cleanRecordings(const std::set<fs::path>&, Date) override {}
    std::optional<std::uint64_t> freeBytes(const fs::path& folder) const override {
        std::error_code error;
        // The folder may not exist yet: its nearest existing parent is on the same disk.
        fs::path probe = folder;
        while (!probe.empty() && !fs::exists(probe, error)) probe = probe.parent_path();
        if (probe.empty()) return std::nullopt;
        auto space = fs::space(probe, error);
        if (error) return std::nullopt;
        return space.available;
    }
};

class NothingQueued : public LogUploader {
public:
    void sessionStarted(const std::optional<fs::path>&, Date, const fs::path&) override {}
    Session::Environment::Uploader uploader() override {
        Session::Environment::Uploader uploader;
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
    Task<void> run() override { co_return; }
    void report(const std::string&, const std::vector<fs::path>&) override {}
};

class NoPictures : public Screenshots {
public:
    std::vector<Choice> choices() const override { return {}; }
    Task<fs::path> take(Choice, Date) override {
        throw Failure("Screenshots can't be taken here.", false);
        co_return fs::path();
    }
};

}  // namespace

std::shared_ptr<CrashWatch> crashWatchOf(std::shared_ptr<::cantavo::CrashWatch> watch) {
    return std::make_shared<ShellCrashWatch>(std::move(watch));
}

Services Services::standIns(fs::path documents) {
    Services services;
    services.account = std::make_shared<SignedOut>();
    services.groups = std::make_shared<OneGroup>(std::move(documents));
    services.sendChoices = std::make_shared<NothingSent>();
    services.cleanup = std::make_shared<NoCleanup>();
    services.uploader = std::make_shared<NothingQueued>();
    services.crashWatch = std::make_shared<NoCrashWatch>();
    services.reminder = std::make_shared<NoReminder>();
    services.uploads = std::make_shared<EmptyQueue>();
    services.screenshots = std::make_shared<NoPictures>();
    return services;
}

}  // namespace cantavo::controller
