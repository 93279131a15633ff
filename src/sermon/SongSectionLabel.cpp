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
            out.emplace_back(pattern, kPastedText);
        }
        return out;
    }();
    // Group 1 is the label before a note in parentheses or a repeat: the shortest text that leaves
    // the rest to them. A label ending in white space is never the shortest unless it is one
    // character long (its white space could as well go to the rest), so a label may only end after
    // another character (or, before a note, be empty). Tried at every blank of a run instead, each
    // try would read the rest of the run again, and a line of long runs would take time growing
    // with the square of their length. Runs of white space are taken whole (possessive), as what
    // follows each is never white space.
    Regex annotated{R"(^(|.*?\S)\s*+\([^()]*+\)\s*+$)", kPastedText};
    Regex times{
        R"re(^(.|.*?\S)(?:\s++(?:[xX×*]\s?([2-8])|([2-8])\s?[xX×])|\s*+[(\[]\s*+(?:[xX×*]\s*+([2-8])|([2-8])\s*+[xX×])\s*+[)\]])$)re",
        kPastedText};
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

bool plainLabel(std::string_view line) {
    const std::string label = text::lowercased(trimmedOf(line, {" ", ":", ".", "-", "[", "]", "(", ")"}));
    if (label.empty() || text::graphemeCount(label) > 16) return false;
    for (const Regex& kind : patterns().kinds) {
        if (fullMatch(kind, label)) return true;
    }
    return false;
}

// A label followed by a note in parentheses.
bool noted(std::string_view line) {
    if (line.find('(') == std::string_view::npos) return false;
    const auto match = firstMatch(patterns().annotated, line);
    return match && match->has(1) && !match->text(1).empty() && plainLabel(match->text(1));
}

}  // namespace

bool isSongSectionLabel(std::string_view line) {
    if (plainLabel(line)) return true;
    if (const auto match = firstMatch(patterns().times, text::trimmedBlanks(line)); match && match->has(1)) {
        if (plainLabel(match->text(1)) || noted(match->text(1))) return true;
    }
    return noted(line);
}

}  // namespace cantavo::sermontext
