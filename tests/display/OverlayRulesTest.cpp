// The subtitle overlay's rules without a window: the key set-up's sentences and log line, the
// stored key mode, display sizes, the fill colour, the lines shown and the newest lines that fit two
// rows, when the key window is wanted, the overlay panel's warning and choices, and the stream feed
// panel's texts.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Settings.h"
#include "display/OverlayKeySetup.h"
#include "display/OverlayPanelRules.h"
#include "display/OverlayRules.h"
#include "display/OverlayState.h"
#include "display/StreamFeedState.h"

using namespace cantavo;

namespace {

// Three displays that differ in both number and name, so a mix-up of fill and key shows in a
// comparison. The first plays the computer's own.
const ProjectorDisplay kDesk{11, "Built-in"};
const ProjectorDisplay kFill{22, "HDMI Fill"};
const ProjectorDisplay kKey{33, "HDMI Key"};

// The sentence ends in a space because the tests append the count, as in "2 are connected.", to
// form one message.
const std::string kThreeDisplays = "Key and fill needs 3 displays: this computer's, the fill's and the key's. ";
const std::string kChooseFill = "Choose the fill display.";
const std::string kChooseKey = "Choose the key display; the key opens there.";
const std::string kSameDisplay =
    "Fill and key are on the same display. Choose another key display; the key stays closed until then.";

// A segment whose translation is done, the state whose text can appear as a caption; the source
// text stays empty because these rules do not use it.
TranscriptSegment finished(const std::string& text) {
    TranscriptSegment s;
    s.translation = TranscriptSegment::Translation::done(text);
    return s;
}

// Half the font size per character, rows of the font size: a line wraps after width / (size / 2)
// characters.
class FakeMeasure final : public TextMeasure {
public:
    // At 600 points wide and size 60 a character takes 30 points, so a row holds 20. A text of 29
    // characters then needs ceil(29 / 20) = 2 rows and measures 120. The lower bounds keep the
    // division by perRow valid in a very narrow width and give an empty text one row.
    double boundingHeight(std::string_view text, double width, double fontSize) const override {
        const double perRow = std::max(1.0, std::floor(width / (fontSize / 2)));
        const double rows = std::max(1.0, std::ceil(static_cast<double>(text.size()) / perRow));
        return rows * fontSize;
    }
};

}  // namespace

