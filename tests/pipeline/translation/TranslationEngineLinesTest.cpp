/*
 * Pins the short text shown for a translation engine that cannot be used yet, made of the engine's
 * name and a phrase picked by the state of its set.
 */
#include "pipeline/translation/TranslationEngineLines.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

TEST(TranslationEngineLines, WaitingTexts) {
    using K = EngineSetState;
    EXPECT_EQ(TranslationEngineLines::waiting(TranslationEngine::standard, K::notNeeded()), "Standard still loading");
    EXPECT_EQ(TranslationEngineLines::waiting(TranslationEngine::advanced, K::loading()), "Advanced still loading");
    // A ready set still reads as loading, the same as notNeeded and loading.
    EXPECT_EQ(TranslationEngineLines::waiting(TranslationEngine::highPerformance, K::ready()),
              "High performance still loading");
    EXPECT_EQ(TranslationEngineLines::waiting(TranslationEngine::advanced, K::waitingForInternet()),
              "Advanced waiting for the internet");
    // The failure's own text, "x", stays out of the line.
    EXPECT_EQ(TranslationEngineLines::waiting(TranslationEngine::highPerformance, K::failed("x")),
              "High performance unavailable");
}

}  // namespace
}  // namespace cantavo
