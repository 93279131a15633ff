/*
 * Gets a model ready from the files already on disk and downloads them only when that fails. The
 * per-model methods check the runtime and call loadModel, which takes the runtime's installed
 * files or builds a cache step and a download step; loadErased then tries cache, mirror and hub in
 * that order. Blocking work goes through onOwnThread, while a watchdog and the progress callback
 * share one DownloadWatch. Callers of the Whisper pipeline join one SharedWork load. The loader
 * holds raw pointers to runtime, settings and preparation, and its tasks use the loader itself, so
 * all of these must outlive a running load.
 */
#include "engines/EngineLoader.h"

#include <cstdio>

#include "core/Task.h"
#include "core/Text.h"
#include "engines/DownloadWatch.h"
#include "engines/EnhancedSpeechPreparation.h"
#include "engines/ErrorText.h"
#include "engines/HighPerformanceChat.h"
#include "engines/OnlineSnapshot.h"
#include "engines/PlainInputTextDecoder.h"
#include "engines/SpeechCompute.h"
#include "platform/speech/RepositoryId.h"
#include "platform/speech/SpeechRuntime.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

constexpr Seconds kWatchdogTick{5};
// The watchdog looks once per tick, so a stall is noticed up to about 5 s after it reaches this
// length. Its log text spells out the 20 s by hand and has to change together with this value.
constexpr Seconds kStallNotice{20};

// A share as a whole percent for log lines: cut, not rounded.
long cutPercent(double fraction) { return static_cast<long>(fraction * 100); }

// Builds the callback that the downloader calls with each fraction. The lambda holds copies, so it
// can outlive this call, and its copy of watch points to the same state the watchdog reads. The
// executor stays a raw pointer and must live as long as the callback.
EngineLoader::Progress makeProgress(Engine engine, std::shared_ptr<DownloadWatch> watch, EngineLoader::Status status,
                                    DiagnosticLog log, MainExecutor* executor) {
    std::string name(rawValue(engine));
    return [=](double fraction) {
        if (watch->noteStepBack(fraction))
            log.notice(name + " download: the attempt was dropped and started again, resuming from the parts it has");
        auto [shown, stall] = watch->progress(fraction, executor->date());
        // The log cuts where the status text rounds: a share of 0.999 is logged as 99% and shown
        // as 100%.
        if (stall)
            log.notice(name + " download went on after " + std::to_string(*stall) + " s without progress, at " +
                       std::to_string(cutPercent(shown)) + "%");
        status(downloadingStatus(engine, shown));
    };
}

// Reports a download that makes no progress; runs until cancelled.
Task<void> watchdog(Engine engine, std::shared_ptr<DownloadWatch> watch, EngineLoader::Status status,
                    DiagnosticLog log) {
    MainExecutor& executor = co_await currentExecutor();
    // The loop has no exit of its own; only an exception, normally the one cancellation raises,
    // ends it. Whoever spawns it must therefore cancel it, which is what WatchdogStopper does.
    for (;;) {
        co_await checkCancellation();
        co_await sleepFor(kWatchdogTick);
        if (auto shown = watch->noteStall(executor.date(), kStallNotice)) {
            log.notice(std::string(rawValue(engine)) + " download: no progress for 20 s at " +
                       std::to_string(cutPercent(*shown)) + "%");
            // The percent stays on screen with the waiting note behind it. The next call of the
            // progress callback sends a text without the note.
            status(downloadingStatus(engine, *shown) + " Waiting for the connection\u2026");
        }
    }
}

// Cancels the watchdog on every way out of a load.
struct WatchdogStopper {
    TaskHandle<void> handle;
    ~WatchdogStopper() {
        // The handle may be empty or its task already over, so both are ruled out before
        // cancelling.
        if (handle.valid() && !handle.isDone()) handle.cancel();
    }
};

// The lambda may capture by reference because the parameters are taken by value and stay in the
// coroutine frame until the awaited work is done. Only an exception counts as a failure here: a
// normal return ends the load, and loadErased starts no download.
template <class M>
Task<std::shared_ptr<M>> loadFromCache(ModelCache cache, std::string repo, std::vector<std::string> files,
                                       std::string subfolder, std::function<std::shared_ptr<M>(const fs::path&)> load) {
    co_return co_await onOwnThread([&](const std::atomic<bool>&) {
        fs::path folder = cache.completeFolder(repo, files);
        // Joining an empty path would add a trailing separator, so an empty subfolder leaves the
        // folder as it is. With "int4" the model is read from folder/int4.
        return load(subfolder.empty() ? folder : folder / subfolder);
    });
}

