/*
 * Keeps one observable status for the microphone and one for system audio, and derives from them
 * the notice to show and whether a session may start. The system is asked only while a status is
 * undecided, and the answer is stored, so observers see it and later calls do not ask again.
 */
#include "audio/AudioPermissions.h"

#include "core/Process.h"

namespace cantavo {

AudioPermissions& AudioPermissions::shared() {
    static AudioPermissions permissions;
    return permissions;
}

AudioPermissions::AudioPermissions(PermissionStatus mic, PermissionStatus system)
    : microphone(mic), systemAudio(system) {}

std::optional<PermissionStatus> AudioPermissions::status(InputMode mode) const {
    switch (mode) {
        case InputMode::microphone: return microphone.get();
        case InputMode::youtube: return systemAudio.get();
        case InputMode::mediaFile: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> AudioPermissions::notice(InputMode mode) const {
    auto s = status(mode);
    // A media file has no status, and an empty optional differs from `denied`, so it gets no
    // notice.
    if (s != PermissionStatus::denied) return std::nullopt;
    return std::string(mode == InputMode::microphone ? kMicrophoneNotice : kSystemAudioNotice);
}

void AudioPermissions::refresh() {
    // Nothing to re-read: the desktop grants audio to every application.
}

PermissionStatus AudioPermissions::ask(InputMode) { return PermissionStatus::authorized; }

Task<bool> AudioPermissions::allowStart(InputMode mode) {
    auto s = status(mode);
    if (!s) co_return true;
    switch (*s) {
        case PermissionStatus::authorized:
        // An unknown status lets the session start without asking and stays unknown.
        case PermissionStatus::unknown: co_return true;
        case PermissionStatus::denied: co_return false;
        case PermissionStatus::notDetermined: break;
    }
    PermissionStatus answer = ask(mode);
    (mode == InputMode::microphone ? microphone : systemAudio).set(answer);
    co_return answer == PermissionStatus::authorized;
}

Task<std::optional<std::string>> AudioPermissions::soundCheckRefusal() {
    // The answer must be stored before notice runs, since notice reads the property.
    if (microphone.get() == PermissionStatus::notDetermined) microphone.set(ask(InputMode::microphone));
    co_return notice(InputMode::microphone);
}

void AudioPermissions::openSettings(InputMode mode) {
    if (mode == InputMode::mediaFile) return;
    // The first program found is started; with neither installed the call does nothing.
    if (findProgram("pavucontrol")) {
        startDetached({"pavucontrol", "--tab=4"});
    } else if (findProgram("gnome-control-center")) {
        startDetached({"gnome-control-center", "sound"});
    }
}

}  // namespace cantavo
