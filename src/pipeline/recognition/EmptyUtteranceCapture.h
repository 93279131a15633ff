#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/Time.h"

namespace cantavo {

class DiagnosticLog;

// Sound files of utterances that held speech but gave no text, for looking into what the
// recognizer missed. Raw speech is private: files are written only when the line assembler was
// made with audio saving on (a debugging aid; never in a normal run), into a folder only the user
// can open (0700), as files only the user can read (0600), and only the newest 50 are kept.
namespace EmptyUtteranceCapture {

inline constexpr int kKeep = 50;
// An utterance with fewer speech windows is not worth keeping.
inline constexpr int kMinSpeechWindows = 30;

// "Cantavo/empty-utterances" in the user's caches folder, worked out once on first use.
const std::filesystem::path& directory();

// "<yyyyMMdd-HHmmss-SSS>-<language>-<speech windows>w.wav", local time, e.g.
// "20260301-093005-123-ko-45w.wav".
std::string fileName(Date date, std::string_view language, int speechWindows);

// Deletes the ".wav" files of the folder (the extension compared exactly) except the `keep` whose
// names sort last, oldest first. Throws FileError when the folder cannot be listed, and at the
// first file that cannot be deleted (the rest stay).
void prune(const std::filesystem::path& folder, int keep);

// Writes the utterance's audio (16 kHz) as a 16-bit WAV file named by fileName() in `folder`,
// then prunes the folder to the newest kKeep files, and logs where it went; a failure is only
// logged. Does nothing unless `savesAudio` is on, the utterance had at least kMinSpeechWindows
// speech windows and some audio. Gives the file written.
std::optional<std::filesystem::path> save(bool savesAudio, std::span<const float> audio, std::string_view language,
                                          int speechWindows, Date date, const DiagnosticLog& log,
                                          const std::filesystem::path& folder = directory());

}  // namespace EmptyUtteranceCapture
}  // namespace cantavo
