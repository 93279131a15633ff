// The song library's search as the operator types: blanks and case ignored, initial consonants,
// a last syllable still in composition, ranks and their order, the case-blind fallback of the
// user's locale, and the Songs window's memo of the index and the last answer.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <unicode/locid.h>

#include "songs/LibraryRecords.h"
#include "songs/SongSearch.h"

namespace cantavo {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::librarySong;
using testing::titlesOf;

using Titles = std::vector<std::string>;

// Runs the test in the user's locale of the given name, as LANG would choose it.
class InLocale {
public:
    explicit InLocale(const char* name) : saved_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~InLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }
    InLocale(const InLocale&) = delete;
    InLocale& operator=(const InLocale&) = delete;

private:
    icu::Locale saved_;
};

std::vector<LibrarySong> library(const Titles& titles) {
    std::vector<LibrarySong> songs;
    for (const std::string& title : titles) songs.push_back(librarySong(title));
    return songs;
}

Titles found(std::string_view search, const std::vector<LibrarySong>& songs) {
    return titlesOf(SongSearch::Index(songs).found(search));
}

Titles find(std::string_view query, const std::vector<LibrarySong>& songs) {
    return titlesOf(SongSearch::find(query, songs));
}

std::optional<int> rankIn(std::string_view title, std::string_view query) {
    return SongSearch::titleMatch(SongSearch::characters(SongSearch::tight(title)),
                                  SongSearch::Query::of(query).characters);
}

TEST(SongSearchText, TightBlanklessAndFirstLine) {
    EXPECT_EQ(SongSearch::tight("Amazing\u00A0Grace \tHOW\u2028Sweet"), "amazinggracehowsweet");
    EXPECT_EQ(SongSearch::tight("ＡＢ Café!"), "ａｂcafé!");
    EXPECT_EQ(SongSearch::blankless("A b\u00A0C\tD\u2028E"), "AbCD\u2028E");
    EXPECT_EQ(SongSearch::blanklessBytes("a \t\xC2\xA0"
                                         "b\xC2"),
              "ab\xC2");
    EXPECT_EQ(SongSearch::firstLine("Verse 1\r\n(x2)\r\n  Lord of love  \r주님 은혜 감사해\n나의 노래"),
              "주님 은혜 감사해");
    EXPECT_EQ(SongSearch::firstLine("Chorus\n\nLord of love\nHoly\n"), "Lord of love");
    EXPECT_EQ(SongSearch::firstLine("Verse 1\n(x2)\n \t\n"), std::nullopt);
    EXPECT_EQ(SongSearch::firstLine(""), std::nullopt);
}

TEST(SongSearchText, ConsonantsInTheOrderOfTheInitialIndex) {
    const auto& list = SongSearch::consonants();
    ASSERT_EQ(list.size(), 19u);
    EXPECT_EQ(list[0], U'\u3131');
    EXPECT_EQ(list[2], U'\u3134');
    EXPECT_EQ(list[12], U'\u3148');
    EXPECT_EQ(list[18], U'\u314E');
    // ㅈ stands for the initial index of 주 (U+C8FC: (0xC8FC - 0xAC00) / 588 = 12).
    EXPECT_EQ((0xC8FC - 0xAC00) / 588, 12);
}