// Fetches the model, checks it, and only then hands it to the runtime: files that fail their
// check never reach a model reader.
template <class M>
Task<std::shared_ptr<M>> downloadCheckAndLoad(const ModelDownloader* downloader, std::string repo, std::string revision,
                                              std::vector<std::string> files, std::string subfolder,
                                              std::function<std::shared_ptr<M>(const fs::path&)> load,
                                              std::function<void()> check, DownloadSettings settings,
                                              EngineLoader::Progress progress) {
    // Download, check and load run in this order in one piece of work, so an exception from
    // check() keeps load() from running. The cancel flag goes to the downloader alone; once the
    // download has returned, the check and the load do not look at it.
    co_return co_await onOwnThread([&](const std::atomic<bool>& cancel) {
        fs::path folder = downloader->download(repo, revision, files, settings, progress, cancel);
        check();
        return load(subfolder.empty() ? folder : folder / subfolder);
    });
}

// Looks for the files without reading a model. The bool only gives loadPreferringCache a value to
// carry: the outcome is true or an exception, never false.
Task<bool> filesInCache(ModelCache cache, std::string repo, std::vector<std::string> files) {
    co_await onOwnThread([&](const std::atomic<bool>&) { cache.completeFolder(repo, files); });
    co_return true;
}

// Fetches the files and neither checks nor loads them; loadErased runs the check afterwards
// through its verify step. As in filesInCache, failure is an exception and not a false.
Task<bool> downloadFiles(const ModelDownloader* downloader, std::string repo, std::string revision,
                         std::vector<std::string> files, DownloadSettings settings, EngineLoader::Progress progress) {
    co_await onOwnThread([&](const std::atomic<bool>& cancel) {
        downloader->download(repo, revision, files, settings, progress, cancel);
    });
    co_return true;
}

// The body of the shared load when there is a preparation. An exception from load passes straight
// through and leaves the stored fingerprint as it was, so only a finished load counts as a
// preparation. The preparation is held by reference across the await and must outlive the job.
Task<EngineLoader::Pipeline> enhancedLoadJob(EnhancedSpeechPreparation& preparation, EngineLoader::Status status,
                                             bool needed,
                                             std::function<Task<EngineLoader::Pipeline>(EngineLoader::Status)> load) {
    // While the slow first start is due, the caller's preparing text stays on screen.
    const std::string hidden = loadingStatus(Engine::whisperSpeech);
    EngineLoader::Status filtered = [status, needed, hidden](const std::string& text) {
        // Only the exact loading text is held back, so "Downloading the enhanced speech
        // recognition engine… 12%" still gets through. The comparison works because loadErased and
        // loadInstalled build their text with the same loadingStatus.
        if (needed && text == hidden) return;
        status(text);
    };
    EngineLoader::Pipeline pipeline = co_await load(filtered);
    // A successful load has prepared the models just as a preparation would.
    preparation.defaults().setString(EnhancedSpeechPreparation::kPreparedForKey, preparation.fingerprint());
    co_return pipeline;
}

}  // namespace

EngineLoader::Offline::Offline(Engine engine)
    : Error("Downloading the " + std::string(spokenName(engine)) +
            " needs an internet connection. It will download when this computer is online."),
      engine_(engine) {}

EngineLoader::Unavailable::Unavailable(Engine engine)
    : Error("The " + std::string(spokenName(engine)) + " cannot run on this computer: " + kReason), engine_(engine) {}

// The references become raw pointers that the loader keeps. The compute choice, the
// high-performance repository, the hub address and the online test stay as Setup declares them.
EngineLoader::Setup EngineLoader::standardSetup(SpeechRuntime& runtime, Settings& defaults,
                                                EnhancedSpeechPreparation& preparation,
                                                const DownloadEnvironment& environment) {
    Setup setup;
    setup.runtime = &runtime;
    setup.cacheRoot = ModelCache::defaultRoot();
    setup.log.emplace("engines");
    setup.properties = AppProperties::installed();
    setup.checksums = ModelChecksums::table();
    setup.defaults = &defaults;
    setup.preparation = &preparation;
    // value_or falls back on what Setup already holds, so the defaults of 180 s and 8 ranges are
    // written only in the header.
    setup.stallTimeout = environment.stallTimeout.value_or(setup.stallTimeout);
    setup.ranges = environment.ranges.value_or(setup.ranges);
    for (const auto& line : environment.ignored) setup.log->notice("Download setting " + line);
    return setup;
}

