/*
 * Adapts the upload queue, this computer's choices, the usage reporter and the log uploader to the
 * shell's interfaces. The senders are registered first, through the registerOutbox() calls, so
 * that a pass of the queue's run() can find them. The usage reporter and the queue adapter each
 * share ownership of the Outbox, while the log uploader reaches its queue through a function
 * supplied by the caller.
 */
#include "app/ShellUploads.h"

#include "settings/MacChoices.h"
#include "uploads/LogUploader.h"
#include "uploads/Outbox.h"
#include "uploads/UsageReporter.h"

namespace cantavo::shell {
namespace {

class Queue final : public UploadQueue {
public:
    explicit Queue(std::shared_ptr<Outbox> outbox) : outbox_(std::move(outbox)) {}
    Outbox::Senders& senders() override { return outbox_->senders(); }
    // Passes on the outbox's own task with no coroutine added here, so awaiting it waits directly
    // for the queue's pass.
    Task<void> run() override { return outbox_->run(); }

private:
    std::shared_ptr<Outbox> outbox_;
};

class Choices final : public MacChoices {
public:
    explicit Choices(std::shared_ptr<cantavo::MacChoices> choices) : choices_(std::move(choices)) {}
    Task<void> tell() override { return choices_->tell(); }
    bool needsTelling() const override { return choices_->needsTelling(); }

private:
    std::shared_ptr<cantavo::MacChoices> choices_;
};

class Usage final : public UsageReporter {
public:
    Usage(std::shared_ptr<cantavo::UsageReporter> reporter, std::shared_ptr<Outbox> outbox)
        : reporter_(std::move(reporter)), outbox_(std::move(outbox)) {}
    // The shell's call takes no argument; the senders come from the outbox given at construction,
    // which is held for this purpose alone.
    void registerOutbox() override { reporter_->registerOutbox(outbox_->senders()); }
    void setLaunchReport(std::function<UsageData::AppEvent()> builder) override {
        // The reporter wants a builder of the general Event, the shell gives one of AppEvent, so
        // the result is converted. The builder is not run here but each time the reporter calls
        // the wrapper, so the report shows the state at that moment. An empty builder would throw
        // std::bad_function_call only then.
        reporter_->setLaunchReport([builder = std::move(builder)] { return UsageData::Event(builder()); });
    }
    void send(std::vector<UsageData::Event> events) override { reporter_->send(std::move(events)); }

private:
    std::shared_ptr<cantavo::UsageReporter> reporter_;
    std::shared_ptr<Outbox> outbox_;
};

class Logs final : public LogUploader {
public:
    Logs(std::shared_ptr<cantavo::LogUploader> uploader, std::function<void()> registerOutbox)
        : uploader_(std::move(uploader)), registerOutbox_(std::move(registerOutbox)) {}
    // The function must not be empty, or this call throws std::bad_function_call.
    void registerOutbox() override { registerOutbox_(); }
    void recoverUnfinished(const std::filesystem::path& crashReports) override {
        uploader_->recoverUnfinished(crashReports);
    }
    std::set<std::string> filesInUse() const override { return uploader_->filesInUse(); }
    void reportProblem(const std::optional<std::string>&) override {}

private:
    std::shared_ptr<cantavo::LogUploader> uploader_;
    std::function<void()> registerOutbox_;
};

}  // namespace

std::unique_ptr<LogUploader> logUploaderOf(std::shared_ptr<cantavo::LogUploader> uploader,
                                           std::function<void()> registerOutbox) {
    return std::make_unique<Logs>(std::move(uploader), std::move(registerOutbox));
}

std::unique_ptr<UploadQueue> uploadQueueOf(std::shared_ptr<Outbox> outbox) {
    return std::make_unique<Queue>(std::move(outbox));
}

std::unique_ptr<MacChoices> macChoicesOf(std::shared_ptr<cantavo::MacChoices> choices) {
    return std::make_unique<Choices>(std::move(choices));
}

// Give this the same outbox as uploadQueueOf(). With another one, the sender would be registered
// in a queue that the shell's run() does not work through.
std::unique_ptr<UsageReporter> usageReporterOf(std::shared_ptr<cantavo::UsageReporter> reporter,
                                               std::shared_ptr<Outbox> outbox) {
    return std::make_unique<Usage>(std::move(reporter), std::move(outbox));
}

}  // namespace cantavo::shell
