/*
 * Builds wave files byte by byte from a Wave description, writes them to a temporary folder and
 * opens them with media::openPcmWave. For files that the reader takes, its durations and samples
 * have to equal those of the FFmpeg backend; for the others it has to return nothing, and
 * AudioDecoder::open then goes through FFmpeg. The last tests cut a file short while it is open,
 * and look at a process's memory map to see which libraries it loaded.
 */
#include "platform/media/PcmWaveReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/media/MediaBackend.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using namespace std::string_literals;

// Low byte first, as RIFF stores numbers: 0x1234 becomes the bytes 34 12.
void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    // The low half goes first, so 16000, which is 0x3E80, becomes 80 3E 00 00.
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
// The size field counts the body without the padding byte that brings the chunk to an even length.
// The body "tag" gives a size of 3 and 12 bytes in all: 4 for the id, 4 for the size, 3 for the
// body and 1 of padding.
std::string chunk(const std::string& id, const std::string& body) {
    std::string s = id;
    put32(s, static_cast<std::uint32_t>(body.size()));
    s += body;
    if (body.size() % 2) s += '\0';
    return s;
}

// Describes a file for bytesOf to write. The fields are not checked against each other, so a
// header can be made to disagree with the samples that follow it.
struct Wave {
    int rate = 16000;
    int channels = 1;
    std::size_t frames = 1000;
    unsigned tag = 1;
    unsigned bits = 16;
    std::string before;  // chunks between "fmt " and "data"
    std::string after;   // chunks after "data"
    std::optional<std::uint32_t> dataSize;  // a size the header claims instead of the real one
    bool dataFirst = false;

    Wave(int rate = 16000, int channels = 1, std::size_t frames = 1000, unsigned tag = 1, unsigned bits = 16)
        : rate(rate), channels(channels), frames(frames), tag(tag), bits(bits) {}
    // Returns the object itself so that the call can follow a temporary, as in Wave(16000, 1,
    // 5000).around(...). The result has to be copied within the same expression, as the test cases
    // do.
    Wave& around(std::string chunksBefore, std::string chunksAfter) {
        before = std::move(chunksBefore);
        after = std::move(chunksAfter);
        return *this;
    }
    // Changes only the number in the header. Wave() holds 1000 mono frames, 2000 bytes, so
    // claiming(4000) promises twice what the file has.
    Wave& claiming(std::uint32_t size) {
        dataSize = size;
        return *this;
    }
    Wave& dataBeforeFormat() {
        dataFirst = true;
        return *this;
    }
};

// Samples over the whole 16-bit range, the extremes among them.
std::vector<std::int16_t> samplesOf(const Wave& w) {
    std::vector<std::int16_t> samples(w.frames * static_cast<std::size_t>(w.channels));
    // A fixed seed gives the same samples at each call, so a failing case can be repeated.
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        x = x * 1103515245u + 12345u;
        // The upper half is taken because the low bits of such a generator repeat after a short
        // period.
        samples[i] = static_cast<std::int16_t>(x >> 16);
    }
    if (samples.size() > 2) {
        samples[0] = -32768;
        samples[1] = 32767;
    }
    return samples;
}

// The samples are written as 16-bit numbers whatever w.bits and w.tag say; those two change only
// the format chunk.
std::string bytesOf(const Wave& w) {
    std::string fmt;
    // Bytes in one frame: two channels of 16 bits give 4, and at 16000 Hz a byte rate of 64000.
    const unsigned align = static_cast<unsigned>(w.channels) * w.bits / 8;
    put16(fmt, w.tag);
    put16(fmt, static_cast<unsigned>(w.channels));
    put32(fmt, static_cast<std::uint32_t>(w.rate));
    put32(fmt, static_cast<std::uint32_t>(w.rate) * align);
    put16(fmt, align);
    put16(fmt, w.bits);
    std::string data;
    for (auto s : samplesOf(w)) put16(data, static_cast<std::uint16_t>(s));
    std::string dataChunk = "data";
    put32(dataChunk, w.dataSize.value_or(static_cast<std::uint32_t>(data.size())));
    dataChunk += data;
    const std::string fmtChunk = chunk("fmt ", fmt);
    // With the data first, w.before is not written.
    std::string body = "WAVE" + (w.dataFirst ? dataChunk + fmtChunk : fmtChunk + w.before + dataChunk) + w.after;
    std::string file = "RIFF";
    // The RIFF size counts from "WAVE" on, without the eight bytes of "RIFF" and the size itself.
    put32(file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

fs::path writeWave(const TempFolder& tmp, const std::string& name, const Wave& w) {
    auto path = tmp / name;
    testing::writeFile(path, bytesOf(w));
    return path;
}

// The decoder counts in frames, the vector in single floats, so both the block and the part copied
// are scaled by the channel count. A read of 0 frames ends the loop.
std::vector<float> readAll(media::AudioDecoder::Impl& decoder) {
    std::vector<float> all, block(1000 * static_cast<std::size_t>(decoder.channels()));
    while (std::size_t n = decoder.read(block.data(), 1000))
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n) * decoder.channels());
    return all;
}

