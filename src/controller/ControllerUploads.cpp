/*
 * Adapters that let the session controller use the outbox, the stored sending choices, the log
 * uploader, the send-logs reminder and the privacy agreement through its own interfaces. Several
 * application classes share their names with these interfaces, so `::cantavo::` marks the
 * application's one. Whether session files may be sent is answered from the choices, both for an
 * uploader wrapped by `Asking` and for the one built by `Uploads`. The adapters share ownership of
 * what they wrap, except for the agreement, which is held by reference.
 */
#include "controller/ControllerUploads.h"

#include "settings/MacChoices.h"
#include "uploads/LogUploader.h"
#include "uploads/Outbox.h"
#include "uploads/PrivacyAgreement.h"
#include "uploads/SendLogsReminder.h"

namespace cantavo::controller {
namespace {

namespace fs = std::filesystem;
using UploaderAnswer = Session::Environment::Uploader::Answer;

class Queue final : public UploadQueue {
public:
    explicit Queue(std::shared_ptr<Outbox> outbox) : outbox_(std::move(outbox)) {}
    // Returns a snapshot: ids are turned into text, so the controller handles plain strings, and
    // later changes to the outbox do not show in the list.
    std::vector<Job> jobs() const override {
        std::vector<Job> jobs;
        for (const auto& job : outbox_->jobs()) jobs.push_back({job.id.text(), job.kind});
        return jobs;
    }
    std::optional<Outcome> outcome(const std::string& id) const override {
        // The id arrives as the text that `jobs` gave out and has to be parsed back. Text that is
        // no valid id gives the same empty answer as a job without an outcome.
        auto uuid = Uuid::parse(id);
        if (!uuid) return std::nullopt;
        auto outcome = outbox_->outcome(*uuid);
        if (!outcome) return std::nullopt;
        // The outcome is reduced to two values: anything other than sent counts as failed.
        return *outcome == Outbox::Outcome::sent ? Outcome::sent : Outcome::failed;
    }
    Task<void> run() override { return outbox_->run(); }
    // Problem reports are composed and queued by the report composer, which this build lacks.
    void report(const std::string&, const std::vector<fs::path>&) override {}

private:
    std::shared_ptr<Outbox> outbox_;
};

class Choices final : public SendChoices {
public:
    explicit Choices(std::shared_ptr<MacChoices> choices) : choices_(std::move(choices)) {}
    // The input mode plays no part in this answer. Only a definite yes permits automatic sending;
    // an undecided or signed-out answer counts as no.
    bool autoSends(InputMode, bool savesSubtitles) const override {
        return choices_->autoSends(savesSubtitles) == MacChoices::Answer::yes;
    }
    // True only for an explicit refusal, so a false here does not mean that automatic sending was
    // agreed to.
    bool autoSendDeclined() const override { return choices_->autoSend() == MacChoices::AutoSend::declined; }

private:
    std::shared_ptr<MacChoices> choices_;
};

// Translates the answer about session files into the uploader's own enum, keeping the reason for a
// refusal instead of reducing it to a bool. Answers without a case of their own become
// `turnedOff`, so a value newly added to the choices ends up there until it gets a case.
UploaderAnswer uploaderAnswer(MacChoices::Answer answer) {
    switch (answer) {
        case MacChoices::Answer::switchedOffRemotely: return UploaderAnswer::switchedOffRemotely;
        case MacChoices::Answer::signedOut: return UploaderAnswer::signedOut;
        case MacChoices::Answer::undecided: return UploaderAnswer::undecided;
        case MacChoices::Answer::yes: return UploaderAnswer::yes;
        default: return UploaderAnswer::turnedOff;  // the session-files question gives no other
    }
}

// Wraps another uploader of the controller's interface and passes everything through unchanged,
// except the answer to whether session files may be sent.
class Asking final : public LogUploader {
public:
    Asking(std::shared_ptr<LogUploader> uploader, std::shared_ptr<MacChoices> choices)
        : uploader_(std::move(uploader)), choices_(std::move(choices)) {}
    void sessionStarted(const std::optional<fs::path>& log, Date at, const fs::path& folder) override {
        uploader_->sessionStarted(log, at, folder);
    }
    Session::Environment::Uploader uploader() override {
        auto uploader = uploader_->uploader();
        // Replaces this one callback and leaves the rest as the inner uploader set them. The
        // lambda holds its own share of the choices, so it works after this adapter is gone, and
        // it asks at each call, so a choice changed in the meantime counts.
        uploader.sessionFiles = [choices = choices_] { return uploaderAnswer(choices->sessionFiles()); };
        return uploader;
    }
    std::set<fs::path> queuedRecordings() const override { return uploader_->queuedRecordings(); }
    void sermonPrepSaved(const SermonPrep& prep, const PreparedSermon& prepared, const std::vector<std::string>& header,
                         Date now, const fs::path& folder) override {
        uploader_->sermonPrepSaved(prep, prepared, header, now, folder);
    }
    void setPlaylistRunning(bool running) override { uploader_->setPlaylistRunning(running); }

private:
    std::shared_ptr<LogUploader> uploader_;
    std::shared_ptr<MacChoices> choices_;
};

class Uploads final : public LogUploader {
public:
    Uploads(std::shared_ptr<::cantavo::LogUploader> uploader, std::shared_ptr<MacChoices> choices)
        : uploader_(std::move(uploader)), choices_(std::move(choices)) {}
    void sessionStarted(const std::optional<fs::path>& log, Date at, const fs::path& folder) override {
        // The controller passes an empty path for no folder, while the application's uploader
        // expects an empty optional.
        uploader_->sessionStarted(log, at, folder.empty() ? std::nullopt : std::optional<fs::path>(folder));
    }
    Session::Environment::Uploader uploader() override {
        // Starts from a default-made set of callbacks, so one not assigned below keeps its
        // default.
        Session::Environment::Uploader uploader;
        uploader.sessionFiles = [choices = choices_] { return uploaderAnswer(choices->sessionFiles()); };
        // Needs no uploader object, so it captures nothing and keeps working after the uploader is
        // gone.
        uploader.worshipUploads = [](const fs::path& folder, const std::optional<fs::path>& log, std::uint64_t limit) {
            return ::cantavo::LogUploader::worshipUploads(folder, log, limit);
        };
        // The callbacks below hold the uploader weakly, so a session keeping them does not prolong
        // its life. Each one locks it for the length of its call.
        std::weak_ptr<::cantavo::LogUploader> weak = uploader_;
        uploader.sessionEnded = [weak](const std::vector<fs::path>& files, const std::optional<fs::path>& log,
                                       const std::vector<::cantavo::LogUploader::NamedUpload>& worship) {
            // If the uploader is gone, the hand-over is dropped silently.
            if (auto self = weak.lock()) self->sessionEnded(files, log, worship);
        };
        uploader.filesInUse = [weak] {
            auto self = weak.lock();
            // Without an uploader no file counts as in use, hence the empty set.
            return self ? self->filesInUse() : std::set<std::string>{};
        };
        return uploader;
    }
    // Recordings go for correction through their own queue, not this one.
    std::set<fs::path> queuedRecordings() const override { return {}; }
    void sermonPrepSaved(const SermonPrep& prep, const PreparedSermon& prepared, const std::vector<std::string>& header,
                         Date now, const fs::path& folder) override {
        uploader_->sermonPrepSaved(prep, prepared, header, now, folder);
    }
    void setPlaylistRunning(bool running) override { uploader_->setPlaylistRunning(running); }

private:
    std::shared_ptr<::cantavo::LogUploader> uploader_;
    std::shared_ptr<MacChoices> choices_;
};

class Reminder final : public SendLogsReminder {
public:
    explicit Reminder(std::shared_ptr<::cantavo::SendLogsReminder> reminder) : reminder_(std::move(reminder)) {}
    void sessionStarted() override { reminder_->sessionStarted(); }
    void sessionEnded(double lasted, bool quitting, const std::vector<fs::path>& files, Date now) override {
        reminder_->sessionEnded(lasted, quitting, files, now);
    }

private:
    std::shared_ptr<::cantavo::SendLogsReminder> reminder_;
};

class Agreement final : public PrivacyAgreement {
public:
    // Holds a plain reference and asks the agreement at each call, so a version accepted later is
    // seen without making a new adapter.
    explicit Agreement(::cantavo::PrivacyAgreement& agreement) : agreement_(agreement) {}
    std::optional<std::string> acceptedVersion() const override { return agreement_.acceptedVersion(); }

private:
    ::cantavo::PrivacyAgreement& agreement_;
};

}  // namespace

std::shared_ptr<UploadQueue> uploadQueueOf(std::shared_ptr<Outbox> outbox) {
    return std::make_shared<Queue>(std::move(outbox));
}

std::shared_ptr<SendChoices> sendChoicesOf(std::shared_ptr<MacChoices> choices) {
    return std::make_shared<Choices>(std::move(choices));
}

// Takes and returns the same interface, so it can wrap any uploader the controller accepts. One
// made by `logUploaderOf` already asks its choices and needs this only to ask different ones.
std::shared_ptr<LogUploader> askingChoices(std::shared_ptr<LogUploader> uploader, std::shared_ptr<MacChoices> choices) {
    return std::make_shared<Asking>(std::move(uploader), std::move(choices));
}

std::shared_ptr<LogUploader> logUploaderOf(std::shared_ptr<::cantavo::LogUploader> uploader,
                                           std::shared_ptr<MacChoices> choices) {
    return std::make_shared<Uploads>(std::move(uploader), std::move(choices));
}

std::shared_ptr<SendLogsReminder> sendLogsReminderOf(std::shared_ptr<::cantavo::SendLogsReminder> reminder) {
    return std::make_shared<Reminder>(std::move(reminder));
}

std::shared_ptr<PrivacyAgreement> privacyAgreementOf(::cantavo::PrivacyAgreement& agreement) {
    return std::make_shared<Agreement>(agreement);
}

}  // namespace cantavo::controller
