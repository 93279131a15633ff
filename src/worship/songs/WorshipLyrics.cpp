#include "worship/songs/WorshipLyrics.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Text.h"
#include "worship/songs/LyricPatterns.h"
#include "worship/songs/SongLayout.h"

namespace cantavo::WorshipLyrics {
namespace {

using namespace lyricpatterns;

}  // namespace

// Every repeat mark follows a white space character and counts 2 to 8; each alternative has one
// group for the count.
const Regex& repeatMark() {
    static const Regex pattern(lyricpatterns::kRepeatMark, lyricpatterns::kLyrics);
    return pattern;
}

namespace {

// Calls fn(syllable) for each Hangul syllable of the text. A syllable is written with a lead
// byte from 0xEA to 0xED, which never continues another character: only there is the text decoded.
template <class Fn>
void forEachSyllable(std::string_view text, Fn&& fn) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (bytes[at] < 0xEA || bytes[at] > 0xED) continue;
        const UChar32 c = codepoints::scalarAt(text, at).value;
        if (codepoints::isHangulSyllable(c) && !fn(c)) return;
    }
}

// Whether the text holds nothing a repeat mark cannot: signs, brackets, counts, "번" and white
// space.
bool onlyRepeatMarkCharacters(std::string_view text) {
    bool only = true;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        only = only &&
               (std::u32string_view(U"xX×*()[]2345678번").find(static_cast<char32_t>(c)) != std::u32string_view::npos ||
                u_isUWhiteSpace(c));
    });
    return only;
}

// Whether the text ends in a digit, before one line end at its very end (where "$" matches too).
bool endsInADigit(std::string_view text) {
    if (text.ends_with("\r\n")) {
        text.remove_suffix(2);
    } else if (!text.empty()) {
        const auto last = codepoints::scalarBefore(text, text.size());
        if (SongText::isLineEnd(static_cast<char32_t>(last.value)) || last.value == 0x2028) {
            text.remove_suffix(last.end - last.start);
        }
    }
    return !text.empty() && u_isdigit(codepoints::scalarBefore(text, text.size()).value);
}

const Regex& repeatNote() {
    static const Regex pattern(R"(\s*[(\[]\s*반복\s*[)\]]\s*$)", kLyrics);
    return pattern;
}

// Widths in hundredths of an em, summed exactly: the split rule compares against 24 em.
std::int64_t hundredthsOfEm(std::string_view text) {
    std::int64_t total = 0;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        const bool wide = (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60);
        total += wide ? 100 : c == ' ' ? 28 : 60;
    });
    return total;
}

constexpr std::int64_t kWidestRepeatHundredths = 2400;

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += ' ';
        out += parts[i];
    }
    return out;
}

// A text and what follows its repeat mark: punctuation joins it directly.
std::string after(const std::string& text, const std::string& next) {
    if (next.empty()) return text;
    if (std::string_view(",.!?;:").find(next.front()) != std::string_view::npos) return text + next;
    return text + " " + next;
}

// The count of a match: the one group that took part.
std::int64_t countOf(const Regex::Match& match) {
    for (std::size_t g = 1; g < match.groups.size(); ++g) {
        if (match.has(g) && match.text(g).size() == 1 && match.text(g)[0] >= '2' && match.text(g)[0] <= '8') {
            return match.text(g)[0] - '0';
        }
    }
    return 1;
}

std::vector<std::string> copiesOf(const std::string& piece, std::int64_t times) {
    return std::vector<std::string>(static_cast<std::size_t>(std::max<std::int64_t>(times, 0)), piece);
}

// The copies of a line's repeated piece as lines of their own.
std::vector<std::string> copies(const std::string& line, std::int64_t times) {
    const auto match = firstMatch(repeatMark(), line);
    if (!match) return {line};
    auto out = copiesOf(text::trimmedBlanks(std::string_view(line).substr(0, match->start())), times);
    if (!out.empty()) out.back() = after(out.back(), text::trimmedBlanks(std::string_view(line).substr(match->end())));
    return out;
}

std::optional<std::string> withOne(const std::string& base, const SectionIndex& sections) {
    if (sections.contains(base + " 1")) return base + " 1";
    return std::nullopt;
}

}  // namespace

bool isKorean(std::string_view text) {
    bool found = false;
    forEachSyllable(text, [&](UChar32) { return !(found = true); });
    return found;
}

