#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cantavo::base64 {

std::string encode(const std::uint8_t* data, std::size_t size);
inline std::string encode(const std::vector<std::uint8_t>& data) { return encode(data.data(), data.size()); }
inline std::string encode(std::string_view data) {
    return encode(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}
// Standard alphabet with padding; white space is skipped. Nothing when the text is not Base64.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);
// The same without white space: a stored field is refused when anything but the alphabet and its
// padding is in it.
std::optional<std::vector<std::uint8_t>> decodeStrict(std::string_view text);

}  // namespace cantavo::base64
