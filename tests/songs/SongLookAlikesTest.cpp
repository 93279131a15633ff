// Lines that begin alike and are sung one after the other: their groups, what the operator's note
// shows of each line, the note and the session-log line, and the memo of notes. The first tests
// take a small stand-in for the follower, whose rule is easy to see: two lines begin alike when
// their Korean texts (else their English texts) begin with the same word, and a line's own words
// are its Korean words that none of those lines has. The last ones ask the worship follower itself.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <set>

#include <nlohmann/json.hpp>

#include "core/CodePoints.h"
#include "core/JsonReader.h"
#include "songs/SongLookAlikes.h"
#include "support/TempFolder.h"
#include "worship/songs/PastedSong.h"

namespace cantavo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Groups = std::vector<std::vector<int>>;

std::vector<std::string> wordsOf(const std::optional<std::string>& text) {
    std::vector<std::string> out;
    if (!text) return out;
    for (std::string_view word : codepoints::scalarRuns(*text, [](UChar32 c) { return c != ' ' && c != '\n'; })) {
        out.emplace_back(word);
    }
    return out;
}

class FirstWordFollower : public SongLookAlikes::Follower {
public:
    mutable int questions = 0;

    std::vector<SongLookAlikes::LineAlikes> lookAlikeLines(const WorshipSong& song) const override {
        ++questions;
        const auto lines = song.lines();
        std::vector<SongLookAlikes::LineAlikes> out(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::set<std::string> theirs;
            for (std::size_t j = 0; j < lines.size(); ++j) {
                if (j == i || lines[j].pair == lines[i].pair || opening(lines[j].pair) != opening(lines[i].pair)) {
                    continue;
                }
                out[i].others.push_back(static_cast<int>(j));
                for (const auto& word : wordsOf(lines[j].pair.korean)) theirs.insert(word);
            }
            if (out[i].others.empty()) continue;
            for (const auto& word : wordsOf(lines[i].pair.korean)) out[i].ownWords += theirs.count(word) ? 0 : 1;
        }
        return out;
    }
    double koreanOpeningCover(const LyricPair& a, const LyricPair& b) const override {
        const auto ka = wordsOf(a.korean);
        const auto kb = wordsOf(b.korean);
        return !ka.empty() && !kb.empty() && ka[0] == kb[0] ? 1.0 : 0.0;
    }
    double lookAlikeOpening() const override { return 0.5; }

private:
    static std::string opening(const LyricPair& pair) {
        const auto korean = wordsOf(pair.korean);
        if (!korean.empty()) return korean[0];
        const auto english = wordsOf(pair.english);
        return english.empty() ? std::string() : english[0];
    }
};

const char* const kChorusTwice =
    "Verse 1\n나는 걸어가네\nI walk along\n\n"
    "Chorus\n주님 사랑해\nLord I love You\n주님 사랑해 오늘\nLord I love You today\n";

TEST(SongLookAlikes, GroupsOfLinesSungOneAfterTheOther) {
    const FirstWordFollower follower;
    struct Case {
        const char* name;
        const char* lyrics;
        const char* order;
        Groups groups;
    };
    const std::vector<Case> cases{
        // Sung three times, the chorus's two lines are named once each, as their first singing.
        {"a chorus sung three times", kChorusTwice, "V1 C V1 C C", {{1, 2}}},
        {"a line with two words of its own",
         "Chorus\n주님 사랑해\nLord I love You\n주님 사랑해 오늘 내일\nLord I love You every day\n",
         "",
         {}},
        {"pairs that share a line",
         "Verse 1\n주님 앞에\nBefore the Lord\n주님 곁에\nBeside the Lord\n주님 품에\nIn His arms\n",
         "",
         {{0, 1, 2}}},
        {"look-alikes never sung one after the other",
         "Verse 1\n주님 앞에\nBefore the Lord\n나는 간다\nI go\n주님 곁에\nBeside the Lord\n",
         "",
         {}},
        {"two groups",
         "Verse 1\n주님 앞에\nBefore the Lord\n주님 곁에\nBeside the Lord\n\n"
         "Chorus\n하늘 위에\nAbove the sky\n하늘 아래\nBelow the sky\n",
         "",
         {{0, 1}, {2, 3}}},
        {"one line", "Verse 1\n주님 앞에\nBefore the Lord\n", "V1", {}},
        {"no lines", "", "", {}},
    };
    for (const Case& c : cases) {
        const WorshipSong song = PastedSong::song("Song", c.lyrics, c.order);
        EXPECT_EQ(SongLookAlikes::planned(song, follower), c.groups) << c.name;
        EXPECT_EQ(SongLookAlikes::noteFor(song, follower).has_value(), !c.groups.empty()) << c.name;
        EXPECT_EQ(SongLookAlikes::logLine(song, 1, follower).has_value(), !c.groups.empty()) << c.name;
    }
}

