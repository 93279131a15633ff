// Keeping this computer awake while captions run: one hold and one line per change, whatever the
// controller calls; and the real hold on private buses.
#include "launch/StayAwake.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/MainExecutor.h"
#include "log/SessionLog.h"
#include "support/LogLines.h"
#include "support/PrivateBuses.h"
#include "support/TempFolder.h"

using namespace cantavo;
using namespace cantavo::testing;

namespace {

// Stands in for the system: the first callback hands out whatever next holds and the second counts
// releases. Both callbacks and the log's clock capture this, so a Rig must stay where it was built
// and outlive the StayAwake made from it. The tests get that by declaring the rig first.
struct Rig {
    TempFolder folder;
    ManualExecutor executor;
    SessionLog log{folder / "Logs", [this] { return executor.date(); }};
    int begun = 0;
    int ended = 0;
    // The flags say whether the computer and the displays are held, in that order, and the text
    // says why a part is not. The first token is non-null with both flags set, so the default is a
    // full hold.
    StayAwake::Activity next{std::make_shared<int>(1), true, true, ""};
    std::vector<std::string> reasons;

    StayAwake make() {
        return StayAwake(
            executor, DiagnosticLog("app", log),
            [this](const std::string& reason) {
                ++begun;
                reasons.push_back(reason);
                return next;
            },
            [this](std::shared_ptr<void> token) {
                // A hold that yielded no token must not be handed back for release, so a null here
                // fails the test.
                EXPECT_TRUE(token);
                ++ended;
            });
    }
    std::vector<std::string> lines() { return loggedLines(log); }
};

}  // namespace

TEST(StayAwake, OneHoldAndOneLinePerChange) {
    Rig rig;
    StayAwake awake = rig.make();
    // Switching off with nothing held must neither release nor log; the list of lines at the end
    // would show an extra entry.
    awake.set(false, "Cantavo is captioning");
    EXPECT_EQ(rig.ended, 0);
    awake.set(true, "Cantavo is captioning");
    awake.set(true, "Cantavo is captioning");
    EXPECT_EQ(rig.begun, 1);
    EXPECT_EQ(rig.reasons, std::vector<std::string>{"Cantavo is captioning"});
    EXPECT_TRUE(awake.holds());
    awake.set(false, "Cantavo is captioning");
    awake.set(false, "Cantavo is captioning");
    EXPECT_EQ(rig.ended, 1);
    EXPECT_FALSE(awake.holds());
    EXPECT_EQ(rig.lines(), (std::vector<std::string>{"Keeping this computer and its displays awake",
                                                     "This computer may sleep again"}));
}

TEST(StayAwake, SaysWhatCouldNotBeHeldAndClaimsNothing) {
    Rig rig;
    StayAwake awake = rig.make();
    // With no token and both flags false the attempt has failed. The second set(true) must not try
    // again, so begun stays at 1 and the failure is logged once.
    rig.next = {nullptr, false, false, "logind: no system bus (No such file or directory)"};
    awake.set(true, "Cantavo is captioning");
    awake.set(true, "Cantavo is captioning");
    EXPECT_EQ(rig.begun, 1);
    EXPECT_FALSE(awake.holds());
    awake.set(false, "Cantavo is captioning");
    EXPECT_EQ(rig.ended, 0);

    rig.next = {std::make_shared<int>(2), true, false, "the desktop: no idle inhibitor on the session bus"};
    awake.set(true, "Cantavo is captioning");
    awake.set(false, "Cantavo is captioning");
    // This hold is still on when the lines are read, so no "may sleep again" follows its line.
    rig.next = {std::make_shared<int>(3), false, true, "logind: Access denied"};
    awake.set(true, "Cantavo is captioning");
    EXPECT_EQ(rig.lines(), (std::vector<std::string>{
                               "Could not keep this computer awake: logind: no system bus (No such file or directory)",
                               "Keeping this computer awake; its displays may still sleep (the desktop: no idle "
                               "inhibitor on the session bus)",
                               "This computer may sleep again",
                               "Keeping the displays awake; this computer may still sleep (logind: Access denied)",
                           }));
}

// Runs against a mocked logind on a private system bus. The session bus gets no idle inhibitor, so
// the displays cannot be held and the logged line has to say so.
TEST(StayAwake, HoldsLogindsInhibitorOnceWhileOnAndReleasesItWhenOff) {
    PrivateBuses buses;
    ASSERT_TRUE(buses.mock(PrivateBuses::Kind::system, "org.freedesktop.login1", {"--template", "logind"}))
        << buses.failure();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", buses.address(PrivateBuses::Kind::system).c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", buses.address(PrivateBuses::Kind::session).c_str(), 1);
    auto listed = [&] {
        return buses
            .send(PrivateBuses::Kind::system, "org.freedesktop.login1", "/org/freedesktop/login1",
                  "org.freedesktop.login1.Manager.ListInhibitors")
            .output;
    };
    auto count = [](const std::string& text) {
        std::size_t n = 0;
        // Searching again from at + 1 counts each occurrence, so two inhibitors in one reply give
        // 2 rather than 1.
        for (auto at = text.find("sleep:idle"); at != std::string::npos; at = text.find("sleep:idle", at + 1)) ++n;
        return n;
    };

    Rig rig;
    // Without the two callbacks the object uses its real hold, which reaches the buses set in the
    // environment above.
    StayAwake awake(rig.executor, DiagnosticLog("app", rig.log));
    awake.set(true, "Cantavo is captioning");
    awake.set(true, "Cantavo is captioning");
    EXPECT_EQ(count(listed()), 1u) << listed();
    awake.set(false, "Cantavo is captioning");
    // The release is polled for, since logind may drop the inhibitor a little after set returns.
    EXPECT_TRUE(waitFor([&] { return count(listed()) == 0; }, 30)) << listed();
    EXPECT_EQ(rig.lines(), (std::vector<std::string>{"Keeping this computer awake; its displays may still sleep (the "
                                                     "desktop: no idle inhibitor on the session bus)",
                                                     "This computer may sleep again"}));
}
