// The web video link: the title of its video and the videos of its playlist read in the
// background, the web player's reports and errors, and the browser for a refused video.
#include "audio/MediaTimeline.h"
#include "audio/YouTubeURL.h"
#include "controller/CantavoViewModel.h"
#include "controller/PlaylistReader.h"
#include "core/Check.h"
#include "core/Process.h"
#include "log/SessionLog.h"

namespace cantavo {
namespace {

constexpr Seconds kPlaylistReadLimit{20};

}  // namespace

void CantavoViewModel::setYoutubeURLString(std::string text) {
    CANTAVO_ASSERT_ON(executor_);
    youtubeURLString_.set(std::move(text));
    fetchVideoTitle();
    readPlaylist();
}

// What follows the choices of media: a new video clears the refusal of the last, and the uploader
// knows while a playlist runs.
void CantavoViewModel::watchMediaChoices() {
    mediaWatch_.push_back(loadedVideoID_.changed.connect(
        [this](const std::optional<std::string>&) { youtubeRefused_.set(std::nullopt); }));
    // The computer stays awake while a playlist is queued.
    mediaWatch_.push_back(playlist_.changed.connect([this](const std::vector<PlaylistItem>&) { updateStayAwake(); }));
    auto uploader = context_.services.uploader;
    mediaWatch_.push_back(
        playlistCount_.changed.connect([uploader](int count) { uploader->setPlaylistRunning(count > 1); }));
}

void CantavoViewModel::fetchVideoTitle() {
    const auto id = YouTubeURL::videoID(youtubeURLString_.get());
    if (!id || videoTitles_.count(*id)) return;
    spawn(executor_, fetchTitle(weak_from_this(), *id, context_.videoTitles));
}

Task<void> CantavoViewModel::fetchTitle(std::weak_ptr<CantavoViewModel> weak, std::string id,
                                        YouTubeTitleOptions options) {
    auto title = co_await YouTubeTitle::fetch(id, options);
    auto self = weak.lock();
    if (!self || !title) co_return;
    self->videoTitles_[id] = *title;
}

void CantavoViewModel::readPlaylist() {
    const auto list = YouTubeURL::playlistID(youtubeURLString_.get());
    if (!list) {
        youtubePlaylist_.set({});
        return;
    }
    using Kind = YouTubePlaylistState::Kind;
    // A read of this playlist is under way or done; a link to another playlist starts its own read
    // (the first one's result is then dropped), so the state never waits for a list no read brings.
    const auto& state = youtubePlaylist_.get();
    if ((state.kind == Kind::reading || state.kind == Kind::loaded) && state.id == *list) return;
    youtubePlaylist_.set({Kind::reading, *list, {}});
    spawn(executor_, readPlaylistTask(weak_from_this(), *list));
}

Task<void> CantavoViewModel::readPlaylistTask(std::weak_ptr<CantavoViewModel> weak, std::string playlistID) {
    std::optional<std::vector<std::string>> videos;
    std::unique_ptr<controller::PlaylistReader> reader;
    if (auto self = weak.lock(); self && self->context_.playlistReader) reader = self->context_.playlistReader();
    const auto page = YouTubeURL::playlistProbeHTML(playlistID);
    if (page && reader) {
        MainExecutor& executor = co_await currentExecutor();
        auto reading = spawn(executor, reader->read(*page, kPlaylistReadLimit));
        // A reader that does not keep its own time limit is not waited for longer.
        if (co_await reading.within(kPlaylistReadLimit)) {
            try {
                videos = reading.result();
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception&) {
                videos.reset();
            }
        } else {
            reading.cancel();
        }
    }
    auto self = weak.lock();
    // A link changed meanwhile is read on its own.
    if (!self || YouTubeURL::playlistID(self->youtubeURLString_.get()) != playlistID) co_return;
    using Kind = YouTubePlaylistState::Kind;
    if (!videos) {
        self->youtubePlaylist_.set({Kind::failed, {}, {}});
        co_return;
    }
    self->youtubePlaylist_.set({Kind::loaded, playlistID, *videos});
    // A playlist link without a video of its own is labelled by its first video.
    if (!videos->empty() && !YouTubeURL::videoID(self->youtubeURLString_.get()) &&
        !self->videoTitles_.count(videos->front())) {
        const std::string first = videos->front();
        const YouTubeTitleOptions options = self->context_.videoTitles;
        self.reset();
        co_await fetchTitle(weak, first, options);
    }
}

// ---- The web player

void CantavoViewModel::youtubePlayed(double seconds) {
    CANTAVO_ASSERT_ON(executor_);
    if (!isRunning_.get() || inputMode_.get() != InputMode::youtube) return;
    timeline_->mark(seconds);
    youtubePosition_ = seconds;
    youtubeMotion_->note(seconds, executor_.date());
}

void CantavoViewModel::youtubeFailed(int code) {
    CANTAVO_ASSERT_ON(executor_);
    if (youtubeRefused_.get() == code) return;
    log("YouTube player error " + std::to_string(code) + " for " + loadedVideoID_.get().value_or("?"));
    setStatusMessage(YouTubeURL::errorMessage(code));
    if (YouTubeURL::refusedInPlayerErrors().count(code)) youtubeRefused_.set(code);
}

void CantavoViewModel::playInBrowser() {
    CANTAVO_ASSERT_ON(executor_);
    const auto& id = loadedVideoID_.get();
    if (!id) return;
    const auto address = YouTubeURL::watchURL(*id, activeRange_.get().start);
    if (!address) return;
    const auto refused = youtubeRefused_.get();
    log("YouTube " + *id + " opened in the browser after player error " +
        (refused ? std::to_string(*refused) : std::string("?")));
    // The address goes as one argument: nothing in it can change the command.
    if (!startDetached({"xdg-open", *address})) log("The browser could not be opened: xdg-open did not start");
    setStatusMessage(isRunning_.get() ? "Playing in your browser; captions come from this computer's sound."
                                      : "Playing in your browser. Press Start to caption it.");
}

}  // namespace cantavo
