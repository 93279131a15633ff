#include "worship/songs/PastedSong.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Text.h"
#include "worship/songs/LyricPatterns.h"
#include "worship/songs/SongLayout.h"
#include "worship/songs/WorshipLyrics.h"

namespace cantavo::PastedSong {
namespace {

using namespace lyricpatterns;

struct Kind {
    Regex pattern;
    const char* name;
    // The characters a label of the kind can begin with (lower-cased); a digit for "<n>절".
    std::u32string firstCharacters;
};

constexpr char32_t kAnyDigit = U'0';

// The section kinds, tried in this order against a trimmed, lower-cased label; group 1, where
// there is one, is the section's number.
const std::vector<Kind>& kinds() {
    struct Row {
        const char* pattern;
        const char* name;
        std::u32string first;
    };
    static const std::vector<Kind> table = [] {
        std::vector<Kind> out;
        for (const Row& row : std::initializer_list<Row>{
                 {R"(^(?:verse|v)\s*(\d+)$)", "Verse", U"v"},
                 {R"(^(\d+)\s*절$)", "Verse", {kAnyDigit}},
                 {R"(^(?:verse|v)$)", "Verse", U"v"},
                 {R"(^(?:pre-?\s?chorus|pc)\s*(\d*)$)", "Pre-Chorus", U"p"},
                 {R"(^(?:chorus|c|후렴|후렴구|코러스)\s*(\d*)$)", "Chorus", U"c후코"},
                 {R"(^(?:bridge|b|브릿지|브리지)\s*(\d*)$)", "Bridge", U"b브"},
                 {R"(^(?:tag|t|태그)\s*(\d*)$)", "Tag", U"t태"},
                 {R"(^(?:ending|엔딩)\s*(\d*)$)", "Ending", U"e엔"},
                 {R"(^vamp\s*(\d*)$)", "Vamp", U"v"},
                 {R"(^(?:intro|인트로)\s*(\d*)$)", "Intro", U"i인"},
                 {R"(^(?:outro|아웃트로)\s*(\d*)$)", "Outro", U"o아"},
                 {R"(^(?:interlude|간주)\s*(\d*)$)", "Interlude", U"i간"},
                 {R"(^instrumental\s*(\d*)$)", "Instrumental", U"i"},
                 {R"(^turn ?around\s*(\d*)$)", "Turnaround", U"t"},
                 {R"(^blank\s*(\d*)$)", "Blank", U"b"},
             }) {
            out.push_back({Regex(row.pattern, kLyrics), row.name, row.first});
        }
        return out;
    }();
    return table;
}

// Whether a kind's pattern can match a label beginning with the character: every pattern begins
// with its own words (or a number), so most lines need not be tried against any of them.
char32_t firstKey(UChar32 first) { return u_isdigit(first) ? kAnyDigit : static_cast<char32_t>(first); }
bool mayBegin(const Kind& kind, char32_t key) { return kind.firstCharacters.find(key) != std::u32string::npos; }

// The characters any label can begin with.
const std::u32string& labelBeginnings() {
    static const std::u32string all = [] {
        std::u32string out;
        for (const Kind& kind : kinds()) out += kind.firstCharacters;
        return out;
    }();
    return all;
}

// Whether the pattern matches the whole text, with its groups: the plain test first, since most
// lines are no match and need no groups.
std::optional<Regex::Match> wholeMatchWithGroups(const Regex& pattern, std::string_view text) {
    if (!matchesWhole(pattern, text)) return std::nullopt;
    return wholeMatch(pattern, text);
}

const Regex& verseMark() {
    static const Regex pattern(R"(^(\d{1,2})(?:([.)])\s*|(\s)\s*)(?=[^\s\d.,:;]))", kLyrics);
    return pattern;
}

const Regex& refrainMark() {
    static const Regex pattern(R"(^[(\[]\s*(?:후렴|refrain|chorus|코러스)\s*[)\]]\s*(?=\S))", kLyricsIgnoringCase);
    return pattern;
}

const Regex& annotated() {
    static const Regex pattern(R"(^(.*?)\s*\([^()]*\)\s*$)", kLyrics);
    return pattern;
}

const Regex& labelTimes() {
    static const Regex pattern(
        R"(^(.+?)(?:\s+(?:[xX×*]\s?([2-8])|([2-8])\s?[xX×])|\s*[(\[]\s*(?:[xX×*]\s*([2-8])|([2-8])\s*[xX×])\s*[)\]])$)",
        kLyrics);
    return pattern;
}

// Whether the line ends as a repeat count after a label can: "x2", "2x", "×3", "(x2)", "[2x]".
bool endsLikeACount(std::string_view line) {
    if (line.empty() || line.find_first_of("2345678") == std::string_view::npos) return false;
    const UChar32 last = codepoints::scalarBefore(line, line.size()).value;
    return (last >= '2' && last <= '8') || last == 'x' || last == 'X' || last == 0xD7 || last == ')' || last == ']';
}

bool isPlainLabelEdge(UChar32 c) {
    return c == ' ' || c == ':' || c == '.' || c == '-' || c == '[' || c == ']' || c == '(' || c == ')';
}

// Lines that are not empty when trimmed and not wholly in parentheses, with their indices.
std::vector<NumberedLine> lyricLines(const std::vector<std::string_view>& trimmed) {
    std::vector<NumberedLine> out;
    out.reserve(trimmed.size());
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        const std::string_view t = trimmed[i];
        if (t.empty() || isWhollyInParentheses(t)) continue;
        out.push_back({std::string(t), static_cast<std::int64_t>(i)});
    }
    return out;
}

// The lines without spaces and tabs at either end: views into them.
std::vector<std::string_view> trimmedLines(const std::vector<std::string>& lines) {
    std::vector<std::string_view> out;
    out.reserve(lines.size());
    for (const std::string& line : lines) {
        out.push_back(codepoints::trimmedWhere(line, [](UChar32 c) { return u_isblank(c) != 0; }));
    }
    return out;
}

struct VerseCandidate {
    std::size_t k = 0;
    std::int64_t number = 0;
    bool spaced = false;
    Mark mark;
};

// Whether numbered lines are the verses of a hymn rather than numbers the lyrics happen to hold.
bool accepted(const std::vector<VerseCandidate>& candidates, const std::vector<NumberedLine>& lines) {
    struct Run {
        std::size_t k;
        std::int64_t number;
    };
    std::vector<Run> runs;
    for (const VerseCandidate& c : candidates) {
        // The same number on the very next line (a Korean verse and its English line) is one run.
        if (!runs.empty() && c.number == runs.back().number && c.k == runs.back().k + 1) continue;
        runs.push_back({c.k, c.number});
    }
    if (runs.size() < 2) return false;
    const Run& first = runs.front();
    const auto korean = [&](std::size_t k) { return WorshipLyrics::isKorean(lines[k].text); };
    // A title and its translation, or a title line, may stand before the first verse.
    const bool firstFits = (first.number == 1 && first.k <= 2) ||
                           (first.number == 1 && first.k == 3 && korean(0) != korean(1) && korean(2) && !korean(3)) ||
                           (first.number == 2 && first.k >= 3);
    if (!firstFits) return false;
    const bool anySpaced = std::any_of(candidates.begin(), candidates.end(), [](const auto& c) { return c.spaced; });
    if (anySpaced && (first.number != 1 || runs.size() < 3)) return false;
    for (std::size_t r = 1; r < runs.size(); ++r) {
        if (runs[r].number != runs[r - 1].number + 1 || runs[r].k < runs[r - 1].k + 3) return false;
    }
    return true;
}

std::map<std::int64_t, std::string> restsOf(const std::vector<Mark>& marks) {
    std::map<std::int64_t, std::string> out;
    for (const Mark& mark : marks) out.emplace(mark.line, mark.rest);
    return out;
}

struct PartBeingRead {
    Reading::Part part;
    bool annotated = false;
};

// Parts told apart by their lines when inline marks open them: a part that repeats the lines of
// an earlier one of its name is that part sung again; one with other lines gets a name of its own.
std::vector<std::string> tellApart(std::vector<PartBeingRead>& parts) {
    std::map<std::string, std::vector<std::string>> seen;
    std::set<std::string> used;
    // Names are only ever added, so the first free number of a name never goes down.
    std::map<std::string, int> firstFree;
    for (const PartBeingRead& p : parts) used.insert(p.part.name);
    std::vector<std::string> order;
    for (PartBeingRead& p : parts) {
        std::vector<std::string> texts;
        for (const NumberedLine& line : p.part.lines) texts.push_back(line.text);
        const auto found = seen.find(p.part.name);
        if (found == seen.end()) {
            seen.emplace(p.part.name, texts);
        } else if (texts.size() > found->second.size() ||
                   !std::equal(texts.begin(), texts.end(), found->second.begin())) {
            int& n = firstFree.try_emplace(p.part.name, 2).first->second;
            for (;; ++n) {
                const std::string name = p.part.name + " " + std::to_string(n);
                if (seen.count(name) == 0 && used.count(name) == 0) {
                    p.part.name = name;
                    break;
                }
            }
            used.insert(p.part.name);
            seen.emplace(p.part.name, std::move(texts));
        }
        if (!p.part.lines.empty()) order.push_back(p.part.name);
    }
    return order;
}

// The marks of lines (trimmed) none of which is a label.
std::vector<Mark> marksWithoutLabels(const std::vector<std::string_view>& trimmed) {
    // A mark opens its line with a number or a bracket: without such a line there is none.
    if (std::none_of(trimmed.begin(), trimmed.end(), [](std::string_view t) {
            return !t.empty() && (t[0] == '(' || t[0] == '[' || u_isdigit(codepoints::scalarAt(t, 0).value));
        })) {
        return {};
    }
    const std::vector<NumberedLine> candidates = lyricLines(trimmed);
    std::vector<VerseCandidate> verses;
    std::vector<Mark> refrains;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const NumberedLine& line = candidates[k];
        const UChar32 first = codepoints::scalarAt(line.text, 0).value;
        if (const auto match = u_isdigit(first) ? firstMatch(verseMark(), line.text) : std::nullopt) {
            if (const auto number = decimalInteger(match->text(1))) {
                verses.push_back({k, *number, match->has(3),
                                  Mark{line.i, "Verse " + std::to_string(*number), line.text.substr(match->end())}});
                continue;
            }
        }
        if (const auto match = first == '(' || first == '[' ? firstMatch(refrainMark(), line.text) : std::nullopt) {
            refrains.push_back({line.i, "Chorus", line.text.substr(match->end())});
        }
    }
    if (!accepted(verses, candidates)) {
        // Numbers followed by a space are the likeliest to be words of the lyrics: without them.
        std::erase_if(verses, [](const VerseCandidate& c) { return c.spaced; });
        if (!accepted(verses, candidates)) verses.clear();
    }
    std::vector<Mark> out;
    for (VerseCandidate& c : verses) out.push_back(std::move(c.mark));
    out.insert(out.end(), refrains.begin(), refrains.end());
    std::stable_sort(out.begin(), out.end(), [](const Mark& a, const Mark& b) { return a.line < b.line; });
    return out;
}

}  // namespace

