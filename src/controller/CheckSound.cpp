// Check Sound: listening to the chosen microphone without captions, with the level meter and the
// sound measurements, until the operator stops it, a session starts, the input changes or 600 s
// pass; its end sums up what was heard in one log line.
#include "audio/AudioLevelMeter.h"
#include "audio/AudioPermissions.h"
#include "audio/InputGain.h"
#include "audio/MicSource.h"
#include "checks/InterfaceHelp.h"
#include "checks/SoundCheck.h"
#include "controller/CantavoViewModel.h"
#include "core/Check.h"
#include "engines/ErrorText.h"

namespace cantavo {
namespace {

// A toggle either ends the running check or asks for the microphone in a coroutine and returns to
// the view model to start one. Starting wires the capture callbacks first, then runs the source
// and keeps it in monitor_, whose presence marks a check as running. The audio callbacks hold
// their own shares of the gain, the meter and the measurements, while the notices and the time
// limit reach the view model through a weak pointer. The toggle, the time limit and a change of
// input or session all end in stopMonitor.
constexpr Seconds kCheckLimit{600};

// Asks for the microphone when that was never decided, then starts when still allowed.
Task<void> askThenCheck(std::weak_ptr<CantavoViewModel> weak, AudioPermissions& permissions,
                        std::function<void(CantavoViewModel&, std::optional<std::string>)> answered) {
    // The view model is held weakly across the wait: if it goes away while the question is open,
    // answered is not called. The permissions object is held by reference and has to outlive the
    // wait.
    auto refusal = co_await permissions.soundCheckRefusal();
    if (auto self = weak.lock()) answered(*self, std::move(refusal));
}

}  // namespace

void CantavoViewModel::toggleSoundCheck() {
    CANTAVO_ASSERT_ON(executor_);
    if (monitor_) {
        stopMonitor();
        return;
    }
    if (inputMode_.get() != InputMode::microphone || isRunning_.get()) return;
    soundCheckNotice_.set(std::nullopt);
    spawn(executor_,
          askThenCheck(weak_from_this(), context_.permissions,
                       [](CantavoViewModel& self, std::optional<std::string> refusal) {
                           if (refusal) {
                               self.soundCheckNotice_.set(std::move(refusal));
                               return;
                           }
                           // Things can change while the question is open. Two quick toggles both
                           // pass the first test because monitor_ is still empty; the first answer
                           // starts the check and the second one stops here.
                           if (self.monitor_ || self.inputMode_.get() != InputMode::microphone || self.isRunning_.get())
                               return;
                           self.startSoundCheck();
                       }));
}

void CantavoViewModel::startSoundCheck() {
    reloadInputMemory();
    AudioInputPlan plan =
        AudioInputPlan::make(inputDeviceUID_.get(), context_.inputs, recordAudio_.get(), false, std::nullopt);
    std::shared_ptr<MicSource> mic = makeMic(plan.chosen);
    std::weak_ptr<CantavoViewModel> weak = weak_from_this();
    mic->onNoSound = [weak](const std::string& text) {
        if (auto self = weak.lock()) self->soundCheckNotice_.set(text);
    };
    mic->onSoundArrived = [weak](const std::string& reported) {
        auto self = weak.lock();
        // Takes back only the notice that this source reported. If another text has replaced it
        // since, that one stays.
        if (self && self->soundCheckNotice_.get() == reported) self->soundCheckNotice_.set(std::nullopt);
    };
    recordingSummary_.set(plan.recording ? std::optional<std::string>(plan.recording->displayName()) : std::nullopt);
    soundCheck_->reset();
    if (plan.input) {
        std::string line =
            "Check Sound: " + plan.input->name + " sends " + RecordingFormat::describe(plan.physical, plan.channels);
        if (plan.recording) line += "; would record " + plan.recording->description();
        log(std::move(line));
        soundCheck_->setInputFormat(SoundCheck::formatName(plan.physical, plan.channels));
        soundCheck_->setDeviceName(plan.input->name);
    }
    soundCheck_->setOnMinute(nullptr);
    // The handler stays set on soundCheck_ when the check stops, so it captures the log and the
    // executor as plain pointers that must outlive it, and not the view model.
    SessionLog* sessionLog = &context_.log;
    MainExecutor* executor = &executor_;
    soundCheck_->setOnFeedback([sessionLog, executor](const FeedbackEvent& event) {
        sessionLog->write(SoundCheck::feedbackLine(event), executor->date());
    });
    inputMeter_->reset();
    mic->choose(inputChoice_.get());
    soundCheck_->setListened(inputChoice_.get());

    // Only the meter and the measurements hear the check: nothing reaches the pipeline or a
    // recording.
    auto soundCheck = soundCheck_;
    auto gain = inputGain_;
    auto meter = inputMeter_;
    mic->onInput = [soundCheck, executor](const AudioBuffer& buffer) {
        soundCheck->addInput(buffer, executor->date());
    };
    mic->onChunk = [soundCheck, gain, meter, executor](std::span<const float> chunk) {
        // The meter shows the level after the gain, while the measurements take the gained and the
        // raw chunk together.
        const std::vector<float> gained = gain->applyLevel(chunk);
        meter->add(gained);
        soundCheck->addCaptionAudio(gained, chunk, executor->date());
    };
    try {
        // monitor_ is set only once this has succeeded. After a failure it stays empty, so the
        // next toggle tries again instead of stopping a check that never ran.
        mic->startEngine();
    } catch (const std::exception& error) {
        setStatusMessage("Could not listen to the audio input: " + errorText(error));
        return;
    }
    mic->scheduleCheck(true);
    monitor_ = std::move(mic);
    isMonitoring_.set(true);
    monitorTimeout_ = postBack_.postAfter(kCheckLimit, [weak] {
        if (auto self = weak.lock()) {
            // This task has already fired, so its handle is dropped first; otherwise stopMonitor
            // would cancel it.
            self->monitorTimeout_.reset();
            self->stopMonitor();
        }
    });
}

void CantavoViewModel::stopMonitor() {
    CANTAVO_ASSERT_ON(executor_);
    if (monitorTimeout_) executor_.cancel(*monitorTimeout_);
    monitorTimeout_.reset();
    if (monitor_) {
        // With a session running, the summary line is left out, and isMonitoring_ and
        // recordingSummary_ further down keep their values.
        if (!isRunning_.get()) {
            std::string verdict = "no sound measured";
            // Without an assessment the line keeps "no sound measured". With one it reads as the
            // verdict, then a colon and the reason if there is one, then the hint after a space.
            if (auto assessment = soundCheck_->assessment(now())) {
                verdict = std::string(rawValue(assessment->verdict));
                if (assessment->reason) verdict += ": " + *assessment->reason;
                if (auto hint = InterfaceHelp::hint(soundCheck_->deviceName(), *assessment, std::nullopt)) {
                    verdict += " " + hint->text;
                }
            }
            std::string line = "Check Sound stopped: " + verdict + "; listened to " + soundCheck_->listened().label() +
                               ", level " + InputGain::label(inputGainDb_.get());
            const auto peaks = soundCheck_->inputMaxPeaks();
            if (auto text = SoundCheck::describe(peaks)) line += "; loudest per input: " + *text;
            log(std::move(line));
        }
        monitor_->stop();
    }
    monitor_.reset();
    if (!isRunning_.get()) {
        isMonitoring_.set(false);
        recordingSummary_.set(std::nullopt);
    }
}

void CantavoViewModel::updateMonitor() {
    // Does nothing while the microphone is still the input and no session runs, so it can be
    // called after any change of either.
    if (monitor_ && (inputMode_.get() != InputMode::microphone || isRunning_.get())) stopMonitor();
}

}  // namespace cantavo