TEST(SongLookAlikes, TheNoteAndTheLogLine) {
    const FirstWordFollower follower;
    const WorshipSong chorus = PastedSong::song("주님 사랑해 (I Love You)", kChorusTwice, "V1 C V1 C C");
    EXPECT_EQ(SongLookAlikes::noteFor(chorus, follower),
              "Lines that begin alike: “주님 사랑해”, “주님 사랑해 오늘”. The slide may change late here; watch these "
              "lines.");
    EXPECT_EQ(SongLookAlikes::logLine(chorus, 2, follower),
              "Worship song 2, 주님 사랑해 (I Love You): lines that begin alike, the slide may change late: C-1 C-2");

    const WorshipSong two = PastedSong::song("Two",
                                             "Verse 1\n주님 앞에\nBefore the Lord\n주님 곁에\nBeside the Lord\n\n"
                                             "Chorus\n하늘 위에\nAbove the sky\n하늘 아래\nBelow the sky\n",
                                             "");
    EXPECT_EQ(SongLookAlikes::logLine(two, 3, follower),
              "Worship song 3, Two: lines that begin alike, the slide may change late: V1-1 V1-2; C-1 C-2");
    EXPECT_EQ(SongLookAlikes::noteFor(two, follower),
              "Lines that begin alike: “주님 앞에”, “주님 곁에”; “하늘 위에”, “하늘 아래”. The slide may change late "
              "here; watch these lines.");
    const auto pairs = SongLookAlikes::groups(two, follower);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1][1].english, "Below the sky");
}

std::string numbered(int from, int to, std::string_view stem) {
    std::string out;
    for (int i = from; i <= to; ++i) {
        if (!out.empty()) out += ' ';
        out += std::string(stem) + std::to_string(i);
    }
    return out;
}

TEST(SongLookAlikes, WhatTheNoteShowsOfALine) {
    const FirstWordFollower follower;
    const LyricPair longLine{.english = numbered(1, 20, "w")};
    const LyricPair sevenShared{.english = numbered(1, 7, "w") + " other words here"};
    EXPECT_EQ(SongLookAlikes::shown(longLine, {longLine, sevenShared}, follower), numbered(1, 9, "w") + "\u2026");
    // Up to 8 words are shown whole.
    const LyricPair eight{.english = numbered(1, 8, "w")};
    EXPECT_EQ(SongLookAlikes::shown(eight, {eight, sevenShared}, follower), numbered(1, 8, "w"));
    // Ten words with nothing shared: six and an ellipsis.
    const LyricPair ten{.english = numbered(1, 10, "x")};
    EXPECT_EQ(SongLookAlikes::shown(ten, {ten, sevenShared}, follower), numbered(1, 6, "x") + "\u2026");
    // Words compare lower-cased by their letters: "Lord," and "lord" are one word.
    const LyricPair a{.english = "Holy holy Lord, God of all the earth and sky and sea"};
    const LyricPair b{.english = "holy HOLY lord God of all the heavens"};
    EXPECT_EQ(SongLookAlikes::shown(a, {a, b}, follower), "Holy holy Lord, God of all the earth and\u2026");
    // At most twelve words.
    const LyricPair thirty{.english = numbered(1, 30, "y")};
    const LyricPair twentyShared{.english = numbered(1, 20, "y")};
    EXPECT_EQ(SongLookAlikes::shown(thirty, {thirty, twentyShared}, follower), numbered(1, 12, "y") + "\u2026");
}

