/*
 * Plays the alert file through the media player and falls back to the beep when there is no
 * player, no file or the player throws.
 */
#include "checks/AlertSound.h"

#include <system_error>

#include "audio/MediaPlayer.h"
#include "core/Error.h"
#include "core/Folders.h"

namespace cantavo {

AlertSound::AlertSound(std::filesystem::path file, std::shared_ptr<MediaPlayer> player, std::function<void()> beep)
    : file_(std::move(file)), player_(std::move(player)), beep_(std::move(beep)) {}

void AlertSound::play() {
    std::error_code ec;
    // With an error code passed, a file that cannot be examined counts as missing instead of
    // throwing.
    if (player_ && std::filesystem::is_regular_file(file_, ec)) {
        try {
            player_->load(file_, PlaybackRange{});
            player_->play();
            return;
        } catch (const Error&) {
            // Drops the half-opened file, then goes on to the beep.
            player_->close();
        }
    }
    if (beep_) beep_();
}

std::filesystem::path AlertSound::installedFile() { return folders::executableFolder() / "alert.wav"; }

}  // namespace cantavo
