#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/SerialQueue.h"
#include "core/Task.h"
#include "engines/SharedWork.h"

namespace cantavo {

class ModelCache;
class Settings;
class SpeechRuntime;
struct WhisperPipelineConfiguration;

// At every launch, once the application has started, the Whisper models are prepared for their
// compute units in the background. A fingerprint of the system build, this executable and the
// compute choice, kept in the settings, records for which combination they were last prepared:
// when it is stale, the enhanced loads warn that the first start takes long. Loads of the enhanced
// engine wait for a running preparation; nothing else does. The preparation's long work runs on a
// thread of its own at utility priority, so that it never competes with the captions; the thread
// ends with the object.
class EnhancedSpeechPreparation {
public:
    static constexpr std::string_view kPreparedForKey = "enhancedSpeechPreparedFor";

    struct Behaviour {
        // The preparation itself; its long blocking work belongs on `worker`.
        std::function<Task<void>(SerialQueue& worker)> prewarm;
        std::function<bool()> filesPresent;        // the Whisper model is in the model cache
        std::function<std::string()> fingerprint;  // the present combination
        Settings* defaults = nullptr;              // where the fingerprint is kept
        std::function<void(const std::string&)> log;
    };
    // Prewarm and file check over the runtime and the model cache, the default fingerprint, and
    // the shared session log; the compute choice is `chosenGPU` when the caller made one (the
    // replay's --speech-gpu), else that of the settings.
    static Behaviour standardBehaviour(SpeechRuntime& runtime, const ModelCache& cache, Settings& defaults,
                                       std::optional<bool> chosenGPU);

    EnhancedSpeechPreparation(MainExecutor& executor, Behaviour behaviour);
    EnhancedSpeechPreparation(const EnhancedSpeechPreparation&) = delete;
    EnhancedSpeechPreparation& operator=(const EnhancedSpeechPreparation&) = delete;

    // True when no fingerprint is stored or it differs from the present one.
    bool isNeeded() const;
    std::string fingerprint() const { return behaviour_.fingerprint(); }
    Settings& defaults() const { return *behaviour_.defaults; }

    // Starts the preparation job unless it was started before in this process or the model files
    // are missing; says whether it started one. The application calls it once, last at launch.
    bool start();

    // The longest a load waits for a running preparation: the first start after an update takes
    // about two minutes, so a preparation still running after five has hung.
    static constexpr Seconds kLongestWait{300};

    // When a preparation runs: runs `beforeWait`, waits for the preparation to end, at most
    // kLongestWait, and logs the wait. Otherwise returns at once without running the step.
    // Never fails.
    Task<void> waitIfPreparing(std::function<void()> beforeWait);

    SharedWork<std::monostate>& work() { return work_; }

    // The standard behaviours.
    static Task<void> prewarmEnhancedWhisper(SpeechRuntime& runtime, const ModelCache& cache, bool onGPU,
                                             SerialQueue& worker);
    static bool enhancedWhisperFilesPresent(const ModelCache& cache);
    // "<system build> <executable identity> <gpu|ane>", the compute choice as SpeechCompute::onGPU
    // makes it.
    static std::string defaultFingerprint(const Settings& defaults, std::optional<bool> chosenGPU);
    // The kernel release ("6.1.0-18-amd64"); empty when it cannot be read.
    static std::string osBuild();
    // The application identifier, a space and the first 12 hexadecimal digits of the SHA-256 of
    // the running executable; "unsigned" when the executable cannot be read.
    static std::string signingIdentity();

    // The Whisper pipeline's configuration for a model folder and compute choice.
    static WhisperPipelineConfiguration whisperConfiguration(const std::filesystem::path& folder, bool onGPU,
                                                             bool load);

private:
    Task<std::monostate> preparationJob();

    MainExecutor& executor_;
    Behaviour behaviour_;
    SharedWork<std::monostate> work_;
    std::mutex lock_;
    bool startedOnce_ = false;
    SerialQueue worker_;  // last: its thread ends first, while everything its work uses is still there
};

}  // namespace cantavo
