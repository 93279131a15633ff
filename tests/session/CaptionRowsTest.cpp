/*
 * Checks how a transcript becomes the rows of the caption list and the text copied from them.
 * Events applied to a Transcript build its entries; CaptionRows::make turns these into rows with a
 * time mapping and a search, and CaptionRows::text joins chosen rows for copying. The clock format
 * is checked by itself.
 */
#include "session/CaptionRows.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

using Event = PipelineEvent;
using Caption = CaptionRows::Caption;

// Moves times by 100 so that a row shows whether the mapping was applied: a start of 1 becomes
// 101.
double shifted(double t) { return t + 100; }

// One entry for each caption kind, in a fixed order: done, failed, interpreter, pending,
// untranslated. The tests index rows by this order and expect "interpreter-2", so a new entry
// belongs at the end.
struct Fixture {
    Transcript transcript;
    Uuid amen = Uuid::make(), failed = Uuid::make(), waiting = Uuid::make(), shown = Uuid::make();

    Fixture() {
        add(amen, "Amen, 아멘", 1);
        transcript.apply(Event{Event::Translated{amen, "AMEN to that", {}}});
        add(failed, "This line failed", 2);
        transcript.apply(Event{Event::Failed{failed}});
        transcript.apply(Event{Event::Interpreter{"Let us pray", 3.5}});
        add(waiting, "Still waiting", 4);
        add(shown, "Not translated", 5);
        transcript.apply(Event{Event::Untranslated{shown}});
    }
    void add(const Uuid& id, const std::string& text, double start) {
        transcript.apply(Event{Event::Line{id, text, start, start + 0.5, std::nullopt, std::nullopt}});
    }
};

TEST(CaptionRows, OneRowPerEntryWithStableIds) {
    Fixture f;
    auto rows = CaptionRows::make(f.transcript.entries(), shifted, "");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (CaptionRows::Row{f.amen.text(), "Amen, 아멘", {Caption::Kind::done, "AMEN to that"}, 101}));
    EXPECT_EQ(rows[1].caption, (Caption{Caption::Kind::failed, ""}));
    EXPECT_EQ(rows[2],
              (CaptionRows::Row{"interpreter-2", std::nullopt, {Caption::Kind::interpreter, "Let us pray"}, 103.5}));
    EXPECT_EQ(rows[3].caption, (Caption{Caption::Kind::pending, ""}));
    EXPECT_EQ(rows[4].caption, (Caption{Caption::Kind::untranslated, ""}));
    EXPECT_EQ(rows[3].id, f.waiting.text());

    // The same row, by id, shows the caption once it arrives.
    f.transcript.apply(Event{Event::Translated{f.waiting, "Still here", {}}});
    auto again = CaptionRows::make(f.transcript.entries(), shifted, "");
    EXPECT_EQ(again[3].id, rows[3].id);
    EXPECT_EQ(again[3].caption, (Caption{Caption::Kind::done, "Still here"}));
}

// The number is the entry's position in the transcript, not a count of interpreter entries: seven
// lines take 0 to 6, so the first interpreter entry is 7.
TEST(CaptionRows, TheEighthEntryIsInterpreterSeven) {
    Transcript t;
    for (int i = 0; i < 7; ++i) t.apply(Event{Event::Line{Uuid::make(), "line", double(i), double(i), {}, {}}});
    t.apply(Event{Event::Interpreter{"words", 42}});
    auto rows = CaptionRows::make(t.entries(), shifted, "");
    EXPECT_EQ(rows[7].id, "interpreter-7");
    EXPECT_FALSE(rows[7].source);
    EXPECT_EQ(rows[7].time, 142);
}

// Ids do not shift when rows are filtered out: "PRAY" leaves a single row, still called
// "interpreter-2". The query is trimmed, so blank input keeps all five rows.
TEST(CaptionRows, SearchIgnoresCaseAndSpacesButNotPlaceholders) {
    Fixture f;
    struct Case {
        std::string query;
        std::vector<std::string> ids;
    };
    // clang-format off
    const Case cases[] = {
        {"  amen  ", {f.amen.text()}},
        {"AMEN TO", {f.amen.text()}},
        {"아멘", {f.amen.text()}},
        {"interpreter", {}},             // the label is not searched
        {"translating", {}},             // nor the placeholders
        {"translated", {f.shown.text()}},  // found in the spoken text "Not translated"
        {"PRAY", {"interpreter-2"}},
        {"00:00", {}},                   // nor the time
        {" \n", {f.amen.text(), f.failed.text(), "interpreter-2", f.waiting.text(), f.shown.text()}},
        {"amén", {}},                    // accents count
    };
    // clang-format on
    for (const auto& c : cases) {
        std::vector<std::string> ids;
        for (const auto& row : CaptionRows::make(f.transcript.entries(), shifted, c.query)) ids.push_back(row.id);
        EXPECT_EQ(ids, c.ids) << "query '" << c.query << "'";
    }
}

TEST(CaptionRows, CopyText) {
    Fixture f;
    auto rows = CaptionRows::make(
        f.transcript.entries(), [](double t) { return t * 1000; }, "");
    // Times are multiplied by 1000 here, so the start of 2 becomes 2000 seconds, or 33 minutes 20.
    // A failed row copies its source alone, without a placeholder.
    EXPECT_EQ(CaptionRows::text({rows[1]}), "00:33:20\nThis line failed");
    EXPECT_EQ(CaptionRows::text({rows[2]}), "00:58:20\nInterpreter: Let us pray");
    // A blank line separates rows, and none follows the last.
    EXPECT_EQ(CaptionRows::text({rows[0], rows[3]}), "00:16:40\nAmen, 아멘\nAMEN to that\n\n01:06:40\nStill waiting");
    EXPECT_EQ(CaptionRows::text({}), "");
}

TEST(CaptionRows, Clock) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Negative times become zero and fractions are cut, not rounded. Hours neither wrap at 24 nor
    // stop at two digits: 360000 / 3600 is 100.
    const Case cases[] = {
        {-3, "00:00:00"}, {59.9, "00:00:59"}, {3661, "01:01:01"}, {360000, "100:00:00"}, {0, "00:00:00"}};
    for (const auto& c : cases) EXPECT_EQ(CaptionRows::clock(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace cantavo
