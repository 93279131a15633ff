// The wording of covered displays for the log, the Ctrl+W decision, the projector's settings and
// the projector panel's rules.
#include <gtest/gtest.h>

#include "core/Settings.h"
#include "display/ProjectorPanelRules.h"
#include "display/ProjectorSettings.h"
#include "display/ScreenCoverRules.h"
#include "display/WorshipLyricsSource.h"

using namespace cantavo;
namespace panel = projectorPanel;

// Coordinates and sizes lose their fraction, they are not rounded: -1920.6 reads -1920, where
// rounding would give -1921, and 1280.99 reads 1280. A value between -1 and 0, such as -0.5, has
// to print as plain 0 with no minus sign.
TEST(ScreenCoverRulesTest, DescribeTruncatesTowardZero) {
    EXPECT_EQ(describe({0, 0, 1920, 1080}), "0,0 1920\u00D71080");
    // The first seven characters are exactly "-1920,0", so this check covers the origin alone and
    // leaves the size to the next one.
    EXPECT_EQ(describe({-1920.6, 0.9, 1280.99, 720.5}).substr(0, 7), "-1920,0");
    EXPECT_EQ(describe({-1920.6, -0.5, 1280.99, 720.5}), "-1920,0 1280\u00D7720");
}

TEST(ScreenCoverRulesTest, StatusLine) {
    // With no entries the line takes a fixed ending instead of a list. The display count and the
    // chosen display's wording come first in either case.
    EXPECT_EQ(coverStatus(2, "Automatic", {}),
              "Displays: 2; projector display: Automatic; projector and overlay closed");
    // Each entry holds a name, whether it is full screen, its own rectangle, and the display it is
    // on with that display's rectangle. The flag picks between "full screen" and "in a window, not
    // full screen"; an absent display reads "on no display".
    const std::vector<CoverEntry> entries{
        {"Projector", true, {1920, 0, 1280, 720}, std::pair<std::string, DisplayRect>{"HDMI-1", {1920, 0, 1280, 720}}},
        {"Subtitle Overlay", false, {10, 20, 640, 360}, std::nullopt},
    };
    EXPECT_EQ(coverStatus(2, "HDMI-1", entries),
              "Displays: 2; projector display: HDMI-1; Projector full screen 1920,0 1280\u00D7720 on HDMI-1 1920,0 "
              "1280\u00D7720; Subtitle Overlay in a window, not full screen 10,20 640\u00D7360 on no display");
}

// The first argument says that Ctrl is the only modifier held, the second is the text the key
// press produced, and the third is the same key without modifiers. Ctrl turns W into character 23,
// hex 17 (87 - 64), so the second argument alone would miss the shortcut.
TEST(ScreenCoverRulesTest, CommandWKeyAndDecision) {
    EXPECT_TRUE(isCommandW(true, "w", "w"));
    EXPECT_TRUE(isCommandW(true, "W", "W"));
    EXPECT_TRUE(isCommandW(true, "\x17", "w"));  // the control character, "w" without modifiers
    EXPECT_FALSE(isCommandW(false, "W", "w"));   // Shift+Ctrl+W, or any other modifier
    EXPECT_FALSE(isCommandW(true, "q", "q"));

    // The fields are filled by position in the table below, so their order matters: covered window
    // focused, pointer inside it, some window focused, and that window on the same display.
    struct Case {
        CommandWSituation s;
        bool closes;
    };
    // One combination refuses: a focused window on another display while the pointer is elsewhere
    // too. Any one of the other conditions is enough to close, and having no focused window also
    // counts as one.
    const Case cases[] = {
        {{false, false, true, false}, false},  // main window on another display, pointer elsewhere
        {{false, true, true, false}, true},    // pointer over the projector
        {{false, false, true, true}, true},    // main window on the projector's display
        {{true, false, true, true}, true},     // the projector itself is focused
        {{false, false, false, false}, true},  // no focused window at all
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commandWClosesCovered(c.s), c.closes)
            << c.s.coveredIsKey << c.s.pointerInside << c.s.hasKeyWindow << c.s.keyOnSameDisplay;
    }
}

TEST(ProjectorSettingsTest, DefaultsAndUnreadableColours) {
    auto defaults = Settings::inMemory();
    // One settings object serves the whole test while the store changes beneath it, so each getter
    // has to read the store anew and keep no copy from construction.
    ProjectorSettings settings(*defaults);
    EXPECT_EQ(settings.layout(), ProjectorLayout::page);
    EXPECT_EQ(settings.backgroundSetting(), "0.0000,0.0000,0.0000,1.0000");
    EXPECT_EQ(settings.textSetting(), "1.0000,1.0000,0.0000,1.0000");
    EXPECT_EQ(settings.captionSize(), 60);
    EXPECT_FALSE(settings.keepOnTop());
    EXPECT_FALSE(settings.translucent());

    // An alpha of 0.5 is what makes the background translucent; its colour is still black.
    defaults->setString("projectorBackground", "0.0000,0.0000,0.0000,0.5000");
    EXPECT_TRUE(settings.translucent());
    defaults->setString("projectorBackground", "blue");
    // Two components are too few for a colour, which needs four, so the text falls back to yellow
    // just as "blue" falls back to black for the background.
    defaults->setString("projectorText", "1,1");
    EXPECT_FALSE(settings.translucent());  // unreadable counts as opaque
    EXPECT_EQ(settings.background(), RGBAColor::black());
    EXPECT_EQ(settings.text(), RGBAColor::yellow());
    defaults->setString("projectorLayout", "lowerThird");
    EXPECT_EQ(settings.layout(), ProjectorLayout::lowerThird);
}

