/*
 * Wraps the decoder so that callers pull mono samples in pieces and see its errors as ReadError.
 * The constructor opens the file and fixes the expected duration; next then counts what it
 * delivers and compares the total with that duration when the sound ends. A failure is remembered,
 * so the reader cannot be resumed after one.
 */
#include "audio/MediaAudioReader.h"

#include <cmath>

#include "audio/AudioSource.h"
#include "platform/media/AudioDecoder.h"

namespace cantavo {

namespace {
// Rounds to the nearest step: 1.0013 s is 600.78 steps, so it becomes 601/600, about 1.00167 s.
double inSixHundredths(double seconds) { return std::round(seconds * 600.0) / 600.0; }
}  // namespace

MediaAudioReader::ReadError MediaAudioReader::ReadError::noAudioTrack(const std::filesystem::path& file) {
    return ReadError(Kind::noAudioTrack, file, std::nullopt, file.filename().string() + " has no audio track.");
}

MediaAudioReader::ReadError MediaAudioReader::ReadError::cannotRead(const std::filesystem::path& file,
                                                                    std::optional<std::string> reason) {
    // The text is built before reason is moved into the error; the other way round it could lose
    // the reason.
    std::string text = "Could not read " + file.filename().string() + ": " + reason.value_or("unknown error");
    return ReadError(Kind::cannotRead, file, std::move(reason), std::move(text));
}

MediaAudioReader::MediaAudioReader(const std::filesystem::path& file, double start, std::optional<double> length)
    : file_(file) {
    media::DecodeOptions options;
    options.sampleRate = kAudioSampleRate;
    options.channels = 1;
    if (start > 0 || length) {
        options.start = std::max(0.0, inSixHundredths(start));
        if (length) options.length = std::max(0.0, inSixHundredths(*length));
    }
    try {
        decoder_ = media::AudioDecoder::open(file, options);
    } catch (const media::MediaError& e) {
        if (e.kind() == media::MediaError::Kind::noAudio) throw ReadError::noAudioTrack(file);
        throw ReadError::cannotRead(file, e.reason().empty() ? std::nullopt : std::optional<std::string>(e.reason()));
    }
    duration_ = decoder_->rangeDuration();
}

MediaAudioReader::~MediaAudioReader() = default;

double MediaAudioReader::fileDuration() const { return decoder_->fileDuration(); }

bool MediaAudioReader::next(std::size_t n, std::vector<float>& out) {
    // A remembered failure is thrown again on each further call, without touching the decoder.
    if (failure_) {
        out.clear();
        throw ReadError::cannotRead(file_, failure_);
    }
    out.resize(n);
    std::size_t got = 0;
    try {
        got = decoder_->read(out.data(), n);
    } catch (const media::MediaError& e) {
        failure_ = e.reason().empty() ? std::string("unknown error") : e.reason();
        out.clear();
        throw ReadError::cannotRead(file_, failure_);
    }
    out.resize(got);
    delivered_ += static_cast<std::int64_t>(got);
    // Checked only once the decoder has nothing left, and only if its duration is not a guess.
    // With 60 s expected, an end at 58.5 s is a failure, while one at 59.2 s is within the
    // tolerance and counts as a normal end.
    if (got == 0 && !decoder_->durationGuessed()) {
        // The file's own headers say how long it is: sound that stops well short of that is cut off.
        const double heard = static_cast<double>(delivered_) / kAudioSampleRate;
        if (heard < duration_ - kCutTolerance) {
            failure_ = "the file is damaged or cut off";
            throw ReadError::cannotRead(file_, failure_);
        }
    }
    return got > 0;
}

std::optional<std::vector<float>> MediaAudioReader::next(std::size_t n) {
    std::vector<float> out;
    if (!next(n, out)) return std::nullopt;
    return out;
}

}  // namespace cantavo
