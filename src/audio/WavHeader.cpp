/*
 * Builds WAV headers and files as byte strings, sets the sizes of a header already written, and
 * reads the layout back from a file's first bytes. Numbers are split and joined with shifts, so
 * they are little-endian whatever the machine's byte order. writeSizes() relies on the fixed
 * offsets of floatMonoHeader(), while readLayout() walks the chunks and so takes other layouts
 * too.
 */
#include "audio/WavHeader.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cantavo::wav {

namespace {

void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
std::uint16_t get16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}
// Joins from the highest byte down: 3A 00 00 00 reads as 58. The caller makes sure that four bytes
// are there.
std::uint32_t get32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

}  // namespace

std::string floatMonoHeader(std::uint32_t rate, std::uint32_t dataBytes) {
    std::string h;
    h.reserve(kHeaderBytes);
    h += "RIFF";
    put32(h, static_cast<std::uint32_t>(kHeaderBytes - 8) + dataBytes);
    h += "WAVE";
    h += "fmt ";
    put32(h, 18);
    put16(h, kFormatFloat);
    put16(h, 1);
    put32(h, rate);
    // Bytes per second, then bytes per frame: one channel of 4-byte samples, so 48,000 Hz gives
    // 192,000.
    put32(h, rate * 4);
    put16(h, 4);
    put16(h, 32);
    put16(h, 0);  // no extension
    h += "fact";
    put32(h, 4);
    put32(h, dataBytes / 4);
    h += "data";
    put32(h, dataBytes);
    return h;
}

std::string pcm16MonoFile(std::span<const float> samples, std::uint32_t rate) {
    constexpr std::uint32_t kHeader = 44;
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(kHeader + dataBytes);
    out += "RIFF";
    put32(out, kHeader - 8 + dataBytes);
    out += "WAVE";
    out += "fmt ";
    put32(out, 16);
    put16(out, 1);  // integer PCM
    put16(out, 1);
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, dataBytes);
    for (float x : samples) {
        // NaN is tested before the clamp, which would not replace it, and converting NaN to an
        // integer is undefined.
        const float clamped = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
        // The fraction is cut off: 0.5 gives 16,383, and -1 gives -32,767, not -32,768.
        put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(clamped * 32767.0f)));
    }
    return out;
}

bool writeSizes(int fd, std::uint32_t dataBytes) {
    // Only the size fields change; everything else stays as written.
    std::string header = floatMonoHeader(0, dataBytes);
    auto put = [&](std::size_t at) { return ::pwrite(fd, header.data() + at, 4, static_cast<off_t>(at)) == 4; };
    // RIFF size at 4, sample count at 46 and data size at 54, as floatMonoHeader() lays them out;
    // a write that fails leaves the later fields as they were.
    return put(4) && put(46) && put(54);
}

std::optional<Layout> readLayout(const std::string& head) {
    if (head.size() < 12 || head.compare(0, 4, "RIFF") != 0 || head.compare(8, 4, "WAVE") != 0) return std::nullopt;
    Layout layout;
    layout.riffSize = get32(head, 4);
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= head.size()) {
        std::string id = head.substr(at, 4);
        std::uint32_t size = get32(head, at + 4);
        if (id == "fmt " && at + 8 + 16 <= head.size()) {
            layout.format = get16(head, at + 8);
            layout.channels = get16(head, at + 10);
            layout.rate = get32(head, at + 12);
            layout.blockAlign = get16(head, at + 20);
            layout.bitsPerSample = get16(head, at + 22);
            haveFormat = true;
        } else if (id == "fact" && size >= 4 && at + 12 <= head.size()) {
            layout.factCountOffset = at + 8;
        } else if (id == "data") {
            // The search ends here: a data chunk met before a format chunk gives none, and chunks
            // after the samples are not looked at.
            layout.dataSizeOffset = at + 4;
            layout.dataOffset = at + 8;
            layout.dataSize = size;
            return haveFormat ? std::optional<Layout>(layout) : std::nullopt;
        }
        // Chunks are padded to an even length: a size of 5 advances by 8 + 5 + 1 = 14.
        at += 8 + static_cast<std::size_t>(size) + (size & 1);
    }
    return std::nullopt;
}

}  // namespace cantavo::wav
