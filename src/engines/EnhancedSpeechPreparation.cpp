/*
 * Warms up the Whisper models once per process on a worker thread, and lets engine loads wait for
 * that work. start launches the job through the shared work object; the job runs the prewarm
 * behaviour and, on success, stores the fingerprint that isNeeded later compares. waitIfPreparing
 * looks at the same shared work under its lock. What the job actually does comes in through
 * Behaviour, whose standard form is built from the static functions further down.
 */
#include "engines/EnhancedSpeechPreparation.h"

#include <sys/utsname.h>

#include <cstdio>
#include <mutex>

#include "core/BuildInfo.h"
#include "core/Settings.h"
#include "core/Task.h"
#include "engines/ErrorText.h"
#include "engines/ModelChecksums.h"
#include "engines/SpeechCompute.h"
#include "log/SessionLog.h"
#include "platform/speech/ModelCache.h"
#include "platform/speech/SpeechRuntime.h"

namespace cantavo {
namespace {

// The format must take exactly one double. Output beyond 159 characters is cut off, as snprintf
// never writes past the buffer.
std::string secondsText(const char* format, double seconds) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, seconds);
    return buffer;
}

double secondsSince(MainExecutor& executor, Instant start) {
    return std::chrono::duration<double>(executor.now() - start).count();
}

}  // namespace

EnhancedSpeechPreparation::Behaviour EnhancedSpeechPreparation::standardBehaviour(SpeechRuntime& runtime,
                                                                                  const ModelCache& cache,
                                                                                  Settings& defaults,
                                                                                  std::optional<bool> chosenGPU) {
    Behaviour b;
    // The closures keep the settings by pointer and the runtime by reference, so both must outlive
    // the Behaviour; the cache is copied into them. The compute choice is worked out anew at each
    // call, not fixed here.
    Settings* store = &defaults;
    b.prewarm = [&runtime, cache, store, chosenGPU](SerialQueue& worker) {
        return prewarmEnhancedWhisper(runtime, cache, SpeechCompute::onGPU(*store, chosenGPU), worker);
    };
    b.filesPresent = [cache] { return enhancedWhisperFilesPresent(cache); };
    b.fingerprint = [store, chosenGPU] { return defaultFingerprint(*store, chosenGPU); };
    b.defaults = store;
    b.log = [](const std::string& text) {
        auto& log = SessionLog::shared();
        log.write(text, log.now());
    };
    return b;
}

EnhancedSpeechPreparation::EnhancedSpeechPreparation(MainExecutor& executor, Behaviour behaviour)
    : executor_(executor),
      behaviour_(std::move(behaviour)),
      worker_(queueLabel("enhanced-speech-preparation"), ThreadPriority::utility) {}

bool EnhancedSpeechPreparation::isNeeded() const {
    auto stored = behaviour_.defaults->string(kPreparedForKey);
    return !stored || *stored != fingerprint();
}

bool EnhancedSpeechPreparation::start() {
    {
        std::lock_guard guard(lock_);
        // Test and set happen under one lock, so of two simultaneous calls only one goes on. The
        // flag is set before the file check, so a call that finds the files missing uses up the
        // one start as well.
        bool already = startedOnce_;
        startedOnce_ = true;
        if (already) return false;
    }
    if (!behaviour_.filesPresent()) return false;
    // A stale fingerprint only changes the message; the preparation runs either way.
    behaviour_.log(isNeeded()
                       ? "Preparing the enhanced speech engine for the Neural Engine (first start after an update)"
                       : "Preparing the enhanced speech engine for the Neural Engine");
    std::lock_guard guard(work_.lock());
    work_.task(executor_, [this] { return preparationJob(); });
    return true;
}

