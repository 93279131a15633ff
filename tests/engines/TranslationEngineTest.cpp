/*
 * Checks how a translation tier is chosen from the machine's memory and the saved settings. The
 * needs of 0, 16 and 48 GB set the limits, bestEngine lowers a wanted tier until it fits, and
 * savedEngine's choice keeps to the same limits. Memory is passed in as a number, so the results
 * do not depend on the computer that runs the tests.
 */
#include "engines/TranslationEngine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/Settings.h"

using namespace cantavo;

namespace {

// Short names keep each row of the tables below on one line.
constexpr auto T1 = TranslationEngine::standard;
constexpr auto T2 = TranslationEngine::advanced;
constexpr auto T3 = TranslationEngine::highPerformance;

}  // namespace

// The first argument is a ceiling and not a wish to go higher: the middle tier stays the middle
// tier at 64 GB. The limits themselves are included, so 48 GB runs the highest tier and 47 GB
// drops to the middle one, just as 16 and 15 GB part the lower two.
TEST(TranslationEngine, BestEngineLowersATierToWhatTheMemoryRuns) {
    struct Case {
        TranslationEngine atMost;
        int memoryGB;
        TranslationEngine expected;
    };
    // clang-format off
    const Case cases[] = {
        {T3, 64, T3}, {T3, 48, T3}, {T3, 47, T2}, {T3, 16, T2}, {T3, 15, T1}, {T3, 0, T1},
        {T2, 64, T2}, {T2, 16, T2}, {T2, 15, T1},
        {T1, 64, T1}, {T1, 8, T1},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(bestEngine(c.atMost, c.memoryGB), c.expected) << rawValue(c.atMost) << " at " << c.memoryGB << " GB";
    }
}

TEST(TranslationEngine, SavedEngineReadsTheSavedTierThenTheOlderSwitch) {
    struct Case {
        // No value means that the key is never written, which is a different case from a saved
        // text that names no tier.
        std::optional<std::string> saved;
        std::optional<bool> useHighPerformance;
        int memoryGB;
        TranslationEngine expected;
    };
    // clang-format off
    const Case cases[] = {
        {"highPerformance", std::nullopt, 64, T3},
        {"highPerformance", std::nullopt, 32, T2},  // a tier this machine cannot run starts the one below
        {"highPerformance", std::nullopt, 8, T1},
        {"standard", true, 64, T1},                 // the saved tier wins over the older switch
        {"advanced", std::nullopt, 15, T1},
        {"turbo", true, 64, T3},                    // not a tier: the older switch decides
        {std::nullopt, true, 64, T3},
        {std::nullopt, true, 47, T2},
        {std::nullopt, false, 64, T2},              // no saved choice never starts high performance
        {std::nullopt, std::nullopt, 16, T2},
        {std::nullopt, std::nullopt, 15, T1},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Every row gets new settings, so a key written for one row cannot decide the next.
        auto settings = Settings::inMemory();
        if (c.saved) settings->setString("translationEngine", *c.saved);
        if (c.useHighPerformance) settings->setBool("useHighPerformance", *c.useHighPerformance);
        // The message prints a missing switch as false, so rows that differ only in that are told
        // apart by their memory.
        EXPECT_EQ(savedEngine(*settings, c.memoryGB), c.expected)
            << c.saved.value_or("-") << " / " << c.useHighPerformance.value_or(false) << " at " << c.memoryGB << " GB";
    }
}

TEST(TranslationEngine, AvailableTiersFollowTheMemoryNeeds) {
    EXPECT_EQ(memoryNeedGB(T1), 0);
    EXPECT_EQ(memoryNeedGB(T2), 16);
    EXPECT_EQ(memoryNeedGB(T3), 48);
    // The vectors are compared in order, so the tiers must come from the lowest up. The lowest
    // needs 0 GB and is offered even at 8 GB.
    EXPECT_EQ(availableEngines(8), (std::vector<TranslationEngine>{T1}));
    EXPECT_EQ(availableEngines(16), (std::vector<TranslationEngine>{T1, T2}));
    EXPECT_EQ(availableEngines(47), (std::vector<TranslationEngine>{T1, T2}));
    EXPECT_EQ(availableEngines(48), (std::vector<TranslationEngine>{T1, T2, T3}));
}
