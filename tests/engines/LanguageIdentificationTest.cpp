/*
 * Checks that a LanguageIdentification starts with no results, that exactly one of eight racing
 * threads gets to begin it, and that a language and duration set afterwards read back unchanged.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engines/LanguageIdentification.h"

namespace cantavo {
namespace {

TEST(LanguageIdentification, StartsEmptyAndLetsOnlyOneDetectionBegin) {
    LanguageIdentification identification;
    EXPECT_FALSE(identification.done());
    EXPECT_EQ(identification.heard(), std::nullopt);
    EXPECT_EQ(identification.milliseconds(), std::nullopt);

    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (identification.begin()) ++started;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(started, 1);
    // The successful begin() alone makes it done: no language or duration has been set yet.
    EXPECT_TRUE(identification.done());

    identification.setHeard({"ko", 0.9f});
    identification.setMilliseconds(12.5);
    EXPECT_EQ(identification.heard(), (HeardLanguage{"ko", 0.9f}));
    EXPECT_EQ(identification.milliseconds(), 12.5);
}

}  // namespace
}  // namespace cantavo
