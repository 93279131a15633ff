// The search over the hand-written bilingual songs of tests/fixtures/worship/songs, as the Add Song
// sheet and the Songs window ask it, in three of the users' locales.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>

#include "core/JsonReader.h"
#include "songs/LibraryRecords.h"
#include "songs/SongSearch.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::titlesOf;
using Titles = std::vector<std::string>;

std::vector<LibrarySong> fixtureLibrary() {
    std::vector<LibrarySong> songs;
    for (const auto& entry : readJson(testing::readFixture("worship/songs/songs.json"))) {
        songs.push_back(
            testing::librarySong(entry.at("title").get<std::string>(),
                                 testing::readFixture("worship/songs/" + entry.at("file").get<std::string>()),
                                 entry.at("order").get<std::string>()));
    }
    return songs;
}

struct Asked {
    const char* query;
    Titles find;
    Titles found;
};

class SongSearchFixtures : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        saved_ = icu::Locale::getDefault();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(GetParam()), status);
    }
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }

private:
    icu::Locale saved_;
};

TEST_P(SongSearchFixtures, QueriesGiveTheirRankedSongs) {
    const std::vector<LibrarySong> songs = fixtureLibrary();
    ASSERT_EQ(songs.size(), 12u);
    const std::string before = "주님 앞에 (Before the Lord)", love = "주님의 사랑 (The Love of the Lord)",
                      name = "주님의 이름 (The Name of the Lord)", rejoice = "기뻐하라 (Rejoice)",
                      shepherd = "나의 목자 (My Shepherd)", light = "Light of the World", grace = "은혜 (Grace)",
                      morning = "새벽 빛 (The Morning Light)",
                      power = "주 하나님 크신 능력 (How Great the Power of God)",
                      praise = "주 찬양해 (Praise the Lord)", see = "Come and See (와서 보라)",
                      way = "주의 길 (Your Way)";
    const std::vector<Asked> table{
        // Title starts, then first lines (starts, then elsewhere); the sheet orders each rank by
        // title, the Songs window keeps the library's order.
        {"ㅈㄴ", {before, love, name, rejoice, shepherd, light}, {before, love, name, shepherd, rejoice, light}},
        {"주ㄴ", {before, love, name, rejoice, shepherd, light}, {before, love, name, shepherd, rejoice, light}},
        {"ㄱㅃ", {rejoice}, {rejoice}},
        {"ㅇㅎ", {grace, praise, see}, {grace, praise, see}},
        {"ㄴ", {shepherd}, {shepherd}},
        // One plain syllable: titles only for the sheet; the window's fallback adds the lyrics.
        {"하", {rejoice, power}, {rejoice, power, morning, before, praise, see, name}},
        {"학", {}, {}},
        {"주님 앞", {before}, {before}},
        {"grace", {grace, morning, power, love}, {grace, morning, love, power}},
        {"LORD,", {power, way}, {way, power}},
    };
    for (const Asked& asked : table) {
        EXPECT_EQ(titlesOf(SongSearch::find(asked.query, songs)), asked.find) << asked.query;
        SongSearch::Cache cache;
        EXPECT_EQ(titlesOf(cache.found(songs, asked.query)), asked.found) << asked.query;
    }
    // The whole library: the sheet sorts by title in the locale's order (Korean puts Hangul
    // first), the window keeps the library's order.
    const Titles latinFirst{see, light, rejoice, shepherd, morning, grace, praise, power, before, love, name, way};
    const Titles hangulFirst{rejoice, shepherd, morning, grace, praise, power, before, love, name, way, see, light};
    EXPECT_EQ(titlesOf(SongSearch::find("", songs)),
              std::string_view(GetParam()) == "ko_KR" ? hangulFirst : latinFirst);
    SongSearch::Cache cache;
    EXPECT_EQ(titlesOf(cache.found(songs, "")), titlesOf(songs));
}

INSTANTIATE_TEST_SUITE_P(Locales, SongSearchFixtures, ::testing::Values("en_US", "ko_KR", "tr_TR"));

}  // namespace
}  // namespace cantavo
