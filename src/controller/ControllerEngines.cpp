// The controller's engines and what the caption pipeline reports.
#include "audio/InputSwitchCheck.h"
#include "checks/Connectivity.h"
#include "checks/LoadReport.h"
#include "controller/CantavoViewModel.h"
#include "controller/WorshipListening.h"
#include "core/Check.h"
#include "core/Overloaded.h"
#include "core/Settings.h"
#include "engines/EnhancedSpeechHealth.h"
#include "engines/ErrorText.h"
#include "engines/Recognizer.h"
#include "language/CurrentLanguagePack.h"
#include "log/SessionLog.h"
#include "pipeline/PipelineEngine.h"
#include "pipeline/translation/TranslationEngineLines.h"

namespace cantavo {
namespace {

// rememberEngine() stores the operator's choice under this key, so a renamed key would leave
// choices already saved unread.
constexpr const char* kTranslationEngineKey = "translationEngine";
// Cap on recentTranslationEngines_: when a sixth entry is pushed, the Translated handler drops the
// oldest.
constexpr std::size_t kRecentEngines = 5;

// The seconds since 1 January 2001 of a date, as the metrics count wall-clock time.
double wallSeconds(Date date) {
    using namespace std::chrono;
    // 31 years with 8 leap days are 11,323 days of 86,400 seconds. A date ten seconds into 2001
    // (UTC) therefore gives 10.0, and earlier dates come out negative.
    constexpr auto since1970 = seconds(978'307'200);
    return duration<double>(date.time_since_epoch() - since1970).count();
}

}  // namespace

// Builds the engine set on first use and hands out the same one afterwards. engines_ is assigned
// only once makeEngines() has returned, so nothing that runs inside makeEngines() may call
// engines(): it would still find the pointer empty and build a second set.
EngineSet& CantavoViewModel::engines() {
    CANTAVO_ASSERT_ON(executor_);
    if (!engines_) engines_ = makeEngines();
    return *engines_;
}

std::shared_ptr<EngineSet> CantavoViewModel::makeEngines() {
    EngineLoads loads = context_.engineLoads();
    // A copy stays with the controller because the local one is moved into makeLoaders() below.
    loads_ = loads;
    auto set = EngineSet::make(executor_, savedEngine(defaults_, context_.memoryGB), SpeechEngine::whisper,
                               highPerformanceSupported_, makeLoaders(std::move(loads)));
    // The controller owns the set, so its callbacks hold the controller weakly. A strong pointer
    // would make a cycle and keep both alive.
    std::weak_ptr<CantavoViewModel> weak = weak_from_this();
    set->setOnStatus([weak](const std::optional<std::string>& text) {
        if (auto self = weak.lock()) {
            // A status without text clears the message on screen.
            self->setStatusMessage(text.value_or(""));
            // A status can mean that an engine became ready or dropped out, so the engine in
            // effect is compared with the logged one. False marks the change as not made by the
            // operator.
            self->noteTranslationEngine(false);
        }
    });
    // Called on the thread whose decode found the engine out of buffers: only a hop to the main
    // executor happens there.
    PostBack::Handle main = postBack_.handle();
    // The weak pointer is locked inside the posted task, not on the decoding thread. Otherwise
    // that thread could end up holding the last reference and destroy the controller there.
    context_.speechHealth.setStoppedHandler([main, weak] {
        main.post([weak] {
            if (auto self = weak.lock()) self->enhancedSpeechStopped();
        });
    });
    return set;
}

EngineSet::Loaders CantavoViewModel::makeLoaders(EngineLoads loads) {
    std::weak_ptr<CantavoViewModel> weak = weak_from_this();
    EngineSet::Loaders loaders;
    // The lambda keeps its own copy of the loads and passes a fresh copy to each call, so the base
    // loader can run long after makeLoaders() has returned, and more than once.
    loaders.base = [weak, loads](std::optional<LLMEngine> advanced, EngineSet::Status status) {
        return loadBase(weak, loads, std::move(advanced), std::move(status));
    };
    loaders.advanced = loads.advanced;
    loaders.highPerformance = loads.highPerformance;
    loaders.enhancedSpeech = loads.enhancedSpeech;
    loaders.highPerformanceFiles = loads.highPerformanceFiles;
    // The connectivity watch outlives the controller and its engine set: the application makes it first.
    Connectivity* connectivity = &context_.connectivity;
    loaders.whenOnline = [connectivity](std::function<void()> action) {
        connectivity->addOnlineAction(std::move(action));
    };
    loaders.offline = [connectivity](std::exception_ptr error) { connectivity->reportFailure(error); };
    loaders.enhancedOnGPU = loads.enhancedOnGPU;
    // Called with an engine's name and its load timer. Once the controller is gone the load goes
    // unreported.
    loaders.loaded = [weak, gpu = loads.enhancedOnGPU](const std::string& name, const LoadTimer& timer) {
        auto self = weak.lock();
        if (!self) return;
        // The load's line goes to the session log, its usage event to the usage reporter.
        LoadReport::of(timer, name, self->executor_.now())
            .report(self->context_.log, self->now(), self->context_.appVersion, self->context_.loadUsage);
        if (name != "whisper") return;
        // A missing probe and a probe without an answer both count as not on the GPU.
        const bool onGPU = gpu && gpu().value_or(false);
        self->log(onGPU ? "Speech: Enhanced (S2), on the GPU (test) ready" : "Speech: Enhanced (S2) ready");
    };
    return loaders;
}

// The base engines with the controller's own steps around them: the vocabulary, the sermon, the
// event sink, the group watch, then warming up.
Task<EngineSet::Base> CantavoViewModel::loadBase(std::weak_ptr<CantavoViewModel> weak, EngineLoads loads,
                                                 std::optional<LLMEngine> advanced, EngineSet::Status status) {
    // The parameters are taken by value because this coroutine outlives its caller's arguments.
    // The controller is locked briefly for each step and not held across an await, so a slow load
    // doesn't keep it alive. Standard is the tier when the controller or its set isn't there.
    TranslationEngine tier = TranslationEngine::standard;
    // Reads engines_ directly, since engines() could start building a set from inside a load.
    if (auto self = weak.lock(); self && self->engines_) tier = self->engines_->translation();
    std::shared_ptr<const LanguagePack> pack;
    if (auto self = weak.lock()) pack = self->context_.packs.current();
    auto parts = co_await loads.base(std::move(advanced), tier, std::move(pack), status);
    auto self = weak.lock();
    // The controller went away while the models loaded. Cancelling here stops a pipeline from
    // being set up that has no controller to report to.
    if (!self) throw CancellationError();
    auto pipeline = parts.pipeline;
    // The tier may have changed while the models loaded.
    if (self->engines_) pipeline->select(self->engines_->translation());
    pipeline->setVocabulary(self->vocabularyTerms());
    const PreparedSermon& prepared = self->preparedSermon_.get();
    // The pipeline gets its own unchanging copy, so later edits to the preparation don't alter it
    // in the middle of a decode. A preparation without content is passed as null.
    pipeline->setSermonPrep(prepared.hasContent() ? std::make_shared<const PreparedSermon>(prepared) : nullptr);
    // The controller holds the pipeline through engine_, so the event sink holds the controller
    // weakly to avoid a cycle.
    pipeline->setOnEvent([weak](const PipelineEvent& event) {
        if (auto alive = weak.lock()) alive->handle(event);
    });
    self->watchGroupChanges();
    // Published after the tier, vocabulary, sermon and event sink are in place, so whoever takes
    // the pipeline from engine_ finds it configured. It is not warmed up yet at this point.
    self->engine_.set(pipeline);
    // Gives up the strong reference before the next await. Without this, the suspended warm-up
    // would keep the controller alive until it finished.
    self.reset();
    status("Preparing the translation engines\u2026");
    co_await pipeline->warmUp();
    co_return EngineSet::Base{pipeline, parts.standardSpeech};
}

TranslationEngine CantavoViewModel::translationEngine() { return engines().translation(); }

void CantavoViewModel::setTranslationEngine(TranslationEngine engine) {
    CANTAVO_ASSERT_ON(executor_);
    // An engine that needs more memory than the computer has is ignored and the current choice
    // stays. Exactly the needed amount is enough.
    if (context_.memoryGB < memoryNeedGB(engine)) return;
    // The set must change first: the two calls after it read the choice back from the set instead
    // of taking it as an argument.
    engines().setTranslation(engine);
    rememberEngine();
    noteTranslationEngine(true);
}

void CantavoViewModel::rememberEngine() {
    defaults_.setString(kTranslationEngineKey, std::string(rawValue(engines().translation())));
}

// The state to show for the chosen engine, which may differ from the one translating now. Standard
// counts as ready without asking the set.
EngineSet::State CantavoViewModel::chosenTranslationState() {
    EngineSet& set = engines();
    switch (set.translation()) {
        case TranslationEngine::standard: return EngineSet::State::ready();
        case TranslationEngine::advanced: return set.advanced();
        case TranslationEngine::highPerformance: {
            using Kind = EngineSet::State::Kind;
            const auto advancedKind = set.advanced().kind;
            // High performance that is not needed says nothing useful by itself, so the advanced
            // engine's state is told when it explains the wait. For example, notNeeded with
            // advanced failed gives failed, while an advanced engine in a state not listed here
            // leaves the answer at notNeeded.
            if (set.highPerformance().kind == Kind::notNeeded &&
                (advancedKind == Kind::notNeeded || advancedKind == Kind::waitingForInternet ||
                 advancedKind == Kind::failed)) {
                return set.advanced();
            }
            return set.highPerformance();
        }
    }
    // Reached only when no case above matched.
    return EngineSet::State::ready();
}

// Tells why no loaded recognizer can hear the source language. The answer is empty as soon as one
// of them can, and also when none is loaded yet, so empty doesn't prove that hearing works.
std::optional<std::string> CantavoViewModel::hearingFailure(SourceLanguage source) {
    EngineSet& set = engines();
    std::vector<std::shared_ptr<Recognizer>> loaded;
    if (set.standardSpeech()) loaded.push_back(set.standardSpeech());
    if (set.enhancedSpeech().kind == EngineSet::State::Kind::ready && set.enhancedRecognizer()) {
        // The recognizer in use first: its failure is the one told.
        const bool inUse = set.effectiveSpeech() == SpeechEngine::whisper;
        // With both loaded the order is enhanced, standard while enhanced is in use, and standard,
        // enhanced otherwise.
        loaded.insert(inUse ? loaded.begin() : loaded.end(), set.enhancedRecognizer());
    }
    std::optional<std::string> failure;
    for (const auto& recognizer : loaded) {
        try {
            // Throws when the recognizer can't hear the language, so reaching the return means
            // this one can.
            recognizer->requireHearing(source);
            return std::nullopt;
        } catch (const std::exception& error) {
            if (!failure) failure = errorText(error);
        }
    }
    return failure;
}

// Engine changes are told to the session log only while a session runs.
void CantavoViewModel::noteTranslationEngine(bool byChoice) {
    EngineSet& set = engines();
    const TranslationEngine effective = set.effectiveTranslation();
    // A line is written only if the engine in effect differs from the last one noted. The first
    // call has nothing to compare with and just sets the starting point.
    if (isRunning_.get() && loggedTranslation_ && *loggedTranslation_ != effective) {
        const TranslationEngine chosen = set.translation();
        const auto waiting = TranslationEngineLines::waiting(chosen, chosenTranslationState());
        std::string detail;
        if (byChoice) {
            detail = std::string(label(chosen)) + " chosen";
            // A choice that can't take effect yet carries its reason. Choosing an engine that is
            // still loading gives its label, "chosen", a comma and the waiting text.
            if (effective != chosen) detail += ", " + waiting;
        } else if (effective == chosen) {
            detail = std::string(label(chosen)) + " is ready";
        } else {
            detail = waiting;
        }
        context_.log.translationEngineChanged("Translation engine: " + std::string(engineName(*loggedTranslation_)) +
                                                  " \u2192 " + std::string(engineName(effective)) + " (" + detail + ")",
                                              now());
    }
    // Updated even when no line was written, so a change between sessions isn't reported as news
    // in the next one.
    loggedTranslation_ = effective;
}

void CantavoViewModel::startTranslationEngineLog() {
    EngineSet& set = engines();
    // Compares by the engine in effect but logs the chosen one. If the two differ at the start,
    // the chosen engine becoming ready later is still logged as a change.
    loggedTranslation_ = set.effectiveTranslation();
    context_.log.translationChosen(std::string(engineName(set.translation())));
}

void CantavoViewModel::offerRestart(const std::string& text) {
    CANTAVO_ASSERT_ON(executor_);
    restartNotice_.set(text);
    log("Status: " + text + " [Restart Cantavo]");
}

// The enhanced engine ran out of buffers: speech goes back to the standard recognizer for the
// rest of the launch, said once.
void CantavoViewModel::enhancedSpeechStopped() {
    std::optional<std::string> speechNotice;
    // Tests engines_ instead of calling engines(), which would build a set just to stop part of
    // it. The speech notice is prepared only when the set reports that it stopped enhanced speech.
    if (engines_ && engines_->stopEnhancedSpeech()) {
        speechNotice =
            "Speech recognition switched to Standard. Restart Cantavo at the next pause to use Enhanced again.";
    }
    // There is a single restart notice, so with worship on the one about slides wins and the
    // speech notice is dropped. The recognizer has already been switched by then.
    if (context_.worship->isOn()) {
        offerRestart(
            "Slides no longer follow the singing: change them with the arrow keys. Restart Cantavo at the next "
            "pause.");
    } else if (speechNotice) {
        offerRestart(*speechNotice);
    }
}

// ---- Pipeline events

// A line and its outcomes belong to the record of the run that heard them: the screen's transcript
// takes the shown run's, and an ending still settling takes its own run's. A run restarted in place
// hands what it still had queued to the record after it.
void CantavoViewModel::applyToTranscripts(const PipelineEvent& event) {
    // The run is translated to its record first, so a run restarted in place still matches the
    // transcript that took it over.
    const std::uint64_t run = recordRun(event.run);
    if (run == shownRun_) {
        // The signals fire only when the event changed the transcript.
        if (auto change = transcript_.apply(event)) {
            transcriptEntryChanged.emit(*change);
            transcriptChanged.emit();
        }
    }
    // A separate test, not an else: the ending transcripts are looked up whatever the shown run
    // is. They change without signals.
    if (auto ending = endingTranscripts_.find(run); ending != endingTranscripts_.end()) {
        ending->second->apply(event);
    }
}

// Entry point for everything the pipeline reports. Transcripts take events from other runs too,
// while the live text, timings and metrics take only those of the shown run.
void CantavoViewModel::handle(const PipelineEvent& event) {
    CANTAVO_ASSERT_ON(executor_);
    const bool shown = recordRun(event.run) == shownRun_;
    // Copies the metrics, edits the copy and sets it back, so each use makes one visible change
    // however many fields it touches.
    auto changeMetrics = [this](auto change) {
        UsageData::SessionMetrics metrics = sessionMetrics_.get();
        change(metrics);
        sessionMetrics_.set(std::move(metrics));
    };
    // There is no catch-all handler, so an event type added to the variant won't compile until it
    // is handled here.
    std::visit(
        Overloaded{
            [&](const PipelineEvent::Partial& partial) {
                if (shown) partialText_.set(partial.text);
            },
            [&](const PipelineEvent::Line& line) {
                // Applied before the shown check, because a run that is still ending needs its
                // late lines in its own record.
                applyToTranscripts(event);
                if (!shown) return;
                // The finished line replaces the partial text that led up to it.
                partialText_.set("");
                const Date at = now();
                if (line.recognitionMs) {
                    RecentTimings times = recognitionTimes_.get();
                    times.add(*line.recognitionMs);
                    recognitionTimes_.set(std::move(times));
                }
                changeMetrics([&](UsageData::SessionMetrics& metrics) {
                    if (line.recognitionMs) {
                        metrics.recognitionMs.push_back(*line.recognitionMs);
                        metrics.recognitionTimed.push_back({at, *line.recognitionMs});
                    }
                    if (line.recognized && *line.recognized != line.text) metrics.corrected += 1;
                    if (line.recognitionMs) {
                        // Kept by line id until the translation arrives or the line is dropped. A
                        // line without a recognition time gets no entry.
                        metrics.pendingLines[line.id] = {line.start, line.end, *line.recognitionMs, wallSeconds(at)};
                    }
                });
                inputSwitchCheck_->lineRecognized();
            },
            [&](const PipelineEvent::Translated& translated) {
                applyToTranscripts(event);
                if (!shown) return;
                const Date at = now();
                RecentTimings times = translationTimes_.get();
                times.add(translated.detail.milliseconds);
                translationTimes_.set(std::move(times));
                const auto& translator = translated.detail.translator;
                // Other translators still count in the timings and metrics but stay out of the
                // recent list.
                if (translator == "T1" || translator == "T2" || translator == "T3") {
                    auto engines = recentTranslationEngines_.get();
                    engines.push_back(translator);
                    if (engines.size() > kRecentEngines) engines.erase(engines.begin());
                    recentTranslationEngines_.set(std::move(engines));
                }
                changeMetrics([&](UsageData::SessionMetrics& metrics) {
                    metrics.translated(translated.detail.milliseconds, translated.detail.retries, at);
                    metrics.captionShown(translated.id, wallSeconds(at));
                });
            },
            [&](const PipelineEvent::Untranslated& untranslated) {
                // No caption will follow, so the pending entry is removed instead of waiting for
                // one.
                if (shown) changeMetrics([&](auto& metrics) { metrics.dropPendingLine(untranslated.id); });
                applyToTranscripts(event);
            },
            [&](const PipelineEvent::Failed& failed) {
                if (shown) changeMetrics([&](auto& metrics) { metrics.dropPendingLine(failed.id); });
                applyToTranscripts(event);
            },
            [&](const PipelineEvent::Interpreter&) { applyToTranscripts(event); },
            [&](const PipelineEvent::Status& status) { setStatusMessage(status.text); },
            [&](const PipelineEvent::Diagnostics& diagnostics) {
                // Set for any run, shown or not.
                diagnosticsText_.set(diagnostics.diagnostics.summary());
            },
            [&](const PipelineEvent::VerseNamed& verse) {
                const auto& m = verse.mention;
                bibleQueue_.add(m.book, m.chapter, VerseRange{m.verses.first, m.verses.second},
                                BibleQueue::Origin::named, m.check);
            },
            [&](const PipelineEvent::FromMismatch& mismatch) {
                presentFromMismatch(mismatch.finding, isRunning_.get());
            },
        },
        event.value);
}

}  // namespace cantavo
