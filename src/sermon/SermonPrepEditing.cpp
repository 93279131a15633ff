/*
 * Turns what was derived from a draft into the lines listed under the editor's fields, and the
 * draft itself into the record to store. The functions work on their arguments alone and keep
 * nothing between calls, so they can run again after every change of the text.
 */
#include "sermon/SermonPrepEditing.h"

#include <algorithm>

#include "sermon/PreparedSermon.h"
#include "sermon/SermonPrep.h"
#include "sermon/SermonText.h"

namespace cantavo::SermonPrepEditing {

std::vector<std::string> noteFindings(const PreparedSermon& prepared, std::size_t vocabularySize) {
    std::vector<std::string> lines;
    if (prepared.topic) lines.push_back("Title: " + *prepared.topic);
    if (!prepared.terms.empty()) {
        // The test comes first because the subtraction is unsigned: a vocabulary of 35 would wrap
        // round to a huge room. With 25 terms the room is 5, so of 12 prepared terms the first 5
        // are listed.
        const std::size_t room = vocabularySize >= kRecognitionTerms ? 0 : kRecognitionTerms - vocabularySize;
        const std::size_t shown = std::min(room, prepared.terms.size());
        const std::vector<std::string> terms(prepared.terms.begin(),
                                             prepared.terms.begin() + static_cast<std::ptrdiff_t>(shown));
        lines.push_back("For recognition: " + sermontext::joined(terms, ", "));
    }
    if (!prepared.termNotes.empty()) {
        std::vector<std::string> notes;
        for (const auto& note : prepared.termNotes) notes.push_back(note.note);
        lines.push_back("Translations: " + sermontext::joined(notes, "; "));
    }
    return lines;
}

std::vector<std::string> scriptureFindings(const PreparedSermon& prepared) {
    const std::size_t verses = prepared.verses.size();
    if (verses == 0) return {};
    const auto english = static_cast<std::size_t>(std::count_if(
        prepared.verses.begin(), prepared.verses.end(), [](const PreparedVerse& v) { return v.english.has_value(); }));

    std::string count;
    if (!prepared.passages.empty()) count = sermontext::joined(prepared.passages, ", ") + " · ";
    count += std::to_string(verses) + " verse" + (verses == 1 ? "" : "s");
    std::vector<std::string> lines{count};
    // The early return above rules out zero verses, so equality here means that English is really
    // there. With 9 of 12 verses the second branch asks for a check of the numbers; with none
    // there is no line, as English is optional.
    if (english == verses) {
        lines.emplace_back("English for every verse: shown word for word when read whole");
    } else if (english > 0) {
        lines.push_back("English for " + std::to_string(english) + " of " + std::to_string(verses) +
                        " verses: check the verse numbers");
    }
    return lines;
}

SermonPrep saved(const SermonPrep& draft, Date now, const std::optional<std::string>& activeGroup) {
    SermonPrep prep = draft;
    if (draft.isEmpty()) {
        // The copy brings along the draft's old time and group, so a blank draft must have both
        // cleared. The texts stay as typed, blanks included.
        prep.updatedAt.reset();
        prep.group.reset();
    } else {
        prep.updatedAt = now;
        prep.group = activeGroup;
    }
    return prep;
}

}  // namespace cantavo::SermonPrepEditing
