// Repeat marks written out as the lines are sung, the repeat note dropped, a section's lines paired
// into slides, and order labels matched to section names.
#include "worship/songs/WorshipLyrics.h"

#include <gtest/gtest.h>

#include "SongPrinters.h"
#include "core/Regex.h"
#include "worship/songs/LyricPatterns.h"

namespace cantavo {
namespace {

using WorshipLyrics::Expanded;

TEST(WorshipLyrics, WithoutRepeatNote) {
    struct Case {
        std::string line;
        std::string without;
    };
    for (const Case& c : {Case{"가나 (반복)", "가나"}, Case{"abc [ 반복 ]  ", "abc"}, Case{"(반복)", "(반복)"},
                          Case{"abc (반복) def", "abc (반복) def"}, Case{"abc\t(반복)", "abc"},
                          Case{"반복 없는 줄", "반복 없는 줄"}, Case{"la la", "la la"}, Case{"x (반복", "x (반복"}}) {
        EXPECT_EQ(WorshipLyrics::withoutRepeatNote(c.line), c.without) << c.line;
    }
}

TEST(WorshipLyrics, RepeatTimes) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> times;
    };
    for (const Case& c :
         {Case{"x3", 3}, Case{"(2x)", 2}, Case{"[x 2]", 2}, Case{" 2번 ", 2}, Case{"(2번)", 2}, Case{"×8", 8},
          Case{"* 4", 4}, Case{"2x", 2}, Case{"3 번", 3}, Case{"( 2 × )", 2}, Case{"x9", std::nullopt},
          Case{"x1", std::nullopt}, Case{"la x2", std::nullopt}, Case{"", std::nullopt}, Case{"   ", std::nullopt},
          Case{"x2x", std::nullopt}, Case{"x2!", std::nullopt}, Case{"2", std::nullopt}}) {
        EXPECT_EQ(WorshipLyrics::repeatTimes(c.text), c.times) << c.text;
    }
}

// Lines are matched against the repeat mark only where a mark may stand: every text the pattern
// matches, of up to four characters of a mark's alphabet and of five of its commonest, is found so.
TEST(WorshipLyrics, EveryRepeatMarkIsLookedFor) {
    const Regex mark(lyricpatterns::kRepeatMark);
    int matched = 0;
    const auto all = [&](const std::vector<std::string>& alphabet, int longest) {
        std::vector<std::string> texts = {""};
        for (int length = 1; length <= longest; ++length) {
            std::vector<std::string> longer;
            for (const std::string& text : texts) {
                for (const std::string& c : alphabet) longer.push_back(text + c);
            }
            for (const std::string& text : longer) {
                if (!mark.search(text)) continue;
                ++matched;
                EXPECT_TRUE(lyricpatterns::mayHoldRepeatMark(text)) << text;
            }
            texts = std::move(longer);
        }
    };
    all({" ", "\t", "\u3000", "x", "×", "*", "(", "[", ")", "]", "2", "9", "번", "a", ","}, 4);
    all({" ", "x", "(", ")", "2", "번", "a"}, 5);
    EXPECT_GT(matched, 500);
    EXPECT_FALSE(lyricpatterns::mayHoldRepeatMark("노래 1234"));
    EXPECT_FALSE(lyricpatterns::mayHoldRepeatMark("x2 at the start"));
    EXPECT_TRUE(lyricpatterns::mayHoldRepeatMark("la\u00a0(\u3000x 2 )"));
}