namespace {

// The test steers this source through its two public fields. The setters do nothing and the pairs
// are empty, because the panel rules checked here need no more than whether worship mode is on and
// which style is shown.
class FakeWorship final : public WorshipLyricsSource {
public:
    bool on = false;
    LyricStyle shownStyle = LyricStyle::slide;
    bool isOn() const override { return on; }
    std::vector<std::vector<std::string>> shownPairs() const override { return {}; }
    LyricStyle style() const override { return shownStyle; }
    LyricLayout layout() const override { return LyricLayout::pair; }
    void setLayout(LyricLayout) override {}
    double lyricSize() const override { return 60; }
    void setLyricSize(double) override {}
    RGBAColor bannerColor() const override { return defaultBanner(); }
    void setBannerColor(const RGBAColor&) override {}
};

}  // namespace

// A setting is fixed only when a source exists, worship mode is on and the style dictates that
// colour. A null source is a valid argument and means nothing is fixed.
TEST(ProjectorPanelRulesTest, LyricsFixedByStyle) {
    FakeWorship worship;
    EXPECT_FALSE(panel::lyricsFixed(panel::Setting::text, nullptr));
    EXPECT_FALSE(panel::lyricsFixed(panel::Setting::text, &worship));  // worship mode off
    worship.on = true;
    struct Case {
        LyricStyle style;
        bool text;
        bool background;
    };
    // The columns are text, then background. The slide style dictates both colours and the banner
    // style just the text, while lower and corner leave both to the user.
    const Case cases[] = {{LyricStyle::slide, true, true},
                          {LyricStyle::banner, true, false},
                          {LyricStyle::lower, false, false},
                          {LyricStyle::corner, false, false}};
    for (const auto& c : cases) {
        worship.shownStyle = c.style;
        EXPECT_EQ(panel::lyricsFixed(panel::Setting::text, &worship), c.text) << rawValue(c.style);
        EXPECT_EQ(panel::lyricsFixed(panel::Setting::background, &worship), c.background) << rawValue(c.style);
    }
    EXPECT_EQ(panel::textColorHelp(true),
              "This lyric style has white text; choose Lower third or Corner to use this colour");
    EXPECT_EQ(panel::backgroundHelp(true),
              "The Full slide style is always black; choose another lyric style to use this colour");
}

TEST(ProjectorPanelRulesTest, DisplaySelectionReadsTheConnectedChoiceAndStoresPicks) {
    auto defaults = Settings::inMemory();
    const std::vector<ProjectorDisplay> displays{{4, "Studio"}, {7, "Hall"}};
    // With nothing stored the picker reads 0, the number that stands for Automatic.
    EXPECT_EQ(panel::displaySelection(*defaults, displays), 0);

    // Picking a display stores its number and name and moves the projector there.
    EXPECT_EQ(panel::selectDisplay(*defaults, 7, displays), (ProjectorDisplay{7, "Hall"}));
    EXPECT_EQ(defaults->integer("projectorDisplayID"), 7);
    EXPECT_EQ(defaults->string("projectorDisplayName"), "Hall");
    EXPECT_EQ(panel::displaySelection(*defaults, displays), 7);

    // Unplugged: the picker reads Automatic while the keys still hold the choice.
    EXPECT_EQ(panel::displaySelection(*defaults, {{4, "Studio"}}), 0);
    EXPECT_EQ(defaults->string("projectorDisplayName"), "Hall");

    // Automatic stores 0 and an empty name, and moves nothing.
    EXPECT_EQ(panel::selectDisplay(*defaults, 0, displays), std::nullopt);
    EXPECT_EQ(defaults->integer("projectorDisplayID"), 0);
    EXPECT_EQ(defaults->string("projectorDisplayName"), "");
}

TEST(ProjectorPanelRulesTest, ResetsAndTheConnectedCount) {
    // The stored text is compared, not the colour it stands for: "0,0,0,1" is the same black, yet
    // it differs from the four-decimal form and leaves the reset enabled.
    EXPECT_FALSE(panel::resetEnabled("0.0000,0.0000,0.0000,1.0000", ProjectorSettings::defaultBackground()));
    // An unreadable colour shows the default yet its reset stays enabled until the default is stored.
    EXPECT_TRUE(panel::resetEnabled("0,0,0,1", ProjectorSettings::defaultBackground()));
    EXPECT_TRUE(panel::resetEnabled("blue", ProjectorSettings::defaultText()));

    EXPECT_EQ(panel::connectedDisplaysText(1), "(1 connected)");
    EXPECT_EQ(panel::connectedDisplaysText(0), "(0 connected)");
    // The advice about cables is for a computer that sees one display; from two on, the text
    // points to the choice instead.
    EXPECT_EQ(panel::connectedDisplaysHelp(1),
              "This computer sees only its own display. Connect the projector or TV, or check the cable, then it "
              "appears here and under Display.");
    EXPECT_EQ(panel::connectedDisplaysHelp(2),
              "The displays this computer sees. Choose the projector's under Display.");
}