// Fills the gaps a hand-made Setup may leave: an empty cacheRoot becomes the default root, and a
// missing online test becomes OnlineSnapshot::read. The runtime may be null here; requireRuntime
// turns that into Unavailable when a model is asked for.
EngineLoader::EngineLoader(Setup setup)
    : runtime_(setup.runtime),
      downloader_(ModelCache(setup.cacheRoot.empty() ? ModelCache::defaultRoot() : setup.cacheRoot)),
      log_(std::move(setup.log)),
      properties_(std::move(setup.properties)),
      checksums_(std::move(setup.checksums)),
      defaults_(setup.defaults),
      speechOnGPU_(setup.speechOnGPU),
      highPerformanceRepository_(std::move(setup.highPerformanceRepository)),
      preparation_(setup.preparation),
      hubAddress_(std::move(setup.hubAddress)),
      stallTimeout_(setup.stallTimeout),
      ranges_(setup.ranges),
      online_(setup.online ? std::move(setup.online) : Online(&OnlineSnapshot::read)) {
    // log() and the load routines dereference log_ without a test, so it must hold a value from
    // here on.
    if (!log_) log_.emplace("engines");
    if (highPerformanceRepository_) RepositoryId::require(*highPerformanceRepository_);
}

std::optional<std::string> EngineLoader::modelMirror() const {
    auto value = properties_.string(kMirrorProperty);
    // A missing property and a blank one both mean no mirror, and loadErased then goes straight to
    // the hub.
    if (!value || text::trimmed(*value).empty()) return std::nullopt;
    return value;
}

// Mirror and hub downloads differ only in the address; the stall time-out and the range count are
// the same for both.
DownloadSettings EngineLoader::downloadSettings(std::string address) const {
    DownloadSettings settings;
    settings.hubAddress = std::move(address);
    settings.stallTimeout = stallTimeout_;
    settings.ranges = ranges_;
    return settings;
}

void EngineLoader::verify(Engine engine) const {
    // A named repository has its own entry in the table, so its files are checked under that name.
    // Without one, the high-performance engine is checked like the others.
    if (engine == Engine::highPerformanceTranslation && highPerformanceRepository_) {
        ModelChecksums::verifyNamed(*highPerformanceRepository_, checksums_, cache());
        return;
    }
    ModelChecksums::verify(engine, checksums_, cache());
}

std::string EngineLoader::highPerformanceRepository() const {
    return highPerformanceRepository_.value_or(ModelChecksums::repository(Engine::highPerformanceTranslation));
}

std::optional<bool> EngineLoader::enhancedOnGPU() const {
    // loadEnhancedWhisper may be writing the value on another thread, so it is copied out under
    // the lock.
    std::lock_guard guard(computeLock_);
    return enhancedOnGPU_;
}

// loadErased and loadInstalled both call this, and call_once sets the limit a single time per
// loader even when several loads start together. Without a runtime, that one call passes and sets
// nothing.
void EngineLoader::limitBufferCache() {
    std::call_once(bufferCacheLimited_, [this] {
        if (runtime_) runtime_->setBufferCacheLimit(kBufferCacheLimit);
    });
}

// loadModel dereferences runtime_ without a test, so each per-model method must call this first. A
// null runtime and one that lacks the kind give the same error.
void EngineLoader::requireRuntime(ModelKind kind, Engine engine) const {
    if (!runtime_ || !runtime_->supports(kind)) throw Unavailable(engine);
}

// The paths come from the table that also holds the digests, so the files asked for are the ones
// that have an entry. An unlisted repository gives an empty list, which requireChecksums keeps
// from reaching the downloader.
std::vector<std::string> EngineLoader::listedFiles(const std::string& repo) const {
    std::vector<std::string> files;
    auto it = checksums_.find(repo);
    if (it != checksums_.end()) {
        for (const auto& [path, digest] : it->second) files.push_back(path);
    }
    return files;
}

