// The end of a played file or video and the step to the next item of a playlist: the session
// stops 3 s after the end, its ending (and, for a playlist given at launch, its log upload) is
// waited for, and the next item starts as a session of its own.
#include "audio/YouTubeURL.h"
#include "controller/CantavoViewModel.h"
#include "controller/LogUploadWait.h"
#include "core/Check.h"

namespace cantavo {
namespace {

constexpr Seconds kEndPause{3};
constexpr Seconds kUploadWait{900};
constexpr Seconds kUploadLook{1};

using Answer = Session::Environment::Uploader::Answer;

}  // namespace

std::optional<std::pair<int, int>> CantavoViewModel::playlistProgress() const {
    const int count = playlistCount_.get();
    if (!isRunning_.get() || count <= 1) return std::nullopt;
    return std::pair<int, int>{count - static_cast<int>(playlist_.get().size()), count};
}

YouTubePlayerReports CantavoViewModel::playerReports() {
    std::weak_ptr<CantavoViewModel> weak = weak_from_this();
    YouTubePlayerReports reports;
    reports.onTime = [weak](double seconds) {
        if (auto self = weak.lock()) self->youtubePlayed(seconds);
    };
    reports.onFinished = [weak] {
        if (auto self = weak.lock()) self->playbackFinished();
    };
    reports.onError = [weak](int code) {
        if (auto self = weak.lock()) self->youtubeFailed(code);
    };
    return reports;
}

void CantavoViewModel::playbackFinished() {
    CANTAVO_ASSERT_ON(executor_);
    if (!isRunning_.get() || inputMode_.get() == InputMode::microphone) return;
    spawn(executor_, finishPlayback(shared_from_this(), loadedVideoID_.get(), loadedMediaURL_.get()));
}

Task<void> CantavoViewModel::finishPlayback(std::shared_ptr<CantavoViewModel> self, std::optional<std::string> video,
                                            std::optional<std::filesystem::path> file) {
    co_await sleepFor(kEndPause);
    // The operator may have switched to another video or file meanwhile: this end is not its.
    if (!self->isRunning_.get() || self->inputMode_.get() == InputMode::microphone ||
        self->loadedVideoID_.get() != video || self->loadedMediaURL_.get() != file) {
        co_return;
    }
    // The logs already queued are not this session's.
    std::set<std::string> queuedBefore;
    if (auto queue = self->context_.services.uploads) {
        for (const auto& id : controller::waitingLogs(*queue)) queuedBefore.insert(id);
    }
    self->stop();
    if (self->playlist_.get().empty()) {
        self->playlistCount_.set(0);
        co_return;
    }
    co_await playNextInPlaylist(self, std::move(queuedBefore));
}

Task<void> CantavoViewModel::playNextInPlaylist(std::shared_ptr<CantavoViewModel> self,
                                                std::set<std::string> queuedBefore) {
    // The finished item's subtitle file and log are written before the next begins.
    co_await self->waitForEndingSessions();
    if (self->playlistWaitsForUploads_) {
        const auto uploader = self->context_.services.uploader->uploader();
        const Answer answer = uploader.sessionFiles ? uploader.sessionFiles() : Answer::undecided;
        auto queue = self->context_.services.uploads;
        if (answer != Answer::yes) {
            self->log("Playlist: " + Session::uploadDecisionLine(answer));
        } else if (queue) {
            self->setStatusMessage("Uploading the session log before the next one\u2026");
            const auto outcome = co_await controller::waitForLogs(queue, kUploadWait, kUploadLook, queuedBefore);
            using Kind = controller::LogUploadsOutcome::Kind;
            switch (outcome.kind) {
                case Kind::sent: self->log("Playlist: the session's files were uploaded"); break;
                case Kind::failed:
                    self->log("Playlist: the session's files were not uploaded: " + std::to_string(outcome.failed) +
                              " failed to upload");
                    break;
                case Kind::timedOut:
                    self->log("Playlist: the session's files were not uploaded within 15 minutes; they stay queued");
                    break;
            }
        }
    }
    if (self->isRunning_.get() || self->inputMode_.get() == InputMode::microphone || self->playlist_.get().empty()) {
        co_return;
    }

    std::vector<PlaylistItem> items = self->playlist_.get();
    const PlaylistItem item = items.front();
    items.erase(items.begin());
    std::vector<std::string> starts = self->playlistStarts_.get();
    std::string startText;
    if (!starts.empty()) {
        startText = starts.front();
        starts.erase(starts.begin());
    }
    self->playlist_.set(std::move(items));
    self->playlistStarts_.set(std::move(starts));

    const int count = self->playlistCount_.get();
    const int number = count - static_cast<int>(self->playlist_.get().size());
    const std::optional<std::string> id = item.file ? std::nullopt : YouTubeURL::videoID(item.url);
    const std::string label = item.file ? item.file->filename().string() : id ? "YouTube " + *id : item.url;
    const std::string head = "Playlist " + std::to_string(number) + " of " + std::to_string(count) + ": " + label;
    self->log(head + (startText.empty() ? "" : ", from " + startText));
    self->setStatusMessage(head);

    if (item.file) {
        self->setInputMode(InputMode::mediaFile);
        self->chooseMediaFile(*item.file);
        self->startTimeText_.set(startText);
        self->endTimeText_.set("");
        self->start(true);
        co_return;
    }
    // An item with no video in it is dropped; the run waits for the operator.
    if (!id) co_return;
    if (!self->videoTitles_.count(*id)) {
        co_await fetchTitle(self, *id, self->context_.videoTitles);
        if (self->isRunning_.get()) co_return;
    }
    self->setInputMode(InputMode::youtube);
    self->nextVideoID_ = *id;
    self->startTimeText_.set(startText);
    self->endTimeText_.set("");
    self->start(true);
}

}  // namespace cantavo
