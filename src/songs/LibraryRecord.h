#pragma once
// What the library tools read of a song of the church group's library: its id, its title, its
// lyrics with their section labels and its section order, and equality over the whole record (a
// search index is rebuilt when any field of any song changed, even its sync state). The library's
// own song record is one; the tools never need more of it.
#include <concepts>
#include <string_view>
#include <vector>

#include "core/Uuid.h"

namespace cantavo {

template <class Song>
concept LibraryRecord = requires(const Song& song) {
    { song.id } -> std::convertible_to<Uuid>;
    { song.title } -> std::convertible_to<std::string_view>;
    { song.lyrics } -> std::convertible_to<std::string_view>;
    { song.order } -> std::convertible_to<std::string_view>;
    { song == song } -> std::convertible_to<bool>;
};

// A song's title and lyrics, viewed in the record they belong to.
struct SongTexts {
    std::string_view title{};
    std::string_view lyrics{};
};

template <LibraryRecord Song>
std::vector<SongTexts> textsOf(const std::vector<Song>& songs) {
    std::vector<SongTexts> texts;
    texts.reserve(songs.size());
    for (const Song& song : songs) texts.push_back({song.title, song.lyrics});
    return texts;
}

}  // namespace cantavo
