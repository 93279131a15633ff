/*
 * Checks the decisions behind the caption columns through plain function calls, without a window.
 * Tables of cases cover the message of an empty list, when the list scrolls and what a row's menu
 * offers; single checks cover labels, copied text and the opening of a report. Rows made by
 * lineRow feed the menu, copy and report rules. The caption size is read back from settings held
 * in memory.
 */
#include "session/CaptionColumnsRules.h"

#include <gtest/gtest.h>

#include "core/Settings.h"
#include "session/CaptionStyle.h"

namespace cantavo {
namespace {

using namespace captionColumns;
using Kind = CaptionRows::Caption::Kind;

// The default time of 3661 seconds is 1 hour, 1 minute and 1 second, so each part of the copied
// "01:01:01" is filled. An interpreter row is made with no source.
CaptionRows::Row lineRow(std::optional<std::string> source, Kind kind, std::string caption = {}, double time = 3661) {
    return CaptionRows::Row{"B1C4", std::move(source), CaptionRows::Caption{kind, std::move(caption)}, time};
}

TEST(CaptionColumnsRules, TheEmptyListSaysWhyWhileThereIsNoRunningText) {
    // A message needs both an empty list and no running text. A query that is not empty then
    // replaces the idle text passed as the last argument.
    const struct {
        bool rowsEmpty;
        std::string partial, query;
        std::optional<std::string> said;
    } cases[] = {
        {true, "", "", "Press Start to caption"},
        {true, "", "grace", "No lines match “grace”"},
        {true, "", "  ", "No lines match “  ”"},  // the query as typed
        {true, "and the", "grace", std::nullopt},  // the preacher speaks: no message, no partial
        {true, "and the", "", std::nullopt},
        {false, "", "grace", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(emptyMessage(c.rowsEmpty, c.partial, c.query, "Press Start to caption"), c.said) << c.query;
    }
    // Running text shows only when there is some and the query is empty; even a single space
    // counts as a query.
    EXPECT_FALSE(showsPartial("grace", "and the"));
    EXPECT_FALSE(showsPartial(" ", "and the"));
    EXPECT_TRUE(showsPartial("", "and the"));
    EXPECT_FALSE(showsPartial("", ""));
}

// These rules look at the query untrimmed, whereas CaptionRows::make trims it and keeps every row
// for blank input. With "   " the full list shows, but highlight, follow and tooltip behave as in
// a search.
TEST(CaptionColumnsRules, ASearchOfSpacesStillCountsAsTypedForHighlightFollowAndTooltip) {
    EXPECT_TRUE(highlightsNewest(""));
    EXPECT_FALSE(highlightsNewest("   "));
    EXPECT_EQ(copyAllHelp(""), "Copy every line with its caption and time");
    EXPECT_EQ(copyAllHelp("   "), "Copy the lines that match the search");
    EXPECT_FALSE(follow(FollowCause::entries, true, "   "));
    EXPECT_FALSE(copyAllEnabled(0));
    EXPECT_TRUE(copyAllEnabled(1));
}

TEST(CaptionColumnsRules, TheListFollowsOnlyWithAutoScrollAndNoSearch) {
    using C = FollowCause;
    // The `query` case stands for a search just cleared: the list jumps back without animation, as
    // it does for running text. Any remaining query, or auto-scroll off, means no move.
    const struct {
        C cause;
        bool autoScroll;
        std::string query;
        std::optional<bool> animated;  // none: does not move
    } cases[] = {
        {C::entries, true, "", true},        {C::lastCaption, true, "", true},
        {C::partialText, true, "", false},   {C::autoScrollOn, true, "", true},
        {C::query, true, "", false},         {C::entries, false, "", std::nullopt},
        {C::lastCaption, false, "", std::nullopt}, {C::partialText, true, "amen", std::nullopt},
        {C::autoScrollOn, true, "amen", std::nullopt},
    };
    for (const auto& c : cases) {
        auto f = follow(c.cause, c.autoScroll, c.query);
        // Has to stop the test on a mismatch, because the next line reads `c.animated` whenever
        // `f` holds a value.
        ASSERT_EQ(f.has_value(), c.animated.has_value()) << static_cast<int>(c.cause);
        if (f) EXPECT_EQ(f->animated, *c.animated) << static_cast<int>(c.cause);
    }
}

TEST(CaptionColumnsRules, PillColourAndPlaceholders) {
    // The match is exact, including case.
    EXPECT_TRUE(pillIsLive("Live"));
    EXPECT_FALSE(pillIsLive("Playing"));
    EXPECT_FALSE(pillIsLive("live"));
    EXPECT_EQ(placeholder(Kind::pending), "Translating…");
    EXPECT_EQ(placeholder(Kind::failed), "No caption (translation failed)");
    EXPECT_EQ(placeholder(Kind::untranslated), "Not translated");
    // Finished and interpreter rows have text of their own, so there is no placeholder to show.
    EXPECT_FALSE(placeholder(Kind::done));
    EXPECT_FALSE(placeholder(Kind::interpreter));
    EXPECT_EQ(sourceHeader("Korean"), "Korean (original)");
    EXPECT_EQ(targetHeader("Spanish / Korean"), "Spanish / Korean (translation)");
}

// Copying the spoken text needs a source, and copying the caption needs a finished or interpreter
// row. A pending or failed row still offers copyBoth.
TEST(CaptionColumnsRules, TheMenuOffersOnlyCopiesWhoseTextExists) {
    using M = MenuItem;
    const struct {
        CaptionRows::Row row;
        std::vector<M> items;
    } cases[] = {
        {lineRow("Grace to you", Kind::done, "Gracia a vosotros"), {M::copySpoken, M::copyCaption, M::copyBoth, M::report}},
        {lineRow("Grace to you", Kind::pending), {M::copySpoken, M::copyBoth, M::report}},
        {lineRow("Grace to you", Kind::failed), {M::copySpoken, M::copyBoth, M::report}},
        {lineRow(std::nullopt, Kind::interpreter, "Amen"), {M::copyCaption, M::copyBoth, M::report}},
    };
    for (const auto& c : cases) EXPECT_EQ(menu(c.row), c.items) << c.row.caption.text;

    auto done = lineRow("Grace to you", Kind::done, "Gracia a vosotros");
    EXPECT_EQ(copyText(done, M::copySpoken), "Grace to you");
    EXPECT_EQ(copyText(done, M::copyCaption), "Gracia a vosotros");
    EXPECT_EQ(copyText(done, M::copyBoth), "01:01:01\nGrace to you\nGracia a vosotros");
    auto interpreter = lineRow(std::nullopt, Kind::interpreter, "Amen");
    EXPECT_EQ(copyText(interpreter, M::copyCaption), "Amen");  // no label
    EXPECT_EQ(title(M::report), "Report This Line…");
    EXPECT_EQ(title(M::copyBoth), "Copy Both, with Time");
}

// 75 seconds gives "00:01:15". An interpreter row has a label in place of source and arrow, and a
// row still waiting says "(no caption)" after the arrow.
TEST(CaptionColumnsRules, TheReportOpensWithTheLine) {
    EXPECT_EQ(reportPrefill(lineRow(std::nullopt, Kind::interpreter, "Let us pray", 75)),
              "About this line:\n00:01:15  (interpreter) Let us pray\n\nWhat was wrong: ");
    EXPECT_EQ(reportPrefill(lineRow("Grace to you", Kind::done, "Gracia", 75)),
              "About this line:\n00:01:15  Grace to you ⇒ Gracia\n\nWhat was wrong: ");
    EXPECT_EQ(reportPrefill(lineRow("Grace to you", Kind::pending, {}, 75)),
              "About this line:\n00:01:15  Grace to you ⇒ (no caption)\n\nWhat was wrong: ");
}

TEST(CaptionStyle, TheSizeIsKeptWithinFortyAndAHundred) {
    auto settings = Settings::inMemory();
    EXPECT_EQ(CaptionStyle::size(*settings), 60);  // absent
    const struct {
        double stored, size;
    } cases[] = {{30, 40}, {40, 40}, {72.5, 72.5}, {100, 100}, {150, 100}};
    // Values outside the range move to the nearer limit, 30 to 40 and 150 to 100, while 72.5 keeps
    // its fraction.
    for (const auto& c : cases) {
        settings->setNumber("captionSize", c.stored);
        EXPECT_EQ(CaptionStyle::size(*settings), c.size) << c.stored;
    }
    // Text is not converted to a number: "70" gives the default of 60, just as an absent value
    // does.
    settings->setString("captionSize", "70");
    EXPECT_EQ(CaptionStyle::size(*settings), 60);
}

}  // namespace
}  // namespace cantavo
