/*
 * Moves the base engines and three optional ones through the states notNeeded, loading,
 * waitingForInternet, ready and failed, and works out from those states what serves now. load()
 * comes first and brings the pipeline; after that loadChosen() starts whichever chosen engine is
 * still notNeeded, and a background load that is kept calls it again, which is how high
 * performance follows advanced. A failure for want of the network waits until backOnline() makes
 * the engine loadable again; any other failure is final for the set. The states carry no lock
 * because they are changed on the main executor, and relay() brings status texts over from other
 * threads.
 */
#include "engines/EngineSet.h"

#include <coroutine>

#include "core/Check.h"
#include "engines/EngineLoader.h"
#include "engines/EnhancedSpeechHealth.h"
#include "engines/ErrorText.h"
#include "platform/speech/ModelHub.h"

namespace cantavo {
namespace {

using Kind = EngineSetState::Kind;

// A load failed for want of the network: nothing to download it with, or the network failed
// under the download. It is tried again when this computer is back online.
bool isWantOfNetwork(const std::exception_ptr& error) {
    // An exception_ptr can't be inspected directly, so it is thrown again here and sorted by type.
    try {
        std::rethrow_exception(error);
    } catch (const EngineLoader::Offline&) {
        return true;
    } catch (const HubError& e) {
        // A hub error counts only when it came from the network; any other hub error makes the
        // load fail for good.
        return e.isNetworkFailure();
    } catch (...) {
        return false;
    }
}

// Why an engine failed, for a text that names the engine already.
std::string failureReason(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EngineLoader::Unavailable&) {
        // The fixed reason stands in for the full error text, since the caller's sentence has
        // already said which engine it is.
        return EngineLoader::Unavailable::kReason;
    } catch (...) {
        return errorText(error);
    }
}

// Lets the jobs posted before it run (a task just spawned begins), then goes on.
struct YieldOnce {
    MainExecutor* executor;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        // The handle goes to the back of the executor's queue, so the awaiting coroutine resumes
        // as a job of its own and not inside this call. The executor must outlive the wait.
        executor->post([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

bool is(const EngineSetState& state, Kind kind) { return state.kind == kind; }

}  // namespace

std::shared_ptr<EngineSet> EngineSet::make(MainExecutor& executor, TranslationEngine translation, SpeechEngine speech,
                                           bool highPerformanceSupported, Loaders loaders) {
    // The constructor is private, so std::make_shared can't reach it. The set must still be owned
    // by a shared_ptr, because shared_from_this() throws without one and weak_from_this() gives an
    // empty pointer.
    return std::shared_ptr<EngineSet>(
        new EngineSet(executor, translation, speech, highPerformanceSupported, std::move(loaders)));
}

EngineSet::EngineSet(MainExecutor& executor, TranslationEngine translation, SpeechEngine speech,
                     bool highPerformanceSupported, Loaders loaders)
    : executor_(executor),
      translation_(translation),
      speech_(speech),
      highPerformanceSupported_(highPerformanceSupported),
      loaders_(std::move(loaders)) {}

// ---- Choices and what they mean

void EngineSet::setTranslation(TranslationEngine engine) {
    CANTAVO_ASSERT_ON(executor_);
    if (engine == translation_.get()) return;
    // The new value is stored before loadChosen() runs, which reads it. Before the base load ends
    // there is no pipeline and loadChosen() returns at once, so the choice is only recorded;
    // load() acts on it at its end.
    translation_.set(engine);
    if (pipeline_) pipeline_->select(engine);
    loadChosen();
}

void EngineSet::setSpeech(SpeechEngine engine) {
    CANTAVO_ASSERT_ON(executor_);
    if (engine == speech_.get()) return;
    speech_.set(engine);
    // If the chosen engine is ready already, the recognizer changes here without any load. Going
    // back to standard also takes effect here, and the enhanced recognizer is kept for the next
    // switch.
    applySpeech();
    loadChosen();
}

void EngineSet::setOnStatus(OnStatus onStatus) {
    CANTAVO_ASSERT_ON(executor_);
    onStatus_ = std::move(onStatus);
}

void EngineSet::status(const std::optional<std::string>& text) {
    CANTAVO_ASSERT_ON(executor_);
    if (onStatus_) onStatus_(text);
}

// Steps down from the chosen tier to the best one that is ready. With high performance chosen and
// still loading, the answer is advanced if that is ready, otherwise standard.
TranslationEngine EngineSet::effectiveTranslation() const {
    switch (translation_.get()) {
        case TranslationEngine::standard: return TranslationEngine::standard;
        case TranslationEngine::highPerformance:
            if (is(highPerformance(), Kind::ready)) return TranslationEngine::highPerformance;
            [[fallthrough]];
        case TranslationEngine::advanced:
            return is(advanced(), Kind::ready) ? TranslationEngine::advanced : TranslationEngine::standard;
    }
    return TranslationEngine::standard;
}

SpeechEngine EngineSet::effectiveSpeech() const {
    return speech_.get() == SpeechEngine::whisper && is(enhancedSpeech(), Kind::ready) ? SpeechEngine::whisper
                                                                                       : SpeechEngine::standard;
}

// At rest means ready, failed or waitingForInternet. Only engines the current choices call for are
// looked at, but the base engines must be ready in every case.
bool EngineSet::settled() const {
    if (!is(base(), Kind::ready)) return false;
    auto atRest = [](const State& state) { return !is(state, Kind::notNeeded) && !is(state, Kind::loading); };
    if (translation_.get() != TranslationEngine::standard && !atRest(advanced())) return false;
    // The high-performance engine is considered only once advanced is ready, because loadChosen()
    // doesn't start it earlier. If advanced failed, it stays notNeeded, and waiting for it would
    // keep the set unsettled for good.
    if (translation_.get() == TranslationEngine::highPerformance && highPerformanceSupported_ &&
        is(advanced(), Kind::ready) && !atRest(highPerformance()))
        return false;
    if (speech_.get() == SpeechEngine::whisper && !atRest(enhancedSpeech())) return false;
    return true;
}

std::string EngineSet::suffix(const State& state, std::string_view meanwhile) {
    std::string name(meanwhile);
    switch (state.kind) {
        // A chosen engine that is notNeeded has its turn still to come, so it reads the same as
        // one that is loading.
        case Kind::notNeeded:
        case Kind::loading: return ", still loading: " + name + " meanwhile";
        case Kind::waitingForInternet: return ", waiting for the internet: " + name + " meanwhile";
        case Kind::ready: return "";
        case Kind::failed: return ", unavailable: " + name + " instead";
    }
    return "";
}

std::string EngineSet::translationName() const {
    switch (translation_.get()) {
        case TranslationEngine::standard: return "Standard (T1)";
        case TranslationEngine::advanced: return "Advanced (T2)" + suffix(advanced(), "Standard");
        case TranslationEngine::highPerformance: {
            bool advancedReady = is(advanced(), Kind::ready);
            // The name normally tells the high-performance engine's own state. When that engine
            // has not started and advanced is failed, waiting or not started, advanced's state is
            // the reason and is told instead: with advanced failed the name is "High performance
            // (T3), unavailable: Standard instead".
            bool shown = !is(highPerformance(), Kind::notNeeded) || advancedReady || is(advanced(), Kind::loading);
            const State& state = shown ? highPerformance() : advanced();
            return "High performance (T3)" + suffix(state, advancedReady ? "Advanced" : "Standard");
        }
    }
    return "";
}

// A missing function and an empty answer both count as not on the GPU.
bool EngineSet::onGPU() const { return loaders_.enhancedOnGPU && loaders_.enhancedOnGPU().value_or(false); }

std::string EngineSet::speechName() const {
    if (speech_.get() == SpeechEngine::standard) return "Standard (S1)";
    if (is(enhancedSpeech(), Kind::ready)) return onGPU() ? "Enhanced (S2), on the GPU (test)" : "Enhanced (S2)";
    return "Enhanced (S2)" + suffix(enhancedSpeech(), "Standard");
}

// Hands the pipeline the recognizer that fits the choice and the enhanced engine's state. Callers
// update both first, since this only reads them. A failed or waiting enhanced engine leads to the
// standard recognizer.
void EngineSet::applySpeech() {
    if (!pipeline_) return;
    if (effectiveSpeech() == SpeechEngine::whisper && enhancedRecognizer_) {
        pipeline_->setRecognizer(enhancedRecognizer_);
        return;
    }
    if (!standardSpeech_) return;
    // While the enhanced engine loads, whatever recognizes now goes on doing so.
    if (is(enhancedSpeech(), Kind::loading) && speech_.get() == SpeechEngine::whisper) return;
    pipeline_->setRecognizer(standardSpeech_);
}

// ---- Loading

EngineSet::Status EngineSet::relay(std::shared_ptr<LoadTimer> timer,
                                   std::function<void(EngineSet&, const std::string&)> show) {
    // The callback holds the set weakly, so a loader that keeps it doesn't keep the set alive. The
    // executor is captured on its own because it is needed before the set is locked, and it must
    // outlive the callback.
    std::weak_ptr<EngineSet> weak = weak_from_this();
    MainExecutor* executor = &executor_;
    return [weak, executor, timer = std::move(timer), show = std::move(show)](const std::string& text) {
        // The text is noted on the calling thread, before any hop to the main executor, so
        // noteStatus() has to bear calls from any thread.
        if (timer) timer->noteStatus(text);
        // The text is copied into the job, because the caller's reference may be gone by the time
        // a posted job runs.
        auto deliver = [weak, show, text] {
            if (auto self = weak.lock()) show(*self, text);
        };
        if (executor->isCurrent()) deliver();
        else executor->post(std::move(deliver));
    };
}

Task<void> EngineSet::load() {
    CANTAVO_ASSERT_ON(executor_);
    // A load that is running, done or failed is left alone. The state becomes loading before the
    // first suspension, so a second call made meanwhile ends here.
    if (!is(base(), Kind::notNeeded) && !is(base(), Kind::waitingForInternet)) co_return;
    std::shared_ptr<EngineSet> self = shared_from_this();  // held until the load ends
    setBase(State::loading());
    baseError_.set(std::nullopt);
    progress_.set("Starting\u2026");

    // Times everything up to the end of the base load, the advanced model's load included.
    auto timer = std::make_shared<LoadTimer>(executor_.now());
    // A text that arrives after the base load has ended is dropped; otherwise it would bring back
    // the progress line that was just cleared.
    Status baseStatus = relay(timer, [](EngineSet& set, const std::string& text) {
        if (is(set.base(), Kind::loading)) set.progress_.set(text);
    });

    // The large model's download overlaps the other loads from the very start.
    if (fetchHighPerformanceFiles()) co_await YieldOnce{&executor_};

    // On a retry of the base load, an advanced model that loaded the first time is ready and still
    // held in firstAdvanced_, so it isn't loaded again. One that waited for the network was set
    // back to notNeeded by backOnline() and loads here.
    if (translation_.get() != TranslationEngine::standard && is(advanced(), Kind::notNeeded)) {
        setAdvanced(State::loading());
        std::exception_ptr failure;
        try {
            firstAdvanced_ = co_await loaders_.advanced(baseStatus);
            // It goes into the pipeline with the base engines.
            setAdvanced(State::ready());
        } catch (...) {
            failure = std::current_exception();
        }
        // This failure doesn't stop the base load, which goes on with firstAdvanced_ empty.
        if (failure) failed(failure, Engine::advancedTranslation, &EngineSet::setAdvanced);
    }

    std::optional<Base> loaded;
    std::exception_ptr failure;
    try {
        // The model is passed as a copy, so firstAdvanced_ still has it if this load fails.
        loaded = co_await loaders_.base(firstAdvanced_, baseStatus);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The advanced model stays with the set, so that a retry builds the pipeline with it.
        if (isWantOfNetwork(failure)) {
            // The state is set before the retry is registered, because backOnline() acts only on
            // what it finds waiting.
            setBase(State::waitingForInternet());
            loaders_.offline(failure);
            registerRetry();
        } else {
            setBase(State::failed(errorText(failure)));
        }
        baseError_.set(errorText(failure));
        progress_.set(std::nullopt);
        co_return;
    }
    // The pipeline was built with the model, so the set's own copy is let go.
    firstAdvanced_.reset();
    // The pipeline and recognizer are in place before the base state turns ready, so whoever sees
    // ready finds them set.
    pipeline_ = loaded->pipeline;
    standardSpeech_ = loaded->standardSpeech;
    setBase(State::ready());
    progress_.set(std::nullopt);
    loaders_.loaded("standard", *timer);
    // If the advanced engine failed above, its message is on the status line and must stay
    // readable, so the line is not cleared then.
    if (translation_.get() == TranslationEngine::standard || is(advanced(), Kind::ready)) status(std::nullopt);
    // Picks up choices made while the base engines loaded, which loadChosen() passed over at the
    // time.
    loadChosen();
}

// Can be called at any time and as often as wanted: it starts only engines that are notNeeded, and
// starting one changes that state at once. With high performance and whisper chosen, the first
// call starts advanced and whisper; the call made when advanced is ready starts high performance.
void EngineSet::loadChosen() {
    if (!is(base(), Kind::ready)) return;
    if (translation_.get() != TranslationEngine::standard && is(advanced(), Kind::notNeeded)) loadAdvanced();
    if (translation_.get() == TranslationEngine::highPerformance && highPerformanceSupported_ &&
        is(advanced(), Kind::ready) && is(highPerformance(), Kind::notNeeded))
        loadHighPerformance();
    if (speech_.get() == SpeechEngine::whisper && is(enhancedSpeech(), Kind::notNeeded)) loadEnhancedSpeech();
}

// Answers true only if a fetch was started, so that load() gives way just once for it to begin. A
// fetch already under way is not doubled.
bool EngineSet::fetchHighPerformanceFiles() {
    if (translation_.get() != TranslationEngine::highPerformance || !highPerformanceSupported_ ||
        !is(highPerformance(), Kind::notNeeded) || highPerformanceFiles_ || !loaders_.highPerformanceFiles)
        return false;
    // Its texts reach the status line only once the high-performance load itself is under way.
    Status fetchStatus = relay(nullptr, [](EngineSet& set, const std::string& text) {
        if (is(set.highPerformance(), Kind::loading) && set.highPerformanceFiles_) set.status(text);
    });
    // The fetch gets a weak pointer and its own copy of the loader function, so it neither keeps
    // the set alive nor depends on it while downloading.
    highPerformanceFiles_ = spawn(executor_, fetchFiles(weak_from_this(), loaders_.highPerformanceFiles, fetchStatus));
    return true;
}

Task<void> EngineSet::fetchFiles(std::weak_ptr<EngineSet> weak, std::function<Task<void>(Status)> fetch,
                                 Status status) {
    try {
        co_await fetch(status);
    } catch (...) {
        // Silent: the high-performance load downloads what is missing on its own.
    }
    // An empty handle means no fetch is under way: highPerformanceWork() then has nothing to wait
    // for.
    if (auto self = weak.lock()) self->highPerformanceFiles_.reset();
}

// The wanted test decides whether a status text is still worth showing, work loads and installs
// the engine, and failed records the error.
void EngineSet::background(std::string name, std::function<bool(const EngineSet&)> wanted, Work work,
                           std::function<void(EngineSet&, std::exception_ptr)> failed) {
    // The task holds the set until it ends.
    spawn(executor_,
          runBackground(shared_from_this(), std::move(name), std::move(wanted), std::move(work), std::move(failed)));
}

Task<void> EngineSet::runBackground(std::shared_ptr<EngineSet> self, std::string name,
                                    std::function<bool(const EngineSet&)> wanted, Work work,
                                    std::function<void(EngineSet&, std::exception_ptr)> failed) {
    auto timer = std::make_shared<LoadTimer>(self->executor_.now());
    // Once the engine has left the loading state, for example because it was stopped, late texts
    // from its loader no longer reach the status line.
    Status status = self->relay(timer, [wanted](EngineSet& set, const std::string& text) {
        if (wanted(set)) set.status(text);
    });
    std::exception_ptr failure;
    bool kept = false;
    try {
        kept = co_await work(self, status);
    } catch (...) {
        failure = std::current_exception();
    }
    // The chain ends here without loadChosen(), so a failed advanced load doesn't lead on to the
    // high-performance one.
    if (failure) {
        failed(*self, failure);
        co_return;
    }
    // A discarded load was never in use: its time means nothing, and the status line now says
    // why the engine stopped.
    if (!kept) co_return;
    self->loaders_.loaded(name, *timer);
    // The line is cleared before loadChosen(), so that the text of a load started there is not
    // wiped.
    self->status(std::nullopt);
    self->loadChosen();
}

void EngineSet::loadAdvanced() {
    // Set before the task is spawned, so a further loadChosen() can't start the same load twice.
    setAdvanced(State::loading());
    status("Loading the advanced translation engine; Standard translates meanwhile\u2026");
    background(
        "advanced", [](const EngineSet& set) { return is(set.advanced(), Kind::loading); }, &EngineSet::advancedWork,
        [](EngineSet& set, std::exception_ptr error) {
            set.failed(error, Engine::advancedTranslation, &EngineSet::setAdvanced);
        });
}

Task<bool> EngineSet::advancedWork(std::shared_ptr<EngineSet> self, Status status) {
    LLMEngine engine = co_await self->loaders_.advanced(status);
    self->status("Preparing the advanced translation engine\u2026");
    // The local pointer keeps the pipeline alive across the suspension. The state turns ready only
    // after the install returns, so effectiveTranslation() doesn't name a tier the translator has
    // yet to receive.
    if (auto pipeline = self->pipeline_) co_await pipeline->installAdvanced(engine);
    self->setAdvanced(State::ready());
    co_return true;
}

void EngineSet::loadHighPerformance() {
    setHighPerformance(State::loading());
    background(
        "highPerformance", [](const EngineSet& set) { return is(set.highPerformance(), Kind::loading); },
        &EngineSet::highPerformanceWork,
        [](EngineSet& set, std::exception_ptr error) {
            set.failed(error, Engine::highPerformanceTranslation, &EngineSet::setHighPerformance);
        });
}

Task<bool> EngineSet::highPerformanceWork(std::shared_ptr<EngineSet> self, Status status) {
    if (self->highPerformanceFiles_) {
        // The handle is copied because fetchFiles() resets the member as it ends, while this
        // coroutine is still waiting on it.
        TaskHandle<void> fetch = *self->highPerformanceFiles_;
        co_await fetch;  // the fetch keeps its failures to itself
    }
    LLMEngine engine = co_await self->loaders_.highPerformance(status);
    self->status("Preparing the high performance translation engine\u2026");
    if (auto pipeline = self->pipeline_) co_await pipeline->installHighPerformance(engine);
    self->setHighPerformance(State::ready());
    co_return true;
}

void EngineSet::loadEnhancedSpeech() {
    setEnhancedSpeech(State::loading());
    background(
        "whisper", [](const EngineSet& set) { return is(set.enhancedSpeech(), Kind::loading); },
        &EngineSet::enhancedSpeechWork,
        [](EngineSet& set, std::exception_ptr error) {
            set.failed(error, Engine::whisperSpeech, &EngineSet::setEnhancedSpeech);
            // Comes after the state has left loading; while it is loading with whisper chosen,
            // applySpeech() would return without putting the standard recognizer in.
            set.applySpeech();
        });
}

Task<bool> EngineSet::enhancedSpeechWork(std::shared_ptr<EngineSet> self, Status status) {
    std::shared_ptr<Recognizer> recognizer = co_await self->loaders_.enhancedSpeech(status);
    // Stopped by its health watch while it loaded: a stopped engine stays stopped.
    if (!is(self->enhancedSpeech(), Kind::loading)) co_return false;
    // applySpeech() needs both the recognizer and the ready state to switch over, so both are set
    // before it is called.
    self->enhancedRecognizer_ = std::move(recognizer);
    self->setEnhancedSpeech(State::ready());
    self->applySpeech();
    co_return true;
}

// Sorts a higher engine's failure into waiting or failed through the given setter, then tells the
// operator. The base load handles its own failures in load().
void EngineSet::failed(std::exception_ptr error, Engine engine, Setter set) {
    if (isWantOfNetwork(error)) {
        (this->*set)(State::waitingForInternet());
        loaders_.offline(error);
        if (onStatus_) status(EngineLoader::Offline(engine).description());
        registerRetry();
        return;
    }
    (this->*set)(State::failed(errorText(error)));
    // Without a listener there is no need to build the text; the state already holds the error.
    if (!onStatus_) return;
    const std::string description = failureReason(error);
    switch (engine) {
        case Engine::highPerformanceTranslation:
            status("The high performance translation engine is unavailable; the advanced one translates: " +
                   description);
            break;
        case Engine::advancedTranslation:
            status("The advanced translation engine is unavailable, using the standard one: " + description);
            break;
        default: status("The enhanced speech recognition engine is unavailable: " + description); break;
    }
}

void EngineSet::registerRetry() {
    // whenOnline runs its action at each return of the network, so one registration serves all
    // engines. A second one would run backOnline() twice each time.
    if (retryRegistered_) return;
    retryRegistered_ = true;
    std::weak_ptr<EngineSet> weak = weak_from_this();
    loaders_.whenOnline([weak] {
        if (auto self = weak.lock()) self->backOnline();
    });
}

void EngineSet::backOnline() {
    CANTAVO_ASSERT_ON(executor_);
    // Every higher engine that waits for the internet loads again: through loadChosen() here, or
    // through the base reload, which brings the advanced model ahead of the base engines.
    auto retry = [this](const State& state, Setter set) {
        // Going back to notNeeded is what lets loadChosen() start the engine again. One that is no
        // longer chosen just stays there, and failed engines are not touched.
        if (is(state, Kind::waitingForInternet)) (this->*set)(State::notNeeded());
    };
    retry(advanced(), &EngineSet::setAdvanced);
    retry(highPerformance(), &EngineSet::setHighPerformance);
    retry(enhancedSpeech(), &EngineSet::setEnhancedSpeech);
    if (is(base(), Kind::waitingForInternet)) {
        spawn(executor_, loadAgain(shared_from_this()));
        // loadChosen() would do nothing before the base engines are ready, and load() calls it
        // itself once they are.
        return;
    }
    loadChosen();
}

// The argument lives in the coroutine's frame and keeps the set alive until the load is over.
Task<void> EngineSet::loadAgain(std::shared_ptr<EngineSet> self) { co_await self->load(); }

bool EngineSet::stopEnhancedSpeech() {
    CANTAVO_ASSERT_ON(executor_);
    if (is(enhancedSpeech(), Kind::failed)) return false;
    // Failed is final here: neither loadChosen() nor backOnline() picks the engine up again. If it
    // was still loading, enhancedSpeechWork() sees the changed state and discards the recognizer.
    // The state is set first because applySpeech() reads it to fall back to standard.
    setEnhancedSpeech(State::failed(EnhancedSpeechHealth::Stopped().description()));
    applySpeech();
    return true;
}

}  // namespace cantavo
