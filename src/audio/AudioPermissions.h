#pragma once
// Whether the application may use the microphone and record the system audio. The desktop grants
// both to every application, so every status here is `authorized`; the statuses stay observable
// and the texts stay in place for a system that asks.
#include <optional>
#include <string>

#include "audio/InputMode.h"
#include "core/Signal.h"
#include "core/Task.h"

namespace cantavo {

enum class PermissionStatus { authorized, denied, notDetermined, unknown };

class AudioPermissions {
public:
    static constexpr const char* kMicrophoneNotice =
        "Cantavo may not use the microphone. Allow it in System Settings \u203a Privacy & Security \u203a Microphone.";
    static constexpr const char* kSystemAudioNotice =
        "Cantavo may not record system audio, so it cannot hear the video. Allow it in System Settings \u203a "
        "Privacy & Security \u203a Screen & System Audio Recording.";

    // The one permission holder of the application.
    static AudioPermissions& shared();

    explicit AudioPermissions(PermissionStatus microphone = PermissionStatus::authorized,
                              PermissionStatus systemAudio = PermissionStatus::authorized);

    Property<PermissionStatus> microphone;
    Property<PermissionStatus> systemAudio;

    // The microphone status for `microphone`, the system-audio status for `youtube`, none for a
    // media file.
    std::optional<PermissionStatus> status(InputMode mode) const;
    // The text to show when the permission the mode needs is denied, else none.
    std::optional<std::string> notice(InputMode mode) const;
    // Re-reads both statuses from the system.
    void refresh();
    // True when authorized or unknown, false when denied; asks the system when not yet decided.
    Task<bool> allowStart(InputMode mode);
    // Asks for microphone access when not yet decided; the notice when refused, else none.
    Task<std::optional<std::string>> soundCheckRefusal();
    // Opens the desktop's sound settings (there is no separate privacy page for audio here).
    void openSettings(InputMode mode);

private:
    // What the system answers when asked; the desktop always grants.
    PermissionStatus ask(InputMode mode);
};

}  // namespace cantavo
