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

// The other thread posts a bounded number of jobs: however much faster it posts than the executor
// runs (a loaded machine, the thread sanitizer), the executor's turns end.
TEST(PostBack, CancelledWhilePostsRaceFromAnotherThreadNothingRunsAfterIt) {
    constexpr int kPosts = 20'000;
    ManualExecutor executor;
    auto back = std::make_unique<PostBack>(executor);
    std::atomic<bool> cancelled{false};
    std::atomic<int> ranAfter{0};
    std::atomic<int> posted{0};
    std::thread poster([handle = back->handle(), &cancelled, &ranAfter, &posted] {
        const auto job = [&cancelled, &ranAfter] {
            if (cancelled) ++ranAfter;
        };
        for (int i = 0; i < kPosts; ++i) {
            if (!handle.post(job)) return;
            ++posted;
        }
    });
    // The executor runs what came while the posts go on, and the cancel comes among them.
    while (posted < kPosts / 10) {
        executor.runReady();
        std::this_thread::yield();
    }
    back->cancel();
    cancelled = true;
    poster.join();
    executor.runUntilIdle();
    EXPECT_EQ(ranAfter, 0);
    EXPECT_FALSE(back->handle().post([] {}));
}

}  // namespace
}  // namespace cantavo
