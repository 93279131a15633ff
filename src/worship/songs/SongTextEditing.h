#pragma once
// The edits behind the song editors, as plain text or screen by screen: every edit takes the whole
// song text and gives a new whole song text. Screens are addressed by their SongLayout::Screen
// value, whose lines are indices into the text; an edit that finds a screen line outside the text
// gives the text back unchanged. Also the short labels of section names ("V2", "PC", "C") used in
// order texts, slide tags and logs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/RawValue.h"
#include "worship/songs/SongLayout.h"
#include "worship/songs/WorshipPlan.h"

namespace cantavo {

// A problem the editor's checker reports for one screen.
enum class SlideCheck { tooLong, noEnglish, noKorean, words };

std::string_view rawValue(SlideCheck check);
template <>
std::optional<SlideCheck> fromRaw<SlideCheck>(std::string_view raw);
inline constexpr SlideCheck kAllSlideChecks[] = {SlideCheck::tooLong, SlideCheck::noEnglish, SlideCheck::noKorean,
                                                 SlideCheck::words};
// "More than 3 lines", "No English", "No Korean", "Check the words".
std::string_view label(SlideCheck check);
// The preview's line for one kind: "2 screens: No English (V1-2, C-1)", from the tags of the
// screens it was found on.
std::string slideCheckLine(SlideCheck check, const std::vector<std::string>& screenTags);

namespace SongText {

struct CleanedUp {
    std::string text{};
    // The chord lines dropped.
    std::int64_t removed = 0;
    bool operator==(const CleanedUp&) const = default;
};

// Lyrics pasted from web sites and chord sheets, without chord lines, list numbers and runs of
// blank lines.
CleanedUp cleanUp(std::string_view text);
// The short label of a section name: "Verse 2" -> "V2", "Pre-Chorus" -> "PC", "Interlude" -> "I".
std::string shortName(std::string_view name);
// A screen's tag: the short label, "-" and its number in the section from 1 ("V1-2").
std::string tag(std::string_view sectionName, std::int64_t number);
// The order as text, each name in its short form where the reader takes that back as the name.
std::string orderText(const std::vector<std::string>& order);

// The text editor shows each forced break as " ⏎ ".
std::string shownInTextMode(std::string_view songText);
// The song text of the text editor's content, `was` itself when the user changed nothing.
std::string fromTextMode(std::string_view text, std::string_view was);
// The text with every U+2028 and U+2029 turned into a line feed.
std::string newLines(std::string_view text);
// One language field of the screen editor (several lines) as one song-text line with forced
// breaks between its lines.
std::string fromEditable(std::string_view text);

// The song text with the screen's lines replaced by the new slide (and its check notes gone).
std::string replace(std::string_view text, const SongLayout::Screen& screen, const LyricPair& pair);
// The song text without the screen's check notes: its words are confirmed.
std::string checked(std::string_view text, const SongLayout::Screen& screen);
// The song text with a new screen at the end of the section of the layout.
std::string add(std::string_view text, std::int64_t section, const LyricPair& pair);
// The line before which a screen moved to the place goes.
std::optional<std::int64_t> lineBefore(const std::optional<SongLayout::Place>& place,
                                       const std::vector<SongLayout::Section>& sections);
// The song text with the screen's lines moved before the line (to the end without one).
std::string move(std::string_view text, const SongLayout::Screen& screen, std::optional<std::int64_t> before);
// The song text with a label line for a new section at its end.
std::string addSection(std::string_view text, std::string_view name);
// A free name of the kind ("Verse", "Chorus", ...) among the names used.
std::string nextName(std::string_view kind, const std::vector<std::string>& names);

}  // namespace SongText
}  // namespace cantavo
