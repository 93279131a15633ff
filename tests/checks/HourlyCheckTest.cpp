// The hourly check on a fake clock: its first pass an hour after start, nothing during a session,
// the order pack check, ping, installation, one loop however often it is started, and an hour
// that passes while the computer sleeps.
#include "checks/HourlyCheck.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

struct FakeServices final : HourlyCheck::Services {
    bool session = false;
    std::string pack = "2026.12.01";
    std::vector<std::string> calls;
    std::vector<PingEvent> pings;

    bool sessionActive() override { return session; }
    Task<void> checkPack() override {
        calls.push_back("pack check");
        pack = "2026.12.18";  // installed by this check
        co_return;
    }
    std::string packVersion() override { return pack; }
    void send(PingEvent ping) override {
        calls.push_back("ping");
        pings.push_back(std::move(ping));
    }
    void installIfIdle(Date) override { calls.push_back("install if idle"); }
};

class HourlyCheckTest : public ::testing::Test {
protected:
    ManualExecutor executor;
    FakeServices services;
    Seconds asleep{0};
    std::unique_ptr<HourlyCheck> hourly = std::make_unique<HourlyCheck>(
        executor, services, "1.4.0", "812", [this] { return Seconds(executor.now().time_since_epoch()) + asleep; });
    HourlyCheck& check = *hourly;

};

TEST_F(HourlyCheckTest, TheFirstPassRunsAnHourAfterStartAndChecksThePackBeforeThePingAndTheUpdate) {
    check.start();
    executor.advance(Seconds(3599));
    EXPECT_TRUE(services.calls.empty());
    executor.advance(Seconds(1));
    EXPECT_EQ(services.calls, (std::vector<std::string>{"pack check", "ping", "install if idle"}));
    ASSERT_EQ(services.pings.size(), 1u);
    const PingEvent& ping = services.pings[0];
    EXPECT_EQ(ping.type, "ping");
    EXPECT_EQ(ping.appVersion, "1.4.0");
    EXPECT_EQ(ping.build, "812");
    EXPECT_EQ(ping.pack, "2026.12.18") << "the pack the check just installed";
    EXPECT_EQ(ping.time, executor.date());
    executor.advance(Seconds(3600));
    EXPECT_EQ(services.pings.size(), 2u);
}

TEST_F(HourlyCheckTest, NothingRunsDuringASessionUntilTheNextHour) {
    check.start();
    services.session = true;
    executor.advance(Seconds(3600));
    EXPECT_TRUE(services.calls.empty());
    services.session = false;
    executor.advance(Seconds(3599));
    EXPECT_TRUE(services.calls.empty());
    executor.advance(Seconds(1));
    EXPECT_EQ(services.calls.size(), 3u);
}

TEST_F(HourlyCheckTest, StartingTwiceRunsOneLoop) {
    check.start();
    executor.advance(Seconds(1800));
    check.start();
    executor.advance(Seconds(3600 * 3 - 1800));
    EXPECT_EQ(services.pings.size(), 3u);
}

TEST_F(HourlyCheckTest, AnHourAsleepGivesAPassWithinAMinuteOfWaking) {
    check.start();
    executor.advance(Seconds(30));
    asleep = Seconds(7200);  // two hours asleep; the executor's clock stood still
    executor.advance(Seconds(60));
    EXPECT_EQ(services.pings.size(), 1u);
}

TEST_F(HourlyCheckTest, OneThatGoesLeavesNothingWaiting) {
    check.start();
    executor.advance(Seconds(100));
    hourly.reset();
    executor.advance(Seconds(7200));
    EXPECT_TRUE(services.calls.empty());
    // The sanitizer's leak check at exit sees that no wait was left behind.
}

TEST(HourlyCheckBuild, AMissingBuildNumberIsSentAsZero) {
    ManualExecutor executor;
    FakeServices services;
    HourlyCheck check(executor, services, "1.4.0", "", [&] { return Seconds(executor.now().time_since_epoch()); });
    auto pass = spawn(executor, check.tick());
    executor.runUntilIdle();
    ASSERT_EQ(services.pings.size(), 1u);
    EXPECT_EQ(services.pings[0].build, "0");
}

}  // namespace
}  // namespace cantavo