std::optional<std::string> plainLabel(std::string_view line) {
    const std::string_view trimmed = codepoints::trimmedWhere(line, isPlainLabelEdge);
    if (trimmed.empty()) return std::nullopt;
    const char32_t first = firstKey(u_tolower(codepoints::scalarAt(trimmed, 0).value));
    if (labelBeginnings().find(first) == std::u32string::npos) return std::nullopt;
    // More than 32 ASCII bytes are more than 16 characters, lower-cased or not.
    if (trimmed.size() > 32 && std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return (c & 0x80) == 0; })) {
        return std::nullopt;
    }
    const std::string label = text::lowercased(trimmed);
    if (label.empty() || text::graphemeCount(label) > 16) return std::nullopt;
    for (const Kind& kind : kinds()) {
        if (!mayBegin(kind, first)) continue;
        const auto match = wholeMatchWithGroups(kind.pattern, label);
        if (!match) continue;
        const std::string number = match->has(1) ? match->text(1) : std::string();
        if (std::string_view(kind.name) == "Verse") return "Verse " + (number.empty() ? std::string("1") : number);
        return number.empty() ? std::string(kind.name) : std::string(kind.name) + " " + number;
    }
    return std::nullopt;
}

std::optional<std::string> noted(std::string_view line) {
    // The note in parentheses ends the line: a ")" after the last "(".
    const std::size_t open = line.rfind('(');
    if (open == std::string_view::npos || line.find(')', open) == std::string_view::npos) return std::nullopt;
    // The label is what stands before the note: nothing there, no label.
    if (text::trimmedBlanks(line.substr(0, open)).empty()) return std::nullopt;
    const auto match = wholeMatchWithGroups(annotated(), line);
    if (!match || !match->has(1) || match->text(1).empty()) return std::nullopt;
    return plainLabel(match->text(1));
}

