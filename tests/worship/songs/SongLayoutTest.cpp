// A song text laid out as the projector's screens: each screen's lines and its form as typed, the
// check notes that flag a screen, keeping the selection on a screen after an edit, and the one-line
// summary of the song list.
#include "worship/songs/SongLayout.h"

#include <gtest/gtest.h>

#include "SongPrinters.h"

namespace cantavo {
namespace {

using SongLayout::Screen;
using Lines = std::vector<std::int64_t>;

TEST(SongLayout, SectionsAndScreens) {
    // The checks below use line numbers from zero: 0 and 1 are the first pair, 2 is blank, 3 the
    // label, 4 and 5 Korean, 6 and 7 English, and 8 the note.
    const std::string text =
        "주님의 은혜\nGrace of the Lord\n\nChorus\n놀라운 사랑\n크신 사랑\nWondrous love\nGreat love\n(check the "
        "chords)\n";
    const auto sections = SongLayout::layout(text);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].name, "Verse 1");
    // "Verse 1" was supplied for the opening lines and not typed, so there is no line to point to.
    EXPECT_EQ(sections[0].labelLine, std::nullopt);
    ASSERT_EQ(sections[0].screens.size(), 1u);
    EXPECT_EQ(sections[0].screens[0].pair, (LyricPair{.korean = "주님의 은혜", .english = "Grace of the Lord"}));
    EXPECT_EQ(sections[0].screens[0].lines, (Lines{0, 1}));
    // Nothing is kept here when the screen shows the lines just as they were typed.
    EXPECT_FALSE(sections[0].screens[0].written);
    EXPECT_EQ(sections[1].name, "Chorus");
    EXPECT_EQ(sections[1].labelLine, 3);
    ASSERT_EQ(sections[1].screens.size(), 2u);
    EXPECT_EQ(sections[1].screens[0].lines, (Lines{4, 6}));
    EXPECT_EQ(sections[1].screens[1].lines, (Lines{5, 7}));
    // A label without lines is a section without screens.
    const auto empty = SongLayout::layout("Verse 1\nabc\nBridge\n");
    // The layout keeps the bridge so its label can still be found in the text, while
    // PastedSong::song leaves such a section out.
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_TRUE(empty[1].screens.empty());
    EXPECT_EQ(empty[1].labelLine, 2);
    EXPECT_TRUE(SongLayout::layout("").empty());
}

TEST(SongLayout, TheWrittenFormOfAScreen) {
    const auto repeat = SongLayout::layout("la la x2\n");
    ASSERT_EQ(repeat.size(), 1u);
    ASSERT_EQ(repeat[0].screens.size(), 1u);
    // The screen shows the repeat sung out, and the typed form with its mark is kept beside it.
    EXPECT_EQ(repeat[0].screens[0].pair.english, "la la la la");
    ASSERT_TRUE(repeat[0].screens[0].written);
    EXPECT_EQ(repeat[0].screens[0].written->english, "la la x2");
    EXPECT_FALSE(repeat[0].screens[0].written->korean);

    // Copies of one line show it once; "(반복)" alone does not make an English line Korean.
    const std::string longLine = "We will praise the great grace of our Lord";
    const auto split = SongLayout::layout("주 찬양 (반복)\n" + longLine + " x3 (반복)\n");
    ASSERT_EQ(split[0].screens.size(), 1u);
    EXPECT_EQ(split[0].screens[0].pair,
              (LyricPair{.korean = "주 찬양", .english = longLine + " " + longLine + " " + longLine}));
    // The English line is used three times on this screen but is listed once.
    EXPECT_EQ(split[0].screens[0].lines, (Lines{0, 1}));
    EXPECT_EQ(split[0].screens[0].written, (LyricPair{.korean = "주 찬양 (반복)", .english = longLine + " x3 (반복)"}));
    // English alone, the copies fill two lines a screen: the line stands on both screens.
    const auto english = SongLayout::layout(longLine + " x3\n");
    // Two copies fit on the first screen and the third goes to the next.
    ASSERT_EQ(english[0].screens.size(), 2u);
    EXPECT_EQ(english[0].screens[0].pair.english, longLine + " " + longLine);
    EXPECT_EQ(english[0].screens[0].lines, Lines{0});
    EXPECT_EQ(english[0].screens[1].pair.english, longLine);
    EXPECT_EQ(english[0].screens[1].lines, Lines{0});
    // The second screen shows one copy, yet its typed form is the whole line with "x3", as there
    // is no smaller piece of text to edit.
    EXPECT_EQ(english[0].screens[1].written, (LyricPair{.english = longLine + " x3"}));

    // Nor does a repeat mark written the Korean way.
    const auto counted = SongLayout::layout("영원히 (2번)\nForever (2번)\n");
    ASSERT_EQ(counted[0].screens.size(), 1u);
    // Each side is written out by its own mark, so both languages have the line twice.
    EXPECT_EQ(counted[0].screens[0].pair, (LyricPair{.korean = "영원히 영원히", .english = "Forever Forever"}));
    EXPECT_EQ(counted[0].screens[0].written, (LyricPair{.korean = "영원히 (2번)", .english = "Forever (2번)"}));

    // A forced break is kept as typed.
    const auto broken = SongLayout::layout("one\u2028two\n");
    EXPECT_EQ(broken[0].screens[0].pair.englishLines, (std::vector<std::string>{"one", "two"}));
    // The shown text has a space where the break was typed, so the typed form differs and is kept.
    EXPECT_EQ(broken[0].screens[0].written, (LyricPair{.english = "one\u2028two"}));
}

