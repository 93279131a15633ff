// Lyric text as it comes from web pages, other churches' song pages and imported files, read as a
// song and laid out as screens, and the editors' edits made on those screens. The input is the
// lyrics, the order text and the text of an edited slide (Korean, then English), cut at the first
// three record separators (U+001E). Nothing fails, every line index stays inside the text, a song
// reads back from its JSON as itself, and a moved screen only moves lines.
#include <algorithm>
#include <set>
#include <string>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "worship/songs/PastedSong.h"
#include "worship/songs/SongLayout.h"
#include "worship/songs/SongTextEditing.h"

using namespace cantavo;

namespace {

// Checks the rules a song keeps between its fields, then its trip through JSON. The JSON must be
// UTF-8 and readable for any input, but equality is asked only when validText is true, since bytes
// that are not UTF-8 cannot come back unchanged from UTF-8 text.
void checkSong(const WorshipSong& song, bool validText) {
    const auto places = song.places();
    if (song.tags().size() != places.size()) fuzz::broken("tags that do not match the lines");
    std::int64_t last = 0;
    for (const auto& cue : song.cues.value_or(std::vector<WorshipSong::Cue>{})) {
        // Cues may share a place but not go backwards, and one may stand after the last line. With
        // 4 lines, 0, 2, 2, 4 passes, while 3 followed by 2, or a 5, fails. Starting from 0 also
        // refuses a negative first cue.
        if (cue.before < last || cue.before > static_cast<std::int64_t>(places.size())) {
            fuzz::broken("a cue outside the song's lines");
        }
        last = cue.before;
    }
    // No cues is stored as an absent list, so a present but empty one is a finding; the unmatched
    // labels follow the same rule.
    if (song.cues && song.cues->empty()) fuzz::broken("an empty cue list");
    if (song.unmatched) {
        if (song.unmatched->empty()) fuzz::broken("an empty list of unmatched labels");
        const std::set<std::string> once(song.unmatched->begin(), song.unmatched->end());
        if (once.size() != song.unmatched->size()) fuzz::broken("an unmatched label twice");
    }
    // An absent list is passed as an empty one, so this asks for a note exactly when there are
    // unmatched labels.
    if (PastedSong::missingNote(song.unmatched.value_or(std::vector<std::string>{})).has_value() !=
        song.unmatched.has_value()) {
        fuzz::broken("a missing-sections note that does not match the unmatched labels");
    }
    if (song.decodeLanguages().empty()) fuzz::broken("a song without recognition languages");
    const std::string json = song.json();
    if (!text::isValidUtf8(json)) fuzz::broken("a song written as JSON that is not UTF-8");
    const auto back = WorshipSong::fromJson(json);
    if (!back) fuzz::broken("a written song that does not read");
    if (validText && *back != song) fuzz::broken("a song that does not read back as written");
}

// The screens worth editing: the first, one in the middle and the last.
std::vector<SongLayout::Place> somePlaces(const std::vector<SongLayout::Section>& sections) {
    std::vector<SongLayout::Place> all;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        for (std::size_t j = 0; j < sections[s].screens.size(); ++j) {
            all.push_back({static_cast<std::int64_t>(s), static_cast<std::int64_t>(j)});
        }
    }
    // Up to three screens are returned as they are, which keeps the picks below distinct: 4
    // screens give indices 0, 2 and 3, and 7 give 0, 3 and 6. The edits per input stay bounded
    // however long the lyrics are.
    if (all.size() <= 3) return all;
    return {all.front(), all[all.size() / 2], all.back()};
}

// Sorting drops the order but keeps repeats, so comparing two results shows a line lost, added or
// doubled and ignores where it moved.
std::vector<std::string> sortedLines(std::string_view text) {
    auto lines = SongText::lines(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::bytesOf(data, size);
    // A missing separator leaves the later fields empty, and a fourth one stays inside the English
    // text.
    const std::string lyrics(fuzz::takeField(rest, '\x1e'));
    const std::string order(fuzz::takeField(rest, '\x1e'));
    const std::string korean(fuzz::takeField(rest, '\x1e'));
    const std::string english(rest);
    const LyricPair edited{.korean = korean, .english = english};

    checkSong(PastedSong::song("title", lyrics, order), text::isValidUtf8(lyrics) && text::isValidUtf8(order));

    // The bound for every index check below. It counts lines of the uncut lyrics, so the layout
    // has to number its lines in that same text.
    const auto lineCount = static_cast<std::int64_t>(SongText::lines(lyrics).size());
    const auto sections = SongLayout::layout(lyrics);
    for (const auto& section : sections) {
        if (section.labelLine && (*section.labelLine < 0 || *section.labelLine >= lineCount)) {
            fuzz::broken("a label line outside the text");
        }
        for (const auto& screen : section.screens) {
            const std::set<std::int64_t> once(screen.lines.begin(), screen.lines.end());
            if (once.size() != screen.lines.size()) fuzz::broken("a screen showing a line twice");
            if (!once.empty() && (*once.begin() < 0 || *once.rbegin() >= lineCount)) {
                fuzz::broken("a screen line outside the text");
            }
        }
    }
    if (SongLayout::summary(lyrics).empty()) fuzz::broken("an empty summary");
    for (const auto& [line, note] : SongLayout::doubts(lyrics)) {
        if (line < 0 || line >= lineCount) fuzz::broken("a check note flagging a line outside the text");
    }
    const auto cleaned = SongText::cleanUp(lyrics);
    if (cleaned.removed < 0 || cleaned.removed > lineCount) fuzz::broken("more chord lines removed than there are");
    if (cleaned.text.find("\n\n\n") != std::string::npos) fuzz::broken("a cleaned text with two blank lines in a row");
    if (SongText::fromTextMode(SongText::shownInTextMode(lyrics), lyrics) != lyrics) {
        fuzz::broken("the text editor's own text that does not give the song text back");
    }
    // The checks above hold for any bytes; the edits below are tried only on valid UTF-8.
    if (!text::isValidUtf8(lyrics)) return 0;

    // Each edit returns a new text and leaves the lyrics alone, so every round starts from the
    // same text and the places and screens taken from the layout stay valid.
    for (const SongLayout::Place& place : somePlaces(sections)) {
        const auto& screen =
            sections[static_cast<std::size_t>(place.section)].screens[static_cast<std::size_t>(place.screen)];
        const auto resolved = SongLayout::resolve(screen, place, sections, true);
        if (!resolved || resolved->section != place.section || resolved->screen != place.screen) {
            fuzz::broken("a screen not found where it is");
        }
        if (const auto before = SongText::lineBefore(place, sections);
            before && (*before < 0 || *before >= lineCount)) {
            fuzz::broken("a line to move before that is outside the text");
        }
        // The results are not compared with anything: laying them out again is the test, since an
        // exception would leave the target uncaught and end the run.
        SongLayout::layout(SongText::replace(lyrics, screen, edited));
        SongLayout::layout(SongText::checked(lyrics, screen));
        // Tries both forms of the target: before the very first line, and with no line given.
        for (const std::optional<std::int64_t> before :
             {std::optional<std::int64_t>(0), std::optional<std::int64_t>()}) {
            if (sortedLines(SongText::move(lyrics, screen, before)) != sortedLines(lyrics)) {
                fuzz::broken("a moved screen that changed the lines");
            }
        }
    }
    // Outside the loop, so adding a slide is tried even when the lyrics have no screens.
    SongText::add(lyrics, 0, edited);
    return 0;
}
