#include "core/PostBack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace cantavo {
namespace {

TEST(PostBack, PostsWhileItsOwnerLives) {
    ManualExecutor executor;
    PostBack back(executor);
    int ran = 0;
    std::thread([handle = back.handle(), &ran] { EXPECT_TRUE(handle.post([&ran] { ++ran; })); }).join();
    EXPECT_EQ(ran, 0) << "on the executor, not on the posting thread";
    executor.runUntilIdle();
    EXPECT_EQ(ran, 1);
}

TEST(PostBack, TheOwnersEndDropsWhatIsPendingAndRefusesWhatComes) {
    ManualExecutor executor;
    int ran = 0;
    PostBack::Handle handle;
    {
        PostBack back(executor);
        handle = back.handle();
        handle.post([&ran] { ++ran; });
        back.postAfter(Seconds(1), [&ran] { ++ran; });
    }
    EXPECT_FALSE(handle.post([&ran] { ++ran; }));
    EXPECT_EQ(handle.postAfter(Seconds(1), [&ran] { ++ran; }), std::nullopt);
    executor.advance(Seconds(2));
    EXPECT_EQ(ran, 0);
}

TEST(PostBack, CancelledWhilePostsRaceFromAnotherThreadNothingRunsAfterIt) {
    ManualExecutor executor;
    auto back = std::make_unique<PostBack>(executor);
    std::atomic<bool> cancelled{false};
    std::atomic<int> ranAfter{0};
    std::atomic<bool> posting{true};
    std::thread poster([handle = back->handle(), &cancelled, &ranAfter, &posting] {
        while (handle.post([&cancelled, &ranAfter] {
            if (cancelled) ++ranAfter;
        })) {}
        posting = false;
    });
    while (executor.runUntilIdle(), posting && !back->isCancelled()) {
        back->cancel();
        cancelled = true;
    }
    poster.join();
    executor.runUntilIdle();
    EXPECT_EQ(ranAfter, 0);
}

}  // namespace
}  // namespace cantavo
