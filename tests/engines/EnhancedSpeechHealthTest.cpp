/*
 * Checks the switch that stops enhanced speech for a launch once the runtime runs out of buffers.
 * Errors go in through note(), and the first exhaustion sets stopped(), writes one log line and
 * calls the handler if there is one. The fixture gives each of its tests a fresh switch and log,
 * and isExhaustion is tested apart from them because it needs no state.
 */
#include "engines/EnhancedSpeechHealth.h"

#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "log/SessionLog.h"
#include "platform/speech/SpeechRuntime.h"
#include "support/LogLines.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

class Health : public ::testing::Test {
protected:
    // The order matters: the log is built inside the folder and the switch on the log, and they
    // are destroyed in reverse.
    testing::TempFolder temp;
    SessionLog sessionLog{temp.path() / "Logs"};
    EnhancedSpeechHealth health{DiagnosticLog("engines", sessionLog)};

    std::vector<std::string> lines() { return testing::loggedLines(sessionLog); }
};

TEST_F(Health, TheFirstExhaustionStopsTheEngineOnce) {
    // Atomic because the handler may run on any of the 16 threads that note the error.
    std::atomic<int> calls{0};
    health.setStoppedHandler([&] { ++calls; });
    const std::runtime_error exhausted("Could not create an IOSurface-backed pixel buffer for the encoder output");
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) threads.emplace_back([&] { health.note(exhausted); });
    for (auto& t : threads) t.join();
    // A second exhaustion with another message must leave the log and the call count as they were.
    health.note(RuntimeBufferExhausted("out of buffers"));
    EXPECT_TRUE(health.stopped());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lines(),
              std::vector<std::string>{
                  "ERROR: Enhanced speech stopped for this launch: Could not create an IOSurface-backed pixel "
                  "buffer for the encoder output (the app is out of IOSurfaces; another decode could abort it). "
                  "Standard speech from now on"});
}

TEST_F(Health, OrdinaryErrorsAndRefusalsChangeNothing) {
    int calls = 0;
    health.setStoppedHandler([&] { ++calls; });
    health.note(Error("The decode timed out"));
    // isExhaustion accepts Stopped, yet noting it must not trip the switch: it is the refusal
    // itself, not a new exhaustion.
    health.note(EnhancedSpeechHealth::Stopped());
    EXPECT_FALSE(health.stopped());
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Health, WithoutAHandlerItStillStopsAndLogs) {
    health.note(RuntimeBufferExhausted("The runtime could not create a multi-array"));
    EXPECT_TRUE(health.stopped());
    EXPECT_EQ(lines().size(), 1u);
}

TEST(HealthExhaustion, TellsTheExhaustionFromOtherErrors) {
    EXPECT_TRUE(EnhancedSpeechHealth::isExhaustion(EnhancedSpeechHealth::Stopped()));
    EXPECT_TRUE(EnhancedSpeechHealth::isExhaustion(RuntimeBufferExhausted("no buffer")));
    EXPECT_TRUE(EnhancedSpeechHealth::isExhaustion(Error("failed: IOSurface-backed pixel buffer")));
    // The phrase in the message is matched with its case, so the lower-case spelling is an
    // ordinary error.
    EXPECT_FALSE(EnhancedSpeechHealth::isExhaustion(Error("failed: iosurface-backed pixel buffer")));
    EXPECT_FALSE(EnhancedSpeechHealth::isExhaustion(std::runtime_error("decode failed")));
    EXPECT_EQ(EnhancedSpeechHealth::Stopped().description(),
              "The enhanced speech recognition engine stopped for this launch");
}

}  // namespace
}  // namespace cantavo
