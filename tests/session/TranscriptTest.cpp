/*
 * Feeds pipeline events to a Transcript and checks the entries that result. A line event appends
 * an entry in the pending state, and a later translated, untranslated or failed event finds that
 * entry by id and changes it where it stands. Interpreter words are entries too, so an index into
 * entries() can differ from one into lines(), which leaves them out. Order matters: an outcome
 * that comes before its line has nothing to attach to and is lost.
 */
#include "session/Transcript.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

using Event = PipelineEvent;
using Translation = TranscriptSegment::Translation;

// Leaves recognized empty unless a test passes it, so that a test can tell a line reported without
// recognised text from one reported with it.
Event line(const Uuid& id, std::string text, double start = 1, double end = 2,
           std::optional<std::string> recognized = std::nullopt) {
    return Event{Event::Line{id, std::move(text), start, end, std::move(recognized), 120}};
}
Event translated(const Uuid& id, std::string caption, std::string translator = "T1") {
    return Event{Event::Translated{id, std::move(caption), {std::move(translator), 850, {"leak"}, std::nullopt}}};
}

// Flattens the entries to strings in their stored order, with interpreter words in brackets, so
// that one comparison checks both the order and the kind of entry.
std::vector<std::string> shape(const Transcript& t) {
    std::vector<std::string> out;
    for (const auto& e : t.entries()) {
        if (const auto* s = e.line()) out.push_back(s->source);
        if (const auto* i = e.interpreter()) out.push_back("[" + i->text + "]");
    }
    return out;
}

// Each event says which entry it added or changed, so that a view redraws that row alone.
TEST(Transcript, EachEventNamesTheEntryItAddedOrChanged) {
    using Change = Transcript::Change;
    using K = Change::Kind;
    Transcript t;
    Uuid a = Uuid::make(), b = Uuid::make(), stranger = Uuid::make();
    // The steps share one transcript and build on each other, so their order cannot change freely.
    // "X" takes index 1, which puts line B at 2, and the outcomes for b must therefore report 2
    // although B is only the second line.
    const struct {
        Event event;
        std::optional<Change> change;
    } steps[] = {
        {line(a, "A"), Change{K::added, 0}},
        {Event{Event::Partial{"and th"}}, std::nullopt},
        {Event{Event::Interpreter{"X", 4.0}}, Change{K::added, 1}},
        {line(b, "B"), Change{K::added, 2}},
        {translated(b, "Caption B"), Change{K::changed, 2}},
        {translated(a, "Caption A"), Change{K::changed, 0}},
        {Event{Event::Failed{a}}, Change{K::changed, 0}},
        {Event{Event::Untranslated{b}}, Change{K::changed, 2}},
        {translated(stranger, "Nobody's"), std::nullopt},
        {Event{Event::Status{"Listening…"}}, std::nullopt},
    };
    for (const auto& step : steps) {
        // An empty result tells the caller that there is no row to redraw; the partial text, the
        // status and the stranger's caption give it.
        EXPECT_EQ(t.apply(step.event), step.change) << t.entries().size();
    }
    EXPECT_EQ(t.lines()[0].translation, Translation::failed());
    EXPECT_EQ(t.lines()[1].translation, Translation::untranslated());
}

TEST(Transcript, EventsThatAreNotLinesOrOutcomesChangeNothing) {
    Transcript t;
    Uuid a = Uuid::make();
    t.apply(line(a, "A"));
    // These events reach the same apply() as lines and outcomes do, so it has to accept them
    // without adding an entry or moving the line out of pending.
    const std::vector<Event> ignored = {
        Event{Event::Partial{"half a sen"}},
        Event{Event::Status{"Listening…"}},
        Event{Event::Diagnostics{PipelineDiagnostics{}}},
        Event{Event::VerseNamed{ScriptureMention{"John 3:16", {}, {}, 43, 3, {16, 16}, false}}},
        Event{Event::FromMismatch{FromLanguageCheck::Finding{}}},
    };
    for (const auto& e : ignored) t.apply(e);
    ASSERT_EQ(t.entries().size(), 1u);
    EXPECT_EQ(t.lines()[0].translation, Translation::pending());
}

// An outcome must never create an entry. Both an empty transcript and one that holds another line
// are tried, since a lookup that fell back to some existing line would pass with the empty one
// alone.
TEST(Transcript, OutcomesForUnknownLinesAreDropped) {
    Transcript empty;
    Uuid stranger = Uuid::make();
    empty.apply(translated(stranger, "Hello"));
    empty.apply(Event{Event::Failed{stranger}});
    EXPECT_TRUE(empty.entries().empty());

    Transcript t;
    Uuid a = Uuid::make();
    t.apply(line(a, "A"));
    t.apply(translated(stranger, "Hello"));
    t.apply(Event{Event::Untranslated{stranger}});
    EXPECT_EQ(t.lines()[0].translation, Translation::pending());
    EXPECT_FALSE(t.lines()[0].detail);
}

