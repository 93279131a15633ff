// A song's lyrics and copies of it from lyric sites and other churches through the cross-check, and
// every note line through the reading of its cross items. The input is the lyrics, then up to four
// copies, cut at NUL bytes. Nothing fails; the checked lyrics hold the song's lines (line ends made
// "\n") in order once the check notes are set aside, and every mark names a line below a note.
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "songs/SongCrossCheck.h"
#include "worship/songs/SongText.h"

using namespace cantavo;

namespace {

bool isNote(std::string_view line) {
    const std::string trimmed = text::trimmed(line);
    return trimmed.starts_with("(check the next line") && trimmed.ends_with(')');
}

std::vector<std::string> withoutNotes(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (!isNote(line)) out.push_back(line);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::bytesOf(data, size);
    const std::string lyrics(fuzz::takeField(rest));
    std::vector<std::string> copies;
    while (!rest.empty() && copies.size() < 4) copies.emplace_back(fuzz::takeField(rest));

    const auto result = SongCrossCheck::check(lyrics, copies);
    if (result.compared < 0 || static_cast<std::size_t>(result.compared) > copies.size()) {
        fuzz::broken("more copies compared than given");
    }
    const std::vector<std::string> lines = SongText::lines(result.lyrics);
    // Compared as texts: lyrics of nothing but notes check to no lines, which read back as one empty one.
    if (SongText::joined(withoutNotes(lines)) != SongText::joined(withoutNotes(SongText::lines(lyrics)))) {
        fuzz::broken("the check changed a line that is no note");
    }
    for (const auto& mark : result.marks) {
        if (mark.line == 0 || mark.line >= lines.size()) fuzz::broken("a mark outside the lyrics");
        if (!isNote(lines[mark.line - 1])) fuzz::broken("a marked line without a note above it");
        if (mark.copies < 1 || mark.word.empty() || mark.other.empty()) fuzz::broken("an empty mark");
    }
    for (const std::string& line : lines) {
        if (!isNote(line)) continue;
        const std::string trimmed = text::trimmed(line);
        (void)SongCrossCheck::crossItems(trimmed);
        if (const auto kept = SongCrossCheck::withoutCross(trimmed); kept && kept->empty()) {
            fuzz::broken("a note without its cross items came back empty");
        }
    }
    return 0;
}