TEST(PcmWaveReader, GivesWhatFfmpegGivesForAPlainWaveFile) {
    const std::string list = chunk("LIST", "INFOISFT\x05\0\0\0odd!!"s);  // an odd size, padded
    struct Case {
        const char* name;
        Wave wave;
        std::optional<double> length;
    };
    // Lengths such as 48007 frames are no multiple of readAll's 1000, which leaves a short rest of
    // 7 frames for the end.
    const std::vector<Case> cases = {
        {"three seconds and a bit, mono 16 kHz", {16000, 1, 16000 * 3 + 7}, std::nullopt},
        {"stereo", {16000, 2, 12345}, std::nullopt},
        {"44.1 kHz", {44100, 1, 44101}, std::nullopt},
        {"one frame", {8000, 1, 1}, std::nullopt},
        {"chunks before and after the data", Wave(16000, 1, 5000).around(list, chunk("id3 ", "tag")), std::nullopt},
        {"a length inside the file", {16000, 1, 40000}, 1.25},
        {"a length past its end", {16000, 1, 4000}, 100.0},
        {"no length at all", {16000, 1, 4000}, 0.0},
    };
    TempFolder tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = writeWave(tmp, "wave.wav", c.wave);
        media::DecodeOptions options;
        options.sampleRate = c.wave.rate;
        options.channels = c.wave.channels;
        // Seconds, not frames: 1.25 covers half of the 40000 frames at 16 kHz.
        options.length = c.length;
        auto plain = media::openPcmWave(file, options);
        ASSERT_TRUE(plain);
        // The backend is called directly because AudioDecoder::open would pick the plain reader
        // for such a file.
        auto ffmpeg = media::ffmpegBackend().openDecoder(file, options);
        EXPECT_EQ(plain->fileDuration(), ffmpeg->fileDuration());
        EXPECT_EQ(plain->durationGuessed(), ffmpeg->durationGuessed());
        EXPECT_EQ(plain->rangeDuration(), ffmpeg->rangeDuration());
        EXPECT_EQ(plain->sampleRate(), ffmpeg->sampleRate());
        EXPECT_EQ(plain->channels(), ffmpeg->channels());
        const auto mine = readAll(*plain), theirs = readAll(*ffmpeg);
        ASSERT_EQ(mine.size(), theirs.size());
        std::size_t different = 0;
        // Compared bit for bit, so that even 0.0 and -0.0 count as different. Counting first gives
        // one failure message instead of thousands.
        for (std::size_t i = 0; i < mine.size(); ++i) different += std::memcmp(&mine[i], &theirs[i], sizeof(float)) != 0;
        EXPECT_EQ(different, 0u);
        // At the end nothing may be written to the buffer, so a null one has to do.
        EXPECT_EQ(plain->read(nullptr, 10), 0u);
    }
}

