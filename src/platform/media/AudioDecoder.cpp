/*
 * Chooses the reader for a media file and forwards every call to it. open() tries the plain PCM
 * reader first and turns to the FFmpeg backend when that gives nothing.
 */
#include "platform/media/AudioDecoder.h"

#include "platform/media/MediaBackend.h"
#include "platform/media/PcmWaveReader.h"

namespace cantavo::media {

AudioDecoder::AudioDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because Impl is incomplete in the header, and unique_ptr needs the full type to
// delete it.
AudioDecoder::~AudioDecoder() = default;

std::unique_ptr<AudioDecoder> AudioDecoder::open(const std::filesystem::path& file, const DecodeOptions& options) {
    auto impl = openPcmWave(file, options);
    if (!impl) impl = ffmpegBackend().openDecoder(file, options);
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<AudioDecoder>(new AudioDecoder(std::move(impl)));
}

double AudioDecoder::fileDuration() const { return impl_->fileDuration(); }
bool AudioDecoder::durationGuessed() const { return impl_->durationGuessed(); }
double AudioDecoder::rangeDuration() const { return impl_->rangeDuration(); }
int AudioDecoder::sampleRate() const { return impl_->sampleRate(); }
int AudioDecoder::channels() const { return impl_->channels(); }
std::size_t AudioDecoder::read(float* out, std::size_t frames) { return impl_->read(out, frames); }

}  // namespace cantavo::media
