#pragma once
// A song text laid out as the projector shows it: sections of screens, every screen one slide with
// at most one Korean line and the English lines that belong to it, remembering which lines of the
// text it came from. The song editors show, select and flag screens through it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "worship/songs/SongText.h"
#include "worship/songs/WorshipPlan.h"

namespace cantavo::SongLayout {

struct Screen {
    // The slide as shown: repeats written out, forced breaks turned into explicit lines.
    LyricPair pair{};
    // The song-text lines it shows, in the order they were taken.
    std::vector<std::int64_t> lines{};
    // The lines as typed (repeat marks, notes and forced breaks kept), when that differs from `pair`.
    std::optional<LyricPair> written{};
    bool operator==(const Screen&) const = default;
};

struct Section {
    std::string name{};
    // Absent for the lyrics before the first label.
    std::optional<std::int64_t> labelLine{};
    std::vector<Screen> screens{};
    bool operator==(const Section&) const = default;
};

// Where a screen stands in a layout.
struct Place {
    std::int64_t section = 0;
    std::int64_t screen = 0;
    bool operator==(const Place&) const = default;
};

struct Resolved {
    std::int64_t section = 0;
    std::int64_t screen = 0;
    Screen now{};
    bool operator==(const Resolved&) const = default;
};

// The screen-filling rule: lines as sung paired into screens (each with `written` absent).
std::vector<Screen> pairedScreens(const std::vector<NumberedLine>& lines, const SongText::Breaks& breaks);

std::vector<Section> layout(std::string_view text);
// Line index -> the note of the check note above it ("" for "(check the next line)").
std::map<std::int64_t, std::string> doubts(std::string_view text);
// The notes of the screen's lines joined by ", "; nothing when no line is flagged.
std::optional<std::string> doubt(const Screen& screen, const std::map<std::int64_t, std::string>& doubts);
// Whether the text above the screen is the same in both versions of the song text.
bool sameAbove(const Screen& screen, std::string_view before, std::string_view now);
// The screen's place in the layout after an edit; nothing when it cannot be told.
std::optional<Resolved> resolve(const Screen& was, const Place& place, const std::vector<Section>& sections,
                                bool sameAbove);
// "Verses 2, Chorus 1, Bridge 1", or "No lyrics yet".
std::string summary(std::string_view text);

}  // namespace cantavo::SongLayout
