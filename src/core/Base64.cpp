/*
 * Converts bytes to Base64 text and back. encode() turns three bytes at a time into four
 * characters and pads the tail, while decode() and decodeStrict() share decodeText() and differ
 * only in whether white space is skipped. Decoding looks up each character in a table built at
 * compile time, where values from 0 up are data and the negative ones are marks.
 */
#include "core/Base64.h"

namespace cantavo::base64 {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each byte of the alphabet; kSpace for skipped white space, kPad for "=", kBad for
// anything else.
constexpr std::int8_t kSpace = -2;
constexpr std::int8_t kPad = -3;
constexpr std::int8_t kBad = -1;

struct Values {
    std::int8_t of[256];
    constexpr Values() : of() {
        for (auto& v : of) v = kBad;
        // Stops at 64, so the alphabet's closing null character stays kBad.
        for (int i = 0; i < 64; ++i) of[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
        of[static_cast<unsigned char>('=')] = kPad;
        for (char c : {' ', '\n', '\r', '\t'}) of[static_cast<unsigned char>(c)] = kSpace;
    }
};
constexpr Values kValues;

std::optional<std::vector<std::uint8_t>> decodeText(std::string_view text, bool skipSpace) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    int padding = 0;
    std::size_t symbols = 0;
    for (char c : text) {
        const std::int8_t v = kValues.of[static_cast<unsigned char>(c)];
        if (v >= 0) {
            if (padding > 0) return std::nullopt;  // data after padding
            ++symbols;
            // Old bits may run off the top, as they are written already: at most 12 bits wait at a
            // time. After "TW" (19, 22) the buffer holds 12 bits, 0x4D goes out and 4 bits stay.
            buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
            }
        } else if (v == kPad) {
            ++padding;
            ++symbols;
        } else if (v != kSpace || !skipSpace) {
            return std::nullopt;
        }
    }
    // Padding counts as symbols, so "TQ==" passes, while "TQ" and "T===" are refused. An empty
    // text passes and gives no bytes.
    if (padding > 2 || symbols % 4 != 0) return std::nullopt;
    return out;
}
}  // namespace

std::string encode(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < size; i += 3) {
        std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < size) {
        // One or two bytes are left, with zero bits filling the rest: 0x4D gives "TQ==", and 0x4D
        // 0x61 gives "TWE=".
        std::uint32_t v = data[i] << 16;
        if (i + 1 < size) v |= data[i + 1] << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) { return decodeText(text, true); }

std::optional<std::vector<std::uint8_t>> decodeStrict(std::string_view text) { return decodeText(text, false); }

}  // namespace cantavo::base64
