// The plain-text report of a saved sermon prep, written beside the logs for support.
#include <algorithm>
#include <set>

#include "core/Regex.h"
#include "sermon/PreparedSermon.h"
#include "sermon/SermonDates.h"
#include "sermon/SermonPrep.h"
#include "sermon/SermonText.h"

namespace cantavo {
namespace {

// Capitalised words that are not names.
const std::set<std::string>& notNames() {
    // Compared exactly, case included, with what the name pattern yields. "Isn" is listed because
    // the pattern stops at the apostrophe of "Isn't".
    static const std::set<std::string> words = {
        "The",  "And",   "But",    "Then",   "When",  "So",   "Now",  "For", "He",   "She",  "They",  "We",    "You",
        "I",    "It",    "His",    "Her",    "Their", "Our",  "Your", "My",  "This", "That", "These", "Those", "There",
        "What", "Who",   "Why",    "How",    "If",    "As",   "In",   "On",  "At",   "To",   "Of",    "With",  "By",
        "From", "After", "Before", "While",  "LORD",  "Lord", "God",  "Isn", "Is",   "Are",  "Was",   "Were",  "Do",
        "Did",  "Will",  "Shall",  "Should", "Let",   "May",  "Yes",  "No",  "Not",  "All"};
    return words;
}

// An empty list prints as "none", so each finding in the report keeps its line and a reader can
// tell that nothing was found.
std::string listOrNone(const std::vector<std::string>& items, std::string_view separator) {
    return items.empty() ? "none" : sermontext::joined(items, separator);
}

}  // namespace

std::vector<std::string> PreparedSermon::englishNames(std::string_view text) {
    // A hyphen continues the name only before another capital: "Mary-Magdalene" is one name, while
    // "Beth-el" gives "Beth". Words entirely in capitals and single letters do not match.
    static const Regex name(R"(\b[A-Z][a-z]+(?:-[A-Z][a-z]+)*\b)", sermontext::kPastedText);
    std::vector<std::string> out;
    std::set<std::string> taken;
    // Line by line, so that the work limit is one line's: no name runs over a line break.
    for (std::string_view line : sermontext::lines(text)) {
        for (const auto& match : sermontext::allMatches(name, line)) {
            const std::string& word = match.text();
            // insert() both tests and records the word: its second value is false for a repeat.
            // Excluded words are tested first and never enter the set.
            if (notNames().count(word) || !taken.insert(word).second) continue;
            out.push_back(word);
        }
    }
    return out;
}

std::string PreparedSermon::uploadText(const SermonPrep& prep, const PreparedSermon& prepared,
                                       const std::vector<std::string>& header, Date date) {
    std::vector<std::string> notes;
    for (const auto& note : prepared.termNotes) notes.push_back(note.note);
    // Counts the verses that were paired with an English text; the report sets this beside the
    // total, so a failed pairing shows up as a lower number.
    const auto english = std::count_if(prepared.verses.begin(), prepared.verses.end(),
                                       [](const PreparedVerse& v) { return v.english.has_value(); });

    // The caller's header lines go between the saved time and the findings, which is why the
    // report is put together from two lists.
    std::vector<std::string> lines = {"Cantavo sermon prep", "Saved: " + sermondates::dateAndTime(date)};
    lines.insert(lines.end(), header.begin(), header.end());
    // The names are taken from the pasted English text, not from the paired verses, so they are
    // listed even when no verse found its English. The pasted texts go in unshortened, and the
    // empty last item ends the report with a line break.
    const std::vector<std::string> rest = {
        "",
        "What the app found:",
        "- Title: " + prepared.topic.value_or("none"),
        "- Passages: " + listOrNone(prepared.passages, ", "),
        "- Verses: " + std::to_string(prepared.verses.size()) + ", English for " + std::to_string(english),
        "- Recognition terms: " + listOrNone(prepared.terms, ", "),
        "- Points: " + listOrNone(prepared.points, "; "),
        "- Translations given: " + listOrNone(notes, "; "),
        "- Names in the English verses: " + listOrNone(englishNames(prep.scriptureEnglish), ", "),
        "",
        "--- Sermon note ---",
        prep.notes,
        "",
        "--- Scripture (Korean) ---",
        prep.scriptureKorean,
        "",
        "--- Scripture (English) ---",
        prep.scriptureEnglish,
        "",
    };
    lines.insert(lines.end(), rest.begin(), rest.end());
    return sermontext::joined(lines, "\n");
}

}  // namespace cantavo