std::optional<Label> labelled(std::string_view line) {
    if (auto name = plainLabel(line)) return Label{std::move(*name), 1, false};
    const std::string trimmed = text::trimmedBlanks(line);
    if (const auto match = endsLikeACount(trimmed) ? wholeMatchWithGroups(labelTimes(), trimmed) : std::nullopt;
        match && match->has(1)) {
        const std::string& base = match->text(1);
        std::int64_t count = 1;
        for (std::size_t g = 2; g <= 5; ++g) {
            if (!match->has(g)) continue;
            if (auto n = decimalInteger(match->text(g))) {
                count = *n;
                break;
            }
        }
        if (auto name = plainLabel(base)) return Label{std::move(*name), count, false};
        if (auto name = noted(base)) return Label{std::move(*name), count, true};
    }
    if (auto name = noted(line)) return Label{std::move(*name), 1, true};
    return std::nullopt;
}

std::vector<Mark> marks(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (labelled(text::trimmedBlanks(line))) return {};
    }
    return marksWithoutLabels(trimmedLines(lines));
}

std::map<std::int64_t, std::string> sectionStarts(const std::vector<std::string>& lines,
                                                  const std::vector<Mark>& marks) {
    std::map<std::int64_t, std::string> out;
    if (marks.empty()) return out;
    const auto rests = restsOf(marks);
    std::vector<NumberedLine> listed = lyricLines(trimmedLines(lines));
    bool hangul = false;
    for (NumberedLine& line : listed) {
        if (const auto rest = rests.find(line.i); rest != rests.end()) line.text = rest->second;
        hangul = hangul || WorshipLyrics::isKorean(line.text);
    }
    // A mark written on the second line of a screen starts the section at the screen's first:
    // line -> the first line of the first screen that shows it.
    std::map<std::int64_t, std::int64_t> screenStart;
    if (hangul) {
        for (const SongLayout::Screen& screen : SongLayout::pairedScreens(WorshipLyrics::sung(listed), {})) {
            if (screen.lines.empty()) continue;
            const std::int64_t first = *std::min_element(screen.lines.begin(), screen.lines.end());
            for (std::int64_t line : screen.lines) screenStart.emplace(line, first);
        }
    }
    for (const Mark& mark : marks) {
        const auto start = screenStart.find(mark.line);
        out.emplace(start == screenStart.end() ? mark.line : start->second, mark.name);
    }
    return out;
}

