// Pasted sermon notes and passages, as the operator pastes them from anywhere: the input is the
// notes, the Korean passages and the English passages, cut at the first two form feeds. Deriving
// the prepared sermon, its notes for a line and its report never fails, and what it derives keeps
// the limits its readers rely on.
#include <string>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "language/LanguagePack.h"
#include "sermon/PreparedSermon.h"
#include "sermon/ScripturePassages.h"
#include "sermon/SermonPrep.h"

using namespace cantavo;

namespace {

std::string_view nextPart(std::string_view& input) {
    const std::size_t cut = input.find('\f');
    const std::string_view part = input.substr(0, cut);
    input = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::bytesOf(data, size);
    SermonPrep prep;
    prep.notes = text::validUtf8(nextPart(input));
    prep.scriptureKorean = text::validUtf8(nextPart(input));
    prep.scriptureEnglish = text::validUtf8(input);

    for (const auto& verse : Scripture::parse(prep.scriptureKorean)) {
        if (verse.text.empty() || verse.text != text::trimmed(verse.text)) fuzz::broken("a verse with untrimmed text");
        if (verse.chapter < 0 || verse.verse < 0) fuzz::broken("a negative chapter or verse");
    }

    static const LanguagePack pack;
    static const BibleBooks::ChapterCounts counts = LanguagePack::openBuiltIn().chapterCounts;
    const PreparedSermon prepared = PreparedSermon::make(prep, pack);
    if (prepared.topic && text::graphemeCount(*prepared.topic) > 120) fuzz::broken("a topic over 120 characters");
    if (prepared.points.size() > 12) fuzz::broken("more than 12 points");
    if (prepared.englishWords.size() > 30) fuzz::broken("more than 30 English words");
    for (const auto& term : prepared.terms) {
        if (!text::isValidUtf8(term)) fuzz::broken("a term that is not UTF-8");
    }
    if (!(PreparedSermon::make(prep, pack) == prepared)) fuzz::broken("deriving twice gave two results");

    const std::string report = PreparedSermon::uploadText(prep, prepared, {}, Date{});
    if (!text::isValidUtf8(report)) fuzz::broken("a report that is not UTF-8");
    // Each line of the notes as a caption line.
    std::size_t lines = 0;
    for (std::size_t start = 0; start < prep.notes.size() && lines < 8; ++lines) {
        const std::size_t end = std::min(prep.notes.find('\n', start), prep.notes.size());
        const std::string line = prep.notes.substr(start, end - start);
        if (auto notes = prepared.promptNotes(line, nullptr, counts); notes && !text::isValidUtf8(*notes)) {
            fuzz::broken("prompt notes that are not UTF-8");
        }
        prepared.wholeVerses(line, nullptr, counts);
        start = end + 1;
    }
    return 0;
}