void EngineLoader::requireChecksums(Engine engine, const std::string& repo) const {
    auto it = checksums_.find(repo);
    // A repository the caller names is no exception: without digests nothing of it is fetched.
    if (engine == Engine::highPerformanceTranslation && highPerformanceRepository_ &&
        (it == checksums_.end() || it->second.empty()))
        throw ModelChecksums::NotListed(repo);
    if (it == checksums_.end() || it->second.empty())
        throw Error(repo + " cannot be downloaded: this build carries no checksums for it");
    // One entry without a usable digest refuses the whole repository: with nine good digests out
    // of ten, none of the ten files is fetched.
    for (const auto& [path, digest] : it->second) {
        if (!ModelChecksums::isDigest(digest))
            throw Error(repo + ": " + path + " cannot be downloaded: this build carries no checksum for it");
    }
}

// Tries the steps in turn until one succeeds. Results do not pass through here: each step fills
// the slot made by loadPreferringCache, which dereferences it once this returns. A normal return
// must therefore mean that a step has succeeded, and every other outcome must be an exception.
Task<void> EngineLoader::loadErased(Engine engine, Status status, Online online, std::optional<std::string> mirror,
                                    Verify verify, Step cached, DownloadStep download) {
    limitBufferCache();
    status(loadingStatus(engine));
    std::string name(rawValue(engine));

    std::string cacheFailure;
    try {
        co_await cached();
        co_return;
    } catch (const CancellationError&) {
        // Cancellation has to leave here. Treated as a cache failure, it would start a download
        // for a load that was called off.
        throw;
    } catch (...) {
        // The failure is kept as text and the work goes on below, because C++ does not allow
        // co_await inside a catch handler.
        cacheFailure = errorText(std::current_exception());
    }
    log_->notice(name + " not loadable from the cache, downloading: " + cacheFailure);

    // Asked only after the cache has failed, so a model that loads from the cache needs no
    // network. Offline takes the place of the cache's error, which remains only in the notice
    // above.
    if (!online()) throw Offline(engine);
    status(downloadingStatus(engine, 0));

    MainExecutor& executor = co_await currentExecutor();
    // One watch and one callback serve both the mirror and the hub attempt, so what the watch has
    // noted at the mirror carries over to the hub.
    auto watch = std::make_shared<DownloadWatch>(executor.date());
    Progress progress = makeProgress(engine, watch, status, *log_, &executor);
    // As a local, the stopper cancels the watchdog on success, on error and on cancellation alike.
    // It starts after the cache step, so a slow load from disk is not reported as a stalled
    // download.
    WatchdogStopper stopper{spawn(executor, watchdog(engine, watch, status, *log_))};
    auto check = [verify, engine](const std::atomic<bool>&) { verify(engine); };

    if (mirror) {
        std::string mirrorFailure;
        try {
            // The mirror has failed when either the step or the check after it throws. The step
            // built by loadModel also loads the model, so even a load error moves on to the hub.
            co_await download(downloadSettings(*mirror), progress);
            co_await onOwnThread(check);
            co_return;
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            mirrorFailure = errorText(std::current_exception());
        }
        log_->notice(name + " not downloaded from the mirror, trying Hugging Face: " + mirrorFailure);
    }
    // No handler surrounds the hub attempt: its error is the final one and reaches the caller.
    co_await download(downloadSettings(hubAddress_), progress);
    co_await onOwnThread(check);
}

// Loads from a folder that is already there and rethrows whatever goes wrong, with a log notice
// unless it was a cancellation. highPerformanceFromFolder uses it too, so a bad folder ends that
// load with the reader's own error.
template <class M>
Task<std::shared_ptr<M>> EngineLoader::loadInstalled(Engine engine, Status status, fs::path folder,
                                                     std::function<std::shared_ptr<M>(const fs::path&)> load) {
    limitBufferCache();
    status(loadingStatus(engine));
    try {
        co_return co_await onOwnThread([&](const std::atomic<bool>&) { return load(folder); });
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // There is nothing to download: the model comes with this computer's packages.
        log_->notice(std::string(rawValue(engine)) +
                     " not loadable from its installed files: " + errorText(std::current_exception()));
        throw;
    }
}

