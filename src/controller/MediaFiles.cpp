// Choosing a media file and submitting a web video link: a running session of that input is
// switched over to the new file or video in place.
#include "audio/MediaFile.h"
#include "audio/MediaPlayer.h"
#include "audio/YouTubeURL.h"
#include "checks/Connectivity.h"
#include "controller/CantavoViewModel.h"
#include "core/Check.h"

namespace cantavo {
namespace {

constexpr const char* kRangeText =
    "Enter the start and end as times like 10:00 or 1:05:30 (or leave them empty). The end must be after the start.";

}  // namespace

void CantavoViewModel::chooseMediaFile(const std::filesystem::path& file) {
    CANTAVO_ASSERT_ON(executor_);
    if (!MediaFile::isSupported(file)) {
        setStatusMessage("Only MP3 and MP4 files can be played.");
        return;
    }
    mediaFileURL_.set(file);
    if (!isRunning_.get() || inputMode_.get() != InputMode::mediaFile || loadedMediaURL_.get() == file) return;
    const auto range = PlaybackRange::make(startTimeText_.get(), endTimeText_.get());
    if (!range) {
        setStatusMessage(kRangeText);
        return;
    }
    restartCaptions([this, file, range = *range] {
        loadedMediaURL_.set(file);
        activeRange_.set(range);
    });
    // The running source reads on from wherever the player now plays the new file.
    const auto& player = context_.mediaPlayer;
    if (!player || loadedMediaURL_.get() != file) return;
    player->load(file, *range);
    try {
        player->play();
    } catch (const Error& error) {
        setStatusMessage(error.description());
    }
}

void CantavoViewModel::submitURL() {
    CANTAVO_ASSERT_ON(executor_);
    if (!isRunning_.get()) {
        start(true);
        return;
    }
    if (inputMode_.get() != InputMode::youtube) return;
    const auto id = YouTubeURL::videoID(youtubeURLString_.get());
    if (!id) {
        setStatusMessage("Enter a valid YouTube URL.");
        return;
    }
    if (id == loadedVideoID_.get()) return;
    const auto range = PlaybackRange::make(startTimeText_.get(), endTimeText_.get());
    if (!range) {
        setStatusMessage(kRangeText);
        return;
    }
    if (!context_.connectivity.online()) {
        setStatusMessage("YouTube needs an internet connection. This computer is offline.");
        return;
    }
    restartCaptions([this, id, range = *range] {
        loadedVideoID_.set(id);
        activeRange_.set(range);
    });
}

}  // namespace cantavo
