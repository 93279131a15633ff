#pragma once
// The RIFF/WAVE header of a recording: 32-bit IEEE float, mono, in the form the format asks of
// samples that are not integers: an 18-byte format chunk and a "fact" chunk with the sample count.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cantavo::wav {

constexpr std::size_t kHeaderBytes = 58;
constexpr std::uint16_t kFormatFloat = 3;

// The header for `dataBytes` bytes of 32-bit float mono samples at `rate`.
std::string floatMonoHeader(std::uint32_t rate, std::uint32_t dataBytes);
// Sets the sizes of a header written by floatMonoHeader() for `dataBytes` bytes of samples.
bool writeSizes(int fd, std::uint32_t dataBytes);

// A whole 16-bit PCM mono WAV file (RIFF/WAVE, format 1) of the samples at `rate`: each sample
// clamped to -1...1 and scaled by 32,767 (a sample that is not a number is written as 0).
std::string pcm16MonoFile(std::span<const float> samples, std::uint32_t rate);

// What a file's header says, read from its first bytes.
struct Layout {
    std::uint16_t format = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t blockAlign = 0;
    std::uint32_t riffSize = 0;
    std::uint64_t dataOffset = 0;  // where the samples start
    std::uint64_t dataSizeOffset = 0;
    std::uint64_t factCountOffset = 0;  // 0 when the file has no "fact" chunk
    std::uint32_t dataSize = 0;         // as declared
};
std::optional<Layout> readLayout(const std::string& head);

}  // namespace cantavo::wav
