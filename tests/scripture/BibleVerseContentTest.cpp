/*
 * Checks the path of a live verse to the screen: make() turns it into blocks of reference and
 * text, json() and fromJson() carry them as text, BibleVerseScreen holds them and tells observers
 * of changes, and verseFontSize() finds how large they can be drawn. The tests share one verse
 * with both texts and its two expected blocks. Malformed JSON must end in a DecodingError.
 */
#include "scripture/BibleVerseContent.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/TempFolder.h"

namespace cantavo {
namespace {

using Block = BibleVerseContent::Block;

const BibleQueue::Live kBoth{std::nullopt, 43, 3, 16, "하나님이 세상을", "For God so loved"};
const Block kKorean{"요한복음 3:16", "하나님이 세상을"};
const Block kEnglish{"John 3:16", "For God so loved"};

// The source language's block comes first, then the target's, where each is Korean or English;
// autoDetect gives the same order as Korean. With English to Spanish and no English text, the
// Korean block stands in. An empty text still counts as present and keeps its block, while a verse
// with neither text gives none.
TEST(BibleVerseContent, BlocksFollowTheSessionsLanguages) {
    struct Row {
        BibleQueue::Live live;
        SourceLanguage source;
        TargetLanguage target;
        std::vector<Block> blocks;
    };
    BibleQueue::Live koreanOnly = kBoth;
    koreanOnly.english.reset();
    // Copied from koreanOnly, which has already lost its English text, so resetting the Korean
    // leaves neither.
    BibleQueue::Live none = koreanOnly;
    none.korean.reset();
    BibleQueue::Live emptyText = kBoth;
    emptyText.english = "";
    // clang-format off
    const Row rows[] = {
        {kBoth, SourceLanguage::korean, TargetLanguage::english, {kKorean, kEnglish}},
        {kBoth, SourceLanguage::korean, TargetLanguage::japanese, {kKorean}},
        {kBoth, SourceLanguage::autoDetect, TargetLanguage::english, {kKorean, kEnglish}},
        {kBoth, SourceLanguage::englishInterpreted, TargetLanguage::korean, {kEnglish, kKorean}},
        {kBoth, SourceLanguage::english, TargetLanguage::spanish, {kEnglish}},
        {koreanOnly, SourceLanguage::english, TargetLanguage::spanish, {kKorean}},
        {emptyText, SourceLanguage::english, TargetLanguage::spanish, {Block{"John 3:16", ""}}},
        {none, SourceLanguage::korean, TargetLanguage::english, {}},
    };
    // clang-format on
    for (const Row& row : rows)
        EXPECT_EQ(BibleVerseContent::make(row.live, row.source, row.target).blocks, row.blocks)
            << rawValue(row.source) << " " << rawValue(row.target);
}

TEST(BibleVerseContent, JsonRoundTripInItsExactForm) {
    BibleVerseContent content{{kKorean, Block{"John 3:16", "For God so loved the world/\"all\""}}};
    const std::string json = content.json();
    // The exact form matters: reference before text, no spaces, Hangul left as it is, quotes
    // escaped and slashes not.
    EXPECT_EQ(json, R"({"blocks":[{"reference":"요한복음 3:16","text":"하나님이 세상을"},)"
                    R"({"reference":"John 3:16","text":"For God so loved the world/\"all\""}]})");
    EXPECT_EQ(BibleVerseContent::fromJson(json), content);
    EXPECT_EQ(BibleVerseContent{}.json(), R"({"blocks":[]})");
    // Unknown keys are ignored.
    EXPECT_EQ(BibleVerseContent::fromJson(R"({"blocks":[],"more":1})"), BibleVerseContent{});

    // In turn: no text, a wrong outer type, no blocks, blocks that are no array, a missing text, a
    // missing reference, a number as reference, and a byte that is not UTF-8. The last is an
    // ordinary literal because a raw one would keep the escape as characters.
    for (const char* bad :
         {"", "[]", "{}", R"({"blocks":{}})", R"({"blocks":[{"reference":"a"}]})", R"({"blocks":[{"text":"a"}]})",
          R"({"blocks":[{"reference":1,"text":"a"}]})", "{\"blocks\":[\xff]}"}) {
        EXPECT_THROW(BibleVerseContent::fromJson(bad), BibleVerseContent::DecodingError) << bad;
    }
}

// Texts built to hurt the reader: nesting 60,000 deep, texts that are numbers, lone surrogates,
// bytes that are not UTF-8, thousands of blocks with keys of their own.
TEST(BibleVerseContent, HostileTexts) {
    const auto folder = std::filesystem::path(CANTAVO_FIXTURES) / "hostile/verse-content";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string text = testing::readFile(entry.path());
        // The one file here that must be read; any other file in the folder has to be refused.
        if (entry.path().filename() == "many-blocks.json") {
            const auto content = BibleVerseContent::fromJson(text);
            EXPECT_EQ(content.blocks.size(), 1000u);
            EXPECT_EQ(content.blocks.back(), (Block{"r", "t"}));
        } else {
            EXPECT_THROW(BibleVerseContent::fromJson(text), BibleVerseContent::DecodingError)
                << entry.path().filename();
        }
    }
}

TEST(BibleVerseContent, TheScreenTellsOnlyRealChanges) {
    BibleVerseScreen screen;
    int told = 0;
    Connection c = screen.changed.connect([&] { ++told; });
    // The screen starts empty, so empty content is no change; nor is the same block set twice.
    screen.setContent({});
    EXPECT_EQ(told, 0);
    screen.setContent({{kKorean}});
    screen.setContent({{kKorean}});
    EXPECT_EQ(told, 1);
}

// The measuring function is passed in and returns a text's height at a size, so the sums can be
// checked by hand without real fonts.
TEST(BibleVerseContent, TheLargestFontSizeThatFits) {
    // Every text is one line of 1.2 sizes.
    auto lines = [](const std::string&, double, double size) { return 1.2 * size; };
    // An inner height of 936 points gives the bounds 18 and 117.
    EXPECT_EQ(verseFontSize({}, 1000, 936, lines), 117);
    // The 0.6 is the reference line, measured at half the size: 1.2 * 0.5.
    BibleVerseContent two{{kKorean, kEnglish}};
    // Per block 0.25 + 0.6 + 1.2 sizes, and 0.8 between: 4.9 sizes for two blocks.
    EXPECT_EQ(verseFontSize(two, 1000, 936, lines), 117);  // 4.9 * 117 = 573 fits
    EXPECT_EQ(verseFontSize(two, 1000, 400, lines), 50);   // bounds 8 and 50; 245 fits
    auto tall = [](const std::string&, double, double size) { return 40 * size; };
    // Each block takes 0.25 + 20 + 40 sizes, so two need 121.3 with the gap, about 2183 points at
    // size 18. The lower bound is returned all the same.
    EXPECT_EQ(verseFontSize(two, 1000, 936, tall), 18);  // too tall even at the lower bound
    // The length is in bytes: the Korean text has 22 (seven syllables of three and a space) and
    // passes 20, while the English has 16 and the Korean reference 17. At 9.3 sizes, 100 needs 930
    // points and fits 936; 101 needs 939.3 and does not.
    auto wide = [](const std::string& text, double, double size) { return text.size() > 20 ? 6 * size : size; };
    // The Korean text takes six lines: 0.25 + 0.5 + 6, 0.25 + 0.5 + 1 and 0.8 make 9.3 sizes.
    EXPECT_EQ(verseFontSize(two, 1000, 936, wide), 100);
}

}  // namespace
}  // namespace cantavo