// Picks the source of a model. Installed files win and bypass cache, download and checksums;
// otherwise the cache and download steps are built here and handed to the generic routine. Callers
// must have passed requireRuntime.
template <class M>
Task<std::shared_ptr<M>> EngineLoader::loadModel(Engine engine, ModelKind kind, Status status, std::string repo,
                                                 std::string subfolder,
                                                 std::function<std::shared_ptr<M>(const fs::path&)> load) {
    if (auto installed = runtime_->installedModel(kind))
        co_return co_await loadInstalled<M>(engine, std::move(status), std::move(*installed), std::move(load));
    auto files = listedFiles(repo);
    std::string revision = ModelChecksums::revision(repo);
    ModelCache modelCache = cache();
    const ModelDownloader* downloader = &downloader_;
    // The closures hold copies, load included, because load may run up to three times: for the
    // cache, the mirror and the hub.
    std::function<Task<std::shared_ptr<M>>()> cached = [=] {
        return loadFromCache<M>(modelCache, repo, files, subfolder, load);
    };
    std::function<void()> check = [this, engine] { verify(engine); };
    std::function<Task<std::shared_ptr<M>>(DownloadSettings, Progress)> fetch = [=, this](DownloadSettings settings,
                                                                                          Progress progress) {
        // Tested inside the download step and not up front, so a model already in the cache can
        // load without digests. With a mirror set, a refusal is logged there first and then raised
        // again at the hub, where it ends the load.
        requireChecksums(engine, repo);
        return downloadCheckAndLoad<M>(downloader, repo, revision, files, subfolder, load, check, std::move(settings),
                                       std::move(progress));
    };
    // The check runs inside the download step, before the model is loaded.
    Verify checkedAlready = [](Engine) {};
    co_return co_await loadPreferringCache<std::shared_ptr<M>>(engine, std::move(status), online_, modelMirror(),
                                                               checkedAlready, cached, fetch);
}

// The pattern of the per-model methods: check the runtime, then pass loadModel the kind, the
// repository and a reader. The runtime pointer is copied into a local so that the reader captures
// it and not the loader.
Task<std::shared_ptr<StreamingRecognizerModel>> EngineLoader::speech(Status status) {
    requireRuntime(ModelKind::streamingRecognizer, Engine::speech);
    SpeechRuntime* runtime = runtime_;
    co_return co_await loadModel<StreamingRecognizerModel>(
        Engine::speech, ModelKind::streamingRecognizer, std::move(status), ModelChecksums::repository(Engine::speech),
        "", [runtime](const fs::path& folder) { return runtime->loadStreamingRecognizer(folder); });
}

// Shares its engine and repository with loadEnhancedWhisper but asks for another model kind. It
// does not go through the shared load, so two callers start two loads.
Task<std::shared_ptr<WhisperModel>> EngineLoader::whisperSpeech(Status status) {
    requireRuntime(ModelKind::whisper, Engine::whisperSpeech);
    SpeechRuntime* runtime = runtime_;
    co_return co_await loadModel<WhisperModel>(
        Engine::whisperSpeech, ModelKind::whisper, std::move(status), ModelChecksums::repository(Engine::whisperSpeech),
        "", [runtime](const fs::path& folder) { return runtime->loadWhisper(folder); });
}

// The cached model is read from the int4 subfolder, while file list and checksums belong to the
// whole repository. For installed files the subfolder is ignored: loadInstalled passes their
// folder on unchanged.
Task<std::shared_ptr<TranslatorModel>> EngineLoader::translation(Status status) {
    requireRuntime(ModelKind::translator, Engine::translation);
    SpeechRuntime* runtime = runtime_;
    co_return co_await loadModel<TranslatorModel>(
        Engine::translation, ModelKind::translator, std::move(status), ModelChecksums::repository(Engine::translation),
        "int4", [runtime](const fs::path& folder) { return runtime->loadTranslator(folder, 4); });
}

Task<std::shared_ptr<ChatModel>> EngineLoader::advancedTranslation(Status status) {
    requireRuntime(ModelKind::chatModel, Engine::advancedTranslation);
    SpeechRuntime* runtime = runtime_;
    co_return co_await loadModel<ChatModel>(
        Engine::advancedTranslation, ModelKind::chatModel, std::move(status),
        ModelChecksums::repository(Engine::advancedTranslation), "",
        [runtime](const fs::path& folder) { return runtime->loadChatModel(folder); });
}