TEST(OverlayKeySetupTest, Messages) {
    struct Case {
        const char* what;
        // Positional order in the table: fill display, key display, number of connected displays,
        // fill size, key size.
        OverlayKeySetup setup;
        std::vector<std::string> messages;
    };
    // A size is pixel width and height followed by width and height in points. The two sizes here
    // share their pixels and differ in points, 1920 against 1280.
    const DisplaySize hd{1920, 1080, 1920, 1080};
    const DisplaySize hdScaled{1920, 1080, 1280, 720};
    // Missing choices are reported one by one, after the count when fewer than three displays are
    // connected. The same display chosen twice yields its own message, whether or not the sizes
    // are known. Sizes are compared only when both are known, and equal pixels are not enough:
    // differing points also count as a mismatch.
    const Case cases[] = {
        {"nothing connected",
         {std::nullopt, std::nullopt, 0, {}, {}},
         {kThreeDisplays + "0 are connected.", kChooseFill, kChooseKey}},
        {"defaults never written, one display",
         {std::nullopt, std::nullopt, 1, {}, {}},
         {kThreeDisplays + "1 is connected.", kChooseFill, kChooseKey}},
        {"two displays, none chosen",
         {std::nullopt, std::nullopt, 2, {}, {}},
         {kThreeDisplays + "2 are connected.", kChooseFill, kChooseKey}},
        {"three, only the key chosen", {std::nullopt, kKey, 3, {}, hd}, {kChooseFill}},
        {"three, the same display twice", {kFill, kFill, 3, hd, hd}, {kSameDisplay}},
        {"the same display, no fill size", {kFill, kFill, 3, {}, {}}, {kSameDisplay}},
        {"same pixels, other points",
         {kFill, kKey, 3, hd, hdScaled},
         {"The fill display is 1920 \u00D7 1080 and the key display 1920 \u00D7 1080 (scaled to 1280 \u00D7 720). "
          "Set both to the same resolution, or the key won't line up with the text."}},
        {"a size unknown: no resolution check", {kFill, kKey, 3, hd, {}}, {}},
        {"three, both chosen, same sizes", {kFill, kKey, 3, hd, hd}, {}},
        {"four, both chosen, same sizes", {kFill, kKey, 4, hd, hd}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.setup.messages(), c.messages) << c.what;
}

// The setup is assembled from the stored number and name of each role, the displays connected now,
// and a lookup that gives a display's size.
TEST(OverlayKeySetupTest, SavedFromTheStoredChoices) {
    auto defaults = Settings::inMemory();
    const std::vector<ProjectorDisplay> displays{kDesk, kFill, kKey};
    // The lookup may come back empty for a display that is connected, so a chosen display and a
    // known size are separate facts.
    auto sizes = [](const ProjectorDisplay& d) -> std::optional<DisplaySize> {
        if (d.id == kKey.id) return std::nullopt;  // connected, yet no screen found for it
        return DisplaySize{1920, 1080, 1920, 1080};
    };
    EXPECT_EQ(savedKeyMode(*defaults), OverlayKeyMode::luma);
    // Nothing is chosen yet, so both sizes stay empty even though the lookup would answer for the
    // one connected display.
    EXPECT_EQ(OverlayKeySetup::saved(*defaults, {kDesk}, sizes),
              (OverlayKeySetup{std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt}));

    defaults->setInteger("overlayDisplayID", kFill.id);
    defaults->setString("overlayDisplayName", kFill.name);
    defaults->setInteger("overlayKeyDisplayID", kKey.id);
    defaults->setString("overlayKeyDisplayName", kKey.name);
    const auto setup = OverlayKeySetup::saved(*defaults, displays, sizes);
    EXPECT_EQ(setup, (OverlayKeySetup{kFill, kKey, 3, DisplaySize{1920, 1080, 1920, 1080}, std::nullopt}));
    // The key's size is unknown here. That neither stops the key from opening nor adds a message;
    // it just leaves out the resolution comparison.
    EXPECT_TRUE(setup.keyCanOpen());
    EXPECT_TRUE(setup.messages().empty());

    // An unplugged key display counts as not chosen; its choice stays stored.
    const auto unplugged = OverlayKeySetup::saved(*defaults, {kDesk, kFill}, sizes);
    EXPECT_FALSE(unplugged.key);
    EXPECT_FALSE(unplugged.keyCanOpen());
    EXPECT_EQ(unplugged.messages(), (std::vector<std::string>{kThreeDisplays + "2 are connected.", kChooseKey}));
    EXPECT_EQ(defaults->integer("overlayKeyDisplayID", 0), kKey.id);
}

// The stored text must equal "keyAndFill" to the letter. Another case or a trailing space falls
// back to luma, the mode that needs one output.
TEST(OverlayKeySetupTest, StoredModeIsExact) {
    auto defaults = Settings::inMemory();
    const std::pair<const char*, OverlayKeyMode> cases[] = {
        {"keyAndFill", OverlayKeyMode::keyAndFill},
        {"keyandfill", OverlayKeyMode::luma},
        {"KeyAndFill", OverlayKeyMode::luma},
        {"luma", OverlayKeyMode::luma},
        {"", OverlayKeyMode::luma},
        {"keyAndFill ", OverlayKeyMode::luma},
    };
    for (const auto& [stored, mode] : cases) {
        defaults->setString("overlayKeyMode", stored);
        EXPECT_EQ(savedKeyMode(*defaults), mode) << stored;
    }
    // A value of another type under the same key must not select key and fill either.
    defaults->setInteger("overlayKeyMode", 1);
    EXPECT_EQ(savedKeyMode(*defaults), OverlayKeyMode::luma);
    EXPECT_EQ(label(OverlayKeyMode::luma), "Luma key (one output)");
    EXPECT_EQ(label(OverlayKeyMode::keyAndFill), "Key and fill (two outputs)");
}

TEST(OverlayKeySetupTest, SizesAndLabels) {
    // The arguments are width and height in points and the pixels per point, so 1440 × 900 at 2
    // gives 2880 × 1800 pixels.
    EXPECT_EQ(DisplaySize::of(1440, 900, 2), (DisplaySize{2880, 1800, 1440, 900}));
    EXPECT_EQ(DisplaySize::of(1440, 900, 2).label(), "2880 \u00D7 1800 (scaled to 1440 \u00D7 900)");
    // The scaled part of the label appears only when pixels and points differ; at a ratio of 1
    // they are equal.
    EXPECT_EQ(DisplaySize::of(1920, 1080, 1).label(), "1920 \u00D7 1080");
    EXPECT_EQ(DisplaySize::of(1920, 1080, 2).label(), "3840 \u00D7 2160 (scaled to 1920 \u00D7 1080)");
    // A fractional ratio truncates toward zero.
    EXPECT_EQ(DisplaySize::of(1366.9, 768, 1.25), (DisplaySize{1708, 960, 1366, 768}));
    // Converting NaN to an integer is undefined in C++, so such a ratio has to be caught before
    // the conversion. The pixels become 0 and the points are kept.
    EXPECT_EQ(DisplaySize::of(800, 600, std::nan("")), (DisplaySize{0, 0, 800, 600}));
}

// The two absent displays are worded differently: a fill without a choice is placed automatically,
// whereas a key has no automatic place. The wording of the displays does not depend on the mode.
TEST(OverlayKeySetupTest, LogLine) {
    EXPECT_EQ(OverlayKeySetup::logLine(OverlayKeyMode::luma, std::nullopt, std::nullopt),
              "Overlay key: luma; fill on Automatic, key on no display chosen");
    EXPECT_EQ(OverlayKeySetup::logLine(OverlayKeyMode::keyAndFill, std::nullopt, std::nullopt),
              "Overlay key: key and fill; fill on Automatic, key on no display chosen");
    EXPECT_EQ(OverlayKeySetup::logLine(OverlayKeyMode::keyAndFill, kFill, kKey),
              "Overlay key: key and fill; fill on HDMI Fill, key on HDMI Key");
}

// The stored colour is read first, with yellow for an unreadable one. Luma mode then replaces a
// colour that is too dark by white, because a luma key works from brightness, while key and fill
// keeps it. The alpha ends as 1 in both modes.
TEST(OverlayRulesTest, FillColour) {
    struct Case {
        const char* stored;
        OverlayKeyMode mode;
        RGBAColor fill;
    };
    const RGBAColor white{1, 1, 1, 1};
    // The grey rows bracket the brightness limit: 0.7 is still accepted and 0.69 already turns
    // white. Dark blue turns white in luma mode and stays blue in key and fill.
    const Case cases[] = {
        {"0,0,0.5,1", OverlayKeyMode::luma, white},
        {"0,0,0.5,1", OverlayKeyMode::keyAndFill, {0, 0, 0.5, 1}},
        {"0.7000,0.7000,0.7000,1.0000", OverlayKeyMode::luma, {0.7, 0.7, 0.7, 1}},
        {"0.6900,0.6900,0.6900,1.0000", OverlayKeyMode::luma, white},
        {"1,1,0,0.3", OverlayKeyMode::luma, {1, 1, 0, 1}},  // yellow is bright; its alpha is dropped
        {"0.2,0.2,0.2,0.3", OverlayKeyMode::keyAndFill, {0.2, 0.2, 0.2, 1}},
        {"not a colour", OverlayKeyMode::luma, {1, 1, 0, 1}},
        {"", OverlayKeyMode::keyAndFill, {1, 1, 0, 1}},
        {"0,0,0,1", OverlayKeyMode::luma, white},
    };
    for (const auto& c : cases) EXPECT_EQ(overlay::fillColor(c.stored, c.mode), c.fill) << c.stored;

    // The key draws white whatever the fill.
    const RGBAColor darkBlue = overlay::fillColor("0,0,0.5,1", OverlayKeyMode::keyAndFill);
    EXPECT_EQ(overlay::renderingColor(OverlayRendering::fill, darkBlue), darkBlue);
    EXPECT_EQ(overlay::renderingColor(OverlayRendering::key, darkBlue), white);
    // Comparisons with NaN are false, so a colour with such a component counts as not bright
    // enough.
    EXPECT_FALSE(overlay::brightEnoughForLuma({std::nan(""), 1, 1, 1}));
}

// The sources rank in a fixed order: test text, then lyrics, then captions. The number beside the
// lines is 1 for lyrics and 2 for test text and captions, even when there is nothing to show.
TEST(OverlayRulesTest, LinesShown) {
    // The middle segment is finished but blank, so it must leave no empty row between the other
    // two captions.
    const std::vector<TranscriptSegment> segments{finished("First"), finished("  "), finished("Second")};
    const std::vector<std::string> test{"Test text: grace and peace to you.",
                                        "Set the switcher's key with these two lines."};
    const std::vector<std::string> lyrics{"Amazing grace", "How sweet the sound"};
    EXPECT_EQ(overlay::shownLines(true, lyrics, segments, "notice"), (overlay::Shown{test, 2}));
    EXPECT_EQ(overlay::shownLines(false, lyrics, segments, "notice"), (overlay::Shown{lyrics, 1}));
    // Worship mode on with an empty slide: nothing at all, not the captions.
    EXPECT_EQ(overlay::shownLines(false, std::vector<std::string>{}, segments, "notice"), (overlay::Shown{{}, 1}));
    // An absent lyric list, unlike an empty one, lets the captions through. The notice stays out
    // as long as a finished caption exists.
    EXPECT_EQ(overlay::shownLines(false, std::nullopt, segments, "notice"), (overlay::Shown{{"First", "Second"}, 2}));
    // The notice stands in only when there is no caption, and without a notice the result is
    // empty.
    EXPECT_EQ(overlay::shownLines(false, std::nullopt, {}, "notice"), (overlay::Shown{{"notice"}, 2}));
    EXPECT_EQ(overlay::shownLines(false, std::nullopt, {}, std::nullopt), (overlay::Shown{{}, 2}));
}

// The newest line is kept whatever its height, and the one before it joins only if both fit two
// rows. One row plus one row fits; a line of two rows followed by a short one would need three, so
// the short one stands alone.
TEST(OverlayRulesTest, VisibleLines) {
    FakeMeasure measure;
    HeightCache heights(measure);
    // At 600 points wide and 60-point text a row holds 20 characters.
    const std::string oneRow = "one short line";
    // This text has 29 characters and the next one 46, which at 20 to a row makes two and three
    // rows.
    const std::string twoRows = "a caption that takes two rows";
    const std::string threeRows = "a long caption that would take three rows here";
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {oneRow}, {oneRow}},
        {"three short lines: the last two", {"a", "b", "c"}, {"b", "c"}},
        {"a newest line that wraps: alone", {"a", "b", twoRows}, {twoRows}},
        {"a line that wraps, then a short one", {twoRows, "b"}, {"b"}},
        {"a newest line of three rows: alone", {"a", "b", threeRows}, {threeRows}},
    };
    for (const auto& c : cases) EXPECT_EQ(overlay::visibleLines(c.lines, 600, 60, heights), c.shown) << c.what;

    // The margins are a twentieth of each side: 1920 / 20 = 96 and 1080 / 20 = 54. The text gets
    // what the two side margins leave, 1920 - 2 × 96 = 1728.
    const auto g = overlay::Geometry::of(1920, 1080);
    EXPECT_DOUBLE_EQ(g.margin, 96);
    EXPECT_DOUBLE_EQ(g.bottom, 54);
    EXPECT_DOUBLE_EQ(g.textWidth, 1728);
    // The text width never falls below 1, so measuring never gets a zero or negative width. A
    // window 1.1 wide would leave 0.99 and is raised to 1.
    for (double w : {0.0, 1.0, 1.1, -20.0}) EXPECT_EQ(overlay::Geometry::of(w, 100).textWidth, 1) << w;
}

