// The word check of imported and library lyrics: which lines get a note, what the note names, the
// mends of broken and elided words, and how old notes and source notes are kept, with a word list
// of the test's own and with the system's English dictionaries.
#include "songs/SongImportWordCheck.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/text/SpellChecker.h"

namespace cantavo {
namespace {

using SongImport::spellChecked;

// The words the test list counts as right. Lookup is case-sensitive, so "Sing" is known and "sing"
// is not. The transparent std::less<> lets count() take a string_view without building a string.
// Any ordinary lyric word used in the tables below has to be here, or the check with this list
// names it in a note the expected text lacks.
const std::set<std::string, std::less<>>& listed() {
    static const std::set<std::string, std::less<>> words{
        "Amazing", "grace", "how", "sweet", "the", "sound", "Sing", "it", "again", "is", "place", "a", "beautiful",
        "day", "well", "known", "song", "sure", "go", "been", "I'm", "I'll", "here", "every", "heaven", "over",
        "end", "O", "Lord", "my", "God", "hills", "praise", "him", "Hallelujah", "thee", "love", "power", "word",
        "check", "next", "line", "lyric", "and"};
    return words;
}

bool inList(std::string_view word) { return listed().count(word) > 0; }

// One checker, built on the first call and shared by the tests that ask the dictionaries.
SpellChecker& dictionaries() {
    static SpellChecker checker;
    return checker;
}

bool inDictionary(std::string_view word) { return dictionaries().knows(word); }

// One row of the table: the lyrics given and the whole text expected back, where a note is a line
// of its own above the line it speaks of.
struct Case {
    const char* name;
    std::string lyrics;
    // False for a first import, true for a re-check of lyrics already held. The flag changes the
    // result: "evry day" becomes "ev'ry day" on import, while a re-check leaves the word and names
    // it in a note.
    bool again;
    std::string checked;
};

// Every case holds with the test's word list and with the real dictionaries.
const std::vector<Case>& cases() {
    // Both word sources run these rows, so a new row must use words on which the list and the
    // dictionaries agree. Lines in brackets and labels go through unchecked: "(teh wrld)" keeps
    // its unknown words without a note, while the same words in a lyric line are named, each once
    // and in the order they are first met.
    static const std::vector<Case> table{
        {"CR LF line ends become LF", "Amazing grace\r\nhow sweet the sound\r\n", false,
         "Amazing grace\nhow sweet the sound\n"},
        {"a lone CR ends a line", "Amazing grace\rhow sweet", false, "Amazing grace\nhow sweet"},
        {"a label, an empty line and a remark stay", "Verse 1\n\n(repeat)\n(teh wrld)", false,
         "Verse 1\n\n(repeat)\n(teh wrld)"},
        {"a repeat mark is no word", "Sing it again x2\nSing it again (2x)", false, "Sing it again x2\nSing it again (2x)"},
        {"misspelled words named once, in order", "teh wrld is teh place", false,
         "(check the next line: teh, wrld)\nteh wrld is teh place"},
        {"a broken word joined", "a beau-tiful day", false, "a beautiful day"},
        {"a word of known pieces kept", "a well-known song", false, "a well-known song"},
        {"Im, Ill and Ive always named", "Im sure Ill go Ive been", false,
         "(check the next line: Im, Ill, Ive)\nIm sure Ill go Ive been"},
        {"contractions pass", "I'm here I'll go", false, "I'm here I'll go"},
        {"an elided word mended on import", "evry day", false, "ev'ry day"},
        {"the elided word named on a re-check", "evry day", true, "(check the next line: evry)\nevry day"},
        {"a short apostrophe word named", "o'r the hills", false, "(check the next line: o'r)\no'r the hills"},
        {"a long apostrophe word passes by a letter", "heav'n and ev'ry day", false, "heav'n and ev'ry day"},
        {"a curly apostrophe counts as one", "heav’n", false, "heav’n"},
        {"odd tokens named on a re-check, the words inside them not", "the 2nd ㄱ 中 day", true,
         "(check the next line: 2nd, ㄱ, 中)\nthe 2nd ㄱ 中 day"},
        {"a bare note above named words becomes the word note", "(check the next line)\nteh end", false,
         "(check the next line: teh)\nteh end"},
        {"a bare note above a right line stays", "(check the next line)\nthe end", false,
         "(check the next line)\nthe end"},
        {"a bare note dropped on a re-check", "(check the next line)\nthe end", true, "the end"},
        {"an earlier word note merged, its words first", "(check the next line: wrld)\nteh end", false,
         "(check the next line: wrld, teh)\nteh end"},
        {"a source note is never merged", "(check the next line: found online)\nteh end", false,
         "(check the next line: found online)\n(check the next line: teh)\nteh end"},
        {"an old word note rebuilt from its cross items", "(check the next line: wrod, teh, another copy has the)\nthe wrod teh",
         true, "(check the next line: wrod, teh, another copy has the)\nthe wrod teh"},
        {"an old word note without cross items dropped when its line is right", "(check the next line: wrod)\nthe word",
         true, "the word"},
        {"a lyric line that begins like a note is not taken back",
         "(check the next line: a lyric\nteh end", false,
         "(check the next line: a lyric\n(check the next line: teh)\nteh end"},
    };
    return table;
}

TEST(SongWordCheck, EveryCaseWithAWordList) {
    for (const auto& c : cases()) EXPECT_EQ(spellChecked(c.lyrics, inList, c.again), c.checked) << c.name;
}

TEST(SongWordCheck, EveryCaseWithTheEnglishDictionaries) {
    // An assertion rather than an expectation: without a dictionary loaded, the rows below would
    // say nothing about the real word check, so the test stops here.
    ASSERT_TRUE(dictionaries().hasDictionary());
    for (const auto& c : cases()) EXPECT_EQ(spellChecked(c.lyrics, inDictionary, c.again), c.checked) << c.name;
}

TEST(SongWordCheck, ASecondReCheckChangesNothing) {
    // Puts the kinds of notes into one song: a source note, a bare note, a word note with a cross
    // item, and a word note above a line that is now right. One line also ends in CR LF, and "x2"
    // must not be named.
    const std::string song =
        "(check the next line: found online)\n"
        "Verse 1\n"
        "(check the next line)\n"
        "teh wrld is teh place\r\n"
        "(check the next line: wrod, teh, another copy has the)\n"
        "the wrod teh x2\n"
        "\n"
        "Chorus\n"
        "the 2nd day evry day\n"
        "(check the next line: wrld)\n"
        "Amazing grace\n";
    // Both word sources must give the same text, so the expected song is written once.
    for (const auto& known : {SongImport::KnownWord(inList), SongImport::KnownWord(inDictionary)}) {
        const std::string once = spellChecked(song, known, true);
        // The bare note gains "teh, wrld", the source note and the note with the cross item stay,
        // and the "wrld" note above "Amazing grace" goes. The line with "2nd" and "evry" had no
        // note and gets one naming both.
        EXPECT_EQ(once,
                  "(check the next line: found online)\n"
                  "Verse 1\n"
                  "(check the next line: teh, wrld)\n"
                  "teh wrld is teh place\n"
                  "(check the next line: wrod, teh, another copy has the)\n"
                  "the wrod teh x2\n"
                  "\n"
                  "Chorus\n"
                  "(check the next line: 2nd, evry)\n"
                  "the 2nd day evry day\n"
                  "Amazing grace\n");
        // The first result already carries its notes, so a second pass has to read them back and
        // build the same ones, neither doubling nor dropping any.
        EXPECT_EQ(spellChecked(once, known, true), once);
    }
}

TEST(SongWordCheck, TheWordNoteOfTheFirstLineGoesBelowTheSourceNote) {
    for (const char* source : {"(check the next line: found online)", "(check the next line: from another church)"}) {
        for (const bool again : {false, true}) {
            // The source note keeps its place at the top and the word note goes between it and the
            // line it names. With again set a bare note above a right line would be dropped, but a
            // source note survives both ways. "the end" gets no note.
            EXPECT_EQ(spellChecked(std::string(source) + "\nteh wrld\nthe end", inList, again),
                      std::string(source) + "\n(check the next line: teh, wrld)\nteh wrld\nthe end");
        }
    }
}

TEST(SongWordCheck, ElisionPutsBackTheOneApostropheThatMakesAWord) {
    struct Elision {
        std::string word;
        std::optional<std::string> elided;
    };
    // A word is mended only when one missing letter, filled in at one place, gives a known word;
    // the apostrophe then stands where that letter was. "evry" filled to "every" gives "ev'ry".
    // Otherwise the result is nullopt and the caller has no mend.
    const std::vector<Elision> table{
        {"evry", "ev'ry"},   // every
        {"heavn", "heav'n"},  // heaven
        {"powr", "pow'r"},    // power
        {"colr", "col'r"},    // color, with "o"
        {"Evry", std::nullopt},  // the list knows "every", not "Every"
        {"evr", std::nullopt},   // fewer than 4 characters
        {"ev3ry", std::nullopt},
        {"wrld", std::nullopt},
        {"evryheavn", std::nullopt},  // two places would do: none is the one
        {std::string(101, 'r'), std::nullopt},
    };
    // Adds "color", which the list lacks, and both one-letter fills of "evryheavn". Filling the
    // first gap gives "everyheavn" and the second "evryheaven"; as both are known here, the choice
    // is open and no mend is made.
    const auto known = [](std::string_view w) { return inList(w) || w == "color" || w == "everyheavn" || w == "evryheaven"; };
    for (const auto& e : table) EXPECT_EQ(SongImport::elided(e.word, known), e.elided) << e.word;
}

// The found text and the page are matched by the number of lines in each stanza, counting only the
// Korean lines of the found text. Two and two against two and two are woven line by line; three in
// one stanza against two and two cannot be paired, so the texts follow one another whole.
TEST(SongWordCheck, FoundKoreanLinesJoinThePageUnderTheNote) {
    const std::string note = "(check the next line: found online)";
    const std::string page = "O Lord my God\nwhen I in awesome wonder\n\nConsider all\nthe worlds";
    // The found "Oh Lord my God" is left out and the page's own "O Lord my God" stays, so English
    // wording comes from the page alone. The spaces around "볼 때" are trimmed, and the note stands
    // once, above everything.
    EXPECT_EQ(SongImport::withFound("주 하나님 지으신\nOh Lord my God\n모든 세계\n\n내 맘속에 그리어\n 볼 때 \n", page, note),
              note +
                  "\n주 하나님 지으신\nO Lord my God\n모든 세계\nwhen I in awesome wonder"
                  "\n\n내 맘속에 그리어\nConsider all\n볼 때\nthe worlds");
    // Stanzas of other shapes: the found ones first.
    EXPECT_EQ(SongImport::withFound("주 하나님 지으신\n모든 세계\n내 맘속에", page, note),
              note + "\n주 하나님 지으신\n모든 세계\n내 맘속에\n\nO Lord my God\nwhen I in awesome wonder"
                     "\n\nConsider all\nthe worlds");
    // Nothing Korean found: the page as it was, without the note.
    EXPECT_EQ(SongImport::withFound("O Lord my God\n\nwhen I", page, note), page);
}

}  // namespace
}  // namespace cantavo
