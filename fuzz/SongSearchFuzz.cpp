// Song titles and lyrics as they come from imported files, web pages and other churches' song
// pages, and a query as a person types or pastes it, through the library search, the title parts
// and lyric keys and the duplicate finder. The input is the query, then titles and lyrics in turn,
// cut at NUL bytes. Nothing fails, every answer holds only songs of the library, each once, the
// memo answers as the index does, an empty query gives the whole library, and a long query finds
// the place that walking every start finds.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "songs/SongImport.h"
#include "songs/SongSearch.h"
#include "worship/songs/LibrarySong.h"

using namespace cantavo;

namespace {

void checkPositions(const std::vector<std::size_t>& positions, std::size_t count, const char* what) {
    std::set<std::size_t> once;
    for (std::size_t at : positions) {
        if (at >= count) fuzz::broken(std::string(what) + " gave a song outside the library");
        if (!once.insert(at).second) fuzz::broken(std::string(what) + " gave a song twice");
    }
}

// Every start position walked in turn: the plain form of the search's title match.
std::optional<int> walkedMatch(const std::vector<SongSearch::Character>& text,
                               const std::vector<SongSearch::Character>& query) {
    if (query.empty() || query.size() > text.size()) return std::nullopt;
    const std::size_t last = query.size() - 1;
    for (std::size_t p = 0; p + query.size() <= text.size(); ++p) {
        std::size_t j = 0;
        while (j < last && SongSearch::matches(query[j], text[p + j])) ++j;
        if (j == last && SongSearch::lastMatches(query[last], p + last, text)) return p == 0 ? 0 : 1;
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::bytesOf(data, size);
    const std::string query(fuzz::takeField(rest));
    std::vector<LibrarySong> songs;
    while (!rest.empty() && songs.size() < 16) {
        LibrarySong song;
        song.title = std::string(fuzz::takeField(rest));
        song.lyrics = std::string(fuzz::takeField(rest));
        songs.push_back(std::move(song));
    }

    checkPositions(SongSearch::findAt(query, songs), songs.size(), "find");
    const SongSearch::Index index(songs);
    const std::vector<LibrarySong> found = index.found(query);
    SongSearch::Cache cache;
    if (cache.found(songs, query) != found) fuzz::broken("the memo answered otherwise than the index");
    if (cache.found(songs, query) != found) fuzz::broken("a repeated search answered otherwise");
    checkPositions(index.foundAt(query), songs.size(), "the index");
    if (SongSearch::findAt("", songs).size() != songs.size()) fuzz::broken("an empty query left songs out");
    if (index.found("") != songs) fuzz::broken("an empty search changed the library");

    const auto queryCharacters = SongSearch::Query::of(query).characters;
    for (const LibrarySong& song : songs) {
        for (std::string_view text : {std::string_view(song.title), std::string_view(song.lyrics)}) {
            const auto characters = SongSearch::characters(SongSearch::tight(text));
            if (SongSearch::titleMatch(characters, queryCharacters) != walkedMatch(characters, queryCharacters)) {
                fuzz::broken("the title match disagrees with walking every start");
            }
        }
        for (const std::string& key : SongImport::titleParts(song.title)) {
            if (text::graphemeCount(key) < 2) fuzz::broken("a title part of fewer than two characters");
        }
        for (const std::string& key : SongImport::lyricKeys(song.lyrics)) {
            if (key.empty()) fuzz::broken("an empty lyric key");
        }
    }
    const std::vector<std::size_t> duplicates = SongImport::duplicatesAt(songs);
    checkPositions(duplicates, songs.size(), "the duplicates");
    if (!std::is_sorted(duplicates.begin(), duplicates.end())) fuzz::broken("duplicates out of library order");
    for (std::size_t at : duplicates) {
        if (SongImport::titleKey(songs[at].title).empty()) fuzz::broken("a song without a title key removed");
    }
    return 0;
}
