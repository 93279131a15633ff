#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cantavo {

// A universally unique identifier (RFC 4122): 16 bytes, random (version 4) when made new.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil identifier, all zeros.
    constexpr Uuid() = default;
    constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A new random identifier.
    static Uuid make();
    // Reads the canonical form, 8-4-4-4-12 hexadecimal digits in either letter case; none otherwise.
    static std::optional<Uuid> parse(std::string_view text);

    // The canonical text: 36 characters, upper-case hexadecimal digits, e.g.
    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string text() const;
    const Bytes& bytes() const { return bytes_; }

    bool operator==(const Uuid&) const = default;
    auto operator<=>(const Uuid&) const = default;

private:
    Bytes bytes_{};
};

}  // namespace cantavo

template <>
struct std::hash<cantavo::Uuid> {
    std::size_t operator()(const cantavo::Uuid& id) const noexcept;
};
