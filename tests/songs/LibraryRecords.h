#pragma once
// A library record for the tests of the library tools: the fields a song of the church group's
// library carries, compared over all of them.
#include <optional>
#include <string>
#include <vector>

#include "core/Uuid.h"

namespace cantavo::testing {

struct ShelfSong {
    Uuid id = Uuid::make();
    std::string title{};
    std::string lyrics{};
    std::string order{};
    std::optional<bool> shared{};
    std::optional<std::string> youtube{};
    std::optional<std::vector<std::string>> files{};
    std::optional<std::string> synced{};
    bool operator==(const ShelfSong&) const = default;
};

inline ShelfSong shelfSong(std::string title, std::string lyrics = {}, std::string order = {}) {
    ShelfSong song;
    song.title = std::move(title);
    song.lyrics = std::move(lyrics);
    song.order = std::move(order);
    return song;
}

inline std::vector<std::string> titlesOf(const std::vector<ShelfSong>& songs) {
    std::vector<std::string> titles;
    for (const ShelfSong& song : songs) titles.push_back(song.title);
    return titles;
}

}  // namespace cantavo::testing