TEST(SongLookAlikes, TheLanguageThatTellsTheLineApart) {
    const FirstWordFollower follower;
    // The Korean openings differ: the English text is shown.
    const LyricPair walk{.korean = "나는 걸어가네", .english = "I walk along the way"};
    const LyricPair run{.korean = "우리 달려가네", .english = "I run along the way"};
    EXPECT_EQ(SongLookAlikes::shown(walk, {walk, run}, follower), "I walk along the way");
    // The Korean openings are alike: the Korean text is shown.
    const LyricPair love{.korean = "주님 사랑해", .english = "Lord I love You"};
    const LyricPair today{.korean = "주님 사랑해 오늘", .english = "Lord I love You today"};
    EXPECT_EQ(SongLookAlikes::shown(love, {love, today}, follower), "주님 사랑해");
    // Korean only: Korean, whatever the openings.
    const LyricPair koreanOnly{.korean = "나는 걸어가네"};
    EXPECT_EQ(SongLookAlikes::shown(koreanOnly, {koreanOnly, run}, follower), "나는 걸어가네");
    // An empty Korean text counts as none.
    const LyricPair emptyKorean{.korean = "", .english = "Only English here"};
    EXPECT_EQ(SongLookAlikes::shown(emptyKorean, {emptyKorean, run}, follower), "Only English here");
}

TEST(SongLookAlikes, TheMemoAnswersAgainAndStartsAfreshPastItsBound) {
    const FirstWordFollower follower;
    SongLookAlikes::Known known(follower);
    const auto first = known.note(kChorusTwice, "V1 C V1 C C");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(known.note(kChorusTwice, "V1 C V1 C C"), first);
    EXPECT_EQ(follower.questions, 1);
    // No note is remembered too.
    const std::string plain = "Verse 1\n나는 걸어가네\nI walk along\n우리 달려가네\nWe run along\n";
    EXPECT_EQ(known.note(plain, ""), std::nullopt);
    EXPECT_EQ(known.note(plain, ""), std::nullopt);
    EXPECT_EQ(follower.questions, 2);
    // Another order is another song.
    EXPECT_EQ(known.note(kChorusTwice, "V1 V1"), std::nullopt);
    EXPECT_EQ(follower.questions, 3);

    for (int i = 0; known.size() <= SongLookAlikes::Known::kLimit; ++i) {
        known.note("Verse 1\n노래 " + std::to_string(i) + "\nSong\n", "");
    }
    EXPECT_EQ(known.size(), SongLookAlikes::Known::kLimit + 1);
    const int asked = follower.questions;
    EXPECT_EQ(known.note(kChorusTwice, "V1 C V1 C C"), first);  // still known
    EXPECT_EQ(follower.questions, asked);
    known.note("Verse 1\n새 노래\nA new song\n", "");
    EXPECT_EQ(known.size(), 1u);
    EXPECT_EQ(known.note(kChorusTwice, "V1 C V1 C C"), first);
    EXPECT_EQ(follower.questions, asked + 1);
}

}  // namespace
}  // namespace cantavo