// The key window needs all three at once: the overlay open, the key and fill mode, and a setup in
// which the key can open. Each refusal below breaks one of them.
TEST(OverlayRulesTest, KeyWindowWantedAndItsClosingLine) {
    const OverlayKeySetup ready{kFill, kKey, 3, {}, {}};
    const OverlayKeySetup same{kFill, kFill, 3, {}, {}};
    EXPECT_TRUE(overlay::keyWanted(true, OverlayKeyMode::keyAndFill, ready));
    EXPECT_FALSE(overlay::keyWanted(false, OverlayKeyMode::keyAndFill, ready));
    EXPECT_FALSE(overlay::keyWanted(true, OverlayKeyMode::luma, ready));
    EXPECT_FALSE(overlay::keyWanted(true, OverlayKeyMode::keyAndFill, same));
    // The closing line gives the setup's message as its reason, and only while key and fill is
    // still the mode. Leaving that mode, or a setup that is ready, gives no line.
    EXPECT_EQ(overlay::keyClosedLine(OverlayKeyMode::keyAndFill, same), "Subtitle Key closed: " + kSameDisplay);
    EXPECT_EQ(overlay::keyClosedLine(OverlayKeyMode::luma, same), std::nullopt);
    EXPECT_EQ(overlay::keyClosedLine(OverlayKeyMode::keyAndFill, ready), std::nullopt);
}

