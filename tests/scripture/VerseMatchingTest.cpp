/*
 * Pins down, with literal inputs, how text is cut into character and word pairs, how a run of
 * neighbouring verses is chosen for a line, and how part of a verse is located, cut out and
 * extended. The run scores come from callbacks, so the choice is tested apart from the pair
 * counting. Positions within a verse are fractions from 0 to 1, which span returns and slice
 * takes. The tests share no state.
 */
#include "scripture/VerseMatching.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

// Sorted, so that an expected list does not depend on the order in which the pairs are stored.
std::vector<std::string> texts(const CharacterPairs& pairs) {
    std::vector<std::string> out;
    for (auto pair : pairs) out.push_back(Scripture::pairText(pair));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(VerseMatching, UnitsOfAText) {
    // Spaces and punctuation go before pairing, so pairs cross word gaps: 주님은혜A1 has six
    // characters and gives five pairs, 님은 and 혜A among them.
    EXPECT_EQ(texts(Scripture::bigrams("주님, 은혜 A1")),
              (std::vector<std::string>{"A1", "님은", "은혜", "주님", "혜A"}));
    // One character is left, too few for a pair.
    EXPECT_TRUE(Scripture::bigrams("가 !").empty());
    // The curly apostrophe is dropped without splitting the word, and capitals are lowered.
    EXPECT_EQ(Scripture::wordPairs("Don’t be afraid"), (WordPairs{"be afraid", "dont be"}));
    EXPECT_EQ(Scripture::wordPairs("For God so"), (WordPairs{"for god", "god so"}));
    EXPECT_TRUE(Scripture::wordPairs("Amen.").empty());
}

TEST(VerseMatching, ARunIsReplacedOnlyByAClearlyBetterOne) {
    // Runs 0, 0-1 and 1 of a two-verse list, for a line of 100 units.
    const std::vector<PreparedVerse> verses{{"요한복음", 3, 16, "", std::nullopt},
                                            {"요한복음", 3, 17, "", std::nullopt}};
    // Against 90/100 of the line and 90/94 of the run: 91 with 182 units gains too little on the
    // line for its 0.50; 93 wins despite 1000 units; 89 wins because 89/91 is 0.978 against 0.957.
    struct Row {
        std::size_t common;
        std::size_t units;
        std::size_t expectedLast;
    };
    // The first run has precision 0.90 and recall 0.95; the second (0-1) challenges it.
    for (const Row& row : {Row{91, 182, 0}, Row{93, 1000, 1}, Row{89, 91, 1}}) {
        auto best = Scripture::bestRun(100, verses,
                                       [&](std::size_t first, std::size_t last) -> std::pair<std::size_t, std::size_t> {
                                           if (first == 0 && last == 0) return {90, 94};  // 90 / 94.7... recall 0.957
                                           if (first == 0 && last == 1) return {row.common, row.units};
                                           return {0, 10};
                                       });
        ASSERT_TRUE(best);
        EXPECT_EQ(best->last, row.expectedLast) << row.common;
    }
    // Runs do not join verses of another chapter, numbers that skip, or more than three verses.
    const std::vector<PreparedVerse> apart{{"요한복음", 3, 16, "", {}}, {"요한복음", 4, 17, "", {}},
                                           {"요한복음", 4, 19, "", {}}, {"요한복음", 4, 20, "", {}},
                                           {"요한복음", 4, 21, "", {}}, {"요한복음", 4, 22, "", {}}};
    std::size_t longest = 0;
    // The checks sit in the callback, so they see each run that is scored, not just the winner.
    // Verses 19 to 22 would make a run of four.
    Scripture::bestRun(10, apart, [&](std::size_t first, std::size_t last) -> std::pair<std::size_t, std::size_t> {
        longest = std::max(longest, last - first + 1);
        EXPECT_FALSE(first == 0 && last > 0);
        EXPECT_FALSE(first == 1 && last > 1);
        return {1, 1};
    });
    EXPECT_EQ(longest, 3u);
    // With no units on either side there is no run to return.
    EXPECT_FALSE(Scripture::bestRun(0, apart, [](std::size_t, std::size_t) {
        return std::pair<std::size_t, std::size_t>{0, 0};
    }));
}

TEST(VerseMatching, SpansSlicesAndTails) {
    const std::string verse = "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니";
    EXPECT_EQ(Scripture::span(verse, verse), (TextSpan{0, 1}));
    TextSpan middle = Scripture::span("이처럼 사랑하사", verse);
    EXPECT_GT(middle.lower, 0.2);
    EXPECT_LT(middle.upper, 0.8);
    // With nothing in common, the span falls back to the whole verse.
    EXPECT_EQ(Scripture::span("전혀 다른 말", verse), (TextSpan{0, 1}));

    EXPECT_EQ(Scripture::slice(verse, middle.lower, middle.upper), "이처럼 사랑하사");
    // 0.55 and 0.6 both end inside 사랑하사; only the one nearer its end keeps the word.
    EXPECT_EQ(Scripture::slice(verse, 0.34, 0.55), "이처럼");         // the cut last word is left out
    EXPECT_EQ(Scripture::slice(verse, 0.4, 0.6), "이처럼 사랑하사");  // the cut first word is taken whole
    EXPECT_EQ(Scripture::slice("  가  ", 0, 1), "가");

    // 0.9 falls inside the last word, which still counts as an amen despite its full stop.
    EXPECT_TRUE(Scripture::uncoveredTailIsAmen("은혜가 있을지어다 아멘.", 0.9));
    EXPECT_FALSE(Scripture::uncoveredTailIsAmen("은혜가 있을지어다 모두에게", 0.7));
    // Nothing is uncovered at 1, so the words do not matter.
    EXPECT_TRUE(Scripture::uncoveredTailIsAmen("무엇이든", 1));

    // The verse's own spelling replaces the misheard 사량하사, and only the words heard after it are
    // added.
    EXPECT_EQ(Scripture::withHeardTail("이처럼 사랑하사", "이처럼 사량하사 그러니까 여러분"),
              "이처럼 사랑하사 그러니까 여러분");
    EXPECT_EQ(Scripture::withHeardTail("이처럼 사랑하사", "이처럼 사랑"), "이처럼 사랑하사");
    EXPECT_EQ(Scripture::withHeardTail("이처럼 사랑하사", "오늘 말씀"), "이처럼 사랑하사");
}

TEST(VerseMatching, ReferencesAndTextsOfAMatch) {
    VerseMatch match{{{"요한복음", 3, 16, "하나님이", "For God"}, {"요한복음", 3, 17, "그 아들을", std::nullopt}},
                     true,
                     {},
                     1,
                     1,
                     {}};
    EXPECT_EQ(match.reference(), "요한복음 3:16-17");
    EXPECT_EQ(match.korean(), "하나님이 그 아들을");
    // One verse without English leaves the whole match without it, rather than with half a text.
    EXPECT_EQ(match.english(), std::nullopt);
    // The same match now answers for one verse, since its texts and reference follow the list at
    // the time of the call.
    match.verses.pop_back();
    EXPECT_EQ(match.english(), "For God");
    EXPECT_EQ(match.reference(), "요한복음 3:16");
    // Chapter 0 marks a text without chapters, so the name stands alone.
    EXPECT_EQ((VerseMatch{{{"사도신경", 0, 1, "", {}}}, true, {}, 1, 1, {}}).reference(), "사도신경");
    EXPECT_EQ(VerseMatch{}.reference(), "");
}

}  // namespace
}  // namespace cantavo
