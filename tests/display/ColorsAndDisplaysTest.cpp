// Colours in their stored form, displays and their matching, labels and wording, and the
// projector's observable state.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/Error.h"
#include "display/ProjectorDisplay.h"
#include "display/ProjectorLayout.h"
#include "display/ProjectorState.h"
#include "display/RGBAColor.h"
#include "support/CommaDecimalLocale.h"

using namespace cantavo;

TEST(RGBAColorTest, StoredFormClampsEachComponentToFourDecimals) {
    EXPECT_EQ((RGBAColor{1.2, -0.1, 0.5, 1}).storage(), "1.0000,0.0000,0.5000,1.0000");
    EXPECT_EQ(RGBAColor::black().storage(), "0.0000,0.0000,0.0000,1.0000");
    EXPECT_EQ(RGBAColor::yellow().storage(), "1.0000,1.0000,0.0000,1.0000");
    EXPECT_EQ(RGBAColor::fromStorage("-0,0,0,1")->storage(), "0.0000,0.0000,0.0000,1.0000");
}

TEST(RGBAColorTest, ReadsTheStoredFormBack) {
    struct Case {
        const char* text;
        std::optional<RGBAColor> color;
    };
    const RGBAColor yellow{1, 1, 0, 1};
    const Case cases[] = {
        {"1,1,0,1", yellow},          {"0.5,0.5,0.5,0.5", RGBAColor{0.5, 0.5, 0.5, 0.5}},
        {",1,,1,0,1,", yellow},                                     // empty pieces are dropped
        {"1,1,x,0,1", yellow},                                      // a piece that is no number is skipped
        {"1, 1, 0, 1", std::nullopt},                               // no spaces around a number
        {"1,1,0", std::nullopt},      {"1,1,0,1.5", std::nullopt},  // out of range
        {"1,1,0,-0.1", std::nullopt}, {"1,1,0,1,1", std::nullopt},
        {"", std::nullopt},           {"nan,1,1,1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(RGBAColor::fromStorage(c.text), c.color) << c.text;
    EXPECT_EQ(RGBAColor::fromStorage("0.5,0.5,0.5,0.5")->storage(), "0.5000,0.5000,0.5000,0.5000");
}

// On a desktop whose locale writes "0,5" the stored form is still the one every reader knows: a
// colour written as "0,5000,0,5000,…" read back as no colour at all, and the feed's page as black.
TEST(RGBAColorTest, TheStoredFormIsTheSameUnderACommaDecimalLocale) {
    cantavo::testing::CommaDecimalLocale comma;
    ASSERT_TRUE(comma.active());
    const RGBAColor banner{0.07, 0.2, 0.45, 0.9};
    EXPECT_EQ(banner.storage(), "0.0700,0.2000,0.4500,0.9000");
    EXPECT_EQ(RGBAColor::fromStorage("0.5,0.25,1,0.9"), (RGBAColor{0.5, 0.25, 1, 0.9}));
    EXPECT_EQ(RGBAColor::fromStorage(banner.storage()), banner);
    EXPECT_EQ(RGBAColor::fromJson(banner.toJson()), banner);
}

TEST(RGBAColorTest, JsonIsOneStringAndAnUnreadableOneFailsWithItsText) {
    EXPECT_EQ(RGBAColor::yellow().toJson().dump(), "\"1.0000,1.0000,0.0000,1.0000\"");
    EXPECT_EQ(RGBAColor::fromJson(nlohmann::json("0,0,0,0.5")), (RGBAColor{0, 0, 0, 0.5}));
    try {
        RGBAColor::fromJson(nlohmann::json("red"));
        FAIL() << "red read as a colour";
    } catch (const Error& e) {
        EXPECT_EQ(e.description(), "not an r,g,b,a colour: red");
    }
    EXPECT_THROW(RGBAColor::fromJson(nlohmann::json::array({1, 1, 0, 1})), Error);
}

TEST(ProjectorLayoutTest, RawValuesAndLabels) {
    EXPECT_EQ(rawValue(ProjectorLayout::page), "page");
    EXPECT_EQ(rawValue(ProjectorLayout::lowerThird), "lowerThird");
    EXPECT_EQ(label(ProjectorLayout::page), "Full Page");
    EXPECT_EQ(label(ProjectorLayout::lowerThird), "Lower Third");
    EXPECT_EQ(fromRaw<ProjectorLayout>("lowerThird"), ProjectorLayout::lowerThird);
    EXPECT_EQ(fromRaw<ProjectorLayout>("third"), std::nullopt);
}

TEST(ProjectorDisplayTest, NumberIsAStableHashOfTheScreenNeverZero) {
    const auto a = ProjectorDisplay::fromScreen("HDMI-1", "EPSON", "X12");
    EXPECT_EQ(a, ProjectorDisplay::fromScreen("HDMI-1", "EPSON", "X12"));
    EXPECT_EQ(a.name, "HDMI-1");
    EXPECT_NE(a.id, 0u);
    // Another serial is another display; parts do not run into each other.
    EXPECT_NE(a.id, ProjectorDisplay::fromScreen("HDMI-1", "EPSON", "X13").id);
    EXPECT_NE(ProjectorDisplay::fromScreen("ab", "c", "").id, ProjectorDisplay::fromScreen("a", "bc", "").id);
    // The FNV-1a hash of "HDMI-1\0EPSON\0X12\0", fixed for good: stored choices rely on it.
    EXPECT_EQ(a.id, 0x56435FE7u);
}

TEST(ProjectorDisplayTest, MatchPrefersNumberAndNameThenName) {
    const std::vector<ProjectorDisplay> displays{{4, "Studio"}, {7, "Hall"}};
    EXPECT_EQ(ProjectorDisplay::match(4, "Hall", displays), (ProjectorDisplay{7, "Hall"}));
    EXPECT_EQ(ProjectorDisplay::match(7, "Hall", displays), (ProjectorDisplay{7, "Hall"}));
    EXPECT_EQ(ProjectorDisplay::match(4, "", displays), (ProjectorDisplay{4, "Studio"}));
    EXPECT_EQ(ProjectorDisplay::match(0, "", displays), std::nullopt);
    EXPECT_EQ(ProjectorDisplay::match(4, "Lobby", displays), std::nullopt);
    EXPECT_EQ(ProjectorDisplay::match(9, "", displays), std::nullopt);
    // Two displays of one name: the number picks between them.
    const std::vector<ProjectorDisplay> twins{{1, "LG"}, {2, "LG"}};
    EXPECT_EQ(ProjectorDisplay::match(2, "LG", twins)->id, 2u);
    EXPECT_EQ(ProjectorDisplay::match(5, "LG", twins)->id, 1u);
}

TEST(ProjectorDisplayTest, LabelsNumberOnlyTheNamesThatRepeat) {
    EXPECT_EQ(ProjectorDisplay::labels({{1, "LG"}, {2, "Built-in"}, {3, "LG"}}),
              (std::vector<std::string>{"LG (1)", "Built-in", "LG (2)"}));
    EXPECT_TRUE(ProjectorDisplay::labels({}).empty());
}

TEST(ProjectorDisplayTest, SavedChoiceWording) {
    const std::vector<ProjectorDisplay> displays{{4, "Studio"}, {7, "Hall"}};
    EXPECT_EQ(ProjectorDisplay::savedChoice(0, "", displays), "Automatic");
    EXPECT_EQ(ProjectorDisplay::savedChoice(0, "", {}), "Automatic");
    EXPECT_EQ(ProjectorDisplay::savedChoice(4, "", displays), "Studio");
    EXPECT_EQ(ProjectorDisplay::savedChoice(9, "Studio", displays), "Studio");
    EXPECT_EQ(ProjectorDisplay::savedChoice(9, "Lobby", displays), "Lobby (not connected)");
    EXPECT_EQ(ProjectorDisplay::savedChoice(5, "", displays), "display 5 (not connected)");
}

TEST(ProjectorStateTest, ObserversHearOnlyOfRealChanges) {
    ProjectorState state({{1, "A"}});
    int displays = 0, open = 0, full = 0;
    auto c1 = state.displaysChanged.connect([&](const std::vector<ProjectorDisplay>&) { ++displays; });
    auto c2 = state.openChanged.connect([&](bool) { ++open; });
    auto c3 = state.fullScreenChanged.connect([&](bool) { ++full; });

    state.setDisplays({{1, "A"}});  // a parameter change that leaves the list as it was
    EXPECT_EQ(displays, 0);
    state.setDisplays({{1, "A"}, {2, "B"}});  // a second display connected
    EXPECT_EQ(displays, 1);
    state.setDisplays({{1, "A"}, {2, "C"}});  // same length, one element differs
    EXPECT_EQ(displays, 2);

    state.setOpen(true);
    state.setOpen(true);
    state.setFullScreen(false);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(full, 0);
    EXPECT_TRUE(state.isOpen());
}
