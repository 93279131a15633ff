/*
 * Reads plain 16-bit PCM WAV files as interleaved floats without FFmpeg. openPcmWave checks the
 * request and the file, readLayout walks the chunks to find the samples, and PcmWave then reads
 * them from front to back. A file or request that does not fit gives null rather than an error;
 * only a failure while reading samples throws.
 */
#include "platform/media/PcmWaveReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/Numbers.h"

namespace cantavo::media {
namespace {

// unique_ptr calls its deleter only for a non-null pointer, so fclose never gets a null one.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Built byte by byte, so neither the host's byte order nor alignment matters; widening before the
// shift keeps a high top byte out of an int's sign bit.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

struct Layout {
    int rate = 0;
    int channels = 0;
    long dataOffset = 0;
    std::int64_t frames = 0;
};

// The layout of a RIFF/WAVE file whose first "fmt " chunk is plain 16-bit PCM and whose "data"
// chunk lies whole inside the file, in whole frames.
std::optional<Layout> readLayout(std::FILE* f, std::uintmax_t fileSize) {
    unsigned char head[12];
    if (std::fread(head, 1, sizeof head, f) != sizeof head) return std::nullopt;
    if (std::string_view(reinterpret_cast<char*>(head), 4) != "RIFF" ||
        std::string_view(reinterpret_cast<char*>(head) + 8, 4) != "WAVE")
        return std::nullopt;
    std::optional<Layout> format;
    std::uintmax_t offset = sizeof head;
    unsigned char chunk[8];
    while (offset + sizeof chunk <= fileSize) {
        // The cast holds because openPcmWave turns away files larger than a long can count.
        if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0 || std::fread(chunk, 1, sizeof chunk, f) != sizeof chunk)
            return std::nullopt;
        const std::string_view id(reinterpret_cast<char*>(chunk), 4);
        const std::uint32_t size = le32(chunk + 4);
        const std::uintmax_t body = offset + sizeof chunk;
        if (id == "fmt ") {
            // Only the first 16 bytes are read below; a longer chunk's remainder is passed over
            // when the offset moves on.
            if (format || size < 16 || size > 64) return std::nullopt;
            unsigned char fmt[16];
            if (std::fread(fmt, 1, sizeof fmt, f) != sizeof fmt) return std::nullopt;
            const int tag = le16(fmt), channels = le16(fmt + 2), bits = le16(fmt + 14), align = le16(fmt + 12);
            const std::uint32_t rate = le32(fmt + 4), byteRate = le32(fmt + 8);
            // The fields must agree with each other: 48000 Hz stereo needs align 4 and byteRate
            // 192000. As align is a 16-bit field, matching it also limits channels to 32767, which
            // keeps a block in read() at one frame or more.
            if (tag != 1 || bits != 16 || channels < 1 || rate < 1 || rate > 768000 || align != 2 * channels ||
                byteRate != rate * static_cast<std::uint32_t>(align))
                return std::nullopt;
            format = Layout{static_cast<int>(rate), channels, 0, 0};
        } else if (id == "data") {
            const std::uint32_t align = format ? static_cast<std::uint32_t>(2 * format->channels) : 0;
            // Testing for a missing format first keeps the remainder from dividing by zero. For
            // stereo, a size of 10 fails, since 10 % 4 is 2.
            if (!format || size == 0 || size % align != 0 || body + size > fileSize) return std::nullopt;
            format->dataOffset = static_cast<long>(body);
            format->frames = size / align;
            return format;
        }
        // Chunks start on even offsets, so an odd size has a pad byte: a body at 20 with size 5
        // puts the next chunk at 26.
        offset = body + size + (size & 1);
    }
    return std::nullopt;
}

class PcmWave final : public AudioDecoder::Impl {
public:
    // The file must already stand at the first sample. Adding half the rate makes the integer
    // division round: one frame at 44100 Hz gives 1022050 / 44100, or 23 microseconds.
    PcmWave(File file, const Layout& layout, const DecodeOptions& options)
        : file_(std::move(file)), layout_(layout), length_(options.length) {
        // As FFmpeg gives the length of such a file: its frames in whole microseconds, rounded.
        fileDuration_ =
            static_cast<double>((layout.frames * 1000000 + layout.rate / 2) / layout.rate) / 1000000.0;
        left_ = layout.frames;
        if (length_) {
            // A length beyond what a count of frames holds reads to the end.
            const auto frames = wholeNumber<std::int64_t>(std::round(*length_ * layout.rate));
            // Half a second at 48000 Hz allows 24000 frames, or fewer if the file is shorter; a
            // negative length allows none.
            if (frames) left_ = std::min(left_, std::max<std::int64_t>(0, *frames));
        }
    }

