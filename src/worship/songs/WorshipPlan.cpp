/*
 * Turns written lyric lines into slides and a song's sections into the sequence that is sung.
 * fromWritten() keeps a slide's plain text and its forced lines side by side, and lines() and
 * drawn() use the forced lines where there are any. WorshipSong's lines(), places() and tags()
 * expand the order through the same lookup by name, so entry i of each speaks of the same slide. A
 * slide's hash covers its texts alone, as its equality does, while section equality also compares
 * the forced lines.
 */
#include "worship/songs/WorshipPlan.h"

#include <functional>
#include <unordered_map>

#include "worship/songs/SongText.h"
#include "worship/songs/SongTextEditing.h"

namespace cantavo {
namespace {

std::string joinedWithSpaces(const std::vector<WrittenLine>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += ' ';
        out += lines[i].text;
    }
    return out;
}

// The first section of each name, by exact name: of two sections of one name the first is sung.
std::unordered_map<std::string_view, const WorshipSection*> firstOfEachName(
    const std::vector<WorshipSection>& sections) {
    // Keys and pointers look into the given sections, so the map is good only while that vector
    // and its names stay unchanged. try_emplace leaves an existing entry alone, which is what
    // keeps the first of two equal names.
    std::unordered_map<std::string_view, const WorshipSection*> out;
    for (const WorshipSection& section : sections) out.try_emplace(section.name, &section);
    return out;
}

const WorshipSection* sectionNamed(const std::unordered_map<std::string_view, const WorshipSection*>& sections,
                                   const std::string& name) {
    const auto found = sections.find(name);
    return found == sections.end() ? nullptr : found->second;
}

void addText(std::vector<std::string>& out, const std::optional<std::string>& text,
             const std::optional<std::vector<std::string>>& lines) {
    if (!text) return;
    if (lines) {
        out.insert(out.end(), lines->begin(), lines->end());
    } else {
        out.push_back(*text);
    }
}

void combine(std::size_t& seed, std::size_t value) {
    // The shifted seed makes the result depend on the order of the values, so swapping the Korean
    // and English texts normally changes the hash.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

LyricPair LyricPair::fromWritten(const std::optional<WrittenLine>& korean, const std::vector<WrittenLine>& english) {
    LyricPair pair;
    if (korean) {
        pair.korean = std::string(korean->text);
        pair.koreanLines = SongText::brokenLines(korean->broken);
    }
    // With no English lines the text stays absent rather than empty, and equality tells the two
    // apart.
    if (!english.empty()) pair.english = joinedWithSpaces(english);
    bool anyBroken = false;
    std::vector<std::string> englishLines;
    for (const WrittenLine& line : english) {
        // One line with forced breaks is enough to keep the whole list, and the unbroken lines
        // then go in as they are. If the first line gives "A" and "B" and the second is a plain
        // "C", englishLines is A, B, C; if neither has a break it stays absent.
        if (auto pieces = SongText::brokenLines(line.broken)) {
            anyBroken = true;
            englishLines.insert(englishLines.end(), pieces->begin(), pieces->end());
        } else {
            englishLines.emplace_back(line.text);
        }
    }
    if (anyBroken) pair.englishLines = std::move(englishLines);
    return pair;
}

std::vector<std::string> LyricPair::lines() const {
    std::vector<std::string> out;
    addText(out, korean, koreanLines);
    addText(out, english, englishLines);
    return out;
}

LyricPair LyricPair::drawn() const {
    LyricPair out;
    out.korean = koreanLines ? std::optional(SongText::joined(*koreanLines)) : korean;
    out.english = englishLines ? std::optional(SongText::joined(*englishLines)) : english;
    return out;
}

std::size_t LyricPair::hash() const {
    std::size_t seed = 0;
    for (const auto* text : {&korean, &english}) {
        // Mixing in presence first separates an absent text from an empty one, as operator== does.
        combine(seed, text->has_value() ? 1 : 0);
        if (*text) combine(seed, std::hash<std::string>{}(**text));
    }
    return seed;
}

bool WorshipSection::operator==(const WorshipSection& other) const {
    // Comparing pairs checks their number and texts, so past this line both lists are equally long
    // and the loop can index them together.
    if (name != other.name || pairs != other.pairs) return false;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].koreanLines != other.pairs[i].koreanLines ||
            pairs[i].englishLines != other.pairs[i].englishLines) {
            return false;
        }
    }
    return true;
}

std::vector<WorshipLine> WorshipSong::lines() const {
    const auto named = firstOfEachName(sections);
    std::vector<WorshipLine> out;
    for (const std::string& label : order) {
        // An order entry that names no section adds nothing, and a repeated one expands again: V1,
        // C, V1 with two slides in V1 and one in C gives five lines.
        if (const WorshipSection* section = sectionNamed(named, label)) {
            for (const LyricPair& pair : section->pairs) out.push_back({label, pair});
        }
    }
    return out;
}

std::vector<WorshipSong::Place> WorshipSong::places() const {
    const auto named = firstOfEachName(sections);
    std::vector<Place> out;
    for (const std::string& label : order) {
        if (const WorshipSection* section = sectionNamed(named, label)) {
            for (std::size_t i = 0; i < section->pairs.size(); ++i) {
                // The index counts from 0 within the section; tags() adds 1 for display. Any
                // change to which slides are walked here must be made in lines() too.
                out.push_back({label, static_cast<std::int64_t>(i)});
            }
        }
    }
    return out;
}

std::vector<std::string> WorshipSong::tags() const {
    std::vector<std::string> out;
    for (const Place& place : places()) out.push_back(SongText::tag(place.section, place.index + 1));
    return out;
}

std::vector<std::string> WorshipSong::decodeLanguages() const {
    bool korean = false;
    bool english = false;
    // Looks through all sections, including those the order does not name, and an empty text does
    // not count as lyrics.
    for (const WorshipSection& section : sections) {
        for (const LyricPair& pair : section.pairs) {
            korean = korean || (pair.korean && !pair.korean->empty());
            english = english || (pair.english && !pair.english->empty());
        }
    }
    if (!korean && !english) return {"ko", "en"};
    std::vector<std::string> out;
    if (korean) out.emplace_back("ko");
    if (english) out.emplace_back("en");
    return out;
}

}  // namespace cantavo