Reading read(const std::vector<std::string>& lines, bool notes) {
    // Each line is read as a label once, and a line written again (a chorus, a label) is read
    // from the first.
    const std::vector<std::string_view> trimmed = trimmedLines(lines);
    std::vector<std::optional<Label>> labels;
    labels.reserve(lines.size());
    std::unordered_map<std::string_view, std::size_t> readBefore;
    bool anyLabel = false;
    for (const std::string_view t : trimmed) {
        const auto [before, first] = readBefore.try_emplace(t, labels.size());
        labels.push_back(first ? labelled(t) : labels[before->second]);
        anyLabel = anyLabel || labels.back().has_value();
    }
    const std::vector<Mark> found = anyLabel ? std::vector<Mark>() : marksWithoutLabels(trimmed);
    const auto starts = sectionStarts(lines, found);
    const auto rests = restsOf(found);
    std::vector<PartBeingRead> parts;
    std::vector<NumberedLine> heldBack;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const auto i = static_cast<std::int64_t>(index);
        const std::string_view t = trimmed[index];
        const bool inParentheses = isWhollyInParentheses(t);
        const auto& label = labels[index];
        if (parts.empty() && inParentheses && !label) {
            // A note above everything belongs to the first part.
            if (notes) heldBack.push_back({std::string(t), i});
            continue;
        }
        if (label) {
            parts.push_back({{label->name, i, {}, false, label->times}, label->annotated});
        } else if (t.empty() || (inParentheses && !notes)) {
            // Nothing to read.
        } else {
            if (const auto start = starts.find(i); start != starts.end()) {
                parts.push_back({{start->second, std::nullopt, {}, false, 1}, false});
            } else if (parts.empty()) {
                parts.push_back({{"Verse 1", std::nullopt, {}, true, 1}, false});
            }
            const auto rest = rests.find(i);
            parts.back().part.lines.push_back({rest != rests.end() ? rest->second : std::string(t), i});
        }
        if (!parts.empty() && !heldBack.empty()) {
            auto& first = parts.front().part.lines;
            first.insert(first.begin(), heldBack.begin(), heldBack.end());
            heldBack.clear();
        }
    }
    // Unlabelled opening lines followed by a "Verse 1" label are that verse.
    if (parts.size() >= 2 && !parts[0].part.labelLine && parts[0].part.name == "Verse 1" &&
        parts[1].part.name == "Verse 1") {
        auto& second = parts[1].part.lines;
        second.insert(second.begin(), parts[0].part.lines.begin(), parts[0].part.lines.end());
        parts.erase(parts.begin());
    }
    // "Chorus (Korean)" and "Chorus (English)" are two choruses; "Verse 1 (Korean)" and "Verse 1
    // (English)" already have their number.
    std::map<std::string, int> annotatedCount;
    for (const PartBeingRead& p : parts) {
        if (p.annotated) ++annotatedCount[p.part.name];
    }
    std::map<std::string, int> numbered;
    for (PartBeingRead& p : parts) {
        if (!p.annotated || annotatedCount[p.part.name] < 2 || hasDecimalDigit(p.part.name)) continue;
        const std::string name = p.part.name;
        p.part.name = name + " " + std::to_string(++numbered[name]);
    }
    Reading out;
    if (!starts.empty()) {
        std::vector<std::string> order = tellApart(parts);
        const auto verseMarks =
            std::count_if(found.begin(), found.end(), [](const Mark& m) { return m.name.starts_with("Verse "); });
        out.order = verseMarks >= 2 ? hymnOrder(order) : std::move(order);
    }
    for (PartBeingRead& p : parts) out.parts.push_back(std::move(p.part));
    return out;
}