// The state starts closed with no test text, so the first setOpen(false) is no change and must not
// be heard. Both signals write to one list, which checks their order as well as their number.
TEST(OverlayStateTest, TellsOnlyOfChanges) {
    OverlayState state;
    std::vector<std::string> heard;
    auto a = state.openChanged.connect([&](bool v) { heard.push_back(v ? "open" : "closed"); });
    auto b = state.testTextChanged.connect([&](bool v) { heard.push_back(v ? "test" : "no test"); });
    state.setOpen(false);
    state.setOpen(true);
    state.setOpen(true);
    state.setShowsTestText(true);
    state.setShowsTestText(true);
    state.setShowsTestText(false);
    EXPECT_EQ(heard, (std::vector<std::string>{"open", "test", "no test"}));
    // Opening the overlay does not mark the key window as open; the two are tracked separately.
    EXPECT_FALSE(state.keyIsOpen());
}

// The mode decides which problem is reported: in luma mode only a dark colour, in key and fill
// only the setup's messages.
TEST(OverlayPanelRulesTest, Warning) {
    const std::string tooDark =
        "The text colour under Projector & Display is too dark for a luma key, so the overlay shows white. Choose a "
        "brighter colour there, or Key and fill.";
    const OverlayKeySetup twoNoneChosen{std::nullopt, std::nullopt, 2, {}, {}};
    // Neither display is chosen in this setup, yet luma mode stays silent about it because it
    // needs no key display.
    EXPECT_EQ(overlayPanel::warning(OverlayKeyMode::luma, RGBAColor::yellow().storage(), twoNoneChosen), "");
    EXPECT_EQ(overlayPanel::warning(OverlayKeyMode::luma, "0.2,0.2,0.2,1", twoNoneChosen), tooDark);
    EXPECT_EQ(overlayPanel::warning(OverlayKeyMode::luma, "0.7,0.7,0.7,1", twoNoneChosen), "");
    // An unreadable colour draws yellow: nothing to warn about.
    EXPECT_EQ(overlayPanel::warning(OverlayKeyMode::luma, "dark", twoNoneChosen), "");
    // The colour is as dark as the one warned about above, but key and fill shows it as it is, so
    // only the setup messages appear, joined by line breaks.
    EXPECT_EQ(overlayPanel::warning(OverlayKeyMode::keyAndFill, "0.2,0.2,0.2,1", twoNoneChosen),
              kThreeDisplays + "2 are connected.\n" + kChooseFill + "\n" + kChooseKey);
    EXPECT_EQ(overlayPanel::warning(OverlayKeyMode::keyAndFill, "", {kFill, kKey, 3, {}, {}}), "");
}

