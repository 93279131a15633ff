#pragma once
// Library songs for the tests of the library tools, each with an id of its own.
#include <string>
#include <vector>

#include "worship/songs/LibrarySong.h"

namespace cantavo::testing {

inline LibrarySong librarySong(std::string title, std::string lyrics = {}, std::string order = {}) {
    LibrarySong song;
    song.id = Uuid::make();
    song.title = std::move(title);
    song.lyrics = std::move(lyrics);
    song.order = std::move(order);
    return song;
}

inline std::vector<std::string> titlesOf(const std::vector<LibrarySong>& songs) {
    std::vector<std::string> titles;
    for (const LibrarySong& song : songs) titles.push_back(song.title);
    return titles;
}

}  // namespace cantavo::testing
