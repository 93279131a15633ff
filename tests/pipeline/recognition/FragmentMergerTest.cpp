/*
 * Holds back short or unfinished recognised lines and joins them to what follows. A committed line
 * is either returned at once or kept pending; the next commit joins it, and advancing the sample
 * count releases it after a wait. Whether unfinished English is held as well is a setting that
 * changes both what is kept and how the wait is counted.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pipeline/recognition/FragmentMerger.h"

namespace cantavo {
namespace {

TEST(FragmentMergerTest, WhatIsAFragment) {
    struct Case {
        std::string text;
        // With this on, English without a closing mark is held too. Quotes and brackets after the
        // mark are looked through, and any Hangul or a lack of letters rules the line out.
        bool unfinishedEnglishHeld;
        bool fragment;
    };
    // clang-format off
    const Case cases[] = {
        {"", false, false},
        {"Amen.", false, false},
        {"Amen", false, true},
        {"아멘", false, true},            // two syllables, no punctuation
        {"할렐루야!", false, false},
        {"主よ。", false, false},
        {"本当？", false, false},
        {"Yes, Lord", false, false},      // six letters
        {"And Jesus answered", false, true},
        {"He said to them:", false, true},
        {"and he said to them,", false, true},
        {"Then Peter replied", false, true},
        {"The voice that cried was heard.", false, true},
        {"He said that we should pray", false, false},
        {"Jesus answered them and said that", false, true},
        {"He said that we should pray", true, true},
        {"and then we went to", true, true},
        {"and then we went to 교회", true, false},
        {"We went home.", true, false},
        {"\"We went home.\")", true, false},
        {"We went home…", true, false},
        {"하나님은 선하십니다", true, false},
        {"3:16 12", true, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        FragmentMerger merger{.holdsUnfinishedEnglish = c.unfinishedEnglishHeld};
        EXPECT_EQ(merger.isFragment(c.text), c.fragment) << c.text << " held English " << c.unfinishedEnglishHeld;
    }
}

TEST(FragmentMergerTest, UnfinishedEnglishHasAnUpperLength) {
    FragmentMerger merger{.holdsUnfinishedEnglish = true};
    std::string text(159, 'a');
    // 159 characters still count as unfinished, 160 do not.
    EXPECT_TRUE(merger.isUnfinishedEnglish(text));
    text += 'a';
    EXPECT_FALSE(merger.isUnfinishedEnglish(text));
    EXPECT_FALSE(merger.isFragment(text));
    // Surrounding quotation marks are left out of the length, and a text made of closing marks
    // alone has nothing to hold.
    EXPECT_TRUE(merger.isUnfinishedEnglish("\"" + std::string(159, 'a') + "\u201D"));
    EXPECT_FALSE(merger.isUnfinishedEnglish("\u2019)\" "));
}

TEST(FragmentMergerTest, HeldLineIsJoinedToTheNextOne) {
    FragmentMerger merger;
    EXPECT_EQ(merger.commit("And Jesus answered"), std::nullopt);
    // Display only previews the joined text; the line stays pending until the next commit.
    EXPECT_EQ(merger.display(""), "And Jesus answered");
    EXPECT_EQ(merger.display("let"), "And Jesus answered let");
    EXPECT_EQ(merger.commit("let the children come to me."), "And Jesus answered let the children come to me.");
    EXPECT_EQ(merger.pending, std::nullopt);
    EXPECT_EQ(merger.display("next"), "next");
}

TEST(FragmentMergerTest, HeldLineIsReleasedAfter2SecondsWithoutSpeech) {
    FragmentMerger merger;
    // Time that passes with nothing held is not counted towards a later line.
    EXPECT_EQ(merger.advance(1600, false), std::nullopt);  // nothing held
    ASSERT_EQ(merger.commit("Amen"), std::nullopt);
    // At 16 kHz each step is a tenth of a second: 19 steps make 30,400 samples, and the twentieth
    // reaches 32,000, which is two seconds.
    for (int i = 0; i < 19; ++i) ASSERT_EQ(merger.advance(1600, false), std::nullopt) << i;
    EXPECT_EQ(merger.heldSamples, 30'400);
    EXPECT_EQ(merger.advance(1600, false), "Amen");
    EXPECT_EQ(merger.pending, std::nullopt);
    EXPECT_EQ(merger.heldSamples, 0);
}

TEST(FragmentMergerTest, WhileSpeechGoesOnAHeldLineWaitsForTheNextLine) {
    FragmentMerger merger;
    ASSERT_EQ(merger.commit("Amen"), std::nullopt);
    // Over a minute of samples, but with speech going on this line is not released.
    EXPECT_EQ(merger.advance(1'000'000, true), std::nullopt);
    EXPECT_EQ(merger.commit("Hallelujah."), "Amen Hallelujah.");
}

TEST(FragmentMergerTest, UnfinishedEnglishKeepsItsHoldTimeAndGoesAfter5Seconds) {
    FragmentMerger merger{.holdsUnfinishedEnglish = true};
    ASSERT_EQ(merger.commit("and then we went"), std::nullopt);
    // Three seconds pass. Joining the next piece keeps this count, so 31,999 more samples give
    // 79,999 and one more reaches 80,000, five seconds. Ongoing speech does not delay this
    // release.
    EXPECT_EQ(merger.advance(48'000, true), std::nullopt);
    ASSERT_EQ(merger.commit("to the city"), std::nullopt);
    EXPECT_EQ(merger.heldSamples, 48'000);  // counted from the first piece
    EXPECT_EQ(merger.advance(31'999, true), std::nullopt);
    EXPECT_EQ(merger.advance(1, true), "and then we went to the city");
}

TEST(FragmentMergerTest, WithoutUnfinishedEnglishAJoinedFragmentStartsItsHoldAgain) {
    FragmentMerger merger;
    ASSERT_EQ(merger.commit("And"), std::nullopt);
    // These samples are forgotten when the next fragment is joined, unlike with unfinished
    // English.
    merger.advance(20'000, true);
    ASSERT_EQ(merger.commit("he said"), std::nullopt);
    EXPECT_EQ(merger.pending, "And he said");
    EXPECT_EQ(merger.heldSamples, 0);
}

TEST(FragmentMergerTest, TakingThePendingLineEmptiesTheMerger) {
    FragmentMerger merger;
    EXPECT_EQ(merger.takePending(), std::nullopt);
    merger.commit("Amen");
    merger.advance(100, false);
    EXPECT_EQ(merger.takePending(), "Amen");
    // Equality with a new merger shows that the sample count was cleared along with the text.
    EXPECT_EQ(merger, FragmentMerger{});
}

}  // namespace
}  // namespace cantavo