TEST(OverlayPanelRulesTest, ModeAndDisplayChoices) {
    auto defaults = Settings::inMemory();
    const OverlayKeySetup none{std::nullopt, std::nullopt, 1, {}, {}};
    // Luma is already in force when nothing is stored, so picking it changes nothing: no log line
    // is returned and the key is not written.
    EXPECT_EQ(overlayPanel::selectMode(*defaults, OverlayKeyMode::luma, none), std::nullopt);
    EXPECT_FALSE(defaults->contains("overlayKeyMode"));
    // A real change is stored and returns the line for the log, built from the given setup.
    // Picking the same mode again returns nothing.
    EXPECT_EQ(overlayPanel::selectMode(*defaults, OverlayKeyMode::keyAndFill, none),
              "Overlay key: key and fill; fill on Automatic, key on no display chosen");
    EXPECT_EQ(defaults->string("overlayKeyMode"), "keyAndFill");
    EXPECT_EQ(overlayPanel::selectMode(*defaults, OverlayKeyMode::keyAndFill, none), std::nullopt);

    const std::vector<ProjectorDisplay> displays{kDesk, kFill, kKey};
    using overlayPanel::Picker;
    // Automatic stores 0 and "" and moves nothing.
    EXPECT_EQ(overlayPanel::selectDisplay(*defaults, Picker::fill, 0, displays, std::nullopt), std::nullopt);
    EXPECT_EQ(defaults->integer("overlayDisplayID"), 0);
    EXPECT_EQ(defaults->string("overlayDisplayName"), "");
    EXPECT_EQ(overlayPanel::selectDisplay(*defaults, Picker::fill, kFill.id, displays, std::nullopt), kFill);
    EXPECT_EQ(defaults->string("overlayDisplayName"), "HDMI Fill");
    // The fill display as key: stored, but the key window does not move there.
    EXPECT_EQ(overlayPanel::selectDisplay(*defaults, Picker::key, kFill.id, displays, kFill), std::nullopt);
    EXPECT_EQ(defaults->integer("overlayKeyDisplayID"), kFill.id);
    EXPECT_EQ(defaults->string("overlayKeyDisplayName"), "HDMI Fill");
    // A key display other than the fill's is both stored and returned, so the key window can move
    // there.
    EXPECT_EQ(overlayPanel::selectDisplay(*defaults, Picker::key, kKey.id, displays, kFill), kKey);
    // A display that went away at that moment: its number, no name, no move.
    EXPECT_EQ(overlayPanel::selectDisplay(*defaults, Picker::key, 99, displays, kFill), std::nullopt);
    EXPECT_EQ(defaults->integer("overlayKeyDisplayID"), 99);
    EXPECT_EQ(defaults->string("overlayKeyDisplayName"), "");
    // A remembered display not connected reads as Automatic while it stays stored.
    EXPECT_EQ(overlayPanel::selection(99, "", displays), 0);
    // While the display is connected, the picker shows its own number.
    EXPECT_EQ(overlayPanel::selection(kKey.id, kKey.name, displays), kKey.id);

    // The ellipsis belongs to the button that opens the overlay; the menu item has none, and both
    // read the same once it is open.
    EXPECT_EQ(overlayPanel::buttonTitle(false), "Subtitle Overlay\u2026");
    EXPECT_EQ(overlayPanel::buttonTitle(true), "Close Subtitle Overlay");
    EXPECT_EQ(overlayPanel::menuTitle(false), "Subtitle Overlay");
    EXPECT_EQ(overlayPanel::menuTitle(true), "Close Subtitle Overlay");
}