TEST(WorshipLyrics, Expanded) {
    struct Case {
        std::string line;
        Expanded expanded;
    };
    const std::vector<Case> cases = {
        {"la la x2", {"la la la la", std::nullopt, 2}},
        {"ab x3!", {"ab ab ab!", std::nullopt, 3}},
        {"x2 la", {"x2 la", std::nullopt, 1}},
        {"a x2 b x3", {"a a b b b", std::nullopt, 3}},
        {"amen (x2) hallelujah", {"amen amen hallelujah", std::nullopt, 2}},
        {"주 찬양해 2번", {"주 찬양해 주 찬양해", std::nullopt, 2}},
        {"holy (3번)", {"holy holy holy", std::nullopt, 3}},
        {"holy 2x", {"holy holy", std::nullopt, 2}},
        {"holy 2x more", {"holy 2x more", std::nullopt, 1}},
        // Two marks in a row: the second stays as written.
        {"sing x2 x3", {"sing sing x3", std::nullopt, 3}},
        {"no marks here", {"no marks here", std::nullopt, 1}},
        {"la x9", {"la x9", std::nullopt, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(WorshipLyrics::expanded(c.line), c.expanded) << c.line;
}

TEST(WorshipLyrics, ARepeatTooWideForOneLineIsSplit) {
    // Two copies of n letters and the space between them: 1.2 n + 0.28 em, split above 24.
    for (const auto& [letters, split] : {std::pair{19, false}, {20, true}, {41, true}}) {
        const std::string piece(static_cast<std::size_t>(letters), 'a');
        const Expanded e = WorshipLyrics::expanded(piece + " x2");
        EXPECT_EQ(e.inlineText, piece + " " + piece) << letters;
        EXPECT_EQ(e.times, 2);
        EXPECT_EQ(e.split.has_value(), split) << letters;
        if (split) {
            EXPECT_EQ(e.split, (std::vector<std::string>{piece, piece})) << letters;
        }
    }
    EXPECT_DOUBLE_EQ(WorshipLyrics::ems(std::string(19, 'a') + " " + std::string(19, 'a')), 23.08);
    EXPECT_DOUBLE_EQ(WorshipLyrics::ems(std::string(20, 'a') + " " + std::string(20, 'a')), 24.28);
    EXPECT_DOUBLE_EQ(WorshipLyrics::ems(std::string(41, 'a') + " " + std::string(41, 'a')), 49.48);

    // What follows the mark goes with the last copy.
    const std::string korean = "주님의 크신 은혜를 찬양합니다";
    EXPECT_EQ(WorshipLyrics::expanded(korean + " x2 아멘").split, (std::vector<std::string>{korean, korean + " 아멘"}));
    EXPECT_EQ(WorshipLyrics::expanded(korean + " x2!").split, (std::vector<std::string>{korean, korean + "!"}));
}

TEST(WorshipLyrics, SungLinesAlternateAKoreanLineAndItsTranslation) {
    // Short lines: each written out on its own line.
    EXPECT_EQ(WorshipLyrics::sung({{"주 찬양 x2", 3}, {"praise x2", 4}}),
              (std::vector<NumberedLine>{{"주 찬양 주 찬양", 3}, {"praise praise", 4}}));
    // Long enough to split: sung in turn, each copy keeping its own line's index.
    const std::string korean = "주님의 크신 은혜를 찬양합니다";
    const std::string english = "We will praise the great grace of our Lord";
    EXPECT_EQ(WorshipLyrics::sung({{korean + " x2", 3}, {english + " x2 (반복)", 4}}),
              (std::vector<NumberedLine>{{korean, 3}, {english, 4}, {korean, 3}, {english, 4}}));
    // One of them split is enough; the other is copied.
    EXPECT_EQ(WorshipLyrics::sung({{korean + " x2", 0}, {"praise x2", 1}}),
              (std::vector<NumberedLine>{{korean, 0}, {"praise", 1}, {korean, 0}, {"praise", 1}}));
    // Different counts: each on its own.
    EXPECT_EQ(WorshipLyrics::sung({{korean + " x2", 0}, {"praise x3", 1}}),
              (std::vector<NumberedLine>{{korean, 0}, {korean, 0}, {"praise praise praise", 1}}));
    // Two English lines are no line and its translation.
    EXPECT_EQ(WorshipLyrics::sung({{english + " x2", 0}, {english + " x2", 1}}),
              (std::vector<NumberedLine>{{english, 0}, {english, 0}, {english, 1}, {english, 1}}));
    // A short pair repeated, then a long one: each translation stays with its own line.
    const auto twoPairs =
        WorshipLyrics::sung({{"주 찬양 x2", 0}, {"praise x2", 1}, {korean + " x2", 2}, {english + " x2", 3}});
    EXPECT_EQ(twoPairs,
              (std::vector<NumberedLine>{
                  {"주 찬양 주 찬양", 0}, {"praise praise", 1}, {korean, 2}, {english, 3}, {korean, 2}, {english, 3}}));
    // An English line counted the Korean way ("2번") is still the translation.
    EXPECT_EQ(WorshipLyrics::sung({{"주 찬양 2번", 0}, {english + " 2번", 1}}),
              (std::vector<NumberedLine>{{"주 찬양", 0}, {english, 1}, {"주 찬양", 0}, {english, 1}}));
    EXPECT_FALSE(WorshipLyrics::isKoreanAsSung("Forever (2번)"));
    EXPECT_FALSE(WorshipLyrics::isKoreanAsSung("Lord (반복)"));
    EXPECT_TRUE(WorshipLyrics::isKoreanAsSung("영원히 (2번)"));
    // The repeat note goes; an English line ending in "(반복)" stays English.
    EXPECT_EQ(WorshipLyrics::sung({{"주님 (반복)", 0}, {"Lord (반복)", 1}}),
              (std::vector<NumberedLine>{{"주님", 0}, {"Lord", 1}}));
}

TEST(WorshipLyrics, PairsLeaveNotesAndBlankLinesOut) {
    const auto pairs = WorshipLyrics::pairs(
        {{"(check the chords)", 0}, {"  ", 1}, {"주님의 은혜", 2}, {"", 3}, {"  Grace of the Lord  ", 4}}, {});
    EXPECT_EQ(pairs, (std::vector<LyricPair>{{.korean = "주님의 은혜", .english = "Grace of the Lord"}}));
}

TEST(WorshipLyrics, SectionForALabel) {
    using Names = std::vector<std::string>;
    struct Case {
        std::string label;
        Names names;
        std::optional<std::string> found;
    };
    const std::vector<Case> cases = {
        {"Chorus 2", {"Verse 1", "Chorus"}, "Chorus"},
        {"Verse 2", {"Verse"}, std::nullopt},
        {"Verse", {"Verse 1", "Verse 2"}, "Verse 1"},
        {"Chorus 2", {"Chorus", "Chorus 3"}, std::nullopt},
        {"Intro", {"Intro"}, "Intro"},
        {"Intro", {"Intro 1"}, std::nullopt},
        {"chorus", {"Chorus"}, std::nullopt},
        {"Chorus 1", {"Chorus"}, "Chorus"},
        {"Verse 1", {"Verse"}, "Verse"},
        {"Verse 01", {"Verse"}, "Verse"},
        {"Bridge", {"Verse 1"}, std::nullopt},
        {"Chorus 3", {"Chorus", "Chorus 2"}, std::nullopt},
        {"Tag 2", {"Tag", "Tag two"}, "Tag"},
        // A number of other digits or too long to read: it may name the first of its kind.
        {"Chorus \u0663", {"Chorus 1"}, "Chorus 1"},
        {"Chorus 99999999999999999999", {"Chorus 1", "Chorus"}, "Chorus 1"},
        {"Chorus 99999999999999999999", {"Chorus"}, std::nullopt},
        {"interlude 2", {"Interlude"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(WorshipLyrics::sectionFor(c.label, c.names), c.found) << c.label;
}

TEST(WorshipLyrics, OrderAndUnmatched) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(WorshipLyrics::order({}, {"Verse 1", "Chorus"}), (Names{"Verse 1", "Chorus"}));
    EXPECT_EQ(WorshipLyrics::order({"Verse", "Chorus 2", "Intro", "Chorus", "Bridge"}, {"Verse 1", "Chorus"}),
              (Names{"Verse 1", "Chorus", "Chorus"}));
    EXPECT_EQ(WorshipLyrics::unmatched({"Verse 1", "Bridge", "Intro", "Bridge"}, {"Verse 1"}), (Names{"Bridge"}));
    EXPECT_EQ(WorshipLyrics::unmatched({"Tag", "BLANK 2", "Vamp", "Tag"}, {}), (Names{"Tag", "Vamp"}));
    EXPECT_TRUE(WorshipLyrics::unmatched({}, {"Verse 1"}).empty());
}

}  // namespace
}  // namespace cantavo
