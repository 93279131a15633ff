// Caption lines, the height cache and the page of the lower third.
#include <gtest/gtest.h>

#include <map>

#include "display/CaptionFitting.h"

using namespace cantavo;

namespace {

TranscriptSegment segment(TranscriptSegment::Translation translation) {
    TranscriptSegment s;
    s.source = "spoken words";
    s.translation = std::move(translation);
    return s;
}

using T = TranscriptSegment::Translation;

// Counts measurements; a line is 70 points high per started 1000 points of width it needs at 60 pt.
class CountingMeasure : public TextMeasure {
public:
    double boundingHeight(std::string_view text, double width, double) const override {
        ++calls;
        lastWidth = width;
        return 70.0 * (1 + static_cast<double>(text.size()) * 30 / width);
    }
    mutable int calls = 0;
    mutable double lastWidth = 0;
};

}  // namespace

TEST(CaptionLinesTest, FinishedTranslationsTrimmedElseTheNotice) {
    const std::vector<TranscriptSegment> five{segment(T::done("  Amen \n")), segment(T::pending()),
                                              segment(T::done("   ")), segment(T::failed()), segment(T::done("Peace"))};
    EXPECT_EQ(captionLines(five, std::string("Machine translated")), (std::vector<std::string>{"Amen", "Peace"}));
    const std::vector<TranscriptSegment> wordless{segment(T::pending()), segment(T::done("   ")), segment(T::failed()),
                                                  segment(T::untranslated())};
    EXPECT_EQ(captionLines(wordless, std::string(" Machine translated ")),
              (std::vector<std::string>{" Machine translated "}));
    EXPECT_TRUE(captionLines(wordless, std::nullopt).empty());
    EXPECT_EQ(captionLines({}, std::string()), (std::vector<std::string>{""}));
}

TEST(CurrentPageTest, PagesAsTheLinesArrived) {
    struct Case {
        std::vector<double> heights;
        double available;
        double spacing;
        PageRange page;
    };
    const Case cases[] = {
        {{}, 250, 24, {0, 0}},
        {{100, 100, 100}, 250, 24, {1, 3}},       // the new page keeps line 1 above line 2
        {{200, 200}, 250, 24, {1, 2}},            // the page began at i - 1: line 1 alone
        {{100, 100, 100, 100}, 350, 24, {2, 4}},  // 348 fits; line 3 starts a page with line 2
        {{300, 300}, 250, 24, {1, 2}},            // each line alone is too tall
        {{100, 50}, 174, 24, {0, 2}},             // a total equal to the room fits
        {{400}, 312, 24, {0, 1}},                 // a single tall line is still shown
    };
    for (const auto& c : cases) {
        EXPECT_EQ(currentPage(c.heights, c.available, c.spacing), c.page)
            << c.heights.size() << " lines in " << c.available;
    }
}

TEST(HeightCacheTest, KeyedByWholeWidthAndSizeMeasuredOnce) {
    EXPECT_EQ(HeightCache::key("Amen", 1824.7, 60), "1824|60|Amen");
    CountingMeasure measure;
    HeightCache cache(measure);
    const double first = cache.height("Grace and peace to you", 500.2, 60);
    EXPECT_EQ(cache.height("Grace and peace to you", 500.9, 60), first);
    EXPECT_EQ(measure.calls, 1);
    EXPECT_DOUBLE_EQ(measure.lastWidth, 500.2);
    // × 1.05, rounded up to a whole point: 70 × (1 + 22 × 30 / 500.2) = 162.36... → 170.48 → 171.
    EXPECT_EQ(first, 171);
}

TEST(HeightCacheTest, EmptiedWholesaleBeyondFiveThousandEntries) {
    CountingMeasure measure;
    HeightCache cache(measure);
    for (int i = 0; i < 5001; ++i) cache.height("line " + std::to_string(i), 1000, 60);
    EXPECT_EQ(cache.size(), 5001u);  // the 5,001st key found 5,000: kept
    cache.height("line 5001", 1000, 60);
    EXPECT_EQ(cache.size(), 1u);  // the next found more than 5,000: emptied first
    measure.calls = 0;
    cache.height("line 5001", 1000, 60);
    cache.height("line 0", 1000, 60);
    EXPECT_EQ(measure.calls, 1);
}

