#include "pipeline/recognition/WhisperDialogue.h"

#include <optional>
#include <vector>

#include "core/Regex.h"
#include "core/Text.h"

namespace cantavo::WhisperDialogue {
namespace {

// A run of dashes that starts the text or follows white space and is followed by white space,
// repeated.
const Regex& dash() {
    static const Regex pattern("(?:^|\\s)(?:-+\\s+)+");
    return pattern;
}

constexpr char kSeparator = '\x1F';

// The dash-separated segments, without the spaces and tabs around them; nothing when the text
// has no dialogue dash (or nothing but dashes).
std::optional<std::vector<std::string>> segments(std::string_view text) {
    if (!dash().search(text)) return std::nullopt;
    const std::string marked = dash().replaceAll(text, std::string(1, kSeparator));
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= marked.size()) {
        std::size_t end = marked.find(kSeparator, start);
        if (end == std::string::npos) end = marked.size();
        std::string piece = text::trimmedBlanks(std::string_view(marked).substr(start, end - start));
        if (!piece.empty()) pieces.push_back(std::move(piece));
        start = end + 1;
    }
    if (pieces.empty()) return std::nullopt;
    return pieces;
}

int wordCount(const std::string& segment) {
    int words = 0;
    bool inWord = false;
    for (char c : segment) {
        if (c == ' ') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

bool isMadeUpQuestion(const std::string& segment) { return segment.ends_with('?') && wordCount(segment) < 5; }

}  // namespace

std::string clean(std::string_view text) {
    const auto pieces = segments(text);
    if (!pieces) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        const std::string& piece = (*pieces)[i];
        if (i + 1 < pieces->size() && isMadeUpQuestion(piece)) continue;
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

bool droppedQuestion(std::string_view text) {
    const auto pieces = segments(text);
    if (!pieces) return false;
    for (std::size_t i = 0; i + 1 < pieces->size(); ++i) {
        if (isMadeUpQuestion((*pieces)[i])) return true;
    }
    return false;
}

}  // namespace cantavo::WhisperDialogue
