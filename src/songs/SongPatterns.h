#pragma once
// How the song tools run their patterns (internal to the folder). Titles and lyrics come from
// files, web pages and other churches' song pages: every pattern runs under the work limit for
// outside text, and a match that runs out of it counts as no match.
#include <string_view>
#include <vector>

#include "core/Regex.h"

namespace cantavo::songpatterns {

inline constexpr RegexOptions kOutside{.timeLimit = Regex::kOutsideTimeLimit};

// Every match, or none when the pattern ran out of work.
inline std::vector<Regex::Match> allMatches(const Regex& pattern, std::string_view text) {
    try {
        return pattern.allMatches(text);
    } catch (const Regex::TimedOut&) {
        return {};
    }
}

// Whether the text begins with "(" and ends with ")": a note, a repeat mark or a check mark, never sung.
inline bool isWhollyInParentheses(std::string_view text) { return text.starts_with('(') && text.ends_with(')'); }

}  // namespace cantavo::songpatterns
