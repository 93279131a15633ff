// The road of the session audio inside the controller, and the operator's input settings that
// feed it.
#include <cmath>

#include "audio/AudioLevelMeter.h"
#include "audio/AudioRecording.h"
#include "audio/AudioSource.h"
#include "audio/InputGain.h"
#include "audio/InputGainControl.h"
#include "audio/InputSwitchCheck.h"
#include "audio/MediaTimeline.h"
#include "audio/MicSource.h"
#include "audio/SystemTapSource.h"
#include "checks/FeedbackDetector.h"
#include "checks/SoundCheck.h"
#include "checks/SoundGuide.h"
#include "checks/SoundMinuteLog.h"
#include "controller/CantavoViewModel.h"
#include "controller/WorshipListening.h"
#include "core/Check.h"
#include "core/Settings.h"
#include "log/SessionLog.h"
#include "pipeline/PipelineEngine.h"
#include "worship/listening/WorshipGain.h"

namespace cantavo {
namespace {

// init() in CantavoViewModel.cpp reads the saved device under the same string, so the two
// constants have to stay equal.
constexpr const char* kInputDeviceKey = "inputDeviceUID";
constexpr Seconds kGainLogDelay{1};
constexpr Seconds kTapSilenceDelay{4};
constexpr int kGaugeFrames = 40;

}  // namespace

// The session's minute lines go to the session log once recognition has settled each minute.
std::shared_ptr<SoundMinuteLog> CantavoViewModel::makeMinuteLog() {
    // The callback holds plain pointers to the log and the executor, so both have to outlive the
    // minute log.
    SessionLog* sessionLog = &context_.log;
    MainExecutor* executor = &executor_;
    return std::make_shared<SoundMinuteLog>(
        [sessionLog, executor](int, const std::string& line) { sessionLog->write(line, executor->date()); });
}

// The sound check's minutes join the captions counted in the session's minute log.
void CantavoViewModel::installMinuteCallbacks() {
    SessionLog* sessionLog = &context_.log;
    MainExecutor* executor = &executor_;
    // The callback keeps the minute log and the gain that exist at this moment. If either member
    // is replaced later, this function has to run again, or minutes go on to the old objects.
    std::shared_ptr<SoundMinuteLog> minutes = minuteLog_;
    std::shared_ptr<InputGain> gain = inputGain_;
    soundCheck_->setOnMinute([minutes, gain](const SoundCheck::Minute& minute) {
        std::string line = SoundCheck::logLine(minute);
        // The auto level is read when the minute is reported, so the line carries the gain added
        // at that time and not an average over the minute.
        const auto state = gain->autoState();
        if (state.on) line += " \u00B7 Auto " + InputGain::label(state.addedDb);
        minutes->sound(minute.index, std::move(line));
    });
    soundCheck_->setOnFeedback([sessionLog, executor](const FeedbackEvent& event) {
        sessionLog->write(SoundCheck::feedbackLine(event), executor->date());
    });
}

// Connects a source to the meters, the recording and the checks, and returns the route its chunks
// take to the engine. The callbacks capture shared pointers instead of the controller, so they
// hold what they use by themselves. The gain, meter, recording and sound check fields are filled
// only in microphone mode.
controller::ChunkRoute CantavoViewModel::wireAudioPath(AudioSource& source) {
    inputMeter_->reset();
    const bool audioInput = inputMode_.get() == InputMode::microphone;
    auto worship = context_.worship;
    MainExecutor* executor = &executor_;
    if (auto* mic = dynamic_cast<MicSource*>(&source)) {
        // The remembered choice is applied without a token, since this is the starting state and
        // no switch has to be followed.
        mic->choose(inputChoice_.get());
        soundCheck_->setListened(inputChoice_.get());
        auto soundCheck = soundCheck_;
        mic->onInput = [soundCheck, executor](const AudioBuffer& buffer) {
            soundCheck->addInput(buffer, executor->date());
        };
        auto recording = recording_.get();
        mic->onSelected = [recording](const AudioBuffer& buffer) {
            // The pointer is taken once at wiring and is null when the session has no recording.
            if (recording) recording->append(buffer);
        };
        auto switchCheck = inputSwitchCheck_;
        PostBack::Handle main = postBack_.handle();
        // The token is noted at once in the source's callback, while bufferHeard() is posted to
        // the main executor. It is the token that setInputChoice() passes to choose(), so the
        // switch can be matched with the first audio heard after it.
        mic->onSwitchHeard = [switchCheck, main](int token, Date at) {
            switchCheck->audio.heard(token);
            main.post([switchCheck, token, at] { switchCheck->bufferHeard(token, at); });
        };
        inputSwitchCheck_->gauge = [soundCheck, executor]() -> std::optional<InputSwitchCheck::Gauge> {
            auto db = soundCheck->recentSpeechDb(kGaugeFrames);
            // Without a recent speech level there is no gauge, rather than one with an invented
            // number.
            if (!db) return std::nullopt;
            return InputSwitchCheck::Gauge{
                *db, SoundGuide::levelAdvice(*db, soundCheck->clippedRecently(executor->date())).text};
        };
        inputSwitchCheck_->captionsPaused = [worship] { return worship->isListening(); };
        if (inputChoice_.get() != InputChoice::input(0)) log("Captions hear: " + inputChoice_.get().label());
        logInputGainControl();
    }
    if (audioInput && inputGain_->db() != 0) log("Input level: " + InputGain::label(inputGain_->db()));
    inputGain_->reset();
    const float worshipDb = worshipGainDb_.get();
    // NaN fails every comparison, so a clamp can't be relied on to bring it into range; a value
    // that isn't finite becomes 0 dB instead.
    worship->gain().setManualDb(std::isfinite(worshipDb) ? WorshipGain::clampDb(worshipDb) : 0.0f);

    controller::ChunkRoute route;
    route.worship = worship;
    route.timeline = timeline_;
    if (audioInput) {
        route.recording = recording_.get();
        route.captionsGain = inputGain_;
        route.meter = inputMeter_;
        route.soundCheck = soundCheck_;
        route.switchProbe = inputSwitchCheck_;
        route.worshipGain = true;
    }
    // The route holds the engine weakly: it doesn't keep a finished engine alive, and samples that
    // arrive after its end are dropped.
    std::weak_ptr<PipelineEngine> pipeline = engine_.get();
    route.push = [pipeline](std::vector<float> samples, bool raised) {
        if (auto alive = pipeline.lock()) alive->push(std::move(samples), raised);
    };
    route.log = &context_.log;
    route.now = [executor] { return executor->date(); };
    return route;
}

// ---- Input settings

void CantavoViewModel::setInputDeviceUID(std::optional<std::string> uid) {
    CANTAVO_ASSERT_ON(executor_);
    inputDeviceUID_.set(uid);
    // No uid stands for Automatic. Its key is removed rather than stored empty, so the next launch
    // finds no device.
    if (uid) {
        defaults_.setString(kInputDeviceKey, *uid);
    } else {
        defaults_.remove(kInputDeviceKey);
    }
    // The memory is looked up by inputDeviceUID_, so the new uid has to be set before this call.
    reloadInputMemory();
    loadWorshipGain();
    if (monitor_) stopMonitor();
    updateMonitor();
}

void CantavoViewModel::setInputChoice(InputChoice choice) {
    CANTAVO_ASSERT_ON(executor_);
    const InputChoice was = inputChoice_.get();
    // An unchanged choice ends here, with nothing saved or logged. reloadInputMemory() therefore
    // sets the gain of a new device itself.
    if (!inputChoice_.set(choice)) return;
    // Read before the choice's own gain replaces it, because the switch check is given the gain on
    // both sides of the switch.
    const float gainBefore = inputGainDb_.get();
    std::shared_ptr<MicSource> live;
    if (isRunning_.get()) live = std::dynamic_pointer_cast<MicSource>(audioSource_.get());
    // With a live microphone the log line is left out here, as the switch goes to
    // inputSwitchCheck_ below with the same details and more.
    saveInputChoice(was, !live);
    // During a device change reloadInputMemory() sets the gain after this call. Otherwise a choice
    // with its own gain brings it back, and one without takes over the current gain as its own.
    // With the gain at 6 dB, a first switch to a new choice stores 6 for it; a later switch to one
    // that stored 3 sets 3.
    if (!inputDeviceChange_) {
        if (auto own = loadedInputMemory_.ownGain(choice, defaults_)) {
            // This call saves the gain under inputChoice_, which already holds the new choice; set
            // any earlier, the gain would be filed under the old one.
            if (*own != inputGainDb_.get()) setInputGainDb(*own);
        } else {
            loadedInputMemory_.save(inputGainDb_.get(), choice, defaults_);
        }
    }
    if (live) {
        std::string device = "the audio input";
        if (audioPlan_ && audioPlan_->input) {
            device = audioPlan_->input->name;
        } else if (loadedInputMemory_.deviceName) {
            device = *loadedInputMemory_.deviceName;
        }
        const int channels = audioPlan_ ? audioPlan_->channels : loadedInputMemory_.channels;
        // changed() comes before choose() because it hands out the token, and after the gain step
        // because it takes the new gain too.
        const int token = inputSwitchCheck_->changed(device, channels, was, choice, gainBefore, inputGainDb_.get());
        live->choose(choice, token);
        soundCheck_->setListened(choice);
        inputMeter_->reset();
        logInputGainControl();
    }
    if (monitor_) {
        stopMonitor();
        updateMonitor();
    }
}

void CantavoViewModel::setInputGainDb(float db) {
    CANTAVO_ASSERT_ON(executor_);
    const float was = inputGainDb_.get();
    inputGainDb_.set(db);
    inputGain_->setDb(db);
    saveInputGain(was);
    noteGainChange();
    // A device without a stored worship gain falls back on the captions gain, as in init(), so a
    // change of that gain means loading the worship gain again.
    if (!WorshipGain::stored(inputDeviceUID_.get(), defaults_)) loadWorshipGain();
}

void CantavoViewModel::setCaptionsAutoLevel(bool on) {
    CANTAVO_ASSERT_ON(executor_);
    if (!captionsAutoLevel_.set(on)) return;
    inputGain_->setAuto(on);
    defaults_.setBool(InputGain::kAutoKey, on);
    if (isRunning_.get()) log(std::string("Captions auto level: ") + (on ? "on" : "off"));
}

// Only the last of several changes within a second is written.
void CantavoViewModel::noteGainChange() {
    // Each change cancels the waiting line and starts a new delay. Changes at 0, 0.4 and 0.9 s
    // give one line at 1.9 s, with the gain read at that moment.
    if (gainLogTask_) executor_.cancel(*gainLogTask_);
    gainLogTask_.reset();
    // This test follows the cancel, so a change made with nothing running also drops a line that
    // was still waiting.
    if (!isRunning_.get() && !isMonitoring_.get()) return;
    std::weak_ptr<CantavoViewModel> weak = weak_from_this();
    gainLogTask_ = postBack_.postAfter(kGainLogDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->gainLogTask_.reset();
        self->log("Input level: " + InputGain::label(self->inputGain_->db()));
    });
}