Task<std::monostate> EnhancedSpeechPreparation::preparationJob() {
    Instant start = executor_.now();
    std::string failure;
    try {
        co_await behaviour_.prewarm(worker_);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // A failed prewarm leaves the stored fingerprint as it was. If that was missing or stale,
    // isNeeded stays true and the next launch again announces a first start.
    if (!failure.empty()) {
        behaviour_.log("The enhanced speech engine was not prepared: " + failure + "; it is prepared when it loads");
        co_return std::monostate{};
    }
    behaviour_.defaults->setString(kPreparedForKey, fingerprint());
    behaviour_.log(secondsText("Prepared the enhanced speech engine in %.1f s", secondsSince(executor_, start)));
    co_return std::monostate{};
}

Task<void> EnhancedSpeechPreparation::waitIfPreparing(std::function<void()> beforeWait) {
    {
        // The lock covers only the check. It is released before beforeWait and before the
        // coroutine suspends, so neither can hold up other users of the shared work.
        std::lock_guard guard(work_.lock());
        if (!work_.isRunning()) co_return;
    }
    if (beforeWait) beforeWait();
    MainExecutor& executor = co_await currentExecutor();
    Instant start = executor.now();
    SharedWork<std::monostate>::Handle handle;
    {
        std::lock_guard guard(work_.lock());
        // The preparation may have ended since the check above, because the lock was released in
        // between. The job handed over here returns at once, so even if it is the one that runs,
        // no second preparation begins.
        handle = work_.task(executor, []() -> Task<std::monostate> { co_return std::monostate{}; });
    }
    // The preparation's own failure is logged by it; a load goes on regardless, and it goes on
    // after the longest wait too, so that a hung preparation cannot keep the engine loading.
    const bool ended = co_await handle.within(kLongestWait);
    if (!ended) {
        behaviour_.log(
            secondsText("Stopped waiting for the enhanced speech engine's preparation after %.1f s: loading it now",
                        secondsSince(executor, start)));
        co_return;
    }
    behaviour_.log(
        secondsText("Waited %.1f s for the enhanced speech engine's preparation", secondsSince(executor, start)));
}

Task<void> EnhancedSpeechPreparation::prewarmEnhancedWhisper(SpeechRuntime& runtime, const ModelCache& cache,
                                                             bool onGPU, SerialQueue& worker) {
    auto folder = cache.folder(ModelChecksums::repository(Engine::whisperSpeech));
    // The last argument is the load flag: the pipeline is configured to be prewarmed without being
    // loaded.
    auto configuration = whisperConfiguration(folder, onGPU, false);
    // Named first: GCC 12 destroys a capturing lambda written inside a co_await expression twice.
    auto prewarm = [&runtime, configuration] { runtime.prewarmWhisper(configuration); };
    co_await onQueue(worker, prewarm);
}

bool EnhancedSpeechPreparation::enhancedWhisperFilesPresent(const ModelCache& cache) {
    std::filesystem::path folder;
    // A folder lookup that fails with an Error counts as missing files, so start returns false
    // instead of throwing at launch.
    try {
        folder = cache.folder(ModelChecksums::repository(Engine::whisperSpeech));
    } catch (const Error&) {
        return false;
    }
    // With an error code, exists returns false on a file system error instead of throwing, so an
    // unreadable folder also counts as missing. All three must be there, for example
    // AudioEncoder.mlmodelc; their contents are not checked.
    std::error_code ec;
    for (const char* name : {"MelSpectrogram", "AudioEncoder", "TextDecoder"}) {
        if (!std::filesystem::exists(folder / (std::string(name) + ".mlmodelc"), ec)) return false;
    }
    return true;
}

// A change in any part makes the stored value stale: after switching the compute choice, a text
// ending in "ane" no longer equals one ending in "gpu", and isNeeded turns true.
std::string EnhancedSpeechPreparation::defaultFingerprint(const Settings& defaults, std::optional<bool> chosenGPU) {
    return osBuild() + " " + signingIdentity() + " " + (SpeechCompute::onGPU(defaults, chosenGPU) ? "gpu" : "ane");
}

std::string EnhancedSpeechPreparation::osBuild() {
    struct utsname names {};
    if (::uname(&names) != 0) return "";
    return names.release;
}

std::string EnhancedSpeechPreparation::signingIdentity() {
    // The running executable does not change under a running process: hash it once.
    static const std::string identity = [] {
        try {
            std::string digest = ModelChecksums::sha256("/proc/self/exe");
            return std::string(build::bundleIdentifier()) + " " + digest.substr(0, 12);
        } catch (const Error&) {
            return std::string("unsigned");
        }
    }();
    return identity;
}

WhisperPipelineConfiguration EnhancedSpeechPreparation::whisperConfiguration(const std::filesystem::path& folder,
                                                                             bool onGPU, bool load) {
    WhisperPipelineConfiguration configuration;
    configuration.modelFolder = folder;
    // Without the GPU the compute options keep the configuration's own default.
    if (onGPU) configuration.computeOptions = WhisperComputeOptions{};  // all three on CPU and GPU
    configuration.verbose = false;
    configuration.logging = false;
    configuration.prewarm = false;
    configuration.load = load;
    configuration.download = false;
    return configuration;
}

}  // namespace cantavo
