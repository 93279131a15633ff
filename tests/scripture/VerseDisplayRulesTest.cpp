// Where the verse display puts a verse as displays come and go, the present hook over it, and what
// the queue panel says and marks.
#include <gtest/gtest.h>

#include "scripture/BibleQueuePanelRules.h"
#include "scripture/BibleVersePresenter.h"
#include "scripture/BibleVerseTarget.h"

namespace cantavo {
namespace {

// Arbitrary distinct ids. kGone is in no list of connected displays, so a scene that names it
// refers to a display that has been unplugged.
constexpr std::uint32_t kDesk = 11, kProjector = 22, kSide = 33, kGone = 44;

struct TargetCase {
    const char* name;
    // Filled by position: the connected displays in order, the operator's choice, the projector
    // window's display, and the display of the operator's main window. An empty optional means
    // there is none or it is unknown.
    VerseTargetScene scene;
    std::optional<std::uint32_t> target;
};

// The order of preference is the chosen display if connected, then the projector's if connected
// and not the operator's, then the first connected display that is not the operator's, else none.
// With desk and side connected, no choice, and the projector on the desk, the projector's display
// is refused, the desk is skipped and the side display is taken. Only an explicit choice may cover
// a display known to be the operator's.
TEST(VerseTargetDisplay, FollowsTheChoiceTheProjectorAndTheOtherDisplays) {
    const std::vector<TargetCase> cases = {
        {"the chosen display", {{kDesk, kProjector, kSide}, kSide, kProjector, kDesk}, kSide},
        {"the chosen display even when it holds the main window",
         {{kDesk, kProjector}, kDesk, kProjector, kDesk},
         kDesk},
        {"a choice that is not connected is passed over", {{kDesk, kProjector}, kGone, kProjector, kDesk}, kProjector},
        {"the projector's display", {{kDesk, kSide, kProjector}, std::nullopt, kProjector, kDesk}, kProjector},
        {"the projector's display with the operator's unknown",
         {{kDesk, kSide, kProjector}, std::nullopt, kProjector, std::nullopt},
         kProjector},
        {"the projector on the operator's display: another display",
         {{kDesk, kSide}, std::nullopt, kDesk, kDesk},
         kSide},
        {"a projector display no longer connected: another display",
         {{kDesk, kSide}, std::nullopt, kGone, kDesk},
         kSide},
        {"no projector: the first display that is not the operator's",
         {{kDesk, kSide, kProjector}, std::nullopt, std::nullopt, kDesk},
         kSide},
        {"no projector, operator unknown: the first display",
         {{kDesk, kSide}, std::nullopt, std::nullopt, std::nullopt},
         kDesk},
        {"only the operator's display left", {{kDesk}, kGone, std::nullopt, kDesk}, std::nullopt},
        {"only the operator's display, which holds the projector", {{kDesk}, std::nullopt, kDesk, kDesk}, std::nullopt},
        {"no display at all", {{}, std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(verseTargetDisplay(c.scene), c.target) << c.name;
}

TEST(VerseTargetDisplay, UnpluggingTheChosenDisplayMovesTheVerseThenTakesItDownOnce) {
    // The operator chose kSide; the projector window is on kProjector, the main window on kDesk.
    struct Step {
        const char* name;
        bool showing;
        VerseTargetScene scene;
        // The display to use, then whether the line about taking the verse down is due. Empty
        // braces mean no display and no line.
        VersePlacement placement;
    };
    // The steps are one sequence and their order matters: each starts from the visibility the one
    // before left behind. The third and fourth have the same scene and differ only in that.
    const std::vector<Step> steps = {
        {"on the chosen display", true, {{kDesk, kProjector, kSide}, kSide, kProjector, kDesk}, {kSide, false}},
        {"the chosen display unplugged: to the projector's",
         true,
         {{kDesk, kProjector}, std::nullopt, kProjector, kDesk},
         {kProjector, false}},
        {"the projector's unplugged too: taken down with the line",
         true,
         {{kDesk}, std::nullopt, std::nullopt, kDesk},
         {std::nullopt, true}},
        {"another screen change, already down: no line", true, {{kDesk}, std::nullopt, std::nullopt, kDesk}, {}},
        {"the chosen display back: the verse comes back",
         true,
         {{kDesk, kSide}, kSide, std::nullopt, kDesk},
         {kSide, false}},
        {"hidden: nothing moves and nothing is said", false, {{kDesk}, std::nullopt, std::nullopt, kDesk}, {}},
    };
    // Whether the verse is on a display before the step, which is what lets placeVerse tell a
    // verse being taken down from one already down.
    bool visible = false;
    for (const auto& step : steps) {
        const VersePlacement placement = placeVerse(step.showing, step.scene, visible);
        EXPECT_EQ(placement, step.placement) << step.name;
        // Carries the outcome forward: the third step ends without a display, so the fourth starts
        // with false and the line is not repeated. A hidden step leaves the value alone, because
        // its missing display comes from hiding and not from a lost screen.
        if (step.showing) visible = placement.display.has_value();
    }
}

// A verse display that records what it was given.
class RecordingDisplay final : public BibleVersePresenter {
public:
    // Holds both kinds of call in the order they came: a show as its content, a hide as an empty
    // optional.
    std::vector<std::optional<BibleVerseContent>> shown;
    // What show() answers; a test resets it to act as a presenter with no display to show on.
    std::optional<std::string> name = "HDMI-1";
    std::optional<std::string> show(const BibleVerseContent& content) override {
        shown.push_back(content);
        return name;
    }
    void hide() override { shown.push_back(std::nullopt); }
};

TEST(PresentOn, ShowsTheLiveVerseInTheSessionsLanguagesAndHidesWithoutOne) {
    RecordingDisplay display;
    TargetLanguage target = TargetLanguage::english;
    // The languages are passed as functions and target is captured by reference, so a change made
    // between two calls takes effect at the next one without building the hook again.
    auto present = presentOn(
        display, [] { return SourceLanguage::korean; }, [&] { return target; });
    BibleQueue::Live live;
    live.book = 43;
    live.chapter = 3;
    live.verse = 16;
    live.korean = "하나님이 세상을 이처럼 사랑하사";
    live.english = "For God so loved the world";
    EXPECT_EQ(present(live), "HDMI-1");
    target = TargetLanguage::japanese;
    display.name.reset();
    // The missing name is passed through, yet the content was still handed to the presenter, as
    // the count below confirms.
    EXPECT_EQ(present(live), std::nullopt);
    EXPECT_EQ(present(std::nullopt), std::nullopt);
    // Two shows and one hide; checked with ASSERT because the entries are indexed next.
    ASSERT_EQ(display.shown.size(), 3u);
    EXPECT_EQ(display.shown[0]->blocks,
              (std::vector<BibleVerseContent::Block>{{"요한복음 3:16", "하나님이 세상을 이처럼 사랑하사"},
                                                     {"John 3:16", "For God so loved the world"}}));
    // With Japanese as the target the English block is dropped and the Korean one stays, although
    // the verse still carries its English text.
    EXPECT_EQ(display.shown[1]->blocks,
              (std::vector<BibleVerseContent::Block>{{"요한복음 3:16", "하나님이 세상을 이처럼 사랑하사"}}));
    EXPECT_FALSE(display.shown[2]);
}

// A queue over a Bible of 20 verses a chapter whose texts name the verse.
class PanelRulesTest : public ::testing::Test {
protected:
    // Gives the queue its hooks. They capture this and read the members when called, so a test
    // must set display or korean before the queue call it should affect. The clock is fixed, so
    // results do not depend on when the test runs.
    PanelRulesTest() {
        queue.log = [](const std::string&) {};
        queue.now = [] { return Date(std::chrono::seconds(1'800'000'000)); };
        queue.present = [this](const std::optional<BibleQueue::Live>& live) { return live ? display : std::nullopt; };
        queue.lookup = BibleQueue::Lookup{
            [this](int, int, VerseRange v) {
                // Names only the first verse of the range, so 16 to 18 gives "verse 16".
                return BibleQueue::Texts{
                    korean ? std::optional<std::string>("절 " + std::to_string(v.lower)) : std::nullopt,
                    "verse " + std::to_string(v.lower)};
            },
            [](int, int) { return 20; }};
    }

    BibleQueue queue;
    // The present hook's answer while a verse is live; an empty optional means that no display
    // took it.
    std::optional<std::string> display = "HDMI-1";
    bool korean = true;
};

// A named display gives the red badge whether the feed is on or not. The feed matters only when a
// verse is live without a display, where it decides between the two orange texts.
TEST_F(PanelRulesTest, TheBadgeSaysWhereTheLiveVerseIsSeen) {
    queue.add(43, 3, {16, 16}, BibleQueue::Origin::named, false);
    EXPECT_EQ(biblepanel::badge(queue, true), std::nullopt);  // nothing live
    struct Case {
        std::optional<std::string> display;
        bool feedOn;
        biblepanel::Badge badge;
    };
    const std::vector<Case> cases = {
        {"HDMI-1", false, {"LIVE", biblepanel::BadgeTone::red}},
        {"HDMI-1", true, {"LIVE", biblepanel::BadgeTone::red}},
        {"", false, {"LIVE", biblepanel::BadgeTone::red}},  // an empty name is still a display
        {std::nullopt, true, {"ON THE STREAM ONLY", biblepanel::BadgeTone::orange}},
        {std::nullopt, false, {"NO DISPLAY", biblepanel::BadgeTone::orange}},
    };
    for (const auto& c : cases) {
        display = c.display;
        // Starts each case with nothing live, so that the show below asks the present hook again
        // and picks up the name just set.
        queue.hide();
        queue.show(43, 3, 16, std::nullopt);
        EXPECT_EQ(biblepanel::badge(queue, c.feedOn), c.badge) << c.display.value_or("(none)") << " " << c.feedOn;
    }
    queue.hide();
    // The feed alone earns no badge: with nothing live there is none, even with it on.
    EXPECT_EQ(biblepanel::badge(queue, true), std::nullopt);
}

TEST_F(PanelRulesTest, PreviewTitleShowControlAndRowMarks) {
    // An empty queue has a title without a second part, a bare label, and nothing that can be
    // shown.
    EXPECT_EQ(biblepanel::previewTitle(queue), (biblepanel::PreviewTitle{"Preview", std::nullopt}));
    EXPECT_EQ(biblepanel::previewShowLabel(queue), "Show");
    EXPECT_FALSE(biblepanel::canShowPreviewVerse(queue));

    queue.add(43, 3, {16, 18}, BibleQueue::Origin::named, false);
    queue.add(19, 23, {1, 1}, BibleQueue::Origin::named, false);
    // The item added last is in the preview without being selected. The Korean title uses 장 for a
    // psalm too.
    EXPECT_EQ(biblepanel::previewTitle(queue), (biblepanel::PreviewTitle{"시편 23장", "Psalm 23"}));
    // The newest item comes first, so the one added first is at index 1. It is copied, so its id
    // stays at hand through the later queue calls.
    const BibleQueue::Item john = queue.items()[1];
    queue.select(john, true);
    EXPECT_EQ(biblepanel::previewTitle(queue), (biblepanel::PreviewTitle{"요한복음 3장", "John 3"}));
    // Selecting an item picks the first verse of its range, here 16 of 16 to 18.
    EXPECT_EQ(biblepanel::previewShowLabel(queue), "Show verse 16");
    EXPECT_TRUE(biblepanel::canShowPreviewVerse(queue));

    // Verse 17 picked, the item's first verse shown: 16 live and in range, 17 picked, 19 neither.
    queue.show(43, 3, 16, john.id);
    queue.setPreviewVerse(17);
    // Puts the three marks in fixed places, with a dash for one that is off, so a single
    // comparison checks them all: "-RL" is in range and live but not picked.
    auto marks = [&](int v) {
        const auto m = biblepanel::previewRowMarks(queue, v);
        return std::string(m.picked ? "P" : "-") + (m.inRange ? "R" : "-") + (m.live ? "L" : "-");
    };
    EXPECT_EQ(marks(15), "---");
    EXPECT_EQ(marks(16), "-RL");
    EXPECT_EQ(marks(17), "PR-");
    EXPECT_EQ(marks(18), "-R-");
    EXPECT_EQ(marks(19), "---");
    // The label follows the picked verse, not the live one, which is still 16.
    EXPECT_EQ(biblepanel::previewShowLabel(queue), "Show verse 17");

    const auto johnMarks = biblepanel::queueRowMarks(queue, queue.items()[1]);
    const auto psalmMarks = biblepanel::queueRowMarks(queue, queue.items()[0]);
    EXPECT_TRUE(johnMarks.live && johnMarks.selected);
    EXPECT_FALSE(psalmMarks.live || psalmMarks.selected);

    // The same verse shown without an item: the preview marks it live, no row does.
    queue.show(43, 3, 16, std::nullopt);
    EXPECT_FALSE(biblepanel::queueRowMarks(queue, queue.items()[1]).live);
    EXPECT_TRUE(biblepanel::previewRowMarks(queue, 16).live);

    // A book outside the table keeps the chapter with an empty name.
    queue.add(0, 2, {1, 1}, BibleQueue::Origin::typed, false);
    // The space between name and chapter remains when the name is empty, so both parts begin with
    // one.
    EXPECT_EQ(biblepanel::previewTitle(queue), (biblepanel::PreviewTitle{" 2장", " 2"}));
}

TEST_F(PanelRulesTest, ARowShowsTheKoreanTextElseTheEnglish) {
    queue.add(43, 3, {16, 16}, BibleQueue::Origin::named, false);
    EXPECT_EQ(biblepanel::queueRowText(queue.items()[0]), "절 16");
    // From here the lookup gives no Korean text, so the item added next has only English to show.
    korean = false;
    queue.add(43, 3, {17, 17}, BibleQueue::Origin::named, false);
    EXPECT_EQ(biblepanel::queueRowText(queue.items()[0]), "verse 17");
    // An item with neither text gives an empty string rather than failing.
    BibleQueue::Item bare;
    EXPECT_EQ(biblepanel::queueRowText(bare), "");
}

}  // namespace
}  // namespace cantavo
