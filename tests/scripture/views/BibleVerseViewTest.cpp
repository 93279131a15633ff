// The verse view lays its blocks out at the largest size that fits, measured with the real fonts;
// the verse window's pictures in Korean and English; the display picker's entries and choices.
#include <QImage>

#include "ScriptureViewsFixture.h"
#include "scripture/views/BibleDisplayPicker.h"
#include "scripture/views/BibleVerseView.h"

using namespace cantavo;
using namespace cantavo::testing;

namespace {

// Builds the live verse straight from the small Bible, without a queue. The range {16, 16}
// includes both ends, so it is one verse.
BibleQueue::Live john316() {
    BibleQueue::Live live;
    live.book = 43;
    live.chapter = 3;
    live.verse = 16;
    auto texts = smallBible().text(43, 3, {16, 16});
    live.korean = texts.korean;
    live.english = texts.english;
    return live;
}

class BibleVerseViewTest : public ScriptureViewsTest {};

TEST_F(BibleVerseViewTest, PicksTheLargestSizeWhoseLaidOutBlocksFitAt1920By1080) {
    const auto twoBlocks = BibleVerseContent::make(john316(), SourceLanguage::korean, TargetLanguage::english);
    ASSERT_EQ(twoBlocks.blocks.size(), 2u);
    // Three copies of each text force a smaller size than the plain verse needs, so the search is
    // tried at different lengths.
    auto longer = twoBlocks;
    for (auto& block : longer.blocks) block.text = block.text + " " + block.text + " " + block.text;
    // An English source with a Spanish target gives a single English block.
    const auto english = BibleVerseContent::make(john316(), SourceLanguage::english, TargetLanguage::spanish);
    for (const BibleVerseContent* content : std::vector<const BibleVerseContent*>{&twoBlocks, &longer, &english}) {
        BibleVerseView view;
        view.setContent(*content);
        view.resize(1920, 1080);
        const auto laid = view.layout();
        // The margin is 72 on each side, which leaves 1776 by 936; this 936 is the height that the
        // size bounds below refer to.
        const double width = 1920 - 2 * 72, height = 1080 - 2 * 72;
        SCOPED_TRACE(content->blocks.front().text.substr(0, 20));
        EXPECT_GT(laid.fontSize, 18);   // above the lower bound for 936
        EXPECT_LE(laid.fontSize, 117);  // the upper bound for 936
        // The two sizes part only when the text does not fit even at the lower bound, as in the
        // next test.
        EXPECT_EQ(laid.drawnSize, laid.fontSize);
        // Every row inside the inner box, rows in order, and the whole of them fitting the height.
        ASSERT_EQ(laid.rows.size(), 2 * content->blocks.size());
        EXPECT_LE(laid.height, height);
        // One size larger must overflow, which shows that the chosen size is the largest. This
        // needs content that fills the height before the upper bound stops the search; a very
        // short text would fail here.
        EXPECT_GT(BibleVerseView::rowsHeight(*content, width, laid.fontSize + 1), height);
        for (std::size_t i = 0; i < laid.rows.size(); ++i) {
            EXPECT_GE(laid.rows[i].top(), 72);
            EXPECT_LE(laid.rows[i].bottom(), 1080 - 72);
            if (i > 0) {
                // Rows may touch but not overlap.
                EXPECT_GE(laid.rows[i].top(), laid.rows[i - 1].bottom());
            }
        }
        // Centred top to bottom.
        EXPECT_NEAR(laid.rows.front().top() - 72, (1080 - 72) - laid.rows.back().bottom(), 1.0);
    }
}

// Covers both ends of the size search, where the fit alone does not decide the result.
TEST_F(BibleVerseViewTest, NoBlocksTakeTheUpperBoundAndTooMuchTextShrinksFromTheLowerOne) {
    BibleVerseView empty;
    empty.resize(1920, 1080);
    EXPECT_EQ(empty.layout().fontSize, 117);
    EXPECT_TRUE(empty.layout().rows.empty());

    BibleVerseContent tooMuch;
    std::string text;
    // 400 copies of 28 characters make 11,200, far more than fits at size 18.
    for (int i = 0; i < 400; ++i) text += "For God so loved the world. ";
    tooMuch.blocks = {{"John 3:16", text}};
    BibleVerseView view;
    view.setContent(tooMuch);
    view.resize(1920, 1080);
    const auto laid = view.layout();
    // fontSize stays at the lower bound while drawnSize goes below it, so code that needs the real
    // text size must read drawnSize. It is expected to stay at 9 or above.
    EXPECT_EQ(laid.fontSize, 18);
    EXPECT_LT(laid.drawnSize, 18);
    EXPECT_GE(laid.drawnSize, 9);
}

TEST_F(BibleVerseViewTest, PicturesOfTheVerseInKoreanAndEnglish) {
    struct Case {
        SourceLanguage source;
        TargetLanguage target;
        const char* file;
    };
    // The Japanese target leaves the Korean text alone, and the Spanish one the English alone, so
    // the three pictures cover both languages together and each by itself.
    for (const Case& c : {Case{SourceLanguage::korean, TargetLanguage::english, "verse-korean-english.png"},
                          Case{SourceLanguage::korean, TargetLanguage::japanese, "verse-korean.png"},
                          Case{SourceLanguage::english, TargetLanguage::spanish, "verse-english.png"}}) {
        BibleVerseView view;
        view.setContent(BibleVerseContent::make(john316(), c.source, c.target));
        view.resize(1920, 1080);
        // grab renders the widget without its being shown, so no window or projector is needed.
        const QImage image = view.grab().toImage();
        EXPECT_TRUE(image.save(pictures() + "/" + c.file));
        // Yellow text on black: the corner is the background, and some pixels are the text.
        EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::black));
        // Every fourth pixel is tested both ways, one in sixteen: about 129,600 samples at 1920 by
        // 1080. Only pure yellow counts, so the blended edges of the letters do not, and more than
        // 500 hits stand for roughly 8,000 solid pixels.
        int yellow = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                if (image.pixelColor(x, y) == QColor(255, 255, 0)) ++yellow;
        EXPECT_GT(yellow, 500) << c.file;
    }
}

