// Song texts and queries no person types: ill-formed UTF-8, marks with nothing to combine with,
// a hundred thousand line separators, a title and lyrics of a megabyte, a pasted page as the query.
// Each search answers, and answers what the rules say.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include "songs/LibraryRecords.h"
#include "songs/SongImport.h"
#include "songs/SongSearch.h"

namespace cantavo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::librarySong;
using testing::titlesOf;

std::string repeated(std::string_view piece, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) out += piece;
    return out;
}

// Every way the library is searched and keyed.
void searchEveryWay(const std::vector<LibrarySong>& songs, std::string_view query) {
    (void)SongSearch::find(query, songs);
    SongSearch::Cache cache;
    (void)cache.found(songs, query);
    for (const LibrarySong& song : songs) {
        (void)SongImport::titleParts(song.title);
        (void)SongImport::lyricKeys(song.lyrics);
    }
    (void)SongImport::duplicates(songs);
}

TEST(HostileSongSearch, IllFormedAndLoneMarks) {
    const std::vector<LibrarySong> songs{
        librarySong("Grace\xFF\xFE", "Verse 1\n\xC3\x28 주님\xED\xA0\x80"),
        librarySong("\u0301\u0301\u0301", "\u0308주\u0301님"),
        librarySong("\xE2\x80", "\xC2"),
    };
    for (const char* query : {"\xFF", "\u0301", "주\xC3", "ㅈ\u0301", "grace\xFE", "\xC2\xA0\xC2", "\u0301\u0301"}) {
        searchEveryWay(songs, query);
    }
    EXPECT_THAT(titlesOf(SongSearch::find("grace", songs)), ElementsAre("Grace\xFF\xFE"));
}

TEST(HostileSongSearch, HundredThousandLineSeparators) {
    const std::string separators = repeated("\u2028", 300000);
    const std::vector<LibrarySong> songs{
        librarySong("Amazing" + separators + "Grace", separators + "주님" + separators)};
    // Line separators are spaces: the title reads "Amazing Grace", the lyrics' one line 주님.
    EXPECT_EQ(SongSearch::find("amazing grace", songs).size(), 1u);
    EXPECT_EQ(SongSearch::find("ㅈㄴ", songs).size(), 1u);
    SongSearch::Cache cache;
    EXPECT_EQ(cache.found(songs, "주님").size(), 1u);
    searchEveryWay(songs, separators.substr(0, 3000));
}

TEST(HostileSongSearch, AMegabyteTitleAndLyricsAndAPastedQuery) {
    std::vector<LibrarySong> songs{
        librarySong(repeated("주님의 사랑 Amazing grace ", 1 << 20),
                    "Verse 1\n" + repeated("주님 은혜 감사해 Lord of love ", 1 << 20) + "\n"),
        librarySong("Amazing Grace", "Verse 1\nAmazing grace, how sweet the sound")};
    const std::string pasted = repeated("주님 은혜 감사해 Lord of love ", 3000).substr(0, 2995);
    for (const std::string& query : {pasted, std::string("ㅈㄴ"), std::string("grace"), std::string("zz")}) {
        searchEveryWay(songs, query);
    }
    EXPECT_EQ(SongSearch::find(pasted, songs).size(), 1u);
    EXPECT_EQ(SongSearch::find("grace", songs).size(), 2u);
}

TEST(HostileSongSearch, ALongQueryThatAlmostMatchesEverywhere) {
    // Every text position begins a match of all but the query's last character.
    const std::vector<LibrarySong> songs{librarySong(repeated("a", 200000), "Verse 1\n" + repeated("ㅎ", 100000)),
                                         librarySong(repeated("하", 100000), "Verse 1\n" + repeated("하", 100000))};
    const std::string letters = repeated("a", 999) + "b";
    const std::string consonants = repeated("ㅎ", 999) + "ㄱ";
    const std::string syllables = repeated("하", 999) + "학";
    for (const std::string& query : {letters, consonants, syllables}) searchEveryWay(songs, query);
    EXPECT_THAT(SongSearch::find(letters, songs), IsEmpty());
    EXPECT_THAT(SongSearch::find(consonants, songs), IsEmpty());
    EXPECT_THAT(SongSearch::find(syllables, songs), IsEmpty());
    EXPECT_EQ(SongSearch::find(repeated("ㅎ", 1000), songs).size(), 2u);  // 하 begins with ㅎ
    EXPECT_EQ(SongSearch::find(repeated("a", 1000), songs).size(), 1u);
}

}  // namespace
}  // namespace cantavo
