// The notes the caption translator takes from the prepared sermon for each line, and the whole
// verses it may show instead of translating.
#include <algorithm>
#include <map>

#include "core/Regex.h"
#include "scripture/BibleBooks.h"
#include "sermon/Liturgy.h"
#include "sermon/PreparedSermon.h"
#include "sermon/SermonText.h"

namespace cantavo {
namespace {

// Used against the sermon's own verses by both readVerse() and wholeVerses(), so their two calls
// to Scripture::match differ only in the boolean argument.
constexpr double kServicePrecision = 0.6;
constexpr double kLiturgyPrecision = 0.75;

// The chapter of a two-volume book named by its stem ("사무엘 3장", "열왕기 삼장"), per stem.
const Regex& stemChapter(const std::string& stem) {
    // Compiled once, on the first call, for every stem of the table; later calls only look one up.
    // The space before the number and the one before "장" are optional, so "사무엘 3장" and "사무엘삼장"
    // both match, while "사무엘하 3장" does not, because a syllable stands between stem and number.
    static const std::map<std::string, Regex> patterns = [] {
        std::map<std::string, Regex> out;
        for (const auto& [name, volumes] : BibleBooks::twoVolumeStems()) {
            out.emplace(
                name, Regex(Regex::escape(name) + R"(\s?(\d+|[일이삼사오육칠팔구십]+)\s?장)", sermontext::kPastedText));
        }
        return out;
    }();
    // at() throws for a stem outside twoVolumeStems(); volumeNote() takes its stems from that same
    // table, and any new caller must do so too.
    return patterns.at(stem);
}

}  // namespace

std::optional<VerseMatch> PreparedSermon::readVerse(const std::string& line, const BibleMatch& bible,
                                                    const BibleBooks::ChapterCounts& counts) const {
    // The first source with a match ends the search, even when it covers only part of a verse, so
    // a later source is never asked for a better one.
    if (auto match = Scripture::match(line, verses, kServicePrecision, nullptr, true, counts)) return match;
    // An empty std::function throws when called, so this test is what makes Bible lookup optional.
    if (bible) {
        if (auto match = bible(line)) return match;
    }
    return Scripture::match(line, Liturgy::verses(), kLiturgyPrecision, nullptr, true, counts);
}

std::optional<std::string> PreparedSermon::volumeNote(const std::string& line) const {
    // Stems in a fixed order (the table's own order is not defined).
    std::map<std::string, std::vector<std::string>> stems(BibleBooks::twoVolumeStems().begin(),
                                                          BibleBooks::twoVolumeStems().end());
    for (const auto& [stem, volumes] : stems) {
        // The size test comes first because the code below indexes volumes[0] and volumes[1].
        if (volumes.size() != 2 || !sermontext::firstMatch(stemChapter(stem), line)) continue;
        std::vector<std::size_t> named;
        for (std::size_t v = 0; v < 2; ++v) {
            const std::string& volume = volumes[v];  // a lambda may not capture a structured binding in clang 14
            // A prefix test is enough because a passage text starts with its book: "사무엘하 7:1-3"
            // begins with "사무엘하".
            const bool begins = std::any_of(passages.begin(), passages.end(),
                                            [&](const std::string& p) { return p.starts_with(volume); });
            if (begins) named.push_back(v);
        }
        // With neither volume among the passages, or with both, the service does not settle which
        // one is meant, so no hint is given for this stem.
        if (named.size() != 1) continue;
        // The speaker has named a volume in full elsewhere in the line, as in "사무엘하 7장, 사무엘 8장",
        // and the hint could contradict that.
        if (line.find(volumes[0]) != std::string::npos || line.find(volumes[1]) != std::string::npos) continue;

        const std::string& volume = volumes[named[0]];
        // Stays the Korean stem when no row of the book table lists the volume, so the hint can
        // still be built.
        std::string english = stem;
        for (const auto& row : BibleBooks::all()) {
            if (std::find(row.korean.begin(), row.korean.end(), volume) != row.korean.end()) {
                english = row.english;
                break;
            }
        }
        // The index doubles as the volume number: named[0] == 1 is the second volume and prints as
        // 2. Returning here limits a line to one hint, that of the first stem in map order.
        return stem + " here is " + volume + ", " + std::to_string(named[0] + 1) + " " + english +
               ": the passage of this service";
    }
    return std::nullopt;
}

std::optional<std::string> PreparedSermon::promptNotes(const std::string& line, const BibleMatch& bible,
                                                       const BibleBooks::ChapterCounts& counts) const {
    // Notes that hold for the whole service come first, then those that depend on the line. A prep
    // with a topic therefore yields a block for every line, even one that matches nothing.
    std::vector<std::string> notes;
    if (topic) notes.push_back("Sermon: " + *topic);
    if (!passages.empty()) notes.push_back("Passages read: " + sermontext::joined(passages, ", "));
    if (!points.empty()) {
        notes.push_back("The sermon's points, as the notes name them: " + sermontext::joined(points, "; ") +
                        ". When the preacher names a point, use these words.");
    }
    if (!englishWords.empty()) {
        notes.push_back("English words in the notes, which the preacher may say in Korean letters: " +
                        sermontext::joined(englishWords, ", "));
    }
    if (auto note = volumeNote(line)) notes.push_back(std::move(*note));
    // A plain substring search, so a term is still found with a Korean particle attached to it.
    for (const auto& note : termNotes) {
        if (line.find(note.term) != std::string::npos) notes.push_back(note.note);
    }
    if (const auto match = readVerse(line, bible, counts)) {
        std::string reference = match->reference();
        if (reference.empty()) reference = "a passage of this service";
        if (!match->whole) {
            // The full Korean verse shows where the fragment belongs; the closing instruction
            // keeps the translator from completing the verse with words that were not spoken.
            notes.push_back("This line is only PART of " + reference + ": " + match->spanDescription() + " " +
                            "(the verse in Korean: " + match->korean() + "). Translate only the words of this line.");
        } else if (const auto english = match->english()) {
            notes.push_back("This line reads " + reference + ". The church's English Bible reads: \"" + *english +
                            "\". Use that wording.");
        } else {
            // Without an English text there is no wording to impose, so the translator gets just
            // the reference and the Korean verse as context.
            notes.push_back("This line reads " + reference + ": " + match->korean());
        }
    }
    if (notes.empty()) return std::nullopt;
    std::string block = "From the church's notes for this sermon (for names and wording; translate only the line):";
    for (const auto& note : notes) block += "\n- " + note;
    return block;
}

std::optional<VerseMatch> PreparedSermon::wholeVerses(const std::string& line, const BibleMatch& bible,
                                                      const BibleBooks::ChapterCounts& counts) const {
    auto match = readVerse(line, bible, counts);
    // A partial match does not end the search here, unlike in readVerse(): it falls through to the
    // second attempt below.
    if (match && match->whole) return match;
    auto second = Scripture::match(line, verses, kServicePrecision, nullptr, false, counts);
    // This second attempt covers the service verses alone and must bring an English text, whereas
    // the first is accepted whole even without one.
    if (second && second->whole && second->english()) return second;
    return std::nullopt;
}

}  // namespace cantavo
