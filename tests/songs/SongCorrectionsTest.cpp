// Correction suggestions read from check notes, applying them, their menu labels, and the English
// spelling guesses of the system's dictionary.
#include "songs/SongCorrections.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "platform/text/SpellChecker.h"
#include "songs/SongCrossCheck.h"

namespace cantavo {
namespace {

using SongCorrections::accept;
using SongCorrections::NoteOf;
using SongCorrections::Source;
using SongCorrections::Suggestion;
using SongCorrections::suggestions;
using testing::ElementsAre;
using testing::IsEmpty;

// A guess table of the test's own.
std::optional<std::string> tableGuess(std::string_view word) {
    // Built once, on the first call. The less<> comparator lets find take the string_view without
    // making a string of it. "same" maps to itself on purpose: a guess equal to the word must end
    // up as a suggestion without a replacement.
    static const std::map<std::string, std::string, std::less<>> table{
        {"teh", "the"}, {"wrod", "word"}, {"same", "same"}, {"Lrod", "Lord"}};
    // A word the table lacks gives nullopt, which still leaves a suggestion for the word, only
    // without a replacement.
    const auto found = table.find(word);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

TEST(SongCorrectionsSteps, WhichNoteSpeaksOfWhichLine) {
    const std::vector<std::string> lines{
        "(check the next line: teh)",  // 0: speaks of line 4
        "Verse 1",
        "",
        "(x2)",
        "teh Lord",
        "(check the next line: a)",  // 5: replaced by the next note
        "  (check the next line: b)\t",
        "grace",  // 7
        "Amazing",
        "(check the next line: c)",  // nothing follows
        "Chorus",
    };
    // Each pair is a note's index, then the index of the lyric line it speaks of. Between 0 and 4
    // the section label, the blank line and "(x2)" are passed over, as none of them is sung text.
    // The note at 5 drops out because another note comes before any lyric, and the one at 9
    // because only a label follows it. Spaces before a note and a tab after it do not hide it.
    EXPECT_THAT(SongCorrections::notes(lines), ElementsAre(NoteOf{0, 4}, NoteOf{6, 7}));
}

TEST(SongCorrectionsSteps, ItemsOfNotesAndPartsOfCrossItems) {
    using SongCorrections::Items;
    struct Case {
        std::string note;
        std::optional<Items> items;
    };
    // Items part at a comma followed by a space, and a word joins the reading after it into one
    // cross item. Blank items vanish, but in "wrod ,)" no space follows the comma, so it stays in
    // the item. A note that tells where the lyrics came from yields nullopt as a whole, even with
    // "teh" in front.
    const std::vector<Case> cases{
        {"(check the next line: teh, grase, another copy has grace)", Items{{"teh"}, {"grase, another copy has grace"}}},
        {"(check the next line: teh, ,  wrod\t)", Items{{"teh", "wrod"}, {}}},
        {"(check the next line: teh,  wrod ,)", Items{{"teh", "wrod ,"}, {}}},
        {"(check the next line: grase, 2 other copies have grace)", Items{{}, {"grase, 2 other copies have grace"}}},
        {"(check the next line)", std::nullopt},
        {"(check the next line:)", std::nullopt},
        {"(check the next line: found online)", std::nullopt},
        {"(check the next line: teh, from another church)", std::nullopt},
        {"(check the next line teh)", std::nullopt},  // no colon
    };
    for (const auto& c : cases) {
        const auto items = SongCorrections::itemsOf(c.note);
        // Ends the test on a mismatch, so the lines below read both optionals only when both hold
        // items.
        ASSERT_EQ(items.has_value(), c.items.has_value()) << c.note;
        if (!items) continue;
        EXPECT_EQ(items->words, c.items->words) << c.note;
        EXPECT_EQ(items->cross, c.items->cross) << c.note;
    }

    using SongCorrections::CrossParts;
    EXPECT_EQ(SongCorrections::crossParts("grase, another copy has grace"), (CrossParts{"grase", "grace", 1}));
    // Blanks around the word and the reading are trimmed, while those inside "grace of God" stay:
    // a reading may be several words.
    EXPECT_EQ(SongCorrections::crossParts(" grase , 12 other copies have  grace of God "),
              (CrossParts{"grase", "grace of God", 12}));
    // The phrase needs its space before the reading, the number must be in digits, and a word
    // alone is no cross item.
    EXPECT_EQ(SongCorrections::crossParts("grase, another copy hasgrace"), std::nullopt);
    EXPECT_EQ(SongCorrections::crossParts("grase, two other copies have grace"), std::nullopt);
    // Twenty nines exceed the largest 64-bit number, about 1.8e19. The item is refused rather than
    // given a wrapped count.
    EXPECT_EQ(SongCorrections::crossParts("grase, 99999999999999999999 other copies have grace"), std::nullopt);
    EXPECT_EQ(SongCorrections::crossParts("grase"), std::nullopt);
}

TEST(SongCorrectionsSteps, WholeWordReplacement) {
    struct Case {
        std::string word, line;
        std::optional<std::string> replaced;
    };
    // An apostrophe between letters joins them, so the t of "don't" is no word of its own and only
    // the lone t changes. At the edge of a word it is a quote mark and the word inside still
    // matches. Every whole occurrence is replaced; nullopt means there was none, which also covers
    // an empty word and one longer than the line.
    const std::vector<Case> cases{
        {"teh", "teh Lord", "the Lord"},
        {"teh", "(teh)", "(the)"},
        {"teh", "tehran teh", "tehran the"},
        {"teh", "tehran", std::nullopt},
        {"teh", "Teh", std::nullopt},  // case counts
        {"t", "don't t", "don't the"},
        {"t", "don\u2019t", std::nullopt},
        {"teh", "'teh'", "'the'"},  // apostrophes as quotes
        {"teh", "x'teh", std::nullopt},
        {"teh", "teh's", std::nullopt},
        {"teh", "tehe\u0301", std::nullopt},
        {"teh", "teh\u0301", std::nullopt},  // a mark is part of the word
        {"", "teh", std::nullopt},
        {"tehteh", "teh", std::nullopt},
        {"teh", "teh, teh!", "the, the!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SongCorrections::replaced(c.word, "the", c.line), c.replaced) << c.word << " in " << c.line;
    }
}

TEST(SongCorrections, SuggestionsOfTheNotes) {
    const std::string lyrics =
        "(check the next line: teh, grase, another copy has grace)\n"  // 0
        "Chorus\n"
        "\n"
        "Amazing grase, teh sound\n"  // 3
        "(check the next line: found online)\n"
        "Verse 2\n"
        "(check the next line)\n"
        "Sweet the sound\n"  // 7
        "(check the next line: 주님을, C#, ccm2, same, wrod, wrd, 2 other copies have word, sing, sing, another copy has sing)\n"
        "주님을 wrod sing\n";  // 9
    const auto all = suggestions(lyrics, std::nullopt, tableGuess);
    EXPECT_THAT(all, ElementsAre(Suggestion{3, 0, "teh", "the", Source::dictionary()},
                                 Suggestion{3, 0, "grase", "grace", Source::otherCopies(1)},
                                 Suggestion{9, 8, "주님을", std::nullopt, Source::dictionary()},
                                 Suggestion{9, 8, "C#", std::nullopt, Source::dictionary()},
                                 Suggestion{9, 8, "ccm2", std::nullopt, Source::dictionary()},
                                 Suggestion{9, 8, "same", std::nullopt, Source::dictionary()},  // the same word
                                 Suggestion{9, 8, "wrod", "word", Source::dictionary()},
                                 // a cross item whose reading is the word gives nothing; the plain
                                 // item before it stays
                                 Suggestion{9, 8, "sing", std::nullopt, Source::dictionary()},
                                 Suggestion{9, 8, "wrd", "word", Source::otherCopies(2)}));
    // The set picks lyric lines, not note lines: the note at 8 is reached through 9.
    EXPECT_EQ(suggestions(lyrics, std::set<std::size_t>{9}, tableGuess).size(), 7u);
    EXPECT_THAT(suggestions(lyrics, std::set<std::size_t>{3, 7}, tableGuess),
                ElementsAre(all[0], all[1]));
    // An empty set asks for no line, whereas nullopt asks for all of them.
    EXPECT_THAT(suggestions(lyrics, std::set<std::size_t>{}, tableGuess), IsEmpty());
    // CR LF counts lines as LF does.
    std::string crlf = lyrics;
    // The step of 2 passes the pair just written. With 1, find would meet the same line feed again
    // and the loop would never end.
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.replace(at, 1, "\r\n");
    EXPECT_EQ(suggestions(crlf, std::nullopt, tableGuess), all);
}

TEST(SongCorrections, AcceptingPutsTheWordInAndTakesTheItemOut) {
    const std::string lyrics = "(check the next line: grase, another copy has grace)\nAmazing grase, grase so sweet";
    const Suggestion grace{1, 0, "grase", "grace", Source::otherCopies(1)};
    EXPECT_EQ(accept(grace, lyrics), "Amazing grace, grace so sweet");

    // Every item that names the word goes; the others stay, plain items first; the indentation stays.
    const std::string two =
        "Verse 1\r\n\t (check the next line: teh, grase, wrod, teh, another copy has the, grase, 2 other copies have grace)\r\n"
        "teh wrod of grase";
    // Both items for "teh" go, the plain one and the cross one, although the suggestion came from
    // the dictionary. A successful accept also writes the line ends as LF.
    EXPECT_EQ(accept({2, 1, "teh", "the", Source::dictionary()}, two),
              "Verse 1\n\t (check the next line: grase, wrod, grase, 2 other copies have grace)\nthe wrod of grase");
    EXPECT_EQ(accept({2, 1, "grase", "grace", Source::otherCopies(2)}, two),
              "Verse 1\n\t (check the next line: teh, wrod, teh, another copy has the)\nteh wrod of grace");

    // What no longer fits comes back byte for byte, CR LF and note included.
    const std::vector<Suggestion> stale{
        {2, 1, "gone", "the", Source::dictionary()},          // the word is no longer in the line
        {2, 1, "teh", std::nullopt, Source::dictionary()},    // no replacement
        {2, 0, "teh", "the", Source::dictionary()},           // the note moved
        {9, 1, "teh", "the", Source::dictionary()},           // out of the lyrics
        {2, 9, "teh", "the", Source::dictionary()},
    };
    for (const auto& s : stale) EXPECT_EQ(accept(s, two), two) << s.word << " " << s.line << " " << s.note;
    EXPECT_EQ(accept(grace, "(check the next line: found online)\nAmazing grase"),
              "(check the next line: found online)\nAmazing grase");
}

TEST(SongCorrections, Labels) {
    const Suggestion one{1, 0, "grase", "grace", Source::otherCopies(1)};
    const Suggestion two{1, 0, "gracius", "gracious", Source::otherCopies(2)};
    const Suggestion guess{1, 0, "teh", "the", Source::dictionary()};
    const Suggestion none{1, 0, "주님을", std::nullopt, Source::dictionary()};
    // The flag decides whether the label names the word being replaced. A count of one reads
    // "another copy", a higher one gives the number, and a dictionary guess has no source in
    // brackets.
    EXPECT_EQ(SongCorrections::label(one, true), "Use \u201Cgrace\u201D for \u201Cgrase\u201D (another copy)");
    EXPECT_EQ(SongCorrections::label(two, false), "Use \u201Cgracious\u201D (2 other copies)");
    EXPECT_EQ(SongCorrections::label(guess, true), "Use \u201Cthe\u201D for \u201Cteh\u201D");
    EXPECT_EQ(SongCorrections::label(none, false), "Use \u201C\u201D");
}

TEST(SongCorrections, CheckThenAcceptEverySuggestionLeavesNoCrossItem) {
    const std::string song =
        "(check the next line: wrod)\nAmazing grase how sweet tha wrod\nHis gracius love endures forever";
    const std::vector<std::string> copies{"Amazing grace how sweet the wrod\nHis gracious love endures forever",
                                          "His gracious love endures forever"};
    // The item already in the note is kept and the cross items are added behind it. Both copies
    // read "gracious", hence the count of 2; "tha" and "grase" differ from the first copy only.
    std::string lyrics = SongCrossCheck::check(song, copies).lyrics;
    EXPECT_EQ(lyrics,
              "(check the next line: wrod, grase, another copy has grace, tha, another copy has the)\n"
              "Amazing grase how sweet tha wrod\n"
              "(check the next line: gracius, 2 other copies have gracious)\nHis gracius love endures forever");
    for (;;) {
        const auto all = suggestions(lyrics, std::nullopt, tableGuess);
        if (all.empty()) break;
        const std::string next = accept(all.front(), lyrics);
        // An accept that changed nothing would bring the same suggestion back forever; this stops
        // the test instead.
        ASSERT_NE(next, lyrics);
        lyrics = next;
    }
    EXPECT_EQ(lyrics, "Amazing grace how sweet the word\nHis gracious love endures forever");
}

TEST(SongCorrections, SpellingGuessesOfTheSystemDictionary) {
    SpellChecker checker;
    // The guesses come from the dictionary installed on the machine, so without one there is
    // nothing to compare.
    if (!checker.hasDictionary()) GTEST_SKIP() << "no English dictionary installed";
    EXPECT_EQ(SongCorrections::spellingGuess("teh", checker), "the");
    EXPECT_EQ(SongCorrections::spellingGuess("gracius", checker), "gracious");
    // Hangul, a symbol, a digit, accented letters, an empty word and an ill-formed byte each get
    // no guess, even where "teh" follows the bad byte.
    for (const char* word : {"주님을", "C#", "ccm2", "ñé", "", "\xFF" "teh"}) {
        EXPECT_EQ(SongCorrections::spellingGuess(word, checker), std::nullopt) << word;
    }
    // Through the suggestions, the guess as the song editor passes it.
    const auto found = suggestions("(check the next line: teh)\nteh Lord", std::nullopt,
                                   [&](std::string_view w) { return SongCorrections::spellingGuess(w, checker); });
    EXPECT_THAT(found, ElementsAre(Suggestion{1, 0, "teh", "the", Source::dictionary()}));
}

}  // namespace
}  // namespace cantavo