bool isKoreanAsSung(std::string_view line) {
    const std::string withoutNote =
        line.find("반복") == std::string_view::npos ? std::string() : withoutRepeatNote(std::string(line));
    const std::string_view text = withoutNote.empty() ? line : std::string_view(withoutNote);
    // Writing the repeats out keeps every syllable of the line but the "번" of its marks.
    bool otherSyllable = false;
    bool beon = false;
    forEachSyllable(text, [&](UChar32 c) {
        (c == U'번' ? beon : otherSyllable) = true;
        return !otherSyllable;
    });
    if (otherSyllable || !beon) return otherSyllable;
    return isKorean(expanded(std::string(text)).inlineText);
}

double ems(std::string_view text) { return static_cast<double>(hundredthsOfEm(text)) / 100.0; }

std::string withoutRepeatNote(const std::string& line) {
    if (line.find("반복") == std::string::npos) return line;
    const auto match = firstMatch(repeatNote(), line);
    if (!match || match->start() == 0) return line;
    return line.substr(0, match->start());
}

std::optional<std::int64_t> repeatTimes(std::string_view text) {
    const std::string trimmed = text::trimmedBlanks(text);
    const std::string s = " " + trimmed;
    if (s.size() < 2 || !mayHoldRepeatMark(s) || !onlyRepeatMarkCharacters(trimmed)) return std::nullopt;
    const auto match = firstMatch(repeatMark(), s);
    if (!match || match->start() != 1 || match->end() != s.size()) return std::nullopt;
    for (char c : trimmed) {
        if (c >= '2' && c <= '8') return c - '0';
    }
    return std::nullopt;
}

Expanded expanded(const std::string& line) {
    const auto matches = mayHoldRepeatMark(line) ? allMatches(repeatMark(), line) : std::vector<Regex::Match>();
    if (matches.empty()) return {line, std::nullopt, 1};
    const std::string_view whole(line);
    std::size_t start = 0;
    std::vector<std::string> parts;
    std::string piece;
    std::int64_t count = 1;
    for (const Regex::Match& match : matches) {
        piece = text::trimmedBlanks(whole.substr(start, match.start() - start));
        count = countOf(match);
        if (piece.empty()) {
            parts.push_back(match.text());
        } else {
            for (std::int64_t i = 0; i < count; ++i) parts.push_back(piece);
        }
        start = match.end();
    }
    const std::string rest = text::trimmedBlanks(whole.substr(start));
    Expanded out{after(joined(parts), rest), std::nullopt, count};
    if (matches.size() == 1 && !piece.empty()) {
        auto pieces = copiesOf(piece, count);
        if (hundredthsOfEm(joined(pieces)) > kWidestRepeatHundredths) {
            pieces.back() = after(pieces.back(), rest);
            out.split = std::move(pieces);
        }
    }
    return out;
}

std::vector<NumberedLine> sung(const std::vector<NumberedLine>& lines) {
    // The lines without their repeat notes: most have none and are taken as they are.
    std::deque<std::string> withoutNotes;
    std::vector<const std::string*> texts;
    std::vector<Expanded> expansions;
    std::vector<bool> korean;
    texts.reserve(lines.size());
    expansions.reserve(lines.size());
    korean.reserve(lines.size());
    // A line sung again (a chorus, a repeated line) is matched once.
    std::unordered_map<std::string_view, std::size_t> matched;
    for (const NumberedLine& line : lines) {
        texts.push_back(line.text.find("반복") == std::string::npos
                            ? &line.text
                            : &withoutNotes.emplace_back(withoutRepeatNote(line.text)));
        const std::string& text = *texts.back();
        if (!mayHoldRepeatMark(text)) {
            expansions.push_back({text, std::nullopt, 1});
        } else if (const auto seen = matched.find(text); seen != matched.end()) {
            expansions.push_back(expansions[seen->second]);
        } else {
            matched.emplace(text, expansions.size());
            expansions.push_back(expanded(text));
        }
        // "2번" holds a Hangul syllable: the test is made on the line as sung.
        korean.push_back(isKorean(expansions.back().inlineText));
    }
    std::vector<NumberedLine> out;
    out.reserve(lines.size());
    for (std::size_t k = 0; k < lines.size();) {
        Expanded& e = expansions[k];
        // A Korean line and its translation repeated together.
        const bool repeatedPair =
            k + 1 < lines.size() && korean[k] != korean[k + 1] && e.times >= 2 && expansions[k + 1].times == e.times;
        if (repeatedPair && (e.split || expansions[k + 1].split)) {
            // Too wide to write out on one line: the copies are sung in turn.
            const auto a = e.split ? *e.split : copies(*texts[k], e.times);
            const auto b = expansions[k + 1].split ? *expansions[k + 1].split : copies(*texts[k + 1], e.times);
            for (std::size_t j = 0; j < a.size() && j < b.size(); ++j) {
                out.push_back({a[j], lines[k].i});
                out.push_back({b[j], lines[k + 1].i});
            }
            k += 2;
            continue;
        }
        if (repeatedPair) {
            // Written out on one line each. The translation stays with its line: taken up again as
            // the first of the next pair, it would be sung in turn with the next line instead.
            out.push_back({std::move(e.inlineText), lines[k].i});
            out.push_back({std::move(expansions[k + 1].inlineText), lines[k + 1].i});
            k += 2;
            continue;
        }
        if (e.split) {
            for (std::string& copy : *e.split) out.push_back({std::move(copy), lines[k].i});
        } else {
            out.push_back({std::move(e.inlineText), lines[k].i});
        }
        k += 1;
    }
    return out;
}

