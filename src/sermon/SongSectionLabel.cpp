#include "sermon/SongSectionLabel.h"

#include <vector>

#include "core/Regex.h"
#include "core/Text.h"
#include "sermon/SermonText.h"

namespace cantavo::sermontext {
namespace {

struct Patterns {
    // The section kinds, matched against a trimmed, lower-cased label.
    std::vector<Regex> kinds = [] {
        std::vector<Regex> out;
        for (const char* pattern :
             {R"(^(?:verse|v)\s*(\d+)$)", R"(^(\d+)\s*절$)", R"(^(?:verse|v)$)", R"(^(?:pre-?\s?chorus|pc)\s*(\d*)$)",
              R"(^(?:chorus|c|후렴|후렴구|코러스)\s*(\d*)$)", R"(^(?:bridge|b|브릿지|브리지)\s*(\d*)$)",
              R"(^(?:tag|t|태그)\s*(\d*)$)", R"(^(?:ending|엔딩)\s*(\d*)$)", R"(^vamp\s*(\d*)$)",
              R"(^(?:intro|인트로)\s*(\d*)$)", R"(^(?:outro|아웃트로)\s*(\d*)$)", R"(^(?:interlude|간주)\s*(\d*)$)",
              R"(^instrumental\s*(\d*)$)", R"(^turn ?around\s*(\d*)$)", R"(^blank\s*(\d*)$)"}) {
            out.emplace_back(pattern);
        }
        return out;
    }();
    Regex annotated{R"(^(.*?)\s*\([^()]*\)\s*$)"};
    Regex times{
        R"re(^(.+?)(?:\s+(?:[xX×*]\s?([2-8])|([2-8])\s?[xX×])|\s*[(\[]\s*(?:[xX×*]\s*([2-8])|([2-8])\s*[xX×])\s*[)\]])$)re"};
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

bool plainLabel(std::string_view line) {
    const std::string label = text::lowercased(trimmedOf(line, {" ", ":", ".", "-", "[", "]", "(", ")"}));
    if (label.empty() || text::graphemeCount(label) > 16) return false;
    for (const Regex& kind : patterns().kinds) {
        if (kind.fullMatch(label)) return true;
    }
    return false;
}

// A label followed by a note in parentheses.
bool noted(std::string_view line) {
    if (line.find('(') == std::string_view::npos) return false;
    const auto match = patterns().annotated.firstMatch(line);
    return match && match->has(1) && !match->text(1).empty() && plainLabel(match->text(1));
}

}  // namespace

bool isSongSectionLabel(std::string_view line) {
    if (plainLabel(line)) return true;
    if (const auto match = patterns().times.firstMatch(text::trimmedBlanks(line)); match && match->has(1)) {
        if (plainLabel(match->text(1)) || noted(match->text(1))) return true;
    }
    return noted(line);
}

}  // namespace cantavo::sermontext
