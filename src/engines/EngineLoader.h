#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/Error.h"
#include "core/Settings.h"
#include "core/Task.h"
#include "engines/Engine.h"
#include "engines/ModelChecksums.h"
#include "engines/SharedWork.h"
#include "log/DiagnosticLog.h"
#include "platform/speech/DownloadSettings.h"
#include "platform/speech/ModelDownloader.h"

namespace cantavo {

class ChatModel;
class DiarizerModel;
class EnhancedSpeechPreparation;
class HighPerformanceChat;
class SpeechRuntime;
class StreamingRecognizerModel;
class TranslatorModel;
class VoiceActivityModel;
class WhisperModel;
class WhisperPipeline;
enum class ModelKind;

// Loads every local model: from the model cache when it can, otherwise by download, first from
// an optional mirror, then from the model hub. Every downloaded file is checked against the
// built-in checksums before the model is handed out; the download is watched for stalls; progress
// is reported as status texts and log notices. One instance serves the application (the session
// controller and the replay); tests build their own.
class EngineLoader {
public:
    using Status = std::function<void(const std::string&)>;  // called from any thread
    using Progress = std::function<void(double)>;
    using Online = std::function<bool()>;
    using Verify = std::function<void(Engine)>;
    using Pipeline = std::shared_ptr<WhisperPipeline>;

    static constexpr std::size_t kBufferCacheLimit = 536'870'912;  // 512 MiB
    static constexpr const char* kMirrorProperty = "CVModelMirrorURL";

    // A download was needed while the network is down.
    class Offline : public Error {
    public:
        explicit Offline(Engine engine);
        Engine engine() const { return engine_; }
        bool operator==(const Offline& other) const { return engine_ == other.engine_; }

    private:
        Engine engine_;
    };

    // No runtime on this computer can run the engine's model; nothing is downloaded for it. The
    // description names the engine; the reason does not, for texts that name it already.
    class Unavailable : public Error {
    public:
        explicit Unavailable(Engine engine);
        Engine engine() const { return engine_; }
        static constexpr const char* kReason = "no runtime here can run its model.";

    private:
        Engine engine_;
    };

    struct Setup {
        SpeechRuntime* runtime = nullptr;
        std::filesystem::path cacheRoot;   // the model cache (ModelCache::defaultRoot())
        std::optional<DiagnosticLog> log;  // category "engines" of the shared session log
        AppProperties properties;          // where the mirror is named
        ModelChecksums::Table checksums;   // the digests downloads are checked against
        Settings* defaults = nullptr;      // the settings store (compute choice)
        // The enhanced engine on the GPU or not, as the caller chose (the replay's --speech-gpu);
        // none: as the settings say (SpeechCompute::onGPU).
        std::optional<bool> speechOnGPU;
        // A model-hub repository in place of the built-in high-performance model (the replay's
        // --t3-model); its files are checked against its own entry of the checksums, and one
        // without an entry is not loaded. Throws InvalidRepositoryId from the constructor for an
        // identifier that is not owner/name.
        std::optional<std::string> highPerformanceRepository;
        EnhancedSpeechPreparation* preparation = nullptr;
        std::string hubAddress = "https://huggingface.co";
        Seconds stallTimeout{180};
        int ranges = 8;
        Online online;  // OnlineSnapshot::read unless given
    };
    // The application's setup: the model cache in the user's cache folder, the installed
    // properties, the built-in checksums, the shared session log, and the stall time-out and range
    // count an operator set in the environment in place of the defaults.
    static Setup standardSetup(SpeechRuntime& runtime, Settings& defaults, EnhancedSpeechPreparation& preparation,
                               const DownloadEnvironment& environment = DownloadEnvironment::process());

    explicit EngineLoader(Setup setup);
    EngineLoader(const EngineLoader&) = delete;
    EngineLoader& operator=(const EngineLoader&) = delete;

    // The property CVModelMirrorURL as stored, when it holds more than white space.
    std::optional<std::string> modelMirror() const;
    const DiagnosticLog& log() const { return *log_; }
    const ModelCache& cache() const { return downloader_.cache(); }
    // The downloader's settings for a download from `address`.
    DownloadSettings downloadSettings(std::string address) const;
    // The default check after a download: the engine's repository against the checksums.
    void verify(Engine engine) const;
    // Where the high-performance model comes from: the setup's repository, else the built-in one.
    std::string highPerformanceRepository() const;
    // Whether the last load of the enhanced engine put its models on the GPU; none before the
    // first. Safe from any thread.
    std::optional<bool> enhancedOnGPU() const;
    // The shared load of the Whisper pipeline.
    SharedWork<Pipeline>& enhancedSpeechLoad() { return enhancedSpeechLoad_; }

    // The generic routine: the cache step first; on its failure, when online, the download step
    // from the mirror (when one is given) and then from the model hub, each followed by `verify`.
    template <class T>
    Task<T> loadPreferringCache(Engine engine, Status status, Online online, std::optional<std::string> mirror,
                                Verify verify, std::function<Task<T>()> cached,
                                std::function<Task<T>(DownloadSettings, Progress)> download);