std::vector<LyricPair> pairs(const std::vector<NumberedLine>& lines, const SongText::Breaks& breaks) {
    const auto blank = [](UChar32 c) { return u_isblank(c) != 0; };
    // Notes in brackets are never sung.
    const auto sungLine = [](std::string_view text) { return !text.empty() && !isWhollyInParentheses(text); };
    const bool asGiven = std::all_of(lines.begin(), lines.end(), [&](const NumberedLine& line) {
        const std::string_view t = codepoints::trimmedWhere(line.text, blank);
        return t.size() == line.text.size() && sungLine(t);
    });
    std::vector<NumberedLine> kept;
    if (!asGiven) {
        for (const NumberedLine& line : lines) {
            const std::string_view text = codepoints::trimmedWhere(line.text, blank);
            if (sungLine(text)) kept.push_back({std::string(text), line.i});
        }
    }
    std::vector<LyricPair> out;
    for (SongLayout::Screen& screen : SongLayout::pairedScreens(sung(asGiven ? lines : kept), breaks)) {
        out.push_back(std::move(screen.pair));
    }
    return out;
}

SectionIndex::SectionIndex(const std::vector<std::string>& names) : names_(names.begin(), names.end()) {
    for (const std::string& name : names) {
        // A number takes no space, so the base of a numbered name ends at its last space.
        const std::size_t space = name.rfind(' ');
        if (space != std::string::npos && decimalInteger(std::string_view(name).substr(space + 1), true)) {
            numberedBases_.insert(name.substr(0, space));
        }
    }
}

std::optional<std::string> sectionFor(const std::string& label, const std::vector<std::string>& sections) {
    return sectionFor(label, SectionIndex(sections));
}

std::optional<std::string> sectionFor(const std::string& label, const SectionIndex& sections) {
    if (sections.contains(label)) return label;
    if (isCue(label)) return std::nullopt;
    static const Regex trailingNumber(R"(\s*\d+$)", kLyrics);
    const auto match = endsInADigit(label) ? firstMatch(trailingNumber, label) : std::nullopt;
    if (!match) return withOne(label, sections);
    const std::string base = label.substr(0, match->start()) + label.substr(match->end());
    const auto number = decimalInteger(text::trimmedBlanks(match->text()));
    if (!number) return withOne(base, sections);
    if (!sections.contains(base)) return std::nullopt;
    if (*number == 1) return base;
    if (text::lowercased(base) == "verse") return std::nullopt;
    // A song that numbers this kind of section sings the number it names or nothing.
    if (sections.numbers(base)) return std::nullopt;
    return base;
}

std::vector<std::string> order(const std::vector<std::string>& sequence, const std::vector<std::string>& sections) {
    if (sequence.empty()) return sections;
    const SectionIndex index(sections);
    std::vector<std::string> out;
    for (const std::string& label : sequence) {
        if (auto name = sectionFor(label, index)) out.push_back(std::move(*name));
    }
    return out;
}

std::vector<std::string> unmatched(const std::vector<std::string>& sequence, const std::vector<std::string>& sections) {
    const SectionIndex index(sections);
    std::unordered_set<std::string> seen;
    std::vector<std::string> out;
    for (const std::string& label : sequence) {
        if (seen.count(label) > 0 || isCue(label) || sectionFor(label, index)) continue;
        seen.insert(label);
        out.push_back(label);
    }
    return out;
}

}  // namespace cantavo::WorshipLyrics