// A named repository is tested before loadModel, so a refusal comes ahead of installed files,
// cache and download. The built-in one is tested only when a download starts.
Task<std::shared_ptr<HighPerformanceChat>> EngineLoader::highPerformanceTranslation(Status status) {
    requireRuntime(ModelKind::languageModel, Engine::highPerformanceTranslation);
    // A repository the caller names loads, from the cache too, only when its files can be checked.
    if (highPerformanceRepository_) requireChecksums(Engine::highPerformanceTranslation, *highPerformanceRepository_);
    SpeechRuntime* runtime = runtime_;
    co_return co_await loadModel<HighPerformanceChat>(
        Engine::highPerformanceTranslation, ModelKind::languageModel, std::move(status), highPerformanceRepository(),
        "", [runtime](const fs::path& folder) { return HighPerformanceChat::load(*runtime, folder); });
}

Task<std::shared_ptr<HighPerformanceChat>> EngineLoader::highPerformanceFromFolder(fs::path folder, Status status) {
    requireRuntime(ModelKind::languageModel, Engine::highPerformanceTranslation);
    SpeechRuntime* runtime = runtime_;
    co_return co_await loadInstalled<HighPerformanceChat>(
        Engine::highPerformanceTranslation, std::move(status), std::move(folder),
        [runtime](const fs::path& path) { return HighPerformanceChat::load(*runtime, path); });
}

Task<std::shared_ptr<VoiceActivityModel>> EngineLoader::voiceDetection(Status status) {
    requireRuntime(ModelKind::voiceActivity, Engine::voiceDetection);
    SpeechRuntime* runtime = runtime_;
    co_return co_await loadModel<VoiceActivityModel>(
        Engine::voiceDetection, ModelKind::voiceActivity, std::move(status),
        ModelChecksums::repository(Engine::voiceDetection), "",
        [runtime](const fs::path& folder) { return runtime->loadVoiceDetector(folder); });
}

Task<std::shared_ptr<DiarizerModel>> EngineLoader::speakerSeparation(Status status) {
    requireRuntime(ModelKind::diarizer, Engine::speakerSeparation);
    SpeechRuntime* runtime = runtime_;
    co_return co_await loadModel<DiarizerModel>(
        Engine::speakerSeparation, ModelKind::diarizer, std::move(status),
        ModelChecksums::repository(Engine::speakerSeparation), "",
        [runtime](const fs::path& folder) { return runtime->loadDiarizer(folder, false); });
}

Task<void> EngineLoader::highPerformanceFiles(Status status) {
    // The files are only worth their size where a runtime can run the model.
    requireRuntime(ModelKind::languageModel, Engine::highPerformanceTranslation);
    std::string repo = highPerformanceRepository();
    auto files = listedFiles(repo);
    std::string revision = ModelChecksums::revision(repo);
    ModelCache modelCache = cache();
    const ModelDownloader* downloader = &downloader_;
    // A complete cache ends the job at this step, and verify is not called for it.
    std::function<Task<bool>()> cached = [=] { return filesInCache(modelCache, repo, files); };
    std::function<Task<bool>(DownloadSettings, Progress)> fetch = [=, this](DownloadSettings settings,
                                                                            Progress progress) {
        requireChecksums(Engine::highPerformanceTranslation, repo);
        return downloadFiles(downloader, repo, revision, files, std::move(settings), std::move(progress));
    };
    // The real verify is passed here, where loadModel passes an empty one, because downloadFiles
    // checks nothing itself. Mirror files that fail the check lead on to the hub.
    co_await loadPreferringCache<bool>(
        Engine::highPerformanceTranslation, std::move(status), online_, modelMirror(), [this](Engine e) { verify(e); },
        cached, fetch);
}

// Both routes use enhancedSpeechLoad_, so callers share one load. They differ in whether a
// preparation is waited for and its fingerprint stored.
Task<EngineLoader::Pipeline> EngineLoader::enhancedWhisperSpeech(Status status, std::string preparing) {
    std::function<Task<Pipeline>(Status)> load = [this](Status s) { return loadEnhancedWhisper(std::move(s)); };
    // A loader made without a preparation (the replay, a test) has nothing to wait for and no
    // fingerprint to keep: it only shares the load.
    if (!preparation_) co_return co_await loadShared(enhancedSpeechLoad_, std::move(status), std::move(load));
    co_return co_await loadAfterPreparation(*preparation_, enhancedSpeechLoad_, std::move(status), std::move(preparing),
                                            std::move(load));
}

