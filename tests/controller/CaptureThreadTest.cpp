// A capture thread pushes audio while the main executor changes the gain, the channel, automatic
// level and worship listening, and starts and stops sessions: every object the audio road shares
// guards itself (the thread sanitizer run checks this test).
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "ControllerRig.h"

namespace cantavo {
namespace {

using testing::ControllerRig;

TEST(CaptureThreadTest, SettingsChangeWhileTheCaptureThreadPushesAudio) {
    ControllerRig rig;
    rig.server->addSource("desk", "Desk Interface", 16000, 2);
    rig.settings->setString("inputDeviceUID", "desk");
    auto& c = rig.make();
    rig.loadEngines();
    c.start(true);
    ASSERT_TRUE(c.isRunning());

    std::atomic<bool> done{false};
    std::thread capture([&] {
        while (!done) rig.server->deliver("desk", std::vector<float>(3200, 0.05f));
    });
    for (int i = 0; i < 40; ++i) {
        c.setInputGainDb(i % 2 ? 6.0f : -3.0f);
        c.setInputChoice(i % 3 == 0 ? InputChoice::mix() : InputChoice::input(i % 2));
        c.setCaptionsAutoLevel(i % 4 < 2);
        rig.worship->listening = i % 3 == 1;
        if (i % 10 == 9) {
            c.stop();
            c.start(true);
        }
        rig.executor.runReady();
    }
    done = true;
    capture.join();
    EXPECT_TRUE(c.isRunning());
    c.stop();
    rig.idle();
    EXPECT_FALSE(c.isRunning());
}

}  // namespace
}  // namespace cantavo