TEST(SongLayout, Doubts) {
    const std::string text = "(check the next line: found online)\n\nVerse 1\nabc\ndef\n";
    EXPECT_EQ(SongLayout::doubts(text), (std::map<std::int64_t, std::string>{{3, "found online"}}));
    struct Case {
        const char* name;
        std::string text;
        std::map<std::int64_t, std::string> doubts;
    };
    // The number in each expected map is the flagged lyric line, not the line of the note. The
    // reason is the text after the colon without the spaces around it, and it is empty when there
    // is none. A note is used up by the first lyric line below it.
    const std::vector<Case> cases = {
        {"a note without a reason", "(check the next line)\nabc\n", {{1, ""}}},
        {"a later note replaces an earlier one",
         "(check the next line: one)\n(check the next line:  two )\n(a note)\nabc\n",
         {{3, "two"}}},
        {"a note with no lyric line below", "abc\n(check the next line: late)\n\n", {}},
        {"a note flags one line", "(check the next line: x)\nabc\ndef\n", {{1, "x"}}},
        {"no colon: no reason", "(check the next line please)\nabc\n", {{1, ""}}},
        {"an unclosed note is lyrics", "(check the next line\nabc\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SongLayout::doubts(c.text), c.doubts) << c.name;

    const auto sections = SongLayout::layout("(check the next line)\nabc\n");
    ASSERT_EQ(sections.size(), 1u);
    // An empty text still means the screen is flagged, only without a reason. A screen that is not
    // flagged gives no value at all, so callers must not treat the two alike.
    EXPECT_EQ(SongLayout::doubt(sections[0].screens[0], SongLayout::doubts("(check the next line)\nabc\n")), "");
    EXPECT_EQ(SongLayout::doubt(Screen{.lines = {1, 2, 5}}, {{1, "one"}, {2, ""}, {5, "three"}}), "one, three");
    EXPECT_EQ(SongLayout::doubt(Screen{.lines = {1}}, {{2, "two"}}), std::nullopt);
}

TEST(SongLayout, SameAbove) {
    const Screen fifth{.lines = {5, 6}};
    const std::string before = "0\n1\n2\n3\n4\n5\n6\n";
    EXPECT_TRUE(SongLayout::sameAbove(fifth, before, before));
    EXPECT_TRUE(SongLayout::sameAbove(fifth, before, "0\n1\n2\n3\n4\nfive\nsix\nseven\n"));
    // The new text ends before the screen's first line, so what was above it is no longer all
    // there.
    EXPECT_FALSE(SongLayout::sameAbove(fifth, before, "0\n1\n2\n"));
    EXPECT_FALSE(SongLayout::sameAbove(fifth, before, "0\n1\ntwo\n3\n4\n5\n6\n"));
    // A screen without lines has nothing above it that could have changed.
    EXPECT_TRUE(SongLayout::sameAbove(Screen{}, before, "anything"));
    // Line ends are not compared, so a text with CR LF equals the same one with plain line breaks.
    EXPECT_TRUE(SongLayout::sameAbove(fifth, "0\r\n1\r\n2\r\n3\r\n4\r\n5", before));
}

TEST(SongLayout, ResolveKeepsTheSelection) {
    // Takes the screen that was selected, its old place as section and screen index, the new
    // layout, and whether the text above it is unchanged.
    const Screen chorus{.pair = {.english = "sing"}, .lines = {3}};
    const Screen other{.pair = {.english = "other"}, .lines = {1}};
    const std::vector<SongLayout::Section> once = {{"Verse 1", std::nullopt, {other}}, {"Chorus", 2, {chorus}}};
    // Still there, once: kept where it was, whatever was above.
    EXPECT_EQ(SongLayout::resolve(chorus, {1, 0}, once, false), (SongLayout::Resolved{1, 0, chorus}));
    // Moved: found again by its slide.
    const Screen moved{.pair = {.english = "sing"}, .lines = {7}};
    EXPECT_EQ(SongLayout::resolve(chorus, {1, 0}, {{"Verse 1", std::nullopt, {other, moved}}}, false),
              (SongLayout::Resolved{0, 1, moved}));
    // Twice: kept only when the text above is the same.
    const Screen again{.pair = {.english = "sing"}, .lines = {5}};
    const std::vector<SongLayout::Section> twice = {{"Chorus", 2, {chorus, again}}};
    EXPECT_EQ(SongLayout::resolve(chorus, {0, 0}, twice, true), (SongLayout::Resolved{0, 0, chorus}));
    // Both copies look alike, and with changed text above either could be the one meant, so none
    // is picked.
    EXPECT_EQ(SongLayout::resolve(chorus, {0, 0}, twice, false), std::nullopt);
    EXPECT_EQ(SongLayout::resolve(chorus, {0, 1}, twice, true), std::nullopt);
    // Gone.
    EXPECT_EQ(SongLayout::resolve(chorus, {0, 0}, {{"Verse 1", std::nullopt, {other}}}, true), std::nullopt);
    // A place outside the layout.
    EXPECT_EQ(SongLayout::resolve(chorus, {-1, 0}, once, true), (SongLayout::Resolved{1, 0, chorus}));
    // With two copies the place is what decides between them, and this one points at nothing.
    EXPECT_EQ(SongLayout::resolve(chorus, {4, 9}, twice, true), std::nullopt);
    // The written form tells screens apart.
    const Screen typed{.pair = {.english = "sing"}, .lines = {3}, .written = LyricPair{.english = "sing x1"}};
    // Both show "sing", but one was typed "sing x1", so they are different screens.
    EXPECT_EQ(SongLayout::resolve(chorus, {0, 0}, {{"Chorus", 2, {typed}}}, true), std::nullopt);
}

TEST(SongLayout, Summary) {
    struct Case {
        std::string text;
        std::string summary;
    };
    for (const Case& c : {
             // Different sections are counted, not the times they are sung: the second chorus
             // label adds nothing. In the next row "Pre-Chorus 2" is a count of two pre-choruses,
             // not a name, and the bridge is no longer mentioned after two kinds. Labels without
             // lyrics count for nothing, so such a text reads the same as an empty one.
             Case{"Verse 1\nabc\nChorus\ndef\nVerse 2\nghi\nChorus\n", "Verses 2, Chorus 1"},
             Case{"Verse 1\nabc\nPre-Chorus 2\ndef\nPre-Chorus\nghi\nBridge\n", "Verses 1, Pre-Chorus 2"},
             Case{"Chorus\nabc\nChorus 2\ndef\nTag\nghi\n", "Chorus 2, Tag 1"},
             Case{"", "No lyrics yet"},
             Case{"Verse 1\nChorus\n(a note)\n", "No lyrics yet"},
             Case{"abc\n", "Verses 1"},
         }) {
        EXPECT_EQ(SongLayout::summary(c.text), c.summary) << c.text;
    }
}

}  // namespace
}  // namespace cantavo
