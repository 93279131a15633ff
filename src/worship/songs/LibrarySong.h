#pragma once
// One song of a church group's library on this computer: its texts, and what this computer knows
// of the song's copy on the church's song page (whether it is there, its sheet music, and the
// fingerprint the song had when the two last agreed). The library file is a JSON array of these.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "core/Uuid.h"
#include "worship/songs/SharedSong.h"

namespace cantavo {

struct LibrarySong {
    // What the song list shows of the song's place on the song page.
    enum class SyncState { inSync, changed, onlyOnThisMac };

    Uuid id{};
    std::string title{};
    // The song text with its section labels, read by the lyric parser.
    std::string lyrics{};
    // Section labels in sung order ("V1 C V2 C B C").
    std::string order{};
    // true: on the song page; false: kept on this computer only (taken off or left the page);
    // none: never put on the song page.
    std::optional<bool> shared{};
    std::optional<std::string> youtube{};
    // The sheet music attached on the song page, as the last merge copied it.
    std::optional<std::vector<SheetFile>> files{};
    // The fingerprint at the last agreement with the song page; none when there was none, or
    // after a change made here was kept against the page.
    std::optional<std::string> synced{};

    bool operator==(const LibrarySong&) const = default;

    // Title, lyrics, order and video link (empty when none), joined by U+001F: what the song page
    // and this computer must agree on.
    std::string fingerprint() const;
    SyncState syncState() const;

    // The ready-made example song: four labelled sections, Korean lines with their English ones.
    static const LibrarySong& sample();
};

// A library file that is not a JSON array of valid songs.
class LibraryFileError : public Error {
public:
    using Error::Error;
};

namespace libraryFile {

// Compact JSON, keys in field order, absent fields left out (never null).
std::string written(const std::vector<LibrarySong>& songs);
// Reads the whole array; keys in any order, unknown keys ignored, null read as absent. Throws
// LibraryFileError, saying which song and key, when any song lacks a required key, holds a value
// of the wrong type or an "id" that is no UUID.
std::vector<LibrarySong> read(std::string_view text);

}  // namespace libraryFile

}  // namespace cantavo
