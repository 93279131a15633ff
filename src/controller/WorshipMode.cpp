// Worship mode's start and stop from the session controller: the one enhanced speech engine it
// shares with the engine set, the status texts while it loads, and the worship gain per input.
#include <cmath>

#include "audio/AudioRecording.h"
#include "audio/InputGain.h"
#include "controller/CantavoViewModel.h"
#include "controller/WorshipListening.h"
#include "core/Check.h"
#include "core/Dates.h"
#include "core/Files.h"
#include "core/Settings.h"
#include "engines/EnhancedSpeechHealth.h"
#include "engines/EnhancedWhisperRecognizer.h"
#include "engines/EngineLoader.h"
#include "engines/ErrorText.h"
#include "worship/listening/WorshipDecoding.h"
#include "worship/listening/WorshipGain.h"

namespace cantavo {
namespace {

// Within ±24 dB; 0 dB for a value that is not a number.
float clampedGain(float db) { return std::isfinite(db) ? WorshipGain::clampDb(db) : 0.0f; }

bool isUnavailable(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EngineLoader::Unavailable&) {
        return true;
    } catch (...) {
        return false;
    }
}

Task<void> logWorshipLevel(std::weak_ptr<CantavoViewModel> weak, std::function<void(CantavoViewModel&)> write) {
    co_await sleepFor(Seconds(1));
    if (auto self = weak.lock()) write(*self);
}

}  // namespace

// The loaded enhanced model: the one worship loaded, else the engine set's.
std::shared_ptr<WhisperPipeline> CantavoViewModel::enhancedPipeline() const {
    if (loadedEnhancedSpeech_) return loadedEnhancedSpeech_;
    if (!engines_) return nullptr;
    if (auto recognizer = std::dynamic_pointer_cast<EnhancedWhisperRecognizer>(engines_->enhancedRecognizer())) {
        return recognizer->model;
    }
    return nullptr;
}

// The crash-resume state records worship mode: it is written again at once when worship mode
// changes during a session (never for an item of a playlist).
void CantavoViewModel::rewriteCrashState() {
    if (isRunning_.get() && playlistCount_.get() <= 1) context_.services.crashWatch->update(crashResumeState());
}

void CantavoViewModel::toggleWorship() {
    CANTAVO_ASSERT_ON(executor_);
    auto& worship = *context_.worship;
    if (worship.isOn()) {
        worship.stop();
        rewriteCrashState();
        return;
    }
    if (!isRunning_.get() || !worship.hasPlan() || worshipStarting_.get()) return;
    if (context_.speechHealth.stopped()) {
        offerRestart("Worship needs the enhanced speech engine. Restart Cantavo to use it again.");
        return;
    }
    worshipStarting_.set(true);
    spawn(executor_, startWorship(weak_from_this()));
}

Task<void> CantavoViewModel::startWorship(std::weak_ptr<CantavoViewModel> weak) {
    std::shared_ptr<WhisperPipeline> pipeline;
    std::shared_ptr<WorshipDecoding> standard;
    bool loadedHere = false;
    if (auto self = weak.lock()) {
        self->engines();
        pipeline = self->enhancedPipeline();
    }
    if (!pipeline) {
        std::function<Task<std::shared_ptr<WhisperPipeline>>(EngineLoads::Status, std::string)> load;
        if (auto self = weak.lock()) {
            self->setStatusMessage("Loading the speech engine for worship\u2026");
            if (self->loads_) load = self->loads_->enhancedPipeline;
        }
        MainExecutor* executor = nullptr;
        if (auto self = weak.lock()) executor = &self->executor_;
        // Only the preparing text reaches the status line; the loader's other texts are its own.
        EngineLoads::Status status = [weak, executor](const std::string& text) {
            if (text != kWorshipPreparingStatus || !executor) return;
            executor->post([weak] {
                if (auto self = weak.lock()) self->setStatusMessage(kWorshipPreparingStatus);
            });
        };
        std::exception_ptr failure;
        try {
            if (!load) throw Error("The enhanced speech recognition engine cannot run on this computer.");
            pipeline = co_await load(status, kWorshipPreparingStatus);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            auto self = weak.lock();
            if (!self) co_return;
            // Without a runtime for the enhanced engine, this computer's standard engine hears the
            // English lyrics; Korean songs are then stepped by the operator.
            if (!load || isUnavailable(failure)) standard = self->context_.worship->standardDecoder();
            if (!standard) {
                self->worshipStarting_.set(false);
                const std::string text = errorText(failure);
                self->setStatusMessage("Worship could not start: " + text);
                self->log("Worship could not start: " + text);
                co_return;
            }
        } else {
            loadedHere = true;
        }
    }
    auto self = weak.lock();
    if (!self) co_return;
    if (loadedHere) self->loadedEnhancedSpeech_ = pipeline;
    self->worshipStarting_.set(false);
    if (self->isRunning_.get()) {
        self->bibleQueue_.hide();
        auto& worship = *self->context_.worship;
        const bool stored = WorshipGain::stored(self->inputDeviceUID_.get(), self->defaults_).has_value();
        worship.gain().setAutoStart(stored ? 0.0f : clampedGain(self->inputGainDb_.get()));
        std::filesystem::path folder;
        if (auto recording = self->recording_.get()) {
            folder = recording->url().parent_path();
        } else {
            folder = self->sessionFolder(self->subtitleSourceLabel());
        }
        std::shared_ptr<WorshipDecoding> decoder = standard;
        std::string engine = "Standard (PocketSphinx), English only";
        if (!decoder) {
            bool onGPU = false;
            if (self->loads_ && self->loads_->enhancedOnGPU) onGPU = self->loads_->enhancedOnGPU().value_or(false);
            engine = std::string("Enhanced (S2)") + (onGPU ? ", on the GPU (test)" : "");
            decoder = std::make_shared<EnhancedWhisperWorshipDecoder>(pipeline);
        }
        worship.start(std::move(decoder), folder, engine, self->inputMode_.get() == InputMode::microphone);
        self->rewriteCrashState();
        self->checkHeadroom(HeadroomAdvice::Moment::running);
    }
    self->setStatusMessage("");
}

void CantavoViewModel::setWorshipGainDb(float db) {
    CANTAVO_ASSERT_ON(executor_);
    const float clamped = clampedGain(db);
    if (clamped != db || std::isnan(db)) {
        setWorshipGainDb(clamped);
        return;
    }
    worshipGainDb_.set(db);
    context_.worship->gain().setManualDb(db);
    if (loadingWorshipGain_) return;
    defaults_.setNumber(WorshipGain::storedKey(inputDeviceUID_.get()), db);
    if (worshipGainLogTask_) worshipGainLogTask_->cancel();
    worshipGainLogTask_.reset();
    if (!context_.worship->isOn()) return;
    // A run of changes (a dragged slider) is logged once, a second after the last.
    worshipGainLogTask_ = spawn(executor_, logWorshipLevel(weak_from_this(), [](CantavoViewModel& self) {
                                    self.log("Worship level: " + InputGain::label(self.worshipGainDb_.get()));
                                }));
}

void CantavoViewModel::loadWorshipGain() {
    loadingWorshipGain_ = true;
    const float db = WorshipGain::stored(inputDeviceUID_.get(), defaults_).value_or(inputGainDb_.get());
    setWorshipGainDb(clampedGain(db));
    loadingWorshipGain_ = false;
}

}  // namespace cantavo
