// The keys by which songs are compared, the duplicates that "Remove Duplicate Songs…" takes away and
// the note of songs an import found already held.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include "songs/LibraryRecords.h"
#include "songs/SongImport.h"

namespace cantavo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::librarySong;
using ::testing::UnorderedElementsAre;

TEST(TitleKey, KeepsOnlyLowerCaseLettersAndNumbers) {
    // Spaces, brackets, dashes and the curly apostrophe fall away, while Hangul and accented
    // letters stay. The full-width Ｇ is lower-cased but not turned into a plain g, so such a title
    // does not match one typed with ordinary letters. A title of marks alone gives an empty key.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Way Maker (길을 만드시는 분)", "waymaker길을만드시는분"},
        {"Amazing Grace!", "amazinggrace"},
        {"amazing  grace", "amazinggrace"},
        {"...", ""},
        {"", ""},
        {"Psalm 23 — The Lord’s Song", "psalm23thelordssong"},
        {"Café Ｇrace", "caféｇrace"},
    };
    for (const auto& [title, key] : cases) EXPECT_EQ(SongImport::titleKey(title), key) << title;
}

TEST(TitleParts, WholeTitleBracketedSubtitlesAndScriptRuns) {
    using Set = std::unordered_set<std::string>;
    // The set holds the key of the whole title, of bracketed text, of what is left outside the
    // brackets, and of runs in one script. Very short keys give no part: "A" yields an empty set,
    // and 주님 is missing from the last row though 주품에 appears in the first.
    const std::vector<std::pair<std::string, Set>> cases{
        {"주 품에 (In His Arms)", {"주품에inhisarms", "inhisarms", "주품에"}},
        {"Way Maker 길을 만드시는 분", {"waymaker길을만드시는분", "waymaker", "길을만드시는분"}},
        {"Holy (Live)", {"holylive", "holy"}},
        {"Holy [Acoustic Version]", {"holyacousticversion", "acousticversion", "holy"}},
        {"A", {}},
        {"", {}},
        {"(주 품에) (In His Arms)", {"주품에inhisarms", "inhisarms", "주품에"}},
        {"Holy (주님) Lord", {"holy주님lord", "holylord"}},
    };
    for (const auto& [title, parts] : cases) EXPECT_EQ(SongImport::titleParts(title), parts) << title;
}

TEST(LyricKeys, SungLinesOnlyInOrderWithRepeats) {
    // Mixes CR LF, a lone CR and LF, so each must end a line. The labels, the remark, the note,
    // the blank line and the line of marks alone give no key.
    const std::string lyrics =
        "Verse 1\r\n"
        "Amazing grace, how sweet\r\n"
        "(x2)\r"
        "[Chorus]\n"
        "  주님 사랑해요  \n"
        "(check the next line: grace)\n"
        "Amazing grace, how sweet\n"
        "\t\n"
        "— !\n";
    // The repeated line is expected twice: the keys are a sequence, not a set.
    EXPECT_THAT(SongImport::lyricKeys(lyrics),
                ElementsAre("amazinggracehowsweet", "주님사랑해요", "amazinggracehowsweet"));
}

TEST(LyricKeys, KeepsMarksAndNumbers) {
    // A decomposed é keeps its combining accent; digits stay.
    EXPECT_THAT(SongImport::lyricKeys("Cafe\u0301 No. 2, amen"), ElementsAre("cafe\u0301no2amen"));
}

// Both ends are included, and the number in each line makes its key differ from the others. That
// lets a shorter range stand for a copy wholly held by a longer one.
std::string lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "Line number " + std::to_string(i) + " of the song\n";
    return text;
}