    double fileDuration() const override { return fileDuration_; }
    bool durationGuessed() const override { return false; }
    double rangeDuration() const override {
        double rest = fileDuration_;
        if (length_) rest = fileDuration_ > 0 ? std::min(*length_, rest) : *length_;
        return std::max(0.0, rest);
    }
    int sampleRate() const override { return layout_.rate; }
    int channels() const override { return layout_.channels; }

    // Counts are in frames, so `out` needs room for frames times channels floats. Once left_
    // reaches 0 without a failure, each call returns 0.
    std::size_t read(float* out, std::size_t frames) override {
        if (failed_) throw MediaError(MediaError::Kind::cannotRead, "the file is damaged or cut off");
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left_, static_cast<std::int64_t>(frames)));
        const std::size_t ch = static_cast<std::size_t>(layout_.channels);
        std::size_t produced = 0;
        while (produced < want) {
            // For stereo a block is at most 65536 / 4 = 16384 frames, which bounds the buffer
            // however much is asked for.
            const std::size_t n = std::min(want - produced, kBlockBytes / (2 * ch));
            bytes_.resize(n * 2 * ch);
            // The element size is a whole frame, so a frame cut short is not counted in `got`.
            const std::size_t got = std::fread(bytes_.data(), 2 * ch, n, file_.get());
            for (std::size_t i = 0; i < got * ch; ++i) {
                // The cast restores the sign: bytes 00 80 give 32768, then -32768, then -1.0. The
                // largest sample, 32767, stays just below 1.0.
                const auto sample = static_cast<std::int16_t>(le16(bytes_.data() + 2 * i));
                out[produced * ch + i] = static_cast<float>(sample) * (1.0f / 32768.0f);
            }
            produced += got;
            if (got < n) {
                // The file shrank or could not be read: what was read comes first, then the error.
                failed_ = true;
                // With failed_ set, the next call throws, so a short count here cannot pass for a
                // normal end.
                left_ = 0;
                if (produced == 0) throw MediaError(MediaError::Kind::cannotRead, "the file is damaged or cut off");
                return produced;
            }
        }
        left_ -= static_cast<std::int64_t>(produced);
        return produced;
    }

private:
    static constexpr std::size_t kBlockBytes = 64 * 1024;
    File file_;
    Layout layout_;
    std::optional<double> length_;
    double fileDuration_ = 0;
    std::int64_t left_ = 0;
    bool failed_ = false;
    std::vector<unsigned char> bytes_;
};

}  // namespace

std::unique_ptr<AudioDecoder::Impl> openPcmWave(const std::filesystem::path& file, const DecodeOptions& options) {
    // Reading starts at the first sample, so a later start is refused; a negative one counts as
    // the beginning.
    if (options.start > 0 || std::isnan(options.start)) return nullptr;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return nullptr;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > static_cast<std::uintmax_t>(std::numeric_limits<long>::max())) return nullptr;
    File f(std::fopen(file.c_str(), "rb"));
    if (!f) return nullptr;
    const auto layout = readLayout(f.get(), size);
    // PcmWave neither resamples nor mixes channels, so both must already be what the caller asked
    // for.
    if (!layout || layout->rate != options.sampleRate || layout->channels != options.channels) return nullptr;
    if (std::fseek(f.get(), layout->dataOffset, SEEK_SET) != 0) return nullptr;
    return std::make_unique<PcmWave>(std::move(f), *layout, options);
}

}  // namespace cantavo::media