TEST(StreamFeedPanelTest, StatusAndViewerCountTexts) {
    using S = StreamFeedStatus;
    EXPECT_EQ(S::off().text(), "Off");
    EXPECT_EQ(S::waiting().text(), "Waiting for a browser");
    // The singular is used for exactly one browser; 0 takes the plural like 3.
    EXPECT_EQ(S::connected(1).text(), "1 browser connected");
    EXPECT_EQ(S::connected(0).text(), "0 browsers connected");
    EXPECT_EQ(S::connected(3).text(), "3 browsers connected");
    // A failure shows its own message unchanged, with no prefix.
    EXPECT_EQ(S::failed("Port 8787 is in use").text(), "Port 8787 is in use");

    using streamFeedPanel::ViewersCount;
    // The expected count holds whether it is shown, its text, and whether at least one browser is
    // connected.
    struct Case {
        bool on;
        S status;
        ViewersCount count;
        std::optional<int> viewers;  // in the main window's title
    };
    // The switch outranks the status: while the feed is off nothing is shown, even with four
    // browsers in the status. While it is on, a status without a connection, a failure included,
    // reads as no one connected and gives 0 viewers, not an absent number.
    const Case cases[] = {
        {false, S::connected(4), {}, std::nullopt},
        {false, S::failed("x"), {}, std::nullopt},
        {true, S::connected(1), {true, "1 connected", true}, 1},
        {true, S::connected(12), {true, "12 connected", true}, 12},
        {true, S::connected(0), {true, "No one connected", false}, 0},
        {true, S::waiting(), {true, "No one connected", false}, 0},
        {true, S::failed("x"), {true, "No one connected", false}, 0},
        {true, S::off(), {true, "No one connected", false}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(streamFeedPanel::viewersCount(c.on, c.status), c.count) << c.status.text();
        EXPECT_EQ(streamFeedPanel::viewers(c.on, c.status), c.viewers) << c.status.text();
    }
}

// Turning this feed on is refused: the attempt leaves it off, without addresses, and records the
// reason as a failed status.
TEST(StreamFeedPanelTest, TheStandInStaysOffAndSaysWhy) {
    StreamFeedOff feed;
    int told = 0;
    auto c = feed.changed.connect([&] { ++told; });
    // It is already off, so this request changes nothing and tells no one.
    feed.setOn(false);
    EXPECT_EQ(told, 0);
    feed.setOn(true);
    EXPECT_FALSE(feed.isOn());
    EXPECT_TRUE(feed.urls().empty());
    EXPECT_EQ(feed.status(), StreamFeedStatus::failed("The stream feed is not part of this version of Cantavo."));
    EXPECT_EQ(told, 1);
    // The feed still reads as off, yet a second attempt stays silent because the status already
    // holds the same failure.
    feed.setOn(true);
    EXPECT_EQ(told, 1);
}
