// Lyrics, copies and notes no person writes: ill-formed UTF-8, a line of ten thousand letters, a
// copy of fifty thousand lines, a note of ten thousand items, a note that never closes, a word of
// a megabyte for the spelling checker. Each call answers, and answers what the rules say.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/text/SpellChecker.h"
#include "songs/SongCorrections.h"
#include "songs/SongCrossCheck.h"

namespace cantavo {
namespace {

using SongCrossCheck::check;
using SongCrossCheck::Mark;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(HostileSongCrossCheck, IllFormedBytes) {
    const std::string song = "Amazing gr\xFF" "ase how sweet the sound\n\xC3\x28\xED\xA0\x80 주님의 사랑\n\xE2\x80";
    const auto result = check(song, {"Amazing grace how sweet the sound\n\xFF\xFE"});
    // The ill-formed byte is no letter: "grase" is what the copy is compared with.
    EXPECT_THAT(result.marks, ElementsAre(Mark{1, "gr\xFF" "ase", "grace", 1}));
    EXPECT_EQ(check(result.lyrics, {"Amazing grace how sweet the sound\n\xFF\xFE"}), result);
    const auto suggestions = SongCorrections::suggestions(result.lyrics, std::nullopt, {});
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(SongCorrections::accept(suggestions[0], result.lyrics),
              "Amazing grace how sweet the sound\n\xC3\x28\xED\xA0\x80 주님의 사랑\n\xE2\x80");
}

TEST(HostileSongCrossCheck, ALineOfTenThousandLetters) {
    // Lyrics pasted without line breaks: neither examined nor a candidate.
    const std::string wall = repeated("gracius ", 1250);
    const auto result = check(wall + "\nHis gracius love endures forever", {wall + "x\nHis gracious love endures forever"});
    EXPECT_THAT(result.marks, ElementsAre(Mark{2, "gracius", "gracious", 1}));
    EXPECT_THAT(check("His gracius love endures forever", {wall}).marks, IsEmpty());
}

TEST(HostileSongCrossCheck, ACopyOfFiftyThousandLines) {
    const std::string page = repeated("Welcome to the lyric site of your churchs\n", 50000) + "His gracious love endures forever";
    const auto result = check("His gracius love endures forever\nWelcome to the lyric site of your church", {page});
    EXPECT_EQ(result.compared, 1);
    // Only the first thousand lines of the page are compared.
    EXPECT_THAT(result.marks, ElementsAre(Mark{2, "church", "churchs", 1}));
}

TEST(HostileSongCrossCheck, NotesOfTenThousandItemsAndNotesThatNeverClose) {
    std::string items;
    for (int i = 0; i < 10000; ++i) items += "w" + std::to_string(i) + ", another copy has x" + std::to_string(i) + ", ";
    const std::string note = "(check the next line: " + items + "teh)";
    (void)SongCrossCheck::crossItems(note);
    (void)SongCrossCheck::withoutCross(note);
    const std::string lyrics = note + "\nteh Lord of w1";
    (void)check(lyrics, {"the Lord of x1"});
    const auto suggestions = SongCorrections::suggestions(lyrics, std::nullopt, {});
    ASSERT_FALSE(suggestions.empty());
    (void)SongCorrections::accept(suggestions.front(), lyrics);
    (void)SongCorrections::accept(suggestions.back(), lyrics);

    const std::string open = "(check the next line: teh, grase, another copy has grace\nAmazing grase teh";
    EXPECT_EQ(check(open, {"Amazing grace the"}).lyrics, open);
    EXPECT_THAT(SongCorrections::suggestions(open, std::nullopt, {}), IsEmpty());
    EXPECT_THAT(SongCrossCheck::crossItems("(check the next line"), IsEmpty());
    EXPECT_EQ(SongCrossCheck::withoutCross("(check the next line"), "(check the next line");
}

TEST(HostileSongCrossCheck, AWordOfAMegabyteForTheSpellingChecker) {
    SpellChecker checker;
    EXPECT_EQ(SongCorrections::spellingGuess(repeated("teh", 350000), checker), std::nullopt);
    const std::string word = repeated("a", 1 << 20);
    EXPECT_EQ(SongCorrections::replaced(word, "b", "a a"), std::nullopt);
    EXPECT_EQ(SongCorrections::replaced("a", word, "a"), word);
}

}  // namespace
}  // namespace cantavo
