// The lyric blocks on screen and the full slide's regrouping by language.
#include <gtest/gtest.h>

#include "core/Settings.h"
#include "display/LyricBlocks.h"
#include "display/WorshipLyricsSource.h"

using namespace cantavo;

namespace {

using Blocks = std::vector<std::vector<std::string>>;

// Builds one pair from its Korean and English text. The two line lists are left out by default,
// and the text then serves as the single line of its language.
LyricPairLines pair(std::optional<std::string> korean, std::optional<std::string> english,
                    std::optional<std::vector<std::string>> koreanLines = std::nullopt,
                    std::optional<std::vector<std::string>> englishLines = std::nullopt) {
    return {std::move(korean), std::move(english), std::move(koreanLines), std::move(englishLines)};
}

}  // namespace

TEST(ShownPairsTest, TheBlocksOnScreen) {
    const std::vector<std::vector<LyricPairLines>> songs{
        {pair("주 하나님", "Lord my God"), pair("놀라운 은혜", "Amazing grace")},
        {pair("큰 영광", std::nullopt, std::vector<std::string>{"큰", "영광"}),
         pair(std::nullopt, std::nullopt, std::vector<std::string>{"숨은"}, std::vector<std::string>{"Hidden"})},
    };
    // A position is a song index followed by a pair index within that song, both from zero.
    const LyricPosition first{0, 0}, last{0, 1};
    struct Case {
        const char* what;
        bool on;
        std::optional<LyricPosition> shown;
        bool hasPlan;
        LyricLayout layout;
        Blocks blocks;
    };
    // An expected {} means no block at all, while {{}} means one block without lines. The pair at
    // {1, 1} has line lists but no text, so it yields the second kind. Two pairs at the end of
    // song 0 give one block: the layout does not run on into song 1.
    const Case cases[] = {
        {"off", false, first, true, LyricLayout::pair, {}},
        {"blank", true, std::nullopt, true, LyricLayout::pair, {}},
        {"no plan", true, first, false, LyricLayout::pair, {}},
        {"one pair", true, first, true, LyricLayout::pair, {{"주 하나님", "Lord my God"}}},
        {"two pairs",
         true,
         first,
         true,
         LyricLayout::twoPairs,
         {{"주 하나님", "Lord my God"}, {"놀라운 은혜", "Amazing grace"}}},
        {"two pairs at the last line", true, last, true, LyricLayout::twoPairs, {{"놀라운 은혜", "Amazing grace"}}},
        {"explicit Korean lines win over the text",
         true,
         LyricPosition{1, 0},
         true,
         LyricLayout::pair,
         {{"큰", "영광"}}},
        {"lines without their text give nothing", true, LyricPosition{1, 1}, true, LyricLayout::pair, {{}}},
        {"song outside the plan", true, LyricPosition{2, 0}, true, LyricLayout::pair, {}},
        {"line outside the song", true, LyricPosition{0, 2}, true, LyricLayout::pair, {}},
    };
    for (const auto& c : cases) {
        std::optional<std::vector<std::vector<LyricPairLines>>> plan;
        // Without a plan the optional stays empty, which is a different input from a plan that
        // holds no songs.
        if (c.hasPlan) plan = songs;
        EXPECT_EQ(shownPairs(c.on, c.shown, plan, c.layout), c.blocks) << c.what;
    }
}

TEST(SlideBlocksTest, EnglishAboveKoreanWhateverTheBlocks) {
    // Lines are gathered by language across the blocks and keep their order within each language:
    // two blocks of Korean and English become one English block above one Korean block.
    EXPECT_EQ(slideBlocks({{"주 하나님", "Lord my God"}, {"놀라운 은혜", "Amazing grace"}}),
              (Blocks{{"Lord my God", "Amazing grace"}, {"주 하나님", "놀라운 은혜"}}));
    // A language with no lines gets no block, so English alone gives one block and not an empty
    // second one.
    EXPECT_EQ(slideBlocks({{"Lord my God"}, {"Amazing grace"}}), (Blocks{{"Lord my God", "Amazing grace"}}));
    EXPECT_EQ(slideBlocks({}), Blocks{});
    // A line mixing Hangul and Latin letters is Korean.
    EXPECT_EQ(slideBlocks({{"Jesus 예수", "Jesus"}}), (Blocks{{"Jesus"}, {"Jesus 예수"}}));
    // Only composed syllables count as Hangul here; these are single consonant letters, which
    // Unicode encodes outside the syllable range.
    EXPECT_FALSE(isKoreanLine("ㅎㅎ"));  // jamo are no syllables
}

TEST(StoredWorshipLyricsTest, KeepsTheLyricSettingsAsTheControllerDoes) {
    auto defaults = Settings::inMemory();
    // Both stored values are unusable as they stand: the size is above the limit of 120 and is
    // read as 120, and the colour is unreadable and gives way to the default banner.
    defaults->setNumber("worshipLyricSize", 150);
    defaults->setString("worshipBannerColor", "nonsense");
    {
        StoredWorshipLyrics lyrics(*defaults);
        EXPECT_EQ(lyrics.lyricSize(), 120);
        EXPECT_EQ(lyrics.bannerColor(), (RGBAColor{0.07, 0.2, 0.45, 0.9}));
        EXPECT_FALSE(lyrics.isOn());
        // Three of the four calls below count: the repeated 85 changes nothing and must stay
        // silent.
        int changes = 0;
        auto c = lyrics.changed.connect([&] { ++changes; });
        lyrics.setLyricSize(85);
        lyrics.setLyricSize(85);
        lyrics.setLayout(LyricLayout::twoPairs);
        lyrics.setBannerColor({1, 0, 0, 1});
        EXPECT_EQ(changes, 3);
    }
    EXPECT_EQ(defaults->string("worshipLayout"), "twoPairs");
    EXPECT_EQ(defaults->string("worshipBannerColor"), "1.0000,0.0000,0.0000,1.0000");
    // A second object on the same settings shows that the values went into the store and did not
    // live only in the first object.
    StoredWorshipLyrics again(*defaults);
    EXPECT_EQ(again.lyricSize(), 85);
    EXPECT_EQ(again.layout(), LyricLayout::twoPairs);
    // A stored 0 reads as 60 and is not treated as a very small size.
    defaults->setNumber("worshipLyricSize", 0);
    EXPECT_EQ(StoredWorshipLyrics(*defaults).lyricSize(), 60);
    // The limit applies on writing too, so the store receives 120 and not 200.
    again.setLyricSize(200);
    EXPECT_EQ(again.lyricSize(), 120);
    EXPECT_EQ(defaults->number("worshipLyricSize"), 120);
}

// Style names match exactly: "Slide" with a capital is unknown and reads as lower, as does a store
// without the key.
TEST(StoredWorshipLyricsTest, ReadsTheLyricStyleWithLowerAsItsDefault) {
    auto defaults = Settings::inMemory();
    EXPECT_EQ(StoredWorshipLyrics(*defaults).style(), LyricStyle::lower);
    const std::pair<const char*, LyricStyle> cases[] = {{"slide", LyricStyle::slide},
                                                        {"banner", LyricStyle::banner},
                                                        {"corner", LyricStyle::corner},
                                                        {"lower", LyricStyle::lower},
                                                        {"Slide", LyricStyle::lower},
                                                        {"", LyricStyle::lower}};
    for (const auto& [raw, style] : cases) {
        defaults->setString("worshipStyle", raw);
        EXPECT_EQ(StoredWorshipLyrics(*defaults).style(), style) << raw;
    }
}
