/*
 * Saves the audio of one utterance and then thins out its folder, in that order, so the new file
 * counts towards the limit. The time stamp leads each file name, which lets the oldest files be
 * found by sorting names, without reading file times. An Error thrown on the way, by the write or
 * by the pruning, ends in save as a log entry and an empty result.
 */
#include "pipeline/recognition/EmptyUtteranceCapture.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <vector>

#include "audio/WavHeader.h"
#include "core/Dates.h"
#include "core/Error.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "log/DiagnosticLog.h"

namespace cantavo::EmptyUtteranceCapture {

namespace fs = std::filesystem;

const fs::path& directory() {
    static const fs::path folder = folders::caches() / "empty-utterances";
    return folder;
}

std::string fileName(Date date, std::string_view language, int speechWindows) {
    return dates::compactStamp(date) + "-" + std::string(language) + "-" + std::to_string(speechWindows) + "w.wav";
}

void prune(const fs::path& folder, int keep) {
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) throw FileError("Could not list " + folder.string() + ": " + ec.message());
    std::vector<fs::path> sounds;
    for (const fs::directory_entry& entry : entries) {
        if (entry.path().extension() == ".wav") sounds.push_back(entry.path());
    }
    // The stamp has a fixed width, so name order is the order of local time; names with equal
    // stamps are ordered by what follows.
    std::sort(sounds.begin(), sounds.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    // A negative keep counts as 0; with 52 sounds and a keep of 50, the first two in name order
    // go.
    const std::size_t kept = static_cast<std::size_t>(std::max(keep, 0));
    if (sounds.size() <= kept) return;
    for (auto it = sounds.begin(); it != sounds.end() - static_cast<std::ptrdiff_t>(kept); ++it) {
        fs::remove(*it, ec);
        if (ec) throw FileError("Could not delete " + it->string() + ": " + ec.message());
    }
}

std::optional<fs::path> save(bool savesAudio, std::span<const float> audio, std::string_view language,
                             int speechWindows, Date date, const DiagnosticLog& log, const fs::path& folder) {
    if (!savesAudio || speechWindows < kMinSpeechWindows || audio.empty()) return std::nullopt;
    const fs::path file = folder / fileName(date, language, speechWindows);
    try {
        files::createPrivateFolder(folder);
        files::writeAtomically(file, wav::pcm16MonoFile(audio, 16'000), /*privateFile=*/true);
        prune(folder, kKeep);
    } catch (const Error& e) {
        log.error("Could not save empty utterance audio: " + e.description());
        return std::nullopt;
    }
    log.notice("Saved empty utterance audio to " + file.string());
    return file;
}

}  // namespace cantavo::EmptyUtteranceCapture
