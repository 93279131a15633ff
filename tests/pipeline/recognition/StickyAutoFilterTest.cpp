/*
 * Tests the filter that keeps stray lines in another language out of a run dominated by one
 * language. Each line given to process() is passed on, held back or dropped, and the Outcome lists
 * the passed lines first and the dropped ones second. Dominance is read from the languages of the
 * last six lines, kept oldest first in recent. While one language dominates, lines in the other
 * wait in held until they prove a switch or the dominant language returns.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/recognition/StickyAutoFilter.h"

namespace cantavo {
namespace {

using Outcome = StickyAutoFilter::Outcome;
using Lines = std::vector<std::string>;

// A full window at the exact threshold, five Korean of six, so two English lines entering it are
// enough to end the dominance.
StickyAutoFilter koreanDominated() {
    StickyAutoFilter filter;
    filter.recent = {SourceLanguage::korean, SourceLanguage::korean, SourceLanguage::korean,
                     SourceLanguage::korean, SourceLanguage::korean, SourceLanguage::english};
    return filter;
}

TEST(StickyAutoFilterTest, WeightCountsHangulThreeTimes) {
    EXPECT_EQ(StickyAutoFilter::weight(""), 0);
    EXPECT_EQ(StickyAutoFilter::weight("Amen"), 4);
    EXPECT_EQ(StickyAutoFilter::weight("아멘"), 6);
    // Four Latin letters count 4 and four Hangul syllables 12; digits, spaces and punctuation add
    // nothing.
    EXPECT_EQ(StickyAutoFilter::weight("John 3:16, 요한복음!"), 4 + 12);
    EXPECT_EQ(StickyAutoFilter::weight("ㅋㅋ café"), 3);  // jamo and accented letters count nothing
}

TEST(StickyAutoFilterTest, DominanceNeedsFiveOfTheLastSix) {
    StickyAutoFilter filter;
    EXPECT_EQ(filter.dominant(), std::nullopt);
    // Five lines are needed even while the window is not yet full: four out of four is no
    // dominance.
    for (int i = 0; i < 4; ++i) filter.process("하나님은 선하십니다");
    EXPECT_EQ(filter.dominant(), std::nullopt);
    filter.process("하나님은 선하십니다");
    EXPECT_EQ(filter.dominant(), SourceLanguage::korean);
    EXPECT_EQ(koreanDominated().dominant(), SourceLanguage::korean);
}

TEST(StickyAutoFilterTest, WithoutADominantLanguageEveryLinePasses) {
    StickyAutoFilter filter;
    const Lines lines = {"Good morning", "좋은 아침입니다", "God is good", "하나님은 선하십니다", "Amen"};
    for (const std::string& line : lines) {
        EXPECT_EQ(filter.process(line), (Outcome{{line}, {}})) << line;
    }
    EXPECT_EQ(filter.recent.size(), 5u);
}

TEST(StickyAutoFilterTest, ASwitchNeedsTwoLinesOfWeight30) {
    StickyAutoFilter filter = koreanDominated();
    // An empty Outcome means the line is held: neither passed nor dropped.
    EXPECT_EQ(filter.process("Let us pray"), (Outcome{}));  // weight 9
    EXPECT_EQ(filter.held, (Lines{"Let us pray"}));
    // The second line brings the weight to 33, past 30, so both come out together in spoken order.
    EXPECT_EQ(filter.process("Father in heaven we thank you"),  // 9 + 24
              (Outcome{{"Let us pray", "Father in heaven we thank you"}, {}}));
    EXPECT_TRUE(filter.held.empty());
    // The released lines count twice for English: English 1 + 2 of the last six.
    EXPECT_EQ(filter.recent,
              (std::vector<SourceLanguage>{SourceLanguage::korean, SourceLanguage::korean, SourceLanguage::korean,
                                           SourceLanguage::english, SourceLanguage::english, SourceLanguage::english}));
    EXPECT_EQ(filter.dominant(), std::nullopt);
}

TEST(StickyAutoFilterTest, ASingleHeavyLineIsNotASwitch) {
    StickyAutoFilter filter = koreanDominated();
    // Its weight of 46 is well over 30, but the second line is still lacking.
    EXPECT_EQ(filter.process("And now the grace of our Lord Jesus Christ be with you all"), (Outcome{}));
    EXPECT_EQ(filter.held.size(), 1u);
}

TEST(StickyAutoFilterTest, TwoLightLinesAreNotASwitch) {
    StickyAutoFilter filter = koreanDominated();
    EXPECT_EQ(filter.process("Amen"), (Outcome{}));
    EXPECT_EQ(filter.process("Yes Lord"), (Outcome{}));         // 4 + 7 = 11
    EXPECT_EQ(filter.process("Thank you Jesus"), (Outcome{}));  // 11 + 13 = 24
    // Hallelujah adds 10 to make 34, which releases all four; the number of lines alone, already
    // three, was not enough.
    EXPECT_EQ(filter.process("Hallelujah"), (Outcome{{"Amen", "Yes Lord", "Thank you Jesus", "Hallelujah"}, {}}));
}

TEST(StickyAutoFilterTest, TheDominantLanguageReturningDropsTheHeldLines) {
    StickyAutoFilter filter = koreanDominated();
    EXPECT_EQ(filter.process("Amen"), (Outcome{}));
    // The Korean line passes at once, and the held line is reported as dropped, not shown late.
    EXPECT_EQ(filter.process("할렐루야"), (Outcome{{"할렐루야"}, {"Amen"}}));
    EXPECT_TRUE(filter.held.empty());
    EXPECT_EQ(filter.recent.back(), SourceLanguage::korean);
    // The window was already full, so the newest entry displaces the oldest and the size stays at
    // six.
    EXPECT_EQ(filter.recent.size(), 6u);
}

}  // namespace
}  // namespace cantavo
