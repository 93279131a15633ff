#pragma once
// Every text that leaves this computer has the user's home folder replaced by "~": a log names
// files under it, and its path names the user. Masking never fails: bytes that are not UTF-8, and
// a home that gives no expression (nothing but slashes), come back unchanged.
#include <optional>
#include <string>
#include <string_view>

#include "core/Regex.h"

namespace cantavo {

struct HomeFolder {
    // The expression that finds `home` in a text, in its composed and decomposed forms, each also
    // JSON-escaped ("\/"); an occurrence glued to a name before or after it does not count. None
    // for a home of nothing but slashes, or one that does not compile.
    static std::optional<Regex> pattern(std::string_view home);

    // `data` with each occurrence of `home` replaced by "~"; the same bytes when nothing changed
    // or when `data` is not UTF-8.
    static std::string tilde(const std::string& data, std::string_view home);
};

}  // namespace cantavo