    // The per-model loaders. Each fails with Unavailable, before anything else, when no runtime
    // here runs its model.
    Task<std::shared_ptr<StreamingRecognizerModel>> speech(Status status);
    Task<std::shared_ptr<WhisperModel>> whisperSpeech(Status status);
    Task<std::shared_ptr<TranslatorModel>> translation(Status status);
    Task<std::shared_ptr<ChatModel>> advancedTranslation(Status status);
    Task<std::shared_ptr<HighPerformanceChat>> highPerformanceTranslation(Status status);
    Task<std::shared_ptr<VoiceActivityModel>> voiceDetection(Status status);
    // The high-performance model from a folder the operator names (a replay's --t3-model): loaded
    // as it is, without download or checksum check.
    Task<std::shared_ptr<HighPerformanceChat>> highPerformanceFromFolder(std::filesystem::path folder, Status status);
    Task<std::shared_ptr<DiarizerModel>> speakerSeparation(Status status);

    // Makes the high-performance model's files complete in the model cache without loading it.
    Task<void> highPerformanceFiles(Status status);

    // The enhanced Whisper pipeline for every caller: waits for a running preparation, shares one
    // load among concurrent callers and shows `preparing` while the slow first start is due.
    Task<Pipeline> enhancedWhisperSpeech(Status status, std::string preparing);
    static Task<Pipeline> loadAfterPreparation(EnhancedSpeechPreparation& preparation, SharedWork<Pipeline>& shared,
                                               Status status, std::string preparing,
                                               std::function<Task<Pipeline>(Status)> load);
    // Joins or starts the shared load, with no preparation to wait for.
    static Task<Pipeline> loadShared(SharedWork<Pipeline>& shared, Status status,
                                     std::function<Task<Pipeline>(Status)> load);
    // One load of the pipeline through the generic routine.
    Task<Pipeline> loadEnhancedWhisper(Status status);

private:
    using Step = std::function<Task<void>()>;
    using DownloadStep = std::function<Task<void>(DownloadSettings, Progress)>;

    Task<void> loadErased(Engine engine, Status status, Online online, std::optional<std::string> mirror, Verify verify,
                          Step cached, DownloadStep download);

    template <class T>
    static Task<void> store(std::function<Task<T>()> step, std::shared_ptr<std::optional<T>> slot) {
        slot->emplace(co_await step());
    }
    template <class T>
    static Task<void> storeDownload(std::function<Task<T>(DownloadSettings, Progress)> step, DownloadSettings settings,
                                    Progress progress, std::shared_ptr<std::optional<T>> slot) {
        slot->emplace(co_await step(std::move(settings), std::move(progress)));
    }

    // A model of the runtime's installed files (no cache, no download), or else one of the model cache.
    template <class M>
    Task<std::shared_ptr<M>> loadModel(Engine engine, ModelKind kind, Status status, std::string repo,
                                       std::string subfolder,
                                       std::function<std::shared_ptr<M>(const std::filesystem::path&)> load);
    template <class M>
    Task<std::shared_ptr<M>> loadInstalled(Engine engine, Status status, std::filesystem::path folder,
                                           std::function<std::shared_ptr<M>(const std::filesystem::path&)> load);
    void requireRuntime(ModelKind kind, Engine engine) const;
    std::vector<std::string> listedFiles(const std::string& repo) const;
    // Throws before a download whose files could never pass their check: the build carries no
    // checksum for one of them.
    void requireChecksums(Engine engine, const std::string& repo) const;
    void limitBufferCache();

    SpeechRuntime* runtime_;
    ModelDownloader downloader_;
    std::optional<DiagnosticLog> log_;
    AppProperties properties_;
    ModelChecksums::Table checksums_;
    Settings* defaults_;
    std::optional<bool> speechOnGPU_;
    std::optional<std::string> highPerformanceRepository_;
    EnhancedSpeechPreparation* preparation_;
    std::string hubAddress_;
    Seconds stallTimeout_;
    int ranges_;
    Online online_;
    std::once_flag bufferCacheLimited_;
    SharedWork<Pipeline> enhancedSpeechLoad_;
    mutable std::mutex computeLock_;
    std::optional<bool> enhancedOnGPU_;  // guarded by computeLock_
};

template <class T>
Task<T> EngineLoader::loadPreferringCache(Engine engine, Status status, Online online,
                                          std::optional<std::string> mirror, Verify verify,
                                          std::function<Task<T>()> cached,
                                          std::function<Task<T>(DownloadSettings, Progress)> download) {
    auto slot = std::make_shared<std::optional<T>>();
    // The steps are named before the await: GCC 12 destroys a capturing lambda written inside a
    // co_await expression twice.
    Step cachedStep = [cached, slot]() { return store<T>(cached, slot); };
    DownloadStep downloadStep = [download, slot](DownloadSettings settings, Progress progress) {
        return storeDownload<T>(download, std::move(settings), std::move(progress), slot);
    };
    co_await loadErased(engine, std::move(status), std::move(online), std::move(mirror), std::move(verify),
                        std::move(cachedStep), std::move(downloadStep));
    co_return std::move(**slot);
}

}  // namespace cantavo
