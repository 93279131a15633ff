/*
 * Builds one expression from the home path and replaces each hit with "~". The path is spelled
 * four ways, composed and decomposed, each with plain and with backslash-escaped slashes, and the
 * spellings are joined as alternatives between two boundary checks. Data that is empty or not
 * UTF-8 returns before the expression is built.
 */
#include "uploads/HomeFolder.h"

#include <algorithm>
#include <array>

#include "core/Text.h"

namespace cantavo {
namespace {

std::string slashesEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace

std::optional<Regex> HomeFolder::pattern(std::string_view home) {
    while (!home.empty() && home.back() == '/') home.remove_suffix(1);
    // An empty path would leave an empty alternative, which matches between characters everywhere.
    if (home.empty()) return std::nullopt;
    const std::string composed = text::nfc(home);
    const std::string decomposed = text::nfd(home);
    std::array<std::string, 4> variants{composed, slashesEscaped(composed), decomposed, slashesEscaped(decomposed)};
    // Longest first, so that an alternative never stops short inside a longer one.
    std::stable_sort(variants.begin(), variants.end(), [](const std::string& a, const std::string& b) {
        return text::utf16Length(a) > text::utf16Length(b);
    });
    std::string alternatives;
    for (const auto& variant : variants) {
        if (!alternatives.empty()) alternatives += '|';
        alternatives += Regex::escape(variant);
    }
    // For the home /Users/me, the text /Users/me/x matches, and so does /Users/me at a sentence's
    // full stop; /Users/me2, /Users/me.old and x/Users/me do not.
    const std::string expression = "(?<![\\p{L}\\p{M}\\p{N}._-])(?:" + alternatives +
                                   ")(?![\\p{L}\\p{M}\\p{N}_-]|\\.[\\p{L}\\p{M}\\p{N}])";
    try {
        return Regex(expression, RegexOptions{true, 0});
    } catch (const Regex::SyntaxError&) {
        return std::nullopt;
    }
}

std::string HomeFolder::tilde(const std::string& data, std::string_view home) {
    if (data.empty() || !text::isValidUtf8(data)) return data;
    auto expression = pattern(home);
    if (!expression) return data;
    return expression->replaceAll(data, "~");
}

}  // namespace cantavo