TEST(SongSearchRank, ConsonantsSyllablesInCompositionAndBlanks) {
    struct Case {
        const char* title;
        const char* query;
        std::optional<int> rank;
    };
    const std::vector<Case> cases{
        {"주님의 사랑", "ㅈㄴ", 0},
        {"주님의 사랑", "주ㄴ", 0},
        {"나의 주님", "ㅈㄴ", 1},
        {"주님의 사랑", "ㄴ", 1},
        {"하기", "학", 0},               // ㄱ moves on to the next syllable
        {"노래하", "학", std::nullopt},  // nothing follows for it to move to
        {"하나", "학", std::nullopt},    // it would move as ㄱ, but ㄴ follows
        {"달걀", "닭", 0},               // ㄺ keeps ㄹ and moves ㄱ
        {"안자", "앉", 0},               // ㄵ keeps ㄴ and moves ㅈ
        {"하나님", "한", 0},
        {"학", "하", 0},
        {"한", "하", 0},
        {"할", "하", 0},
        {"허", "하", std::nullopt},
        {"주님사랑해", "주님 사랑", 0},
        {"주님 사랑해", "주님\u00A0사랑", 0},
        {"Amazing Grace", "GRACE", 1},
        {"Amazing\u2028Grace", "amazing grace", 0},
        {"Cafe", "Café", std::nullopt},
        {"Café", "Cafe", std::nullopt},
        {"Café", "cafe\u0301", 0},  // canonically equivalent
        {"Grace", "Amazing Grace", std::nullopt},
        {"Grace", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(rankIn(c.title, c.query), c.rank) << c.title << " / " << c.query;
}

std::string times(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

TEST(SongSearchRank, LongQueriesInLongTitles) {
    // Long enough that the search keeps which query prefixes end where, instead of walking.
    const std::string phrase = "주님의 사랑해요요하기";
    const std::string filler = times("가나 ", 600);
    struct Case {
        std::string title;
        std::string query;
        std::optional<int> rank;
    };
    const std::vector<Case> cases{
        {phrase + filler, "ㅈㄴ의사랑해요요학", 0},
        {filler + phrase, "ㅈㄴ의사랑해요요학", 1},
        {filler + "주님의 사랑해요요하", "ㅈㄴ의사랑해요요학", std::nullopt},
        {filler + "주님의 사랑해요요하나", "ㅈㄴ의사랑해요요학", std::nullopt},
        {filler + "주님의 사랑해요요하나", "ㅈㄴ의사랑해요요한", 1},
        {times("a", 5000) + "b", times("a", 8) + "b", 1},
        {times("a", 5000), times("a", 8) + "b", std::nullopt},
        {times("ab", 3000) + "abac", "abababac", 1},
        {times("a", 5000) + "b", times("a", 1000) + "b", 1},
        {times("a", 5000), times("a", 1000) + "b", std::nullopt},
        {times("a", 70) + "b" + times("a", 64) + "b" + times("x", 100), times("a", 64) + "b" + times("a", 64) + "b", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rankIn(c.title, c.query), c.rank) << c.query << " in a title of " << c.title.size() << " bytes";
    }
}

TEST(SongSearchFind, TitlesFirstLinesAndLyricsInRankOrder) {
    std::vector<LibrarySong> songs{
        librarySong("Evening", "Verse 1\n날마다 숨 쉬는 순간마다\n주님 은혜 감사해"),
        librarySong("나의 주님"),
        librarySong("Morning", "Verse 1\n(x2)\nLord of love\n주님 은혜 감사해\n나의 노래"),
        librarySong("Noon", "Chorus\n은혜의 주님\n"),
        librarySong("주님의 사랑"),
    };
    // A consonant query looks at the title and then only the first line.
    EXPECT_THAT(find("ㅈㄴ", songs), ElementsAre("주님의 사랑", "나의 주님", "Morning", "Noon"));
    // A plain query of two characters or more looks at the title and then anywhere in the lyrics.
    EXPECT_THAT(find("주님", songs), ElementsAre("주님의 사랑", "나의 주님", "Evening", "Morning", "Noon"));
    EXPECT_THAT(find("은혜 감사", songs), ElementsAre("Evening", "Morning"));
    EXPECT_THAT(find("ㄴㄹ", songs), IsEmpty());  // 노래 is in the lyrics, past the first line
    // The first line is the first Korean one: Morning's "Lord of love" gave way to 주님 은혜 감사해.
    EXPECT_THAT(find("ㅇㅎ", songs), ElementsAre("Noon", "Morning"));
    EXPECT_THAT(find("ㄹㅇ", songs), IsEmpty());
}

TEST(SongSearchFind, OneCharacterQueries) {
    const auto songs =
        library({"주님의 사랑", "노래", "나의 노래", "Grace", "Amazing Grace", "학교", "하기", "노래하"});
    EXPECT_THAT(find("ㄴ", songs), ElementsAre("나의 노래", "노래", "노래하"));  // only where the title begins with it
    EXPECT_THAT(find("학", songs), ElementsAre("하기", "학교"));
    EXPECT_THAT(find("g", songs), ElementsAre("Grace", "Amazing Grace"));
    std::vector<LibrarySong> withLyrics{librarySong("Morning", "Verse 1\nglory to the king")};
    EXPECT_THAT(find("y", withLyrics), IsEmpty());
    EXPECT_THAT(found("y", withLyrics), ElementsAre("Morning"));  // the fallback reads the lyrics
}

TEST(SongSearchFind, EmptyQueryGivesTheLibraryByTitle) {
    const auto songs = library({"Song 10", "song 3", "Amazing Grace", "Song 2"});
    const Titles sorted{"Amazing Grace", "Song 2", "song 3", "Song 10"};
    EXPECT_THAT(find("", songs), ElementsAreArray(sorted));
    EXPECT_THAT(find(" \t\n", songs), ElementsAreArray(sorted));
    EXPECT_THAT(found("", songs), ElementsAre("Song 10", "song 3", "Amazing Grace", "Song 2"));
}

TEST(SongSearchFind, TiesByTitleAndEqualTitlesInLibraryOrder) {
    auto songs = library({"Song 10", "Song 2", "Hymn of Grace", "Song 2"});
    songs[3].lyrics = "second";
    const auto answer = SongSearch::find("song", songs);
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[0], songs[1]);
    EXPECT_EQ(answer[1], songs[3]);
    EXPECT_EQ(answer[2], songs[0]);
    // The index keeps the library order within a rank.
    EXPECT_THAT(found("song", songs), ElementsAre("Song 10", "Song 2", "Song 2"));
}

TEST(SongSearchFound, RankedStageThenTheLocaleFallback) {
    std::vector<LibrarySong> songs{
        librarySong("Morning", "Verse 1\nAmazing grace, how SWEET the sound"),
        librarySong("Amazing  Grace"),
        librarySong("Grace Alone", "ㄱ is a letter"),
        librarySong("Café", "Chorus\nthe  sound of singing"),
        librarySong("주님의 사랑"),
        librarySong("나의 노래"),
    };
    EXPECT_THAT(found("grace", songs), ElementsAre("Grace Alone", "Amazing  Grace", "Morning"));
    // Case-insensitive only in the fallback's containment: the ranked lyrics test keeps case.
    EXPECT_THAT(found("Sweet", songs), ElementsAre("Morning"));
    EXPECT_THAT(found("é", songs), ElementsAre("Café"));
    // "e" is not found in "é" in either stage; Café's lyrics have one.
    EXPECT_THAT(found("e", songs), ElementsAre("Amazing  Grace", "Grace Alone", "Morning", "Café"));
    // A single consonant: title starts only, then the fallback finds the jamo itself.
    EXPECT_THAT(found("ㄴ", songs), ElementsAre("나의 노래"));
    EXPECT_THAT(found("ㄱ", songs), ElementsAre("Grace Alone"));
    // A search of blanks finds the same run of blanks.
    EXPECT_THAT(found("  ", songs), ElementsAre("Amazing  Grace", "Café"));
    EXPECT_THAT(found("   ", songs), IsEmpty());
}

TEST(SongSearchFound, TheFallbackComparesWholeCharacters) {
    const std::vector<LibrarySong> songs{
        librarySong("Cafe\u0301 Song"),
        librarySong("Morning", "학교 가는 길"),
        librarySong("abc"),
        librarySong("Amazing Grace"),
    };
    // The bytes of "e" and of 하 are inside the decomposed é and 학, but not as whole characters.
    EXPECT_THAT(found("e", songs), ElementsAre("Amazing Grace"));
    EXPECT_THAT(found("하", songs), IsEmpty());
    EXPECT_THAT(found("학", songs), ElementsAre("Morning"));
    // Widths are not folded.
    EXPECT_THAT(found("ａ", songs), IsEmpty());
    EXPECT_THAT(found("\u00E9", songs), ElementsAre("Cafe\u0301 Song"));
}

TEST(SongSearchFound, LyricsTheRankedBytesMissReachTheFallback) {
    InLocale english("en_US");
    const std::vector<LibrarySong> songs{
        librarySong("Morning", "Verse 1\nSTRASSE der Gnade"),
        librarySong("Evening", "Verse 1\nstraße der Gnade"),
        librarySong("Night", "Verse 1\nder  Gnade\u00A0Licht"),
        librarySong("Noon", "Verse 1\ngrace e\u0301 sound"),
    };
    // Folding makes the bytes of ß and SS alike, but the locale's comparison tells them apart.
    EXPECT_THAT(found("straße", songs), ElementsAre("Evening"));
    EXPECT_THAT(found("STRASSE", songs), ElementsAre("Morning"));
    // Blanks in the search: with them, or without them in texts without them.
    EXPECT_THAT(found("der Gnade", songs), ElementsAre("Morning", "Evening", "Night"));
    EXPECT_THAT(found("Gnade Licht", songs), ElementsAre("Night"));
    EXPECT_THAT(found("xyzzy", songs), IsEmpty());
    // The bytes of "e" stand in Noon's lyrics only inside é: neither stage finds them there.
    EXPECT_THAT(found("sound e", songs), IsEmpty());
    EXPECT_THAT(found("e\u0301 sound", songs), ElementsAre("Noon"));
}

TEST(SongSearchFound, LyricsHoldKoreanQueriesOnlyAsWholeSyllables) {
    const std::vector<LibrarySong> songs{
        librarySong("A", "Verse 1\n놀라운 은혜로"),
        librarySong("B", "Verse 1\n놀라운 은혠"),   // the query's last syllable with a final added
        librarySong("C", "Verse 1\n놀라운 ㄴ은혜"),  // after a lone consonant
        librarySong("D", "Verse 1\n주의\u0301 은혜\u0301"),  // a mark joins the syllable before it
        librarySong("E", "Verse 1\nx은혜y"),
        librarySong("F", "Verse 1\n\u1112\u1161\u11AB \u110B\u1173\u11AB\u1112\u1168"),  // written as jamo
    };
    EXPECT_THAT(found("은혜", songs), ElementsAre("A", "C", "E", "F"));
    EXPECT_THAT(find("은혜", songs), ElementsAre("A", "C", "E", "F"));
    EXPECT_THAT(found("라운은", songs), ElementsAre("A", "B"));
    EXPECT_THAT(found("운은혜로", songs), ElementsAre("A"));
}

TEST(SongSearchFound, CaseInTheUsersLocale) {
    const auto songs = library({"Ilık Rüzgar", "Isa Mesih", "İsa"});
    {
        InLocale english("en_US");
        EXPECT_THAT(found("ILIK", songs), IsEmpty());
        EXPECT_THAT(found("isa", songs), ElementsAre("Isa Mesih"));
    }
    {
        // The ranked stage lower-cases as every locale does; the fallback folds as Turkish does.
        InLocale turkish("tr_TR");
        EXPECT_THAT(found("ILIK", songs), ElementsAre("Ilık Rüzgar"));
        EXPECT_THAT(found("isa", songs), ElementsAre("Isa Mesih", "İsa"));
    }
}

TEST(SongSearchFind, TitleOrderOfTheUsersLocale) {
    const auto songs = library({"주님의 사랑", "Amazing Grace", "Song 10", "Song 2"});
    {
        InLocale english("en_US");
        EXPECT_THAT(find("", songs), ElementsAre("Amazing Grace", "Song 2", "Song 10", "주님의 사랑"));
    }
    {
        InLocale korean("ko_KR");
        EXPECT_THAT(find("", songs), ElementsAre("주님의 사랑", "Amazing Grace", "Song 2", "Song 10"));
    }
}

TEST(SongSearchCache, KeepsTheIndexWhileTheLibraryIsEqual) {
    SongSearch::Cache cache;
    auto songs = library({"Amazing Grace", "Grace Alone"});
    EXPECT_THAT(titlesOf(cache.found(songs, "grace")), ElementsAre("Grace Alone", "Amazing Grace"));
    const LibrarySong* built = cache.index(songs).songs().data();
    const auto copy = songs;
    EXPECT_EQ(cache.index(copy).songs().data(), built);
    EXPECT_EQ(&cache.found(copy, "grace"), &cache.found(songs, "grace"));

    // Any field changed, even the sync state, builds the index again and forgets the answer.
    songs[1].synced =
        "title\x1F"
        "lyrics";
    EXPECT_NE(cache.index(songs).songs().data(), built);
    EXPECT_EQ(cache.index(songs).songs(), songs);
    songs[1].title = "Mercy";
    EXPECT_THAT(titlesOf(cache.found(songs, "grace")), ElementsAre("Amazing Grace"));
    EXPECT_THAT(titlesOf(cache.found(songs, "")), ElementsAre("Amazing Grace", "Mercy"));
}

TEST(SongSearchCache, TitleKeysOfTheLibrary) {
    SongSearch::Cache cache;
    const auto songs = library({"Way Maker (길을 만드시는 분)", "Amazing Grace!"});
    EXPECT_EQ(cache.index(songs).titleKeys(),
              (std::unordered_set<std::string>{"waymaker길을만드시는분", "amazinggrace"}));
}

}  // namespace
}  // namespace cantavo
