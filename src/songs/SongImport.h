#pragma once
// The song import's small shared steps over lyric lines.
#include <string_view>

namespace cantavo::SongImport {

// Whether the line is a note that names where the lyrics came from ("(check the next line: found
// online)", "(check the next line: from another church)"), exact case.
inline bool aboutTheSong(std::string_view line) {
    return line.find("found online") != std::string_view::npos ||
           line.find("from another church") != std::string_view::npos;
}

}  // namespace cantavo::SongImport