std::vector<std::string> hymnOrder(const std::vector<std::string>& names) {
    if (names.size() <= 2 || names[0] != "Verse 1" || names[1] != "Chorus" ||
        std::count(names.begin(), names.end(), "Chorus") != 1) {
        return names;
    }
    std::vector<std::string> verses;
    for (const std::string& name : names) {
        if (name != "Chorus") verses.push_back(name);
    }
    for (std::size_t v = 0; v < verses.size(); ++v) {
        if (verses[v] != "Verse " + std::to_string(v + 1)) return names;
    }
    std::vector<std::string> out;
    for (const std::string& verse : verses) {
        out.push_back(verse);
        out.emplace_back("Chorus");
    }
    return out;
}

Parsed parsed(std::string_view lyrics) {
    const std::vector<std::string> typed = SongText::linesAtLineEnds(lyrics);
    const SongText::Breaks breaks = SongText::breaks(typed);
    std::vector<std::string> lines;
    lines.reserve(typed.size());
    for (const std::string& line : typed) lines.push_back(SongText::withBreaksAsSpaces(line));
    const Reading reading = read(lines, true);

    Parsed out;
    std::vector<std::string> order;
    std::set<std::string> preambles;
    std::map<std::string, std::size_t> sectionNamed;
    for (const Reading::Part& part : reading.parts) {
        std::vector<LyricPair> slides = WorshipLyrics::pairs(part.lines, breaks);
        const auto named = sectionNamed.find(part.name);
        const auto sing = [&] { order.insert(order.end(), static_cast<std::size_t>(part.times), part.name); };
        if (named == sectionNamed.end()) {
            if (part.lines.empty()) continue;
            sectionNamed.emplace(part.name, out.sections.size());
            out.sections.push_back({part.name, std::move(slides)});
            sing();
            if (part.preamble) preambles.insert(part.name);
            continue;
        }
        WorshipSection& section = out.sections[named->second];
        if (preambles.erase(part.name) > 0) {
            // The lines before the first label continue under its name.
            section.pairs.insert(section.pairs.end(), slides.begin(), slides.end());
        } else if (slides.empty() || slides == section.pairs) {
            sing();
        }
    }
    if (reading.order) {
        out.order.emplace();
        for (const std::string& name : *reading.order) {
            if (sectionNamed.count(name) > 0) out.order->push_back(name);
        }
    } else {
        out.order = std::move(order);
    }
    return out;
}