TEST(Duplicates, TheFullestCopyStaysAndCopiesItHoldsGo) {
    struct Case {
        const char* name;
        std::vector<LibrarySong> songs;
        // Positions in songs, turned into ids below because duplicates() answers with ids.
        std::vector<std::size_t> removed;
    };
    const std::string eight = lines(1, 8);
    // The same eight sung lines as in eight, with two notes put between them. Notes are not sung
    // lines, so the copies hold the same lyrics and only the number of doubts decides which one
    // goes.
    const std::string doubtful =
        "(check the next line: number)\n" + lines(1, 1) + "(check the next line: song)\n" + lines(2, 8);
    // A copy goes only if another with the same title key holds all its lines. Six shared lines
    // and "Another line" against eight lines leave both in place, since neither holds the other.
    // Titles such as "..." and "!!" have equal but empty keys, which must not count as a match.
    const std::vector<Case> cases{
        {"identical copies: the first stays", {librarySong("Morning", eight), librarySong("Morning", eight)}, {1}},
        {"a shorter copy goes", {librarySong("Morning", lines(1, 6)), librarySong("morning!", eight)}, {0}},
        {"a copy with a line of its own stays",
         {librarySong("Morning", lines(1, 6) + "Another line\n"), librarySong("Morning", eight)},
         {}},
        {"fewer doubts stay", {librarySong("Morning", doubtful), librarySong("Morning", eight)}, {0}},
        {"other title keys are never compared", {librarySong("Morning", eight), librarySong("Evening", eight)}, {}},
        {"no title key is never a duplicate", {librarySong("...", eight), librarySong("!!", eight)}, {}},
        {"a copy without lyrics goes", {librarySong("Morning"), librarySong("Morning", eight)}, {0}},
        {"two empty copies: the first stays", {librarySong("Morning"), librarySong("Morning")}, {1}},
    };
    for (const Case& c : cases) {
        std::vector<Uuid> expected;
        for (std::size_t at : c.removed) expected.push_back(c.songs[at].id);
        EXPECT_EQ(SongImport::duplicates(c.songs), expected) << c.name;
    }
}

TEST(Duplicates, IdsComeInLibraryOrder) {
    const std::string eight = lines(1, 8);
    // The shorter copies sit at 2 (A) and 3 (B), while B is the first title met. Ids gathered
    // title by title would come out as 3, 2, so this order tells the two apart.
    const std::vector<LibrarySong> songs{librarySong("B", eight), librarySong("A", eight),
                                         librarySong("A", lines(1, 3)), librarySong("B", lines(2, 5))};
    EXPECT_EQ(SongImport::duplicates(songs), (std::vector<Uuid>{songs[2].id, songs[3].id}));
}

TEST(AlreadyNote, CountsListsTenAndSaysHowManyMore) {
    EXPECT_EQ(SongImport::alreadyNote({}), std::nullopt);
    EXPECT_EQ(SongImport::alreadyNote({{"Song.pdf", "Morning Song"}}),
              "1 song was already in your songs and not imported again: Song.pdf (“Morning Song”).");
    EXPECT_EQ(SongImport::alreadyNote({{"a.txt", "A"}, {"b.pptx", "B"}}),
              "2 songs were already in your songs and not imported again: a.txt (“A”), b.pptx (“B”).");
    // Two past the ten that are listed, so the ending must say "and 2 more" while the opening
    // still counts all 12.
    std::vector<SongImport::Held> twelve;
    for (int i = 1; i <= 12; ++i) twelve.push_back({std::to_string(i) + ".txt", "Song " + std::to_string(i)});
    const std::string note = *SongImport::alreadyNote(twelve);
    EXPECT_TRUE(note.starts_with("12 songs were already in your songs and not imported again: 1.txt (“Song 1”), "))
        << note;
    EXPECT_TRUE(note.ends_with(", 10.txt (“Song 10”) and 2 more.")) << note;
    // The eleventh file is only counted, never named.
    EXPECT_EQ(note.find("11.txt"), std::string::npos);
}

TEST(AboutTheSong, NotesOfWhereTheLyricsCameFrom) {
    // Words after "found online" do not stop the note from counting as one about the song. A note
    // naming a lyric word, or naming nothing, is about its line only.
    EXPECT_TRUE(SongImport::aboutTheSong("(check the next line: found online, tistory)"));
    EXPECT_TRUE(SongImport::aboutTheSong("(check the next line: from another church)"));
    EXPECT_FALSE(SongImport::aboutTheSong("(check the next line: grace)"));
    EXPECT_FALSE(SongImport::aboutTheSong("(check the next line)"));
}

}  // namespace
}  // namespace cantavo