Task<EngineLoader::Pipeline> EngineLoader::loadShared(SharedWork<Pipeline>& shared, Status status,
                                                      std::function<Task<Pipeline>(Status)> load) {
    const void* caller = co_await currentTaskIdentity();
    {
        std::lock_guard guard(shared.lock());
        // A task inside the load that awaited the same load would never finish, so it gets an
        // error instead.
        if (shared.isRunningIn(caller))
            throw Error("The enhanced speech recognition engine's load cannot wait for itself.");
    }
    MainExecutor& executor = co_await currentExecutor();
    SharedWork<Pipeline>::Handle handle;
    {
        std::lock_guard guard(shared.lock());
        handle = shared.task(executor, [status, load] { return load(status); });
    }
    // The lock is released before this wait. Held across it, the lock would block other callers,
    // and the coroutine might resume on a thread that does not own the mutex.
    co_return (co_await handle).value;
}

Task<EngineLoader::Pipeline> EngineLoader::loadAfterPreparation(EnhancedSpeechPreparation& preparation,
                                                                SharedWork<Pipeline>& shared, Status status,
                                                                std::string preparing,
                                                                std::function<Task<Pipeline>(Status)> load) {
    // Called from inside the shared load (or the preparation), joining would wait for itself.
    const void* caller = co_await currentTaskIdentity();
    bool insideLoad;
    {
        std::lock_guard guard(shared.lock());
        insideLoad = shared.isRunningIn(caller);
    }
    {
        // The two locks are taken one after the other and never together, so no lock order has to
        // be kept.
        std::lock_guard guard(preparation.work().lock());
        insideLoad = insideLoad || preparation.work().isRunningIn(caller);
    }
    if (insideLoad) throw Error("The enhanced speech recognition engine's load cannot wait for itself.");

    // The need is read before the wait for the text shown during it, and again afterwards, since
    // the preparation may have met it meanwhile. If it goes from true to false, the preparing text
    // is not sent again and the loading text is no longer held back.
    bool firstNeed = preparation.isNeeded();
    std::function<void()> beforeWait = [&] {
        if (firstNeed) status(preparing);
    };
    co_await preparation.waitIfPreparing(std::move(beforeWait));
    bool secondNeed = preparation.isNeeded();
    if (secondNeed) status(preparing);

    MainExecutor& executor = co_await currentExecutor();
    SharedWork<Pipeline>::Handle handle;
    {
        std::lock_guard guard(shared.lock());
        EnhancedSpeechPreparation* prepared = &preparation;
        handle = shared.task(executor, [prepared, status, secondNeed, load] {
            // secondNeed goes along so that the job hides the loading text exactly when the
            // preparing text was sent just above.
            return enhancedLoadJob(*prepared, status, secondNeed, load);
        });
    }
    co_return (co_await handle).value;
}

Task<EngineLoader::Pipeline> EngineLoader::loadEnhancedWhisper(Status status) {
    std::string repo = ModelChecksums::repository(Engine::whisperSpeech);
    cache().folder(repo);  // a bad repository fails here, before anything else
    // defaults_ is dereferenced, so a loader used for this pipeline needs a settings store in its
    // Setup.
    bool gpu = SpeechCompute::onGPU(*defaults_, speechOnGPU_);
    // Whatever happens next, the attempt used this compute choice.
    {
        std::lock_guard guard(computeLock_);
        // Stored ahead of requireRuntime, so enhancedOnGPU() has a value even when the load then
        // ends in Unavailable.
        enhancedOnGPU_ = gpu;
    }
    requireRuntime(ModelKind::whisperPipeline, Engine::whisperSpeech);
    SpeechRuntime* runtime = runtime_;
    co_return co_await loadModel<WhisperPipeline>(
        Engine::whisperSpeech, ModelKind::whisperPipeline, std::move(status), repo, "",
        [runtime, gpu](const fs::path& folder) {
            // Each call builds a new configuration and decoder, as this may run for cache, mirror
            // and hub in turn. gpu is a copy, so all of them use the choice recorded above even if
            // the setting changes meanwhile.
            auto configuration = EnhancedSpeechPreparation::whisperConfiguration(folder, gpu, true);
            configuration.textDecoder = std::make_shared<PlainInputTextDecoder>(runtime->makeWhisperTextDecoder());
            return runtime->createWhisperPipeline(configuration);
        });
}

}  // namespace cantavo