namespace cantavo {
namespace {

// The worship follower's own rule, with its default tuning.
const char* const kKneeling =
    "Verse 1\n주님 앞에 나아가 무릎 꿇고 경배해\n주님 앞에 나아가 무릎 꿇고 찬양해\n주님 앞에 나아가 무릎 꿇고 "
    "기도해\n\n"
    "Chorus\n하늘 위에 계신 주 영광 받으소서\n하늘 위에 계신 주 영광 받으시네\n";

TEST(SongLookAlikesByTheFollower, PlannedSongsOfTheFixtures) {
    std::vector<std::string> lines;
    std::vector<std::string> notes;
    std::int64_t number = 0;
    for (const auto& entry : readJson(testing::readFixture("worship/songs/songs.json"))) {
        const WorshipSong song =
            PastedSong::song(entry.at("title").get<std::string>(),
                             testing::readFixture("worship/songs/" + entry.at("file").get<std::string>()),
                             entry.at("order").get<std::string>());
        if (auto line = SongLookAlikes::logLine(song, ++number)) lines.push_back(*line);
        if (auto note = SongLookAlikes::noteFor(song)) notes.push_back(*note);
    }
    // Of the twelve songs only 은혜 has two lines sung one after the other that differ in one word.
    EXPECT_THAT(lines, ElementsAre("Worship song 8, 은혜 (Grace): lines that begin alike, the slide may change late: "
                                   "V1-1 V1-2"));
    EXPECT_THAT(notes, ElementsAre("Lines that begin alike: “은혜 아니면 설 수 없네”, “은혜 아니면 살 수 없네”. The "
                                   "slide may change late here; watch these lines."));
}

TEST(SongLookAlikesByTheFollower, ChainsRepeatsAndTwoGroups) {
    const WorshipSong written = PastedSong::song("무릎 꿇고", kKneeling, "");
    EXPECT_EQ(SongLookAlikes::planned(written, SongLookAlikes::FollowerRule()), (Groups{{0, 1, 2}, {3, 4}}));
    EXPECT_EQ(SongLookAlikes::logLine(written, 4),
              "Worship song 4, 무릎 꿇고: lines that begin alike, the slide may change late: V1-1 V1-2 V1-3; C-1 C-2");
    EXPECT_EQ(
        SongLookAlikes::noteFor(written),
        "Lines that begin alike: “주님 앞에 나아가 무릎 꿇고 경배해”, “주님 앞에 나아가 무릎 꿇고 찬양해”, “주님 앞에 "
        "나아가 무릎 꿇고 기도해”; “하늘 위에 계신 주 영광 받으소서”, “하늘 위에 계신 주 영광 받으시네”. The slide "
        "may change late here; watch these lines.");
    // The chorus first and three times: each line stands for its first singing.
    const WorshipSong sung = PastedSong::song("무릎 꿇고", kKneeling, "C V1 C C");
    EXPECT_EQ(SongLookAlikes::planned(sung, SongLookAlikes::FollowerRule()), (Groups{{0, 1}, {2, 3, 4}}));
    EXPECT_EQ(SongLookAlikes::logLine(sung, 1),
              "Worship song 1, 무릎 꿇고: lines that begin alike, the slide may change late: C-1 C-2; V1-1 V1-2 V1-3");
    // Lines whose whole texts are nearly the same are one line to the follower, not look-alikes.
    const WorshipSong holy = PastedSong::song(
        "Holy", "Chorus\nHoly holy holy is the Lord our God\nHoly holy holy is the Lord our King\n", "");
    EXPECT_EQ(SongLookAlikes::logLine(holy, 1), std::nullopt);
}

TEST(SongLookAlikesByTheFollower, TheMemoOfTheSongsWindow) {
    SongLookAlikes::Known known;
    const auto note = known.note(kKneeling, "C V1 C C");
    EXPECT_EQ(note, SongLookAlikes::noteFor(PastedSong::song("", kKneeling, "C V1 C C")));
    EXPECT_EQ(known.note(kKneeling, "C V1 C C"), note);
    EXPECT_EQ(known.note("Verse 1\n나는 걸어가네\nI walk along\n", ""), std::nullopt);
    EXPECT_EQ(known.size(), 2u);
}

}  // namespace
}  // namespace cantavo