TEST(Transcript, AnOutcomeUpdatesItsLineInPlaceAmongInterpreterWords) {
    Transcript t;
    Uuid a = Uuid::make(), b = Uuid::make();
    t.apply(line(a, "A", 1.5, 3.25, "a"));
    t.apply(Event{Event::Interpreter{"X", 4.0}});
    t.apply(line(b, "B"));
    t.apply(translated(a, "Caption A", "T2"));

    // The caption for A comes after X and B were added, so this order shows that the outcome
    // changed the old entry and did not append a new one.
    EXPECT_EQ(shape(t), (std::vector<std::string>{"A", "[X]", "B"}));
    auto lines = t.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].id, a);
    EXPECT_EQ(lines[0].translation, Translation::done("Caption A"));
    ASSERT_TRUE(lines[0].detail);
    EXPECT_EQ(lines[0].detail->translator, "T2");
    EXPECT_EQ(lines[0].start, 1.5);
    EXPECT_EQ(lines[0].end, 3.25);
    EXPECT_EQ(lines[0].recognized, "a");
    EXPECT_EQ(lines[1].id, b);
    EXPECT_EQ(lines[1].translation, Translation::pending());
    // Index 1 is the interpreter entry here, while lines[1] above is B, because entries() counts
    // both kinds.
    EXPECT_EQ(t.entries()[1].interpreter()->end, 4.0);
}

// State and detail are kept separately. For {0, 2} the caption "one" brings the detail T1, then
// the untranslated event replaces the state but leaves T1 in place; for {2, 3} no caption ever
// came, so there is no detail to keep.
TEST(Transcript, TheLastOutcomeStandsAndKeepsTheDetailOfTheCaption) {
    struct Case {
        const char* name;
        std::vector<int> outcomes;  // 0 translated "one", 1 translated "two", 2 untranslated, 3 failed
        Translation expected;
        std::optional<std::string> translator;
    };
    // clang-format off
    const Case cases[] = {
        {"translated then untranslated", {0, 2}, Translation::untranslated(), "T1"},
        {"failed then translated", {3, 1}, Translation::done("two"), "T3"},
        {"translated twice", {0, 1}, Translation::done("two"), "T3"},
        {"untranslated then failed", {2, 3}, Translation::failed(), std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        Transcript t;
        Uuid a = Uuid::make();
        t.apply(line(a, "A"));
        for (int o : c.outcomes) {
            if (o == 0) t.apply(translated(a, "one", "T1"));
            if (o == 1) t.apply(translated(a, "two", "T3"));
            if (o == 2) t.apply(Event{Event::Untranslated{a}});
            if (o == 3) t.apply(Event{Event::Failed{a}});
        }
        const auto segment = t.lines()[0];
        EXPECT_EQ(segment.translation, c.expected) << c.name;
        // Reduces the optional detail to an optional translator, so that a missing detail compares
        // equal to nullopt and is not dereferenced.
        EXPECT_EQ(segment.detail ? std::optional(segment.detail->translator) : std::nullopt, c.translator) << c.name;
    }
}

// A repeated id is not rejected and does not overwrite the earlier line. The lookup settles on the
// earliest match, so both outcomes land on "first" and "second" stays pending.
TEST(Transcript, TwoLinesWithOneIdAreBothKeptAndOutcomesGoToTheFirst) {
    Transcript t;
    Uuid a = Uuid::make();
    t.apply(line(a, "first"));
    t.apply(Event{Event::Interpreter{"X", 2}});
    t.apply(line(a, "second"));
    t.apply(translated(a, "caption"));
    t.apply(Event{Event::Failed{a}});
    auto lines = t.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].translation, Translation::failed());
    EXPECT_TRUE(lines[0].detail);
    EXPECT_EQ(lines[1].translation, Translation::pending());
    EXPECT_FALSE(lines[1].detail);
}

// An absent recognised text stays absent and is not filled in from the line, while one equal to
// the line, such as "Amen", is still stored and not dropped as a duplicate.
TEST(Transcript, RecognisedTextIsKeptAsReported) {
    Transcript t;
    Uuid verse = Uuid::make(), spoken = Uuid::make();
    t.apply(line(verse, "John 3:16", 5, 5));
    t.apply(line(spoken, "Amen", 6, 7, "Amen"));
    auto lines = t.lines();
    EXPECT_FALSE(lines[0].recognized.has_value());
    EXPECT_EQ(lines[1].recognized, "Amen");
}

TEST(Transcript, OnlyInterpreterWordsGiveNoLines) {
    Transcript t;
    t.apply(Event{Event::Interpreter{"Good morning", 1}});
    t.apply(Event{Event::Interpreter{"church", 2}});
    EXPECT_TRUE(t.lines().empty());
    EXPECT_EQ(t.entries().size(), 2u);
}

// A copy must own its entries and whatever it uses to find them by id. If either were shared, the
// caption given to t would show in the copy, or the failure given to the copy would reach t.
TEST(Transcript, CopiesDoNotChangeWithTheOriginal) {
    Transcript t;
    Uuid a = Uuid::make();
    t.apply(line(a, "A"));
    Transcript copy = t;
    t.apply(translated(a, "caption"));
    t.apply(line(Uuid::make(), "B"));
    EXPECT_EQ(copy.entries().size(), 1u);
    EXPECT_EQ(copy.lines()[0].translation, Translation::pending());
    // The copy still finds its own lines.
    copy.apply(Event{Event::Failed{a}});
    EXPECT_EQ(copy.lines()[0].translation, Translation::failed());
    EXPECT_EQ(t.lines()[0].translation, Translation::done("caption"));
}

}  // namespace
}  // namespace cantavo
