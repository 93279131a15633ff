// The idle-stop warning's alert as the operator hears it: played from the build's sound file to the
// output of a private sound server (heard on its monitor), and the beep in its place while the file
// is missing, the file being tried again at the next alert.
#include "checks/AlertSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <mutex>

#include "audio/MediaPlayer.h"
#include "audio/PulseServer.h"
#include "checks/IdleStopWatch.h"
#include "checks/WatchFixtures.h"
#include "core/Settings.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::PulseServer;
using testing::waitFor;

// The loudest sample heard on the output since the last clear.
class OutputEar {
public:
    explicit OutputEar(pulse::Context& context) {
        pulse::Context::RecordSpec spec;
        spec.source = PulseServer::monitor();
        spec.rate = 16000;
        spec.channels = 1;
        stream_ = context.record(
            spec,
            [this](const float* frames, std::size_t count, int) {
                std::lock_guard guard(lock_);
                for (std::size_t i = 0; i < count; ++i) loudest_ = std::max(loudest_, std::fabs(frames[i]));
            },
            [](const std::string&) {});
    }
    float loudest() {
        std::lock_guard guard(lock_);
        return loudest_;
    }
    void clear() {
        std::lock_guard guard(lock_);
        loudest_ = 0;
    }

private:
    std::unique_ptr<sound::RecordStream> stream_;
    std::mutex lock_;
    float loudest_ = 0;
};

TEST(AlertSound, TheWarningSoundsOnTheOutputAndTheBeepStandsInWhileTheFileIsMissing) {
    const fs::path made = fs::path(CANTAVO_BINARY_DIR) / "data" / "alert.wav";
    ASSERT_TRUE(fs::is_regular_file(made)) << "the build makes " << made;
    PulseServer server;
    ASSERT_TRUE(server.running()) << server.failure();
    auto context = server.connect();
    OutputEar ear(*context);

    ManualExecutor executor;
    testing::TempFolder tmp;
    const fs::path file = tmp / "alert.wav";
    fs::copy_file(made, file);
    int beeps = 0;
    auto player = std::make_shared<MediaPlayer>(executor, context);
    AlertSound alert(file, player, [&] { ++beeps; });

    auto settings = Settings::inMemory();
    SessionLog log{tmp / "Logs", [&] { return executor.date(); }};
    auto controller = std::make_shared<testing::FakeChecksController>();
    IdleStopWatch watch(executor, *settings, log, IdleStopWatch::Desktop{nullptr, [&] { alert.play(); }, nullptr});
    watch.attach(controller);
    controller->startSession();
    executor.advance(Seconds(1199.5));
    ASSERT_EQ(watch.state.get(), IdleStop::State::running());
    EXPECT_LT(ear.loudest(), 0.01f) << "nothing plays before the warning";

    executor.advance(Seconds(1));  // the warning rises
    ASSERT_EQ(watch.state.get().kind, IdleStop::State::Kind::warning);
    EXPECT_TRUE(waitFor([&] { return ear.loudest() > 0.2f; }, 10, &executor)) << ear.loudest();
    EXPECT_EQ(beeps, 0);
    ASSERT_TRUE(waitFor([&] { return player->isFinished(); }, 10, &executor));

    // Without the file the beep sounds instead.
    fs::remove(file);
    watch.keepRunning();
    executor.advance(Seconds(1200.5));
    ASSERT_EQ(watch.state.get().kind, IdleStop::State::Kind::warning);
    EXPECT_EQ(beeps, 1);

    // The file is back by the reminder a minute before the stop, and plays again.
    fs::copy_file(made, file);
    ear.clear();
    executor.advance(Seconds(240));
    EXPECT_TRUE(waitFor([&] { return ear.loudest() > 0.2f; }, 10, &executor)) << ear.loudest();
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(waitFor([&] { return player->isFinished(); }, 10, &executor));
}

TEST(AlertSound, WithoutASoundServerEveryAlertBeeps) {
    int beeps = 0;
    AlertSound alert(fs::path(CANTAVO_BINARY_DIR) / "data" / "alert.wav", nullptr, [&] { ++beeps; });
    alert.play();
    alert.play();
    EXPECT_EQ(beeps, 2);
}

}  // namespace
}  // namespace cantavo