TEST(BibleDisplayPickerChoices, AutomaticThenTheDisplaysWithSharedNamesNumbered) {
    // Two displays share a name with another between them, so the numbering must count within the
    // name and not by place in the list: 303 becomes HDMI (2), though it is third.
    const std::vector<ProjectorDisplay> displays = {{101, "HDMI"}, {202, "Built-in"}, {303, "HDMI"}};
    using Entry = BibleDisplayPicker::Entry;
    EXPECT_EQ(BibleDisplayPicker::entries(displays),
              (std::vector<Entry>{{"Automatic", 0}, {"HDMI (1)", 101}, {"Built-in", 202}, {"HDMI (2)", 303}}));
    // Automatic, with value 0, is offered even when no display is connected.
    EXPECT_EQ(BibleDisplayPicker::entries({}), (std::vector<Entry>{{"Automatic", 0}}));

    // id and name are a remembered choice, and shown is the value of the entry it selects among
    // the connected displays. A name, when there is one, must match first; the number then only
    // chooses between displays that share it. So 202 with another name does not select Built-in,
    // although that number is connected.
    struct Case {
        std::int64_t id;
        std::string name;
        std::int64_t shown;
    };
    for (const Case& c : std::vector<Case>{
             {0, "", 0},             // Automatic
             {303, "HDMI", 303},     // number and name
             {999, "HDMI", 101},     // another number: the first of that name
             {202, "Projector", 0},  // the name decides: not connected
             {202, "", 202},         // no name: the number
             {999, "", 0},           // neither: Automatic
         })
        EXPECT_EQ(BibleDisplayPicker::shownValue(c.id, c.name, displays), c.shown) << c.id << " " << c.name;

    using Choice = BibleDisplayPicker::Choice;
    // The way back from an entry's value to what is remembered. The name is the display's plain
    // one, HDMI and not HDMI (2), because shownValue compares it with the plain names.
    EXPECT_EQ(BibleDisplayPicker::choice(303, displays), (Choice{303, "HDMI"}));
    EXPECT_EQ(BibleDisplayPicker::choice(0, displays), (Choice{0, ""}));
    // A number that is not connected is kept with an empty name; shownValue then goes by the
    // number alone and gives Automatic while that display is absent.
    EXPECT_EQ(BibleDisplayPicker::choice(404, displays), (Choice{404, ""}));
}

}  // namespace
