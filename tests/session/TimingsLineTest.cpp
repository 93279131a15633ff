/*
 * Runs tables of inputs through TimingsLine::make and TimingsLine::mostUsed and compares the
 * results with written-out wording. The first builds the displayed line from two durations in
 * milliseconds, tier codes, the chosen engine and its state; the second reduces the codes alone to
 * one tier. Codes run from oldest to newest, which is what settles a tie.
 */
#include "session/TimingsLine.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

using TE = TranslationEngine;
using State = EngineSetState;

TEST(TimingsLine, TheDurationsInSeconds) {
    const struct {
        std::optional<int> recognition, translation;
        std::optional<std::string> text;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {1234, std::nullopt, "Transcription 1.2 s"},
        {1260, 640, "Transcription 1.3 s · Translation 0.6 s"},
        {std::nullopt, 800, "Translation 0.8 s"},
    };
    for (const auto& c : cases) {
        // Without codes there is no tier to name, so a line made here has no engine text and no
        // warning. Rounding leaves one decimal: 1234 gives 1.2 and 1260 gives 1.3.
        auto line = TimingsLine::make(c.recognition, c.translation, {}, TE::advanced, State::ready());
        ASSERT_EQ(line.has_value(), c.text.has_value());
        if (!line) continue;
        EXPECT_EQ(line->text, *c.text);
        EXPECT_FALSE(line->engine);
        EXPECT_FALSE(line->engineWarns);
    }
}

TEST(TimingsLine, TheTierOfTheRecentCaptions) {
    using V = std::vector<std::string>;
    // The seven-code row shows that old captions stop counting: T2 leads 4 to 3 over the whole
    // list, but T1 leads 3 to 2 in the last five, and Standard is expected.
    const struct {
        V codes;
        TE chosen;
        State state;
        std::optional<std::string> engine;
        bool warns;
    } cases[] = {
        {{"T2", "T2", "T2"}, TE::advanced, State::ready(), "(Advanced)", false},
        {{"T1", "T1", "T1"}, TE::advanced, State::loading(), "(Standard — Advanced loading)", true},
        {{"T1", "T1", "T1"}, TE::advanced, State::notNeeded(), "(Standard — Advanced loading)", true},
        {{"T1", "T1", "T1"}, TE::advanced, State::failed("no"), "(Standard — Advanced unavailable)", true},
        {{"T1", "T1", "T1"}, TE::advanced, State::waitingForInternet(), "(Standard — Advanced unavailable)", true},
        {{"T1", "T1", "T1"}, TE::advanced, State::ready(), "(Standard — Advanced unavailable)", true},
        {{"T2", "T2", "T2", "T1", "T1", "T1", "T2"}, TE::standard, State::ready(), "(Standard)", false},
        {{"T3", "T3"}, TE::highPerformance, State::ready(), "(High performance)", false},
        {{"madlad", "?"}, TE::advanced, State::ready(), std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto line = TimingsLine::make(1000, 500, c.codes, c.chosen, c.state);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->engine, c.engine) << c.codes.size();
        EXPECT_EQ(line->engineWarns, c.warns) << c.codes.size();
    }
}

TEST(TimingsLine, MostUsedPrefersTheNewestOfATie) {
    using V = std::vector<std::string>;
    // Unknown codes are skipped, not counted as a tier: "x" appears twice beside T3 and T1, yet
    // the tie is between those two and the later T1 wins.
    const struct {
        V codes;
        std::optional<TE> tier;
    } cases[] = {
        {{"T1", "T2"}, TE::advanced},
        {{"T2", "T1", "T2", "T1"}, TE::standard},
        {{"T2", "T1", "T1", "T1", "T2"}, TE::standard},
        {{"T3", "x", "T1", "x"}, TE::standard},
        {{}, std::nullopt},
        {{"x"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TimingsLine::mostUsed(c.codes), c.tier) << c.codes.size();
}

}  // namespace
}  // namespace cantavo