TEST(LowerThirdPageTest, MeasuresOnlyNewLinesAndAgreesWithTheWholeRule) {
    CountingMeasure measure;
    HeightCache cache(measure);
    LowerThirdPage page;
    std::vector<std::string> lines;
    std::vector<double> heights;
    for (int i = 0; i < 40; ++i) {
        lines.push_back(std::string(static_cast<std::size_t>(5 + (i * 37) % 90), 'a' + static_cast<char>(i % 26)));
        heights.push_back(cache.height(lines.back(), 1824, 60));
    }
    measure.calls = 0;
    HeightCache fresh(measure);
    std::vector<std::string> shown;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        shown.push_back(lines[n]);
        const std::vector<double> prefix(heights.begin(), heights.begin() + static_cast<long>(n) + 1);
        EXPECT_EQ(page.update(shown, 1824, 60, 312, 24, fresh), currentPage(prefix, 312, 24)) << n;
        // A redraw with no new line measures nothing.
        EXPECT_EQ(page.update(shown, 1824, 60, 312, 24, fresh), currentPage(prefix, 312, 24));
    }
    EXPECT_EQ(measure.calls, 40);

    // A line finished earlier than the last (a late translation) changes the list: placed again.
    shown.insert(shown.begin() + 3, "late");
    heights.insert(heights.begin() + 3, cache.height("late", 1824, 60));
    EXPECT_EQ(page.update(shown, 1824, 60, 312, 24, cache), currentPage(heights, 312, 24));
    // Another room or size places them again too.
    std::vector<double> bigger;
    for (const auto& l : shown) bigger.push_back(cache.height(l, 1824, 80));
    EXPECT_EQ(page.update(shown, 1824, 80, 312, 24, cache), currentPage(bigger, 312, 24));
    EXPECT_EQ(page.update({}, 1824, 80, 312, 24, cache), PageRange{});
}

// Ties fit: a line that fills the room left to the last point joins the page, and a new page keeps
// the line before it when the two fill the room exactly; one point less and they do not. The
// lower third placed line by line agrees with the whole rule.
TEST(LowerThirdPageTest, ALineThatExactlyFillsTheRoomFits) {
    CountingMeasure measure;
    HeightCache cache(measure);
    const std::vector<std::string> lines{std::string(20, 'a'), std::string(70, 'b'), std::string(40, 'c')};
    std::vector<double> heights;
    for (const auto& line : lines) heights.push_back(cache.height(line, 1824, 60));
    const double two = heights[0] + 24 + heights[1];   // the first two lines together
    const double last = heights[1] + 24 + heights[2];  // the last two together
    // The first two share a page in either room of the last two: the third line alone decides.
    ASSERT_LE(two, last - 1);
    struct Case {
        const char* name;
        std::size_t count;  // lines shown
        double available;
        PageRange page;
    };
    const Case cases[] = {
        {"the second line fills the room left", 2, two, {0, 2}},
        {"the second line one point over", 2, two - 1, {1, 2}},
        {"the third line with the second fills the room", 3, last, {1, 3}},
        {"the third line with the second one point over", 3, last - 1, {2, 3}},
        {"one line exactly the room", 1, heights[0], {0, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<std::string> shown(lines.begin(), lines.begin() + static_cast<long>(k.count));
        const std::vector<double> prefix(heights.begin(), heights.begin() + static_cast<long>(k.count));
        EXPECT_EQ(currentPage(prefix, k.available, 24), k.page);
        // Placed as the lines arrive, one redraw each.
        LowerThirdPage page;
        PageRange placed;
        for (std::size_t n = 1; n <= shown.size(); ++n) {
            placed = page.update(std::vector<std::string>(shown.begin(), shown.begin() + static_cast<long>(n)), 1824,
                                 60, k.available, 24, cache);
        }
        EXPECT_EQ(placed, k.page);
    }
}

TEST(ProjectorGeometryTest, AreasOfAFullHdWindow) {
    const auto g = ProjectorGeometry::of(1920, 1080);
    EXPECT_EQ(g.textWidth, 1824);
    EXPECT_EQ(g.pageHeight, 984);
    EXPECT_EQ(g.available, 312);
    // The lower third's top never rises above two thirds: H − 48 − available.
    EXPECT_EQ(1080 - 48 - g.available, 720);
    EXPECT_EQ(ProjectorGeometry::of(90, 300).textWidth, 1);
}
