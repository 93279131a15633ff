// The song editors' edits: pasted lyrics cleaned of chord lines, the text editor's forced breaks,
// one screen replaced, confirmed, added or moved, new sections and their names, and the short
// labels of order texts and slide tags.
#include "worship/songs/SongTextEditing.h"

#include <gtest/gtest.h>

#include "SongPrinters.h"

#include "worship/songs/PastedSong.h"

namespace cantavo {
namespace {

using SongLayout::Screen;

TEST(SongTextEditing, CleanUpPastedLyrics) {
    struct Case {
        const char* name;
        std::string text;
        SongText::CleanedUp cleaned;
    };
    // The number in each result counts the chord lines taken out: two in the first case, one in
    // the CR LF case, none where list numbers or blanks went. A lone C is both a chord and the
    // short label of a chorus, and the label wins. The final line feed goes in every case.
    const std::vector<Case> cases = {
        {"chord lines go", "Am  G/B\nAmazing grace\nC#m7  F♯sus4 Bb/D\nhow sweet\n", {"Amazing grace\nhow sweet", 2}},
        {"a chorus label stays", "C\nsing to the Lord\n", {"C\nsing to the Lord", 0}},
        {"blank runs become one blank line", "\n\none\n\n\n\n\ntwo\n\n", {"one\n\ntwo", 0}},
        {"trailing white space goes", "one  \t\ntwo \n", {"one\ntwo", 0}},
        {"list numbers go",
         "1. Amazing grace\n2) how sweet\n  3. the sound\n",
         {"Amazing grace\nhow sweet\nthe sound", 0}},
        {"CR LF", "Verse 1\r\nG  D\r\nAmazing grace\r\n", {"Verse 1\nAmazing grace", 1}},
        {"a chord-like word in a line stays", "Am I a soldier\n", {"Am I a soldier", 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(SongText::cleanUp(c.text), c.cleaned) << c.name;

    // The numbers of numbered verses are their labels: they stay, while a number the reader does
    // not take for a verse goes.
    const std::string hymn = "1. Amazing grace\nhow sweet the sound\nthat saved a wretch\n2. Twas grace\nthat taught\n";
    EXPECT_EQ(SongText::cleanUp(hymn).text,
              "1. Amazing grace\nhow sweet the sound\nthat saved a wretch\n2. Twas grace\nthat taught");
    // Here each number has nothing but its own line, so both are taken for list numbers and go.
    EXPECT_EQ(SongText::cleanUp("1. Amazing grace\n2. how sweet\n").text, "Amazing grace\nhow sweet");
}

TEST(SongTextEditing, ShortNamesAndTags) {
    struct Case {
        std::string name;
        std::string brief;
    };
    // A name gives its first letter in upper case plus its number, and words after the number are
    // dropped. "Pre-Chorus" gives PC, but with a small c it gives just P. The Korean and accented
    // names show that a letter is a character, not a byte.
    for (const Case& c : {Case{"Verse 2", "V2"}, Case{"Chorus", "C"}, Case{"Pre-Chorus 2", "PC2"}, Case{"Bridge", "B"},
                          Case{"Interlude", "I"}, Case{"Intro", "I"}, Case{"", ""}, Case{"   ", ""},
                          Case{"verse 3", "V3"}, Case{"Pre-Chorus", "PC"}, Case{"Pre-chorus", "P"},
                          Case{"  Chorus   2  extra", "C2"}, Case{"후렴 2", "후2"}, Case{"élan", "É"}}) {
        EXPECT_EQ(SongText::shortName(c.name), c.brief) << c.name;
    }
    // A tag is the short name, a dash and the number passed in.
    EXPECT_EQ(SongText::tag("Pre-Chorus", 1), "PC-1");
    EXPECT_EQ(SongText::tag("Chorus", 3), "C-3");
}

TEST(SongTextEditing, OrderText) {
    EXPECT_EQ(SongText::orderText({"Verse 1", "Chorus", "Verse 2", "Chorus"}), "V1 C V2 C");
    // Interlude and Intro would both shorten to I, which could not be read back, so the order text
    // spells them out, as it does Turnaround.
    EXPECT_EQ(SongText::orderText({"Pre-Chorus", "Interlude", "Intro", "Turnaround", "Chorus 1"}),
              "PC Interlude Intro Turnaround C1");
    EXPECT_EQ(SongText::orderText({}), "");
    // What the order text says, the reader reads back.
    const std::vector<std::string> order = {"Verse 1", "Pre-Chorus 2", "Chorus", "Bridge",
                                            "Tag",     "Interlude",    "Ending"};
    // Going there and back has to give the full names again, so a new short form needs a matching
    // one in the reader.
    EXPECT_EQ(PastedSong::order(SongText::orderText(order)), order);
}

TEST(SongTextEditing, TextMode) {
    // The stored text mixes a CR LF, a forced break (U+2028) and trailing blanks, so the checks
    // show which of them the text editor touches.
    const std::string stored = "Verse 1\r\none\u2028two\nthree  \n";
    const std::string shown = SongText::shownInTextMode(stored);
    EXPECT_EQ(shown, "Verse 1\r\none \u23CE two\nthree  \n");
    // Text that was shown and not edited comes back as stored, byte for byte, so opening and
    // closing the editor changes nothing.
    EXPECT_EQ(SongText::fromTextMode(shown, stored), stored);
    EXPECT_EQ(SongText::fromTextMode("a ⏎ b", stored), "a\u2028b");
    // Spaces and tabs around the mark belong to the mark and go with it, however many were typed.
    EXPECT_EQ(SongText::fromTextMode("a\t⏎b⏎  c", ""), "a\u2028b\u2028c");
    // In this mode the visible mark makes a forced break. Separators that come in with pasted text
    // end a line instead.
    EXPECT_EQ(SongText::fromTextMode("pasted\u2029paragraph\u2028line", ""), "pasted\nparagraph\nline");
    EXPECT_EQ(SongText::newLines("a\u2028b\u2029c"), "a\nb\nc");
    EXPECT_EQ(SongText::newLines("plain"), "plain");
    // In the field of a single slide it is the other way round: each line end becomes a forced
    // break, since a plain line feed would split the slide's text into two song lines. Pieces are
    // trimmed and blank ones dropped.
    EXPECT_EQ(SongText::fromEditable("one\n  \ntwo "), "one\u2028two");
    EXPECT_EQ(SongText::fromEditable(" one\r\ntwo\u2028three\u2029four "), "one\u2028two\u2028three\u2028four");
    EXPECT_EQ(SongText::fromEditable("\n \n"), "");
}

// The screen of the layout that shows the line.
Screen screenOf(const std::string& text, std::int64_t line) {
    // Finds the screen through the real layout rather than building it by hand, so the edits get
    // the same line numbers that an editor would pass.
    for (const auto& section : SongLayout::layout(text)) {
        for (const Screen& screen : section.screens) {
            if (std::find(screen.lines.begin(), screen.lines.end(), line) != screen.lines.end()) return screen;
        }
    }
    // A function that returns a value cannot use a fatal assertion, so it records the failure and
    // returns an empty screen.
    ADD_FAILURE() << "no screen shows line " << line;
    return {};
}

TEST(SongTextEditing, ReplaceAScreenPairedLineByLineInPlace) {
    // Lines 3 and 5 make one screen, 4 and 6 the next.
    const std::string text =
        "Verse 1\n(check the next line: online)\n\n주님의 은혜\n놀라운 사랑\nGrace\u2028of the Lord\nWondrous love\n";
    const Screen screen = screenOf(text, 3);
    ASSERT_EQ(screen.lines, (std::vector<std::int64_t>{3, 5}));
    EXPECT_EQ(SongText::replace(text, screen, {.korean = " 주님의 크신 은혜 ", .english = "Great grace"}),
              "Verse 1\n\n주님의 크신 은혜\n놀라운 사랑\nGreat grace\nWondrous love\n");
    // Clearing the English deletes its line.
    EXPECT_EQ(SongText::replace(text, screen, {.korean = "주님의 은혜", .english = "  "}),
              "Verse 1\n\n주님의 은혜\n놀라운 사랑\nWondrous love\n");
    // The English as shown, its forced break read as a space, keeps the break.
    EXPECT_EQ(SongText::replace(text, screen, {.korean = "주님의 은혜", .english = "Grace of the Lord"}),
              "Verse 1\n\n주님의 은혜\n놀라운 사랑\nGrace\u2028of the Lord\nWondrous love\n");
}

TEST(SongTextEditing, AnEnglishLineWithAKoreanRepeatMarkIsEditedInPlace) {
    // The repeat mark puts Hangul into the English lines. They still have to pair as English, or
    // the edit would land on the wrong line.
    const std::string text = "Chorus\n영원히 (2번)\n주님과 함께\nForever (2번)\nWith the Lord\n";
    const Screen screen = screenOf(text, 1);
    ASSERT_EQ(screen.lines, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(SongText::replace(text, screen, {.korean = "영원히 (2번)", .english = "Evermore (2번)"}),
              "Chorus\n영원히 (2번)\n주님과 함께\nEvermore (2번)\nWith the Lord\n");
}

TEST(SongTextEditing, ReplaceAScreenByWritingItAgain) {
    const std::string text =
        "Verse 1\n첫 줄\nFirst line\n(check the next line)\n\n주님의 은혜\nGrace of the Lord\nChorus\nsing\n";
    const Screen screen = screenOf(text, 5);
    ASSERT_EQ(screen.lines, (std::vector<std::int64_t>{5, 6}));
    // Its check note goes too, and the new lines take the screen's place.
    EXPECT_EQ(SongText::replace(text, screen, {.korean = " 새 노래", .english = "A new song "}),
              "Verse 1\n첫 줄\nFirst line\n\n새 노래\nA new song\nChorus\nsing\n");
    // Lines 4 and 5 under a check note on line 2, a blank line 3 between: the new lines at index 3.
    const std::string noted = "Verse 1\nChorus\n(check the next line: spelling)\n\n주님의 은혜\nGrace of the Lord\n";
    const Screen fourAndFive = screenOf(noted, 4);
    ASSERT_EQ(fourAndFive.lines, (std::vector<std::int64_t>{4, 5}));
    // Compared as lines to make the index visible: the note at 2 is gone, the blank line moves up
    // to 2, and the new lines start at 3. The last, empty entry stands for the final line feed.
    EXPECT_EQ(SongText::lines(SongText::replace(noted, fourAndFive, {.korean = "새 노래", .english = "A new song"})),
              (std::vector<std::string>{"Verse 1", "Chorus", "", "새 노래", "A new song", ""}));
    // Written English first, it stays so.
    const std::string englishFirst = "Grace of the Lord\n주님의 은혜\n";
    EXPECT_EQ(
        SongText::replace(englishFirst, screenOf(englishFirst, 0), {.korean = "새 노래", .english = "A new song"}),
        "A new song\n새 노래\n");
    // Nothing left of the slide: the lines go.
    EXPECT_EQ(SongText::replace(text, screen, LyricPair{}), "Verse 1\n첫 줄\nFirst line\n\nChorus\nsing\n");
}

TEST(SongTextEditing, ChecksAddsAndMoves) {
    const std::string text = "(check the next line: one)\nVerse 1\nabc\ndef\nChorus\nghi\n";
    const Screen first = screenOf(text, 2);
    // Confirming a screen removes the note above it, here past the section label in between.
    EXPECT_EQ(SongText::checked(text, first), "Verse 1\nabc\ndef\nChorus\nghi\n");
    // This screen has no note of its own, and the note of the other one stays.
    EXPECT_EQ(SongText::checked(text, screenOf(text, 5)), text);

    // The number is a section's index. The new lines go behind the last line of section 0, before
    // the next label, Korean first.
    EXPECT_EQ(SongText::add(text, 0, {.korean = "주님", .english = "Lord"}),
              "(check the next line: one)\nVerse 1\nabc\ndef\n주님\nLord\nChorus\nghi\n");
    EXPECT_EQ(SongText::add("Verse 1\nabc\nBridge\n", 1, {.english = "new"}), "Verse 1\nabc\nBridge\nnew\n");
    // A text without a final line feed does not gain one.
    EXPECT_EQ(SongText::add("Verse 1\nabc", 0, {.english = "new"}), "Verse 1\nabc\nnew");
    // The text has two sections, so 2 and -1 name none and nothing is added.
    EXPECT_EQ(SongText::add(text, 2, {.english = "new"}), text);
    EXPECT_EQ(SongText::add(text, -1, {.english = "new"}), text);

    // Moved before a line, or to the end.
    EXPECT_EQ(SongText::move(text, screenOf(text, 5), 2),
              "(check the next line: one)\nVerse 1\nghi\nabc\ndef\nChorus\n");
    // At the end a blank line goes in first, which keeps the moved lines apart from ghi. The check
    // note stays where it was, unlike when a screen is replaced.
    EXPECT_EQ(SongText::move(text, first, std::nullopt),
              "(check the next line: one)\nVerse 1\nChorus\nghi\n\nabc\ndef");
    EXPECT_EQ(SongText::move(text, first, 3), text);
    // A target past the last line counts as the end.
    EXPECT_EQ(SongText::move(text, first, 99), "(check the next line: one)\nVerse 1\nChorus\nghi\n\nabc\ndef");
}

TEST(SongTextEditing, LinesOutsideTheTextLeaveItUnchanged) {
    const std::string text = "Verse 1\r\nabc\r\n";
    for (const Screen& screen : {Screen{.lines = {1, 9}}, Screen{.lines = {-1}}}) {
        EXPECT_EQ(SongText::replace(text, screen, {.english = "x"}), text);
        EXPECT_EQ(SongText::checked(text, screen), text);
        EXPECT_EQ(SongText::move(text, screen, 0), text);
    }
    EXPECT_EQ(SongText::replace(text, Screen{}, {.english = "x"}), text);
}

TEST(SongTextEditing, TheLineBeforeAPlace) {
    const auto sections = SongLayout::layout("abc\ndef\nChorus\nghi\njkl\nmno\n");
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(SongText::lineBefore(SongLayout::Place{1, 0}, sections), 2);
    EXPECT_EQ(SongText::lineBefore(SongLayout::Place{1, 1}, sections), 5);
    EXPECT_EQ(SongText::lineBefore(SongLayout::Place{0, 0}, sections), 0);
    // No place, and each place outside the layout, gives no line, which move takes as the end of
    // the text. Chorus has two screens, so its index 2 is already outside.
    EXPECT_EQ(SongText::lineBefore(std::nullopt, sections), std::nullopt);
    EXPECT_EQ(SongText::lineBefore(SongLayout::Place{2, 0}, sections), std::nullopt);
    EXPECT_EQ(SongText::lineBefore(SongLayout::Place{1, 2}, sections), std::nullopt);
    EXPECT_EQ(SongText::lineBefore(SongLayout::Place{1, -1}, sections), std::nullopt);
}

TEST(SongTextEditing, NewSectionsAndTheirNames) {
    // Blank lines at the end shrink to the one that parts the new label from the text. A text of
    // nothing but white space counts as empty, so no blank line comes before the label.
    EXPECT_EQ(SongText::addSection("la\n\n\n", "Bridge"), "la\n\nBridge\n");
    EXPECT_EQ(SongText::addSection("", "Verse 1"), "Verse 1\n");
    EXPECT_EQ(SongText::addSection(" \n\t\n", "Verse 1"), "Verse 1\n");

    // Takes the lowest free number, so the gap at 2 is filled before 4 is used. A bare name holds
    // the place of number 1: after Tag and Tag 2 comes Tag 3.
    EXPECT_EQ(SongText::nextName("Verse", {"Verse 1", "Verse 3"}), "Verse 2");
    EXPECT_EQ(SongText::nextName("Bridge", {}), "Bridge");
    EXPECT_EQ(SongText::nextName("Tag", {"Tag", "Tag 2"}), "Tag 3");
    EXPECT_EQ(SongText::nextName("Chorus", {"Chorus"}), "Chorus 2");
    // Chorusline merely starts with the same letters and does not count as a chorus.
    EXPECT_EQ(SongText::nextName("Chorus", {"Chorusline", "Verse 1"}), "Chorus");
}

TEST(SongTextEditing, SlideChecks) {
    EXPECT_EQ(fromRaw<SlideCheck>("words"), SlideCheck::words);
    EXPECT_EQ(fromRaw<SlideCheck>("Words"), std::nullopt);
    // Goes through the full list, so a check whose raw value does not read back fails here.
    for (SlideCheck check : kAllSlideChecks) EXPECT_EQ(fromRaw<SlideCheck>(rawValue(check)), check);
    // The count is the number of tags given, and it decides between "screen" and "screens".
    EXPECT_EQ(slideCheckLine(SlideCheck::noEnglish, {"V1-2", "C-1"}), "2 screens: No English (V1-2, C-1)");
    EXPECT_EQ(slideCheckLine(SlideCheck::tooLong, {"B-1"}), "1 screen: More than 3 lines (B-1)");
    EXPECT_EQ(label(SlideCheck::noKorean), "No Korean");
    EXPECT_EQ(label(SlideCheck::words), "Check the words");
}

}  // namespace
}  // namespace cantavo
