#pragma once
// What the church's song page holds, as its replies carry it: the songs a church account shared
// (with their sheet-music files), the services the church planned, and a song another church
// shared. Plain values compared by value; the calls that fetch them are in SongPage.h.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "worship/songs/WorshipPlan.h"

namespace cantavo {

// One sheet-music file attached to a song on the song page; also kept with the library's copy.
struct SheetFile {
    std::string id{};  // goes into the download path
    std::string name{};
    std::string type{};  // the media type as the song page gives it
    std::int64_t size = 0;

    bool operator==(const SheetFile&) const = default;
    std::size_t hash() const;
};

struct SharedSong {
    // For a song shared from this computer: the library song's id as upper-case UUID text.
    std::string id{};
    std::string title{};
    std::string lyrics{};
    std::string order{};
    // When the song page copy last changed, as the service notes it; carried, never read.
    std::optional<std::string> updated{};
    std::optional<std::string> youtube{};
    std::optional<std::vector<SheetFile>> files{};

    bool operator==(const SharedSong&) const = default;
};

struct ChurchService {
    struct Song {
        std::string id{};
        std::string title{};
        std::string lyrics{};
        std::string order{};  // the order for that service
        std::optional<std::string> youtube{};
        bool operator==(const Song&) const = default;
    };

    std::string id{};
    // The service day as the song page writes it; compared as text with "yyyy-MM-dd" days.
    std::string date{};
    std::string name{};
    std::vector<Song> songs{};  // in service order

    bool operator==(const ChurchService&) const = default;

    // The service as a worship plan: dated "<date> · <name>", one parsed song per service song,
    // no source (the song store names it when it adopts the plan).
    WorshipPlan plan() const;
};

// A song that other churches shared, as the song page's search finds it.
struct FoundSong {
    std::string title{};
    std::string lyrics{};
    std::optional<std::string> order{};
    bool operator==(const FoundSong&) const = default;
};

}  // namespace cantavo

template <>
struct std::hash<cantavo::SheetFile> {
    std::size_t operator()(const cantavo::SheetFile& file) const noexcept { return file.hash(); }
};
