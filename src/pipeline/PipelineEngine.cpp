/*
 * Carries pushed audio to caption events over two serial queues. push() stores a chunk in a locked
 * backlog and queues one job; that job feeds the assembler, and handle() sends what comes out
 * either straight to report() or on to the translation queue, where translateLine(),
 * showScripture() and keepAsContext() use the caption stage and report in turn. Each stage is
 * touched only on its own queue, so a job bound for translation carries copies of the line and the
 * run number. Jobs of one queue run in the order they were queued, so a recognition setting
 * applies to audio pushed after it.
 */
#include "pipeline/PipelineEngine.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "core/Check.h"
#include "core/Dates.h"
#include "core/MainExecutor.h"
#include "core/Overloaded.h"
#include "core/Text.h"
#include "engines/ErrorText.h"
#include "engines/NemotronRecognizer.h"
#include "engines/Recognizer.h"
#include "engines/SileroVoiceDetector.h"
#include "engines/WhisperRecognizer.h"
#include "log/SessionLog.h"
#include "pipeline/CaptionTiming.h"
#include "pipeline/translation/TranslationStage.h"
#include "scripture/BibleLookupSteps.h"
#include "sermon/SermonScripture.h"

namespace cantavo {

namespace {

constexpr double kSampleRate = 16'000;

std::string characterCount(const std::string& text) { return std::to_string(text::graphemeCount(text)); }

}  // namespace

PipelineEngine::Context PipelineEngine::Context::standard() {
    return Context{
        DiagnosticLog("pipeline"),
        [] { return dates::secondsSinceReferenceDate(std::chrono::system_clock::now()); },
        kBacklogLimitSamples,
        nullptr,
    };
}

// log_ refers to the log inside context_, so context_ must stay declared, and therefore
// initialized, before it.
PipelineEngine::PipelineEngine(std::unique_ptr<LineAssembler> assembler, std::unique_ptr<TranslationStage> captions,
                               MainExecutor& main, Context context)
    : assembler_(std::move(assembler)),
      captions_(std::move(captions)),
      main_(main),
      context_(std::move(context)),
      log_(context_.log),
      delivery_(std::make_shared<Delivery>()),
      translationQueue_(queueLabel("translation")),
      recognitionQueue_(queueLabel("recognition")) {}

std::shared_ptr<PipelineEngine> PipelineEngine::make(std::shared_ptr<StreamingRecognizerModel> asr,
                                                     std::unique_ptr<TranslationStage> captions,
                                                     std::shared_ptr<VoiceActivityModel> vad, MainExecutor& main,
                                                     Context context, LineAssembler::Context recognition) {
    auto assembler = std::make_unique<LineAssembler>(
        std::make_shared<NemotronRecognizer>(asr), std::make_shared<SileroVoiceDetector>(std::move(vad)),
        /*savesAudio=*/false, std::make_shared<NemotronRecognizer>(asr), std::move(recognition));
    // The corrector keeps corrections from naming books the heard line does not and hands every
    // line to the scripture recogniser once useBible() installs one; service verses and the liturgy
    // read aloud are captioned in their wording once setSermonPrep() gives a prepared sermon.
    auto steps = std::make_shared<SermonScripture>(std::make_shared<BibleLookupSteps>(nullptr, context.echo));
    // Moves the context away, so it has to come after the steps above have read context.echo.
    auto engine = std::make_shared<PipelineEngine>(std::move(assembler), std::move(captions), main, std::move(context));
    // Queued before any caller has the engine, so the steps are in place ahead of the first chunk
    // or session.
    engine->setScriptureSteps(std::move(steps));
    return engine;
}

// Defined here because the header only declares TranslationStage, and destroying the unique_ptr to
// it needs the complete type.
PipelineEngine::~PipelineEngine() = default;

void PipelineEngine::setOnEvent(EventSink sink) {
    CANTAVO_ASSERT_ON(main_);
    delivery_->sink = std::move(sink);
}

// Each event goes to the main executor on its own, and finds the sink set at the moment it runs;
// once the engine is gone, the events still on their way are dropped.
void PipelineEngine::report(Event event, std::uint64_t run) {
    event.run = run;
    // The posted job holds this handle instead of the engine, since it may run after the engine is
    // destroyed.
    std::weak_ptr<Delivery> delivery = delivery_;
    main_.post([delivery, event = std::move(event)] {
        if (auto alive = delivery.lock(); alive && alive->sink) alive->sink(event);
    });
}

// ---- Recognition

void PipelineEngine::push(std::vector<float> samples, bool raised) {
    // Taken before the chunk waits for anything, so the assembler learns when the audio arrived,
    // not when recognition reached it.
    const double enqueued = context_.clock();
    const auto length = static_cast<std::int64_t>(samples.size());
    {
        std::lock_guard guard(backlogLock_);
        backlog_.push_back(Chunk{std::move(samples), length, enqueued, raised});
        waitingSamples_ += length;
        // The newest chunk always stays; older ones go while too much waits.
        while (waitingSamples_ > context_.backlogLimitSamples && droppedFront_ + 1 < backlog_.size()) {
            // With a limit of 480,000 samples and chunks of 160,000, three may wait. A fourth
            // makes 640,000, so the oldest is dropped: 480,000 wait again and droppedFront_ is 1.
            Chunk& oldest = backlog_[droppedFront_++];
            oldest.dropped = true;
            waitingSamples_ -= oldest.length;
            // Frees the audio at once but leaves the chunk in the backlog as a marker: its job is
            // already queued and must still find an entry to take, or each later job would take
            // the wrong one.
            std::vector<float>().swap(oldest.samples);
        }
    }
    // Exactly one job for each chunk, whether or not the chunk is dropped before its turn.
    // recognizeNext() relies on this when it takes the front of the backlog without checking for
    // an empty one.
    recognitionQueue_.async([this] { recognizeNext(); });
}

// The job of one push: the oldest chunk in the backlog is that push's chunk.
void PipelineEngine::recognizeNext() {
    Chunk chunk;
    {
        std::lock_guard guard(backlogLock_);
        chunk = std::move(backlog_.front());
        backlog_.pop_front();
        // Chunks are dropped from the front on, so the dropped ones are always the first
        // droppedFront_ entries, and a count above zero means this chunk is one of them. Its
        // length left waitingSamples_ when it was dropped and must not be subtracted twice.
        if (droppedFront_ > 0) {
            --droppedFront_;
        } else {
            waitingSamples_ -= chunk.length;
        }
    }
    if (chunk.dropped) {
        // Only added up here. Dropped neighbours become one gap, reported by the next chunk that
        // is recognized or by the next start() or stop().
        skipped_ += chunk.length;
        return;
    }
    // Before this chunk goes in, so that the assembler steps over the gap first and the audio
    // after it keeps its place in time.
    reportSkipped();
    handle(assembler_->push(std::move(chunk.samples), chunk.enqueued, chunk.raised));
    // Deferred work waits until the events of this push have been handed on, so it does not delay
    // them. What it produces is drained and handled separately.
    if (assembler_->hasDeferredSession()) {
        assembler_->runDeferred();
        assembler_->reportSettled();
        handle(assembler_->drainEvents());
    }
}

// Audio dropped while recognition was behind: said once, with its length, where the gap is.
void PipelineEngine::reportSkipped() {
    if (skipped_ == 0) return;
    // Reset as it is read, so the same gap is not reported again.
    const std::int64_t skipped = std::exchange(skipped_, 0);
    const double seconds = static_cast<double>(skipped) / kSampleRate;
    log_.notice(text::format("Recognition fell behind: dropped the oldest %.1f s of audio (more than %.0f s waited)",
                             seconds, static_cast<double>(context_.backlogLimitSamples) / kSampleRate));
    // Rounded up, so that a short gap is not shown as 0 s: 40,000 samples are 2.5 s in the log and
    // 3 s here.
    report(Event{Event::Status{text::format("Captions fell behind: %.0f s of audio skipped", std::ceil(seconds))}},
           recognitionRun_);
    handle(assembler_->skip(skipped));
}

std::uint64_t PipelineEngine::start(CaptionRun run) {
    // Checked on the caller's thread, before a run number is used up or anything is queued.
    CANTAVO_VERIFY(run.pack != nullptr);
    const std::uint64_t number = ++runs_;
    const SourceLanguage source = run.source;
    translationQueue_.async([this, source, pack = run.pack] {
        captions_->setPack(pack);
        captions_->resetContext();
        // Refreshed only where a domain context is already in use; a stage without one stays
        // without.
        if (captions_->domainContext()) {
            captions_->setDomainContext(captions_->sermonContext(source == SourceLanguage::koreanInterpreted));
        }
    });
    recognitionQueue_.async([this, run = std::move(run), number] {
        // While run_ and recognitionRun_ still name the previous run, so that audio dropped before
        // this start is reported as that run's.
        reportSkipped();
        // Set before the assembler starts, because handle() and show() read the run and its number
        // for the events that start() returns.
        run_ = run;
        recognitionRun_ = number;
        handle(assembler_->start(run));
    });
    return number;
}

void PipelineEngine::stop() {
    recognitionQueue_.async([this] {
        // A gap at the very end has no later chunk to report it, so it is settled before the
        // assembler finishes. The run stays set, and the lines that stop() brings out still carry
        // its number.
        reportSkipped();
        handle(assembler_->stop());
    });
}

void PipelineEngine::handle(std::vector<LineAssembler::Event> events) {
    CANTAVO_ASSERT_ON(recognitionQueue_);
    for (LineAssembler::Event& event : events) {
        std::visit(
            Overloaded{
                [&](LineAssembler::Partial& partial) { report(Event{std::move(partial)}, recognitionRun_); },
                [&](LineAssembler::Line& line) { show(line); },
                [&](LineAssembler::Interpreter& words) {
                    // Built from copies of the words, because the text is needed again below for
                    // the translation stage.
                    report(Event{Event::Interpreter{words.text, words.end}}, recognitionRun_);
                    // Without a target language the words are shown but not passed to the
                    // translation stage.
                    if (!words.target) return;
                    translationQueue_.async([this, text = words.text, target = *words.target, end = words.end] {
                        captions_->addInterpretation(text, target, end);
                    });
                },
                [&](LineAssembler::Status& status) { report(Event{std::move(status)}, recognitionRun_); },
                [&](LineAssembler::Diagnostics& diagnostics) {
                    report(Event{std::move(diagnostics)}, recognitionRun_);
                },
                [&](LineAssembler::ScriptureLine& line) {
                    report(Event{Event::Line{line.id, line.text, line.start, line.end, std::nullopt, std::nullopt}},
                           recognitionRun_);
                    // The run number is copied now, since recognition may be in another run by the
                    // time the job is reached.
                    translationQueue_.async([this, line, number = recognitionRun_] { showScripture(line, number); });
                },
                [&](LineAssembler::VerseNamed& verse) { report(Event{std::move(verse)}, recognitionRun_); },
                [&](LineAssembler::FromMismatch& mismatch) { report(Event{std::move(mismatch)}, recognitionRun_); },
            },
            event);
    }
}

// A line's `line` event is always on its way to the main executor before anything about its
// translation.
void PipelineEngine::show(const LineAssembler::Line& line) {
    std::optional<int> recognitionMs;
    if (line.recognitionMs) recognitionMs = static_cast<int>(*line.recognitionMs);
    report(Event{Event::Line{line.id, line.text, line.start, line.end, line.recognized, recognitionMs}},
           recognitionRun_);

    const auto& timing = run_.timing;
    if (timing) {
        CaptionTiming::Line record;
        record.id = line.id.text();
        record.start = line.start;
        record.end = line.end;
        record.speechEnd = line.speechEnd;
        record.recognitionMs = line.recognitionMs;
        record.lineWall = context_.clock();
        record.translates = line.translates;
        record.text = line.text;
        // Has to come before lineQueued(): showing a line replaces its entry with one that has no
        // queued time.
        timing->lineShown(std::move(record));
    }
    if (line.translates) {
        // Noted before the job is queued, so the queued time cannot fall after the moment
        // translation begins.
        if (timing) timing->lineQueued(line.id.text(), context_.clock());
        translationQueue_.async(
            [this, line, run = run_, number = recognitionRun_] { translateLine(line, run, number); });
        return;
    }
    report(Event{Event::Untranslated{line.id}}, recognitionRun_);
    // An untranslated line still goes through the translation queue, which keeps it in spoken
    // order among the lines the stage sees as context.
    translationQueue_.async(
        [this, text = line.text, target = line.target, end = line.end] { keepAsContext(text, target, end); });
}

// ---- Translation

void PipelineEngine::keepAsContext(const std::string& text, TargetLanguage target, double end) {
    captions_->refreshContext(target, end);
    captions_->rememberUntranslated(text, target);
}

void PipelineEngine::translateLine(const LineAssembler::Line& line, const CaptionRun& run, std::uint64_t number) {
    CANTAVO_ASSERT_ON(translationQueue_);
    // Set for each line, because a line of the previous run may be translated after start() has
    // already installed the next run's pack.
    if (run.pack) captions_->setPack(run.pack);
    const auto& timing = run.timing;
    const double began = context_.clock();
    if (timing) timing->translationBegan(line.id.text(), began);

    CaptionResult result;
    try {
        // A translator that throws costs only this line. The status and the failure are reported,
        // the recorder gets no end time, the session's counts stay as they are, and the queue goes
        // on to the next line.
        result = captions_->translate(line.text, line.source, line.target, line.end);
    } catch (const std::exception& error) {
        report(Event{Event::Status{"Translation error: " + errorText(error)}}, number);
        report(Event{Event::Failed{line.id}}, number);
        return;
    }
    const double ended = context_.clock();
    if (timing) timing->translationEnded(line.id.text(), ended);

    std::optional<std::string> reason;
    // The reason serves three times below: in the log, in the session's fallback count and in the
    // detail of the translated event.
    if (result.fallback == CaptionResult::Fallback::llmError) reason = "LLM error";
    if (result.fallback == CaptionResult::Fallback::stillKorean) reason = "caption still Korean";
    if (reason) log_.notice(*reason + "; using the standard engine's translation");

    SessionLog& session = log_.file();
    if (!result.text) {
        log_.notice("Utterance shown untranslated: the translator gave no usable caption");
        log_.debug("[untranslated] " + line.text);
        // A line can count as both untranslated and a fallback, when the fallback gave no text
        // either.
        const bool fellBack = reason.has_value();
        session.record([fellBack](SessionLog::Stats& stats) {
            stats.untranslated += 1;
            if (fellBack) stats.fallbacks += 1;
        });
        report(Event{Event::Untranslated{line.id}}, number);
        return;
    }

    std::string caption = *result.text;
    const std::string cut = WhisperRecognizer::cutLoop(caption, 3);
    // An empty cut is ignored: a looping caption is still shown rather than a blank one.
    if (cut != caption && !cut.empty()) {
        log_.notice("Caption cut where it loops (" + characterCount(caption) + " \u2192 " + characterCount(cut) +
                    " chars)");
        caption = cut;
    }

    const std::vector<std::string> notes = result.retryNotes();
    std::string suffix;
    // The first note opens the bracket and later ones follow a comma, so the notes a and b give "
    // (a, b)" and no notes leave the suffix empty.
    for (const auto& note : notes) suffix += (suffix.empty() ? " (" : ", ") + note;
    if (!suffix.empty()) suffix += ")";

    const double milliseconds = (ended - began) * 1000;
    // Whole milliseconds, cut off rather than rounded: 1234.7 becomes 1234 in the log, the
    // statistics and the event. The slow test below uses the uncut value, so 3000.5 already counts
    // as slow.
    const int whole = static_cast<int>(std::trunc(milliseconds));
    log_.notice(result.engine + " \u2192 " + std::string(rawValue(line.target)) + " in " + std::to_string(whole) +
                " ms" + suffix);
    if (milliseconds > 3000 && result.timing) log_.notice("Slow translation: " + result.timing->description());
    log_.debug("[" + result.engine + "] " + line.text + " \u21D2 " + caption);

    const bool retried = !result.retries.empty();
    const bool fellBack = reason.has_value();
    session.record([whole, retried, fellBack](SessionLog::Stats& stats) {
        stats.translated += 1;
        stats.milliseconds.push_back(whole);
        // Counts lines that needed a retry, not retries: a line with three adds 1.
        if (retried) stats.retries += 1;
        if (fellBack) stats.fallbacks += 1;
    });
    session.translated(result.engine, captions_->workingEngine(), reason, session.now());
    report(Event{Event::Translated{line.id, caption, TranslationDetail{result.engine, whole, notes, reason}}}, number);
}

void PipelineEngine::showScripture(const LineAssembler::ScriptureLine& line, std::uint64_t number) {
    CANTAVO_ASSERT_ON(translationQueue_);
    // The caption is already chosen, so no translator runs and the detail gives 0 ms. The pair is
    // still handed to the stage, in its turn among the translated lines.
    if (line.caption) {
        captions_->addScripture(line.text, *line.caption, line.target, line.end);
        log_.debug("[" + line.engine + "] " + line.text + " \u21D2 " + *line.caption);
        report(Event{Event::Translated{line.id, *line.caption, TranslationDetail{line.engine, 0, {}, std::nullopt}}},
               number);
        return;
    }
    // Without a caption the line ends like one that show() does not translate: marked
    // untranslated, its text kept as context.
    report(Event{Event::Untranslated{line.id}}, number);
    keepAsContext(line.text, line.target, line.end);
}

// ---- Settings of a session: the recognition stage sees each change first, then translation.

void PipelineEngine::setVocabulary(std::vector<std::string> terms) {
    recognitionQueue_.async(
        [this, terms = std::move(terms)]() mutable { assembler_->corrector().setVocabulary(std::move(terms)); });
}

void PipelineEngine::setSermonPrep(std::shared_ptr<const PreparedSermon> prep) {
    // Each stage switches when its own queue reaches the job, so lines already waiting for
    // translation still use the earlier preparation.
    recognitionQueue_.async([this, prep] { assembler_->corrector().prep = prep; });
    translationQueue_.async([this, prep] { captions_->setPrep(prep); });
}

void PipelineEngine::setScriptureSteps(std::shared_ptr<const ScriptureSteps> steps) {
    recognitionQueue_.async([this, steps] { assembler_->corrector().setScripture(steps); });
}

void PipelineEngine::useBible(std::shared_ptr<const ScriptureLibrary> library, bool on,
                              std::optional<std::string> korean, std::optional<std::string> english, bool queues) {
    // Stays null when there is no library or it holds no version. The null is installed all the
    // same, which removes an earlier matcher from both stages.
    std::shared_ptr<ScriptureMatcher> matcher;
    if (library && library->hasVersions()) {
        std::map<ScriptureMatcher::Language, std::string> chosen;
        // A version not given is left out of the map, so the library can tell no choice from a
        // chosen name.
        if (korean) chosen[ScriptureMatcher::Language::korean] = *korean;
        if (english) chosen[ScriptureMatcher::Language::english] = *english;
        matcher = library->matcher(on, std::move(chosen), queues);
    }
    bible_ = matcher;
    recognitionQueue_.async([this, matcher] { assembler_->setScripture(matcher); });
    translationQueue_.async([this, matcher] { captions_->setBible(matcher); });
}

void PipelineEngine::setBibleVersion(const std::string& version, ScriptureMatcher::Language language) {
    // Goes straight to the matcher both stages share, without waiting for either queue.
    if (bible_) bible_->choose(language, version);
}

// ---- Engines

void PipelineEngine::setRecognizer(std::shared_ptr<Recognizer> recognizer) {
    recognitionQueue_.async(
        [this, recognizer = std::move(recognizer)]() mutable { assembler_->setRecognizer(std::move(recognizer)); });
}

Task<void> PipelineEngine::installAdvanced(LLMEngine engine) {
    auto install = [this, engine = std::move(engine)] {
        // Warmed before it is installed, so no caption waits on a cold engine, and an engine whose
        // warming throws is not installed. Both steps are one job, so no line is translated
        // between them.
        captions_->warm(engine);
        captions_->setAdvanced(engine);
    };
    co_await onQueue(translationQueue_, std::move(install));
}

Task<void> PipelineEngine::installHighPerformance(LLMEngine engine) {
    auto install = [this, engine = std::move(engine)] {
        // The same order as in installAdvanced(), for the same reason.
        captions_->warm(engine);
        captions_->setHighPerformance(engine);
    };
    co_await onQueue(translationQueue_, std::move(install));
}

void PipelineEngine::select(TranslationEngine engine) {
    // Lines queued before the call are still translated with the engine selected until then.
    translationQueue_.async([this, engine] { captions_->setEngine(engine); });
}

// ---- Waiting

Task<void> PipelineEngine::warmUp() {
    auto warm = [this] {
        captions_->warmStandard();
        // The pointer is null while no advanced engine is installed; then only the standard one is
        // warmed.
        if (const LLMEngine* advanced = captions_->advanced()) captions_->warm(*advanced);
    };
    co_await onQueue(translationQueue_, std::move(warm));
}

Task<void> PipelineEngine::waitUntilIdle() {
    auto nothing = [] {};
    // Recognition first, because its jobs queue translation jobs. Waiting the other way round
    // could resume while lines from the last audio are still untranslated.
    co_await onQueue(recognitionQueue_, nothing);
    co_await onQueue(translationQueue_, nothing);
}

Task<void> PipelineEngine::waitUntilRecognized() {
    auto nothing = [] {};
    // Translations queued by that recognition may still be running.
    co_await onQueue(recognitionQueue_, nothing);
}

}  // namespace cantavo
