#pragma once
#include <string_view>

namespace cantavo::sermontext {

// True when the line is a worship song's section label ("Verse 2", "Chorus x2", "후렴 [2x]",
// "Bridge (Korean)"), as lyric texts write them. Song lyrics pasted into sermon notes are no notes.
bool isSongSectionLabel(std::string_view line);

}  // namespace cantavo::sermontext