TEST(PcmWaveReader, LeavesEveryOtherFileToFfmpeg) {
    struct Case {
        const char* name;
        Wave wave;
        int askedRate = 16000;
        int askedChannels = 1;
        double start = 0;
    };
    // Cases that name no asked rate or channel count ask for 16 kHz mono, so the first two differ
    // from the request in just one property.
    const std::vector<Case> cases = {
        {"another rate asked for", {44100, 1}},
        {"another channel count asked for", {16000, 2}},
        {"8-bit samples", {16000, 1, 1000, 1, 8}},
        {"32-bit float samples", {16000, 1, 1000, 3, 32}},
        {"an extensible format", {16000, 1, 1000, 0xFFFE, 16}},
        {"data cut off before its size", Wave().claiming(4000)},
        {"a streamed size", Wave().claiming(0xFFFFFFFF)},
        {"an empty data chunk", {16000, 1, 0}},
        {"data before the format", Wave().dataBeforeFormat()},
        {"a start time", {16000, 1}, 16000, 1, 0.5},
    };
    TempFolder tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = writeWave(tmp, "other.wav", c.wave);
        media::DecodeOptions options;
        options.sampleRate = c.askedRate;
        options.channels = c.askedChannels;
        options.start = c.start;
        EXPECT_FALSE(media::openPcmWave(file, options));
    }
    media::DecodeOptions options;
    EXPECT_FALSE(media::openPcmWave(tmp / "missing.wav", options));
    // The s suffix keeps the zero bytes, at the first of which a plain literal would end. Taken as
    // a chunk, "not " is the id and "a ch" a size of about 1.7 GB.
    testing::writeFile(tmp / "text.wav", "RIFF\x04\0\0\0WAVEnot a chunk at all"s);
    EXPECT_FALSE(media::openPcmWave(tmp / "text.wav", options));
    // A chunk claiming four gigabytes ends the search rather than being read.
    testing::writeFile(tmp / "huge.wav", "RIFF\x04\0\0\0WAVEJUNK\xFF\xFF\xFF\xFF"s);
    EXPECT_FALSE(media::openPcmWave(tmp / "huge.wav", options));
    // A cut-off file reads as FFmpeg reads it: through FFmpeg.
    auto decoder = media::AudioDecoder::open(writeWave(tmp, "cut.wav", Wave().claiming(4000)), {});
    EXPECT_EQ(decoder->sampleRate(), 16000);
}

TEST(PcmWaveReader, AFileThatShrinksGivesWhatWasReadThenFails) {
    TempFolder tmp;
    const auto file = writeWave(tmp, "shrinking.wav", {16000, 1, 10000});
    auto plain = media::openPcmWave(file, {});
    ASSERT_TRUE(plain);
    // A wave without frames is all header, 44 bytes here. The file is cut after it was opened,
    // since one already cut off is refused, and keeps 6000 of its 10000 frames.
    const auto header = bytesOf({16000, 1, 0}).size();
    fs::resize_file(file, header + 2 * 6000);
    std::vector<float> out(10000);
    EXPECT_EQ(plain->read(out.data(), 10000), 6000u);
    // The short read above reports no error; the failure has to come with the next one.
    try {
        plain->read(out.data(), 10000);
        ADD_FAILURE() << "a read after the failure gave frames";
    } catch (const media::MediaError& e) {
        EXPECT_EQ(e.kind(), media::MediaError::Kind::cannotRead);
    }
}

// FFmpeg's libraries (with the eighty it brings) stay out of a process that only reads such a file.
TEST(PcmWaveReader, APlainWaveFileIsReadWithoutLoadingFfmpeg) {
    TempFolder tmp;
    const auto file = writeWave(tmp, "plain.wav", {16000, 1, 16000});
    // In a process of its own: an earlier test of this program may have loaded the module.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the program anew and runs this test again up to here, so the
    // child writes a wave file of its own. Its verdict comes back as the exit code: 0 if all
    // frames were read and libavcodec is not mapped.
    EXPECT_EXIT(
        {
            auto decoder = media::AudioDecoder::open(file, {});
            std::vector<float> out(16000);
            const bool read = decoder->read(out.data(), out.size()) == out.size();
            std::ifstream maps("/proc/self/maps");
            std::stringstream text;
            text << maps.rdbuf();
            const bool loaded = text.str().find("libavcodec") != std::string::npos;
            std::_Exit(read && !loaded ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // A file it cannot read loads the module, which reads it.
    auto decoder = media::AudioDecoder::open(writeWave(tmp, "stereo.wav", {16000, 2, 1600}), {});
    // The default options ask for one channel, so 1600 stereo frames fill 1600 floats.
    std::vector<float> out(1600);
    EXPECT_EQ(decoder->read(out.data(), out.size()), out.size());
}

}  // namespace
}  // namespace cantavo