WorshipSong song(const std::string& title, std::string_view lyrics, std::string_view orderText) {
    Parsed read = parsed(lyrics);
    WorshipSong out;
    out.title = title;
    const std::vector<std::string> labels = order(orderText);
    std::vector<std::string> names;
    std::map<std::string, std::int64_t> slideCounts;
    for (const WorshipSection& section : read.sections) {
        names.push_back(section.name);
        // The first section of a name is the one sung.
        slideCounts.try_emplace(section.name, static_cast<std::int64_t>(section.pairs.size()));
    }
    if (labels.empty()) {
        out.order = read.order.value_or(std::vector<std::string>());
    } else {
        const WorshipLyrics::SectionIndex index(names);
        std::vector<WorshipSong::Cue> cues;
        std::int64_t count = 0;
        for (const std::string& label : labels) {
            if (const auto name = WorshipLyrics::sectionFor(label, index)) {
                count += slideCounts.at(*name);
            } else if (isCue(label)) {
                cues.push_back({count, label});
            }
        }
        out.order = WorshipLyrics::order(labels, names);
        auto unmatched = WorshipLyrics::unmatched(labels, names);
        if (!cues.empty()) out.cues = std::move(cues);
        if (!unmatched.empty()) out.unmatched = std::move(unmatched);
    }
    out.sections = std::move(read.sections);
    return out;
}

std::vector<std::string> order(std::string_view text) {
    // An order text names a few labels, often again and again: each word is read once.
    std::unordered_map<std::string, std::optional<Label>> labels;
    std::unordered_map<std::string, std::optional<std::int64_t>> repeats;
    const auto labelOf = [&](const std::string& word) -> const std::optional<Label>& {
        const auto found = labels.find(word);
        return found != labels.end() ? found->second : labels.emplace(word, labelled(word)).first->second;
    };
    const auto repeatOf = [&](const std::string& word) {
        const auto found = repeats.find(word);
        return found != repeats.end() ? found->second
                                      : repeats.emplace(word, WorshipLyrics::repeatTimes(word)).first->second;
    };
    std::vector<std::string> out;
    // "→" and the ASCII separators cut pieces; a single space cuts words inside a piece.
    std::vector<std::string> pieces;
    std::string piece;
    codepoints::forEach(text, [&](UChar32 c, std::size_t from, std::size_t to) {
        if (c == ',' || c == '/' || c == '-' || c == 0x2192) {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece.append(text.substr(from, to - from));
        }
    });
    if (!piece.empty()) pieces.push_back(std::move(piece));
    for (const std::string& p : pieces) {
        std::vector<std::string> words;
        for (std::size_t at = 0; at <= p.size();) {
            const std::size_t space = std::min(p.find(' ', at), p.size());
            if (space > at) words.push_back(p.substr(at, space - at));
            at = space + 1;
        }
        for (std::size_t w = 0; w < words.size(); ++w) {
            std::string token = words[w];
            if (w + 1 < words.size() && decimalInteger(words[w + 1], true)) {
                const std::string pair = token + " " + words[w + 1];
                if (labelOf(pair)) {
                    token = pair;
                    ++w;
                }
            }
            if (const auto& label = labelOf(token)) {
                out.insert(out.end(), static_cast<std::size_t>(label->times), label->name);
            } else if (const auto times = repeatOf(token); times && !out.empty()) {
                const std::string last = out.back();
                out.insert(out.end(), static_cast<std::size_t>(*times - 1), last);
            }
        }
    }
    return out;
}

std::optional<std::string> missingNote(const std::vector<std::string>& unmatched) {
    if (unmatched.empty()) return std::nullopt;
    if (unmatched.size() == 1) {
        return "The order names " + unmatched[0] + ", but the lyrics have no such section. It is skipped.";
    }
    std::string names;
    for (std::size_t i = 0; i + 1 < unmatched.size(); ++i) {
        if (i > 0) names += ", ";
        names += unmatched[i];
    }
    return "The order names " + names + " and " + unmatched.back() +
           ", but the lyrics have no such sections. They are skipped.";
}

}  // namespace cantavo::PastedSong
