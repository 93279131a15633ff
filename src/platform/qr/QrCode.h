#pragma once
// The QR code of a short text: a square of dark and light modules, without the quiet zone a
// reader needs around it (whoever draws the code adds that).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace cantavo {

struct QrCode {
    int size = 0;                       // modules per side
    std::vector<std::uint8_t> modules;  // row by row, 1 for dark

    bool dark(int x, int y) const { return modules[static_cast<std::size_t>(y) * size + x] != 0; }

    // The bytes in byte mode at the medium error correction level (M), in the smallest version
    // that holds them; none for no bytes or more than a code holds.
    static std::optional<QrCode> encode(std::string_view bytes);
};

}  // namespace cantavo
