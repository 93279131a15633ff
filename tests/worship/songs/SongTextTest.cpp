// The pieces every reader of song text stands on: where lines end, forced breaks kept and found
// again, which lines are Korean and how wide, one slide from written lines, and the rule that pairs
// Korean and English lines into screens.
#include "worship/songs/SongText.h"

#include <gtest/gtest.h>

#include "SongPrinters.h"

#include "worship/songs/SongLayout.h"
#include "worship/songs/WorshipLyrics.h"

namespace cantavo {
namespace {

// U+2028, the forced break inside a line, kept as a string so that the tests can join it into
// their texts.
const std::string kBreak = "\u2028";

TEST(SongText, KoreanLinesAndWidths) {
    EXPECT_FALSE(WorshipLyrics::isKorean("abc"));
    // One Hangul syllable is enough to make a mixed line Korean.
    EXPECT_TRUE(WorshipLyrics::isKorean("abc 가"));
    // Jamo alone are no Korean line, but they are as wide as syllables.
    const std::string jamo = "\u1100\u1161\u11A8";
    EXPECT_FALSE(WorshipLyrics::isKorean(jamo));
    EXPECT_FALSE(WorshipLyrics::isKorean("\u3131\u314F"));
    EXPECT_DOUBLE_EQ(WorshipLyrics::ems(jamo), 3.0);

    struct Case {
        std::string text;
        double ems;
    };
    // A width is a sum over code points. In "ab c" three letters at 0.6 and a space at 0.28 give
    // 2.08. An accent written as its own code point adds another 0.6, so the two spellings of the
    // same letter differ. A byte that is no valid UTF-8 counts like a letter instead of failing.
    for (const Case& c :
         {Case{"ab c", 2.08}, Case{"", 0.0}, Case{"주님", 2.0}, Case{"主", 1.0}, Case{"Ａ", 1.0}, Case{"\u00e9", 0.6},
          Case{"e\u0301", 1.2}, Case{"\t", 0.6}, Case{"\u3000", 1.0}, Case{"\xff", 0.6}}) {
        EXPECT_EQ(WorshipLyrics::ems(c.text), c.ems) << c.text;
    }
}

TEST(SongText, LineEnds) {
    // The literal is cut after \x0b and \x0c because a hex escape takes in each hex digit that
    // follows, and the e or f would become part of it. CR and LF each end a line here, so the pair
    // leaves an empty line between c and d. The forced break does not cut.
    EXPECT_EQ(SongText::linesAtLineEnds("a\nb\rc\r\nd\x0b"
                                        "e\x0c"
                                        "f\u0085g\u2029h" +
                                        kBreak + "i"),
              (std::vector<std::string>{"a", "b", "c", "", "d", "e", "f", "g", "h" + kBreak + "i"}));
    EXPECT_EQ(SongText::linesAtLineEnds(""), std::vector<std::string>{""});
    // The editors' lines: CR LF and a lone CR are line feeds, nothing else cuts.
    EXPECT_EQ(SongText::lines("a\r\nb\rc\n\nd\u2029e\u0085f"),
              (std::vector<std::string>{"a", "b", "c", "", "d\u2029e\u0085f"}));
    // A final line feed leaves an empty last line. Joining the lines puts it back, but a CR LF
    // comes back as a plain line feed.
    EXPECT_EQ(SongText::lines("a\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(SongText::joined(SongText::lines("a\r\nb\n")), "a\nb\n");
}

TEST(SongText, BreakMap) {
    // An entry needs a break with text on both sides. The second line has breaks just at its edges
    // and gets none. The last line loses its outer blanks and its leading break and is kept under
    // its index, 3.
    const std::vector<std::string> lines = {
        "one" + kBreak + "two",
        kBreak + " edges only " + kBreak,
        "plain",
        " \t" + kBreak + "a" + kBreak + "b \t",
    };
    EXPECT_EQ(SongText::breaks(lines), (SongText::Breaks{{0, "one" + kBreak + "two"}, {3, "a" + kBreak + "b"}}));
}

TEST(SongText, BrokenAgain) {
    const std::string typed = "a" + kBreak + "b" + kBreak + "c";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> typed;
        std::string broken;
    };
    // With its breaks read as spaces the typed line is "a b c". A text that equals this, or its
    // tail, gets the breaks back: "b c" regains the one between b and c. The double space in the
    // last case matches no tail, so the text stays as it is.
    const std::vector<Case> cases = {
        {"nothing typed", "x", std::nullopt, "x"},
        {"the line as typed", "a b c", typed, typed},
        {"the reader cut the front off", "b c", typed, "b" + kBreak + "c"},
        {"changed since", "x y", "x z", "x y"},
        {"changed at the cut", "b  c", typed, "b  c"},
    };
    for (const Case& c : cases) EXPECT_EQ(SongText::broken(c.text, c.typed), c.broken) << c.name;

    // The pieces are trimmed and empty ones dropped. When fewer than two are left there is nothing
    // to break, and the result is empty.
    EXPECT_EQ(SongText::brokenLines("one" + kBreak + " two " + kBreak + kBreak),
              (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(SongText::brokenLines("one two"));
    EXPECT_FALSE(SongText::brokenLines("one" + kBreak + "  "));
}

TEST(SongText, OneSlideFromWrittenLines) {
    // A written line carries its text twice: as read, with spaces, and with the forced breaks. The
    // plain one gives the pair's text, the other its separate lines.
    const LyricPair pair = LyricPair::fromWritten(WrittenLine{"ab cd", "ab" + kBreak + "cd"}, {{"x y", "x y"}});
    EXPECT_EQ(pair.korean, "ab cd");
    EXPECT_EQ(pair.koreanLines, (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(pair.english, "x y");
    // The two languages are independent: breaks in the Korean do not give the English separate
    // lines.
    EXPECT_FALSE(pair.englishLines);

    // No input leaves each member absent, not an empty string.
    const LyricPair none = LyricPair::fromWritten(std::nullopt, {});
    EXPECT_FALSE(none.korean || none.english || none.koreanLines || none.englishLines);

    // One broken English line among others: its pieces, and the others whole.
    const LyricPair english = LyricPair::fromWritten(
        std::nullopt, {{"first", "first"}, {"one two", "one" + kBreak + "two"}, {"last", "last"}});
    EXPECT_EQ(english.english, "first one two last");
    EXPECT_EQ(english.englishLines, (std::vector<std::string>{"first", "one", "two", "last"}));
}

// Numbers the lines by their position, so the numbers in an expected screen can be read as indexes
// into the case's list.
std::vector<NumberedLine> numbered(const std::vector<std::string>& texts) {
    std::vector<NumberedLine> out;
    for (std::size_t i = 0; i < texts.size(); ++i) out.push_back({texts[i], static_cast<std::int64_t>(i)});
    return out;
}

// The part of a screen that the pairing decides, in a form that compares with a single operator.
struct Shown {
    std::optional<std::string> korean;
    std::optional<std::string> english;
    std::vector<std::int64_t> lines;
    bool operator==(const Shown&) const = default;
};

// Shows the number of lines, not which they are, so two values can print alike and still differ.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << "(" << s.korean.value_or("-") << " | " << s.english.value_or("-") << " | " << s.lines.size() << ")";
}

std::vector<Shown> shown(const std::vector<SongLayout::Screen>& screens) {
    std::vector<Shown> out;
    for (const auto& screen : screens) {
        // The pairing alone has to leave written unset. Checked here, it holds for each case.
        EXPECT_FALSE(screen.written);
        out.push_back({screen.pair.korean, screen.pair.english, screen.lines});
    }
    return out;
}

TEST(SongText, PairedScreens) {
    const std::string k1 = "주님의 은혜", k2 = "놀라운 사랑", e1 = "Grace of the Lord", e2 = "Wondrous love";
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<Shown> screens;
    };
    // Equal runs pair line by line, as in K1 K2 E1 E2. When the Korean run is longer, the early
    // lines stand alone and the last takes the English. Surplus English after one Korean line
    // joins it, as in K1 E1 E2. English alone goes two lines to a screen, so three lines give two
    // screens. English written first goes with the Korean that follows.
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"three English lines", {"a", "b", "c"}, {{std::nullopt, "a b", {0, 1}}, {std::nullopt, "c", {2}}}},
        {"K1 E1", {k1, e1}, {{k1, e1, {0, 1}}}},
        {"K1 K2 E1 E2: line by line", {k1, k2, e1, e2}, {{k1, e1, {0, 2}}, {k2, e2, {1, 3}}}},
        {"K1 K2 E1", {k1, k2, e1}, {{k1, std::nullopt, {0}}, {k2, e1, {1, 2}}}},
        {"K1 E1 E2", {k1, e1, e2}, {{k1, e1 + " " + e2, {0, 1, 2}}}},
        {"K1 E1 K2 E2", {k1, e1, k2, e2}, {{k1, e1, {0, 1}}, {k2, e2, {2, 3}}}},
        {"K1 K2 E1 E2 K1: the last Korean alone",
         {k1, k2, e1, e2, k1},
         {{k1, e1, {0, 2}}, {k2, e2, {1, 3}}, {k1, std::nullopt, {4}}}},
        {"E1 K1 E2 K2", {e1, k1, e2, k2}, {{k1, e1, {0, 1}}, {k2, e2, {2, 3}}}},
        {"E1 E2 K1 K2", {e1, e2, k1, k2}, {{k1, e1 + " " + e2, {0, 1, 2}}, {k2, std::nullopt, {3}}}},
        {"E1 K1 E2", {e1, k1, e2}, {{k1, e1, {0, 1}}, {std::nullopt, e2, {2}}}},
    };
    // The empty break map keeps forced breaks out of these cases.
    for (const Case& c : cases) EXPECT_EQ(shown(SongLayout::pairedScreens(numbered(c.lines), {})), c.screens) << c.name;
}

TEST(SongText, PairedScreensDrawForcedBreaks) {
    // The break map holds the lines as typed; the numbered lines are them as read.
    const SongText::Breaks breaks = {{0, "주님" + kBreak + "은혜"}, {1, "one" + kBreak + "two"}};
    // The map is looked up by a line's number, and its entry is used when the text still matches
    // it.
    const auto screens = SongLayout::pairedScreens({{"주님 은혜", 0}, {"one two", 1}}, breaks);
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].pair.korean, "주님 은혜");
    EXPECT_EQ(screens[0].pair.koreanLines, (std::vector<std::string>{"주님", "은혜"}));
    EXPECT_EQ(screens[0].pair.english, "one two");
    EXPECT_EQ(screens[0].pair.englishLines, (std::vector<std::string>{"one", "two"}));
    // A line that changed since it was typed loses its breaks.
    const auto changed = SongLayout::pairedScreens({{"one three", 1}}, breaks);
    EXPECT_FALSE(changed[0].pair.englishLines);
}

}  // namespace
}  // namespace cantavo
