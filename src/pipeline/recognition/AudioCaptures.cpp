/*
 * Collects the opening stretch of the pipeline's raw input in memory and writes it as one WAV file
 * once the buffer is full; input that ends sooner leaves no file. Utterances passed in separately
 * go straight to EmptyUtteranceCapture and never touch that buffer.
 */
#include "pipeline/recognition/AudioCaptures.h"

#include <algorithm>
#include <utility>

#include "audio/WavHeader.h"
#include "core/Error.h"
#include "core/Files.h"
#include "pipeline/recognition/EmptyUtteranceCapture.h"
#include "pipeline/recognition/LineAssemblerConstants.h"

namespace cantavo {

AudioCaptures::AudioCaptures(bool saves, std::filesystem::path inputFile, std::filesystem::path emptyUtterances,
                             std::function<Date()> date, DiagnosticLog& log)
    : saves_(saves),
      inputFile_(std::move(inputFile)),
      emptyUtterances_(std::move(emptyUtterances)),
      date_(std::move(date)),
      log_(log) {}

void AudioCaptures::recordInput(std::span<const float> raw) {
    const std::size_t dumpSize = LineAssemblerConstants::captureDumpSamples;
    if (!saves_ || input_.size() >= dumpSize) return;
    // Cuts the block that crosses the limit, so the size lands exactly on dumpSize and the
    // equality below holds: with 100 samples missing, a block of 480 adds 100.
    const std::size_t take = std::min(raw.size(), dumpSize - input_.size());
    input_.insert(input_.end(), raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(take));
    if (input_.size() == dumpSize) writeInput();
}

// Raw speech is private: a folder only the user can open, a file only the user can read.
void AudioCaptures::writeInput() {
    try {
        files::createPrivateFolder(inputFile_.parent_path());
        files::writeAtomically(inputFile_, wav::pcm16MonoFile(input_, 16'000), /*privateFile=*/true);
    } catch (const Error& error) {
        // A failed write is logged, not retried: the buffer stays full, so recordInput returns
        // early from then on.
        log_.error("Could not save pipeline input: " + error.description());
        return;
    }
    log_.notice("Saved first 20 s of pipeline input to " + inputFile_.string());
}

void AudioCaptures::saveEmptyUtterance(std::span<const float> audio, const std::string& language,
                                       int speechWindows) const {
    // The clock is read at each call, even with saving off, because saves_ is only passed along
    // here.
    EmptyUtteranceCapture::save(saves_, audio, language, speechWindows, date_(), log_, emptyUtterances_);
}

}  // namespace cantavo
