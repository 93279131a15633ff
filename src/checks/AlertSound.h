#pragma once
#include <filesystem>
#include <functional>
#include <memory>

namespace cantavo {

class MediaPlayer;

// The short alert of the idle-stop warning: a sound file played to the default output, or the
// desktop's beep when it cannot be played (the file is missing, unreadable, or no output is there).
// A failed play is tried again at the next alert. On the main thread.
class AlertSound {
public:
    // `player` may be null (no sound server): every alert beeps then.
    AlertSound(std::filesystem::path file, std::shared_ptr<MediaPlayer> player, std::function<void()> beep);

    void play();

    // The alert sound made by the build, beside the executable.
    static std::filesystem::path installedFile();

private:
    std::filesystem::path file_;
    std::shared_ptr<MediaPlayer> player_;
    std::function<void()> beep_;
};

}  // namespace cantavo
