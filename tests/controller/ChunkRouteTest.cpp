// The road of a chunk: what the pipeline, the meter, the recording, the timeline and the worship
// listener receive for each input and with worship listening on or off.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControllerRig.h"
#include "audio/AudioLevelMeter.h"
#include "audio/AudioRecording.h"
#include "audio/InputGain.h"
#include "audio/InputSwitchCheck.h"
#include "audio/MediaTimeline.h"
#include "checks/SoundCheck.h"
#include "controller/ChunkRoute.h"
#include "support/TempFolder.h"
#include "worship/listening/CaptionsAutoLevel.h"

namespace cantavo {
namespace {

using testing::FakeWorship;
using testing::TempFolder;

// One call of route.push. RouteRig keeps these in call order, so a test can match the samples of a
// chunk with the raised flag that came with them.
struct Pushed {
    std::vector<float> samples;
    bool raised = false;
};

// Builds a route for either kind of input. For video the constructor returns early: gain and
// recording stay null, and the route is given no meter, sound check or switch probe. The callbacks
// hold this, so a rig must stay where it was built and not be copied or moved.
struct RouteRig {
    RouteRig(bool audioInput, float gainDb, bool listening) {
        worship->listening = listening;
        route.worship = worship;
        route.timeline = timeline;
        route.push = [this](std::vector<float> samples, bool raised) {
            pushed.push_back({std::move(samples), raised});
        };
        route.log = &log;
        route.now = [this] { return executor.date(); };
        if (!audioInput) return;
        gain = std::make_shared<InputGain>(gainDb, false, captionsAutoLevel());
        recording = std::make_shared<AudioRecording>(executor.date(), "Audio Input", temp / "Rec",
                                                     RecordingFormat::speech(), 1'000'000'000);
        route.recording = recording;
        route.captionsGain = gain;
        route.meter = meter;
        route.soundCheck = std::make_shared<SoundCheck>();
        route.switchProbe = std::make_shared<InputSwitchCheck>(executor, [](const std::string&) {});
        route.worshipGain = true;
    }
    // Runs before the members are destroyed, so the log comes to rest while its folder and the
    // executor behind its clock still exist.
    ~RouteRig() { log.waitUntilIdle(); }

    // The order of these members matters: log is built from temp and its clock reads executor, so
    // both are declared before it and destroyed after it.
    TempFolder temp;
    ManualExecutor executor;
    SessionLog log{temp / "Logs", [this] { return executor.date(); }};
    std::shared_ptr<FakeWorship> worship = std::make_shared<FakeWorship>();
    std::shared_ptr<MediaTimeline> timeline = std::make_shared<MediaTimeline>();
    // Made for both inputs but handed to the route only for audio input; for video it is read
    // untouched and shows 0.
    std::shared_ptr<AudioLevelMeter> meter = std::make_shared<AudioLevelMeter>();
    std::shared_ptr<InputGain> gain;
    std::shared_ptr<AudioRecording> recording;
    controller::ChunkRoute route;
    std::vector<Pushed> pushed;
};

TEST(ChunkRouteTest, EachInputSendsTheChunkWhereItBelongs) {
    struct Case {
        std::string name;
        bool audioInput;
        float gainDb;
        bool listening;
        float pipelineSample;  // what the pipeline hears of a sample of 0.1
        bool raised;
        float meterPeak;                  // 0 when no meter is held
        std::optional<float> sungSample;  // what the worship listener hears, none when it hears nothing
    };
    // A gain of 6 dB multiplies by 10^(6/20), about 1.995, so 0.1 becomes 0.1995; -6 dB gives
    // 0.0501. While worship listens the pipeline gets zeros and raised is false, yet the meter
    // still shows the captions gain.
    const Case cases[] = {
        {"audio input", true, 0, false, 0.1f, false, 0.1f, std::nullopt},
        {"audio input raised", true, 6, false, 0.1995f, true, 0.1995f, std::nullopt},
        {"audio input lowered", true, -6, false, 0.0501f, false, 0.0501f, std::nullopt},
        {"audio input while worship listens", true, 6, true, 0.0f, false, 0.1995f, 0.1f},
        {"video", false, 0, false, 0.1f, false, 0, std::nullopt},
        {"video while worship listens", false, 0, true, 0.0f, false, 0, 0.1f},
    };
    for (const auto& c : cases) {
        RouteRig rig(c.audioInput, c.gainDb, c.listening);
        const std::vector<float> chunk(1600, 0.1f);
        rig.route(chunk);
        // The sample checks below read this second chunk in its middle, at 800 of 1600, so they
        // don't depend on how a gain begins.
        rig.route(chunk);
        ASSERT_EQ(rig.pushed.size(), 2u) << c.name;
        // Holds for the silent cases too: the pipeline gets as many zeros as there were samples,
        // so its count of time keeps up with the timeline.
        EXPECT_EQ(rig.pushed[0].samples.size(), chunk.size()) << c.name;
        EXPECT_NEAR(rig.pushed[1].samples[800], c.pipelineSample, 1e-3) << c.name;
        EXPECT_EQ(rig.pushed[1].raised, c.raised) << c.name;
        EXPECT_EQ(rig.timeline->pushedSamples(), 3200) << c.name;
        EXPECT_NEAR(rig.meter->read().bars[AudioLevelMeter::kBars - 1], c.meterPeak, 1e-3) << c.name;
        if (c.sungSample) {
            ASSERT_EQ(rig.worship->sung.size(), 2u) << c.name;
            EXPECT_NEAR(rig.worship->sung[1][800], *c.sungSample, 1e-3) << c.name;
            EXPECT_EQ(rig.worship->levels.size(), 2u) << c.name;
        } else {
            EXPECT_TRUE(rig.worship->sung.empty()) << c.name;
        }
        // Null for video. The two chunks are 3200 samples, which the recording counts as 0.2 s, or
        // 16000 a second; a finish without a value becomes -1 and fails the check.
        if (rig.recording) {
            // The recording takes the chunk as it arrived, before any gain.
            EXPECT_NEAR(rig.recording->finish().value_or(-1), 0.2, 1e-9) << c.name;
        }
    }
}

// The two gains differ in direction, so a mix-up shows: the captions gain of 12 dB would make
// about 0.398 of 0.1, the worship gain of -6 dB makes 0.0501.
TEST(ChunkRouteTest, WorshipListeningTakesTheWorshipGainNotTheCaptionsGain) {
    RouteRig rig(true, 12, true);
    rig.worship->gain().setManualDb(-6);
    const std::vector<float> chunk(1600, 0.1f);
    for (int i = 0; i < 4; ++i) rig.route(chunk);
    EXPECT_NEAR(rig.worship->sung.back()[800], 0.0501f, 1e-3);
    // Compared exactly, not nearly: the pipeline must get true zeros, whatever the captions gain
    // is.
    EXPECT_EQ(rig.pushed.back().samples, std::vector<float>(1600, 0.0f));
}

}  // namespace
}  // namespace cantavo