void CantavoViewModel::logInputGainControl() {
    if (!sessionInputDevice_) {
        log("Input gain control: no device known");
        return;
    }
    InputGainControl::PulseReader reader(context_.soundServer, sessionInputDevice_->id);
    log(InputGainControl::logLine(reader, sessionInputDevice_->name, inputChoice_.get()));
}

// System audio that does not arrive, or arrives silent, is said 4 s after the start.
void CantavoViewModel::monitorTapSilence(std::shared_ptr<SystemTapSource> tap) {
    std::weak_ptr<CantavoViewModel> weak = weak_from_this();
    // The task holds the controller weakly but the tap strongly, so the counts can still be read
    // when the delay ends.
    tapSilenceCheck_ = postBack_.postAfter(kTapSilenceDelay, [weak, tap] {
        auto self = weak.lock();
        if (!self) return;
        self->tapSilenceCheck_.reset();
        // A session that stopped within the delay gets no message.
        if (!self->isRunning_.get()) return;
        const auto counts = tap->tap();
        // No frames has to be tested first, because then the count of non-silent frames is 0 as
        // well and the message would blame silence instead of missing audio.
        if (counts.framesCaptured == 0) {
            self->setStatusMessage("No system audio is arriving from the capture tap. Stop and start again.");
        } else if (counts.nonSilentFrames == 0) {
            self->setStatusMessage(
                "System audio is silent. Make sure the video or file is playing, and grant permission under Privacy & "
                "Security \u2192 Screen & System Audio Recording, then restart the app.");
        }
    });
}

}  // namespace cantavo
