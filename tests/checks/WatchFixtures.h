#pragma once
// What the tests of the two watches share: a session controller stand-in with a real sound check,
// sound made with sox and fed to it in real-time steps on a manual executor, and the session-log
// lines held while no session log is open.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checks/InputChecksController.h"
#include "checks/SoundCheck.h"
#include "core/MainExecutor.h"
#include "core/Process.h"
#include "log/SessionLog.h"
#include "support/LibriVox.h"
#include "support/LogLines.h"
#include "support/TempFolder.h"

namespace cantavo::testing {

class FakeChecksController : public InputChecksController {
public:
    InputMode mode = InputMode::microphone;
    bool running = false;
    bool monitoring = false;
    bool quitting = false;
    SoundCheck sound;
    std::optional<std::string> uid;
    float gainDb = 0;
    LineMark lines;
    OperatorMark ops;
    int toggles = 0;
    std::optional<std::string> format = "int24-2ch-48000";
    std::optional<std::string> deviceName = "Stage box";

    // What the controller does at each start of a session or Check Sound.
    void resetSound() {
        sound.reset();
        sound.setInputFormat(format);
        sound.setDeviceName(deviceName);
    }
    void startCheckSound() {
        monitoring = true;
        resetSound();
    }
    void startSession() {
        monitoring = false;
        running = true;
        resetSound();
    }

    InputMode inputMode() const override { return mode; }
    bool isRunning() const override { return running; }
    bool isMonitoring() const override { return monitoring; }
    bool isQuitting() const override { return quitting; }
    SoundCheck& soundCheck() override { return sound; }
    std::optional<std::string> inputDeviceUID() const override { return uid; }
    float inputGainDb() const override { return gainDb; }
    LineMark lineMark() const override { return lines; }
    OperatorMark operatorMark() const override { return ops; }
    void toggle() override {
        ++toggles;
        running = !running;
    }
};

// Two channels at 48 kHz, as an interface delivers them.
struct DeviceSound {
    static constexpr int kRate = 48'000;
    std::vector<std::vector<float>> channels;
    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Sound made by sox: `input` is a file or "-n" (with a synth among `effects`).
inline DeviceSound soxSound(const std::string& input, const std::vector<std::string>& effects) {
    std::vector<std::string> argv{"sox", input, "-t", "f32", "-r", "48000", "-c", "2", "-"};
    argv.insert(argv.end(), effects.begin(), effects.end());
    auto result = runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << result.errorText;
    std::vector<float> interleaved(result.output.size() / sizeof(float));
    std::memcpy(interleaved.data(), result.output.data(), interleaved.size() * sizeof(float));
    DeviceSound s;
    s.channels.assign(2, {});
    for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        s.channels[0].push_back(interleaved[i]);
        s.channels[1].push_back(interleaved[i + 1]);
    }
    return s;
}
// A full-scale 1 kHz tone on both channels.
inline DeviceSound fullScaleTone() { return soxSound("-n", {"synth", "2", "sine", "1000"}); }
// Recorded speech on channel 2, silence on channel 1.
inline DeviceSound speechOnSecondInput() { return soxSound(libriVox().at(0).wav.string(), {"remix", "1v0", "1"}); }
// Recorded speech on both channels.
inline DeviceSound speech() { return soxSound(libriVox().at(0).wav.string(), {"remix", "1", "1"}); }

// Plays sound into the controller's sound check in steps of 0.1 s while the clock moves on, as
// the capture thread would: the device's buffer, and the listened channel as the captions' chunk.
inline void play(ManualExecutor& executor, FakeChecksController& controller, const DeviceSound& sound, double seconds) {
    constexpr std::size_t kStep = DeviceSound::kRate / 10;
    const int listened = controller.sound.listened().channel().value_or(0);
    std::vector<float> a(kStep), b(kStep), chunk(kStep / 3);
    std::size_t at = 0;
    for (int step = 0; step < static_cast<int>(seconds * 10 + 0.5); ++step) {
        for (std::size_t i = 0; i < kStep; ++i, ++at) {
            if (at >= sound.frames()) at = 0;
            a[i] = sound.channels[0][at];
            b[i] = sound.channels[1][at];
        }
        const float* channels[2] = {a.data(), b.data()};
        const auto& heard = listened == 0 ? a : b;
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = heard[i * 3];
        controller.sound.addInput(AudioBuffer{channels, 2, kStep, DeviceSound::kRate}, executor.date());
        controller.sound.addCaptionAudio(chunk, std::nullopt, executor.date());
        executor.advance(Seconds(0.1));
    }
}

}  // namespace cantavo::testing
