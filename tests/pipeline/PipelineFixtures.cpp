/*
 * Builds a line assembler or a whole pipeline engine around scripted parts and turns what comes
 * out into short strings that tests can compare. Audio is pushed in windows of 512 samples, the
 * scripted probabilities decide where speech begins and ends, and the scripted recognizer supplies
 * the words. The engine rig collects events on its main executor, so a test calls `listen` before
 * it expects events and `idle` before it reads them. The scripted translation notes its calls
 * under a lock, because the pipeline's queues and the test thread both reach it. Clocks and dates
 * are fixed or moved by hand, which keeps times in logs and captions exact.
 */
#include "PipelineFixtures.h"

#include <algorithm>
#include <map>
#include <type_traits>

#include "core/Files.h"
#include "core/Overloaded.h"
#include "core/Text.h"
#include "scripture/VerseMatching.h"

namespace cantavo::testing {

namespace fs = std::filesystem;

// ---- The session log

TestSessionLog::TestSessionLog(const fs::path& folder)
    : log_(folder, [] { return Date(std::chrono::seconds(1'800'000'000)); }) {
    // The file is opened at once, so it exists for reading even if a test logs nothing. The fixed
    // date of the log gives every line the same stamp.
    file_ = log_.open(log_.now(), "test", {});
}

// `summary` may have ended the file already; the flag keeps it from being closed a second time.
TestSessionLog::~TestSessionLog() {
    if (!ended_) log_.close(file_);
}

// Splits the file at line breaks. Empty lines in the middle are kept, a final line break adds no
// empty entry, and a last line without one is still returned.
std::vector<std::string> TestSessionLog::stampedLines() {
    // Lines still waiting to be written would be missing from the file, and a test for an absent
    // line would then pass wrongly.
    log_.flush();
    std::vector<std::string> out;
    const std::string text = files::read(file_->url());
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t to = text.find('\n', from);
        if (to == std::string::npos) to = text.size();
        out.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    return out;
}

// Takes the stamp off where there is one. The bracket at index 13 closes the 12 characters of the
// time, index 14 is the space and the text starts at 15. Lines of another shape are returned
// unchanged.
std::vector<std::string> TestSessionLog::lines() {
    std::vector<std::string> out;
    for (auto& line : stampedLines()) {
        // "[HH:mm:ss.SSS] text"
        if (line.size() > 15 && line[0] == '[' && line[13] == ']') line = line.substr(15);
        out.push_back(std::move(line));
    }
    return out;
}

// Compares whole lines without their stamp. A test that knows only the beginning of a line uses
// `starting`.
bool TestSessionLog::has(const std::string& line) {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

std::vector<std::string> TestSessionLog::starting(const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& line : lines()) {
        // Searching backwards from position 0 can match only at the very beginning, so this is a
        // prefix test that does not scan the line.
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
}

// Ends the log and returns its closing line of statistics, or an empty text if there is no file or
// no such line. Ending happens on each call, so a test asks for it once, after its other log
// checks.
std::string TestSessionLog::summary() {
    const auto path = log_.end(file_);
    ended_ = true;
    if (!path) return "";
    const std::string text = files::read(*path);
    const std::size_t at = text.find("Session stopped after ");
    if (at == std::string::npos) return "";
    // If no line break follows, the subtraction gives a number larger than what is left of the
    // text, and `substr` then stops at the end.
    return text.substr(at, text.find('\n', at) - at);
}

// ---- The line assembler

ScriptedUtterance says(std::string text) {
    ScriptedUtterance u;
    u.text = std::move(text);
    return u;
}

// Scripts `count` utterances, each with `speech` loud windows and 30 quiet ones. The silence, 30 ×
// 32 ms = 0.96 s, is there to close the utterance. With 20 loud windows one utterance takes 50,
// which is what the tests feed for it.
std::vector<float> utterances(int count, int speech) {
    std::vector<ScriptedVoiceDetector::Run> runs;
    for (int i = 0; i < count; ++i) {
        runs.push_back({0.9f, static_cast<std::size_t>(speech)});
        runs.push_back({0.1f, 30});
    }
    return ScriptedVoiceDetector::inRuns(runs);
}

AssemblerRig::AssemblerRig(std::vector<ScriptedUtterance> utterances, bool streams, std::vector<float> probabilities,
                           std::shared_ptr<ScriptedRecognizer> fallback, bool savesAudio)
    : recognizer(std::make_shared<ScriptedRecognizer>(std::move(utterances), streams)),
      voice(std::make_shared<ScriptedVoiceDetector>(std::move(probabilities))) {
    // The callback writes into the rig through `this`, so the rig has to stay at its address for
    // as long as the log is used.
    soundMinutes = std::make_shared<SoundMinuteLog>(
        [this](int minute, const std::string& line) { minuteLines.emplace_back(minute, line); });
    // The clock given here moves by `tick` on each reading and returns the time before the move.
    // With a clock at 10 and a tick of 0.5 two readings give 10 and 10.5, so a measured duration
    // depends on how often the assembler looks.
    LineAssembler::Context context{
        sessionLog.pipelineLog(),
        [this] { return clock.fetch_add(tick.load()); },
        [] { return Date(std::chrono::seconds(1'800'000'000)); },
        temp / "Caches" / "last-input.wav",
        temp / "Caches" / "empty-utterances",
    };
    assembler = std::make_unique<LineAssembler>(recognizer, voice, savesAudio, std::move(fallback), std::move(context));
}

// Pushes the audio in pieces of `chunk` samples, which need not fit the windows: 3 windows in
// pieces of 1000 are pushed as 1000 and 536. `chunk` must be at least 1, or the loop would not
// end.
std::vector<LineAssembler::Event> AssemblerRig::feed(int windows, std::size_t chunk) {
    std::vector<LineAssembler::Event> all;
    std::size_t left = static_cast<std::size_t>(windows) * 512;
    while (left > 0) {
        const std::size_t n = std::min(chunk, left);
        left -= n;
        // This reads the clock without moving it, so the number of pieces does not change the time
        // the assembler measures.
        auto events = assembler->push(std::vector<float>(n, 0.1f), clock.load(), false);
        all.insert(all.end(), events.begin(), events.end());
    }
    return withoutDiagnostics(std::move(all));
}

// The run takes the rig's pack and recorder as they are at this moment; set them before calling.
std::vector<LineAssembler::Event> AssemblerRig::start(SourceLanguage source, TargetLanguage target) {
    return withoutDiagnostics(assembler->start(CaptionRun{source, target, pack, timing, soundMinutes}));
}

std::vector<LineAssembler::Event> AssemblerRig::stop() { return withoutDiagnostics(assembler->stop()); }

// ---- The pipeline engine

EngineRig::EngineRig(std::vector<ScriptedUtterance> utterances, bool streams, std::vector<float> probabilities,
                     Options options, std::unique_ptr<TranslationStage> stage)
    : recognizer(std::make_shared<ScriptedRecognizer>(std::move(utterances), streams)) {
    // A detector from the options takes the place of the scripted one, and the probabilities are
    // then unused.
    std::shared_ptr<VoiceDetector> voice = options.voice;
    if (!voice) voice = std::make_shared<ScriptedVoiceDetector>(std::move(probabilities));
    // Unlike in the assembler rig, reading this clock does not move it. Durations are therefore 0
    // ms until a test changes `clock`.
    LineAssembler::Context context{
        sessionLog.pipelineLog(),
        [this] { return clock.load(); },
        [] { return Date(std::chrono::seconds(1'800'000'000)); },
        temp / "Caches" / "last-input.wav",
        temp / "Caches" / "empty-utterances",
    };
    auto assembler = std::make_unique<LineAssembler>(recognizer, voice, false, nullptr, std::move(context));
    // `translation` is set only for the stage made here. It is a plain pointer to an object that
    // the engine owns from now on, so it must not be used once the engine is gone, nor in a test
    // that brings its own stage.
    if (!stage) {
        auto scripted = std::make_unique<ScriptedTranslation>();
        translation = scripted.get();
        stage = std::move(scripted);
    }
    engine = std::make_shared<PipelineEngine>(
        std::move(assembler), std::move(stage), main,
        PipelineEngine::Context{sessionLog.pipelineLog(), [this] { return clock.load(); }, options.backlogLimitSamples,
                                nullptr});
    if (options.scripture) engine->setScriptureSteps(options.scripture);
}

EngineRig::~EngineRig() {
    // The engine goes first, while the other members still exist. Running the executor afterwards
    // clears what was queued for it before the rig's events and clocks are destroyed.
    engine.reset();
    main.runUntilIdle();
}

// The sink is set from a task on the main executor, the same place where events are delivered.
// Running the executor at once means that events sent after `listen` returns are collected.
void EngineRig::listen() {
    main.post([this] { engine->setOnEvent([this](const PipelineEngine::Event& event) { events.push_back(event); }); });
    main.runUntilIdle();
}

// Waits until recognition and translation have nothing left to do and their events are delivered.
// The result is taken last, after the executor has run the wait to its end.
void EngineRig::idle() {
    auto waited = spawn(main, engine->waitUntilIdle());
    main.runUntilIdle();
    waited.result();
}

// Builds the settings of one run from the rig's present state. Changing `pack` or `timing` later
// affects the next run, not one that was already started, which the tests with several sessions
// rely on.
CaptionRun EngineRig::run(SourceLanguage source, TargetLanguage target) const {
    return CaptionRun{source, target, pack, timing, soundMinutes};
}

// Pushes one window at a time and returns without waiting for recognition. The sample values are
// constant, as the scripted probabilities decide what counts as speech.
void EngineRig::feed(int windows) {
    for (int i = 0; i < windows; ++i) engine->push(std::vector<float>(512, 0.1f), false);
}

// Diagnostics follow the amount of audio and not the words, so leaving them out lets tests compare
// exact lists of events.
std::vector<LineAssembler::Event> withoutDiagnostics(std::vector<LineAssembler::Event> events) {
    std::erase_if(events,
                  [](const LineAssembler::Event& e) { return std::holds_alternative<LineAssembler::Diagnostics>(e); });
    return events;
}

// ---- Readable events

namespace {

// Shared by both kinds of events, so that a mismatch reads the same from the assembler and from
// the engine.
std::string mismatch(const FromLanguageCheck::Finding& finding) {
    return "mismatch: heard " + std::string(rawValue(finding.heard)) + " from " + std::string(rawValue(finding.from));
}

}  // namespace

std::string describe(const LineAssembler::Event& event) {
    // There is one function for each kind of event and none that takes them all, so a new kind
    // does not compile until it is given a description here.
    return std::visit(Overloaded{
                          [](const LineAssembler::Partial& e) { return "partial: " + e.text; },
                          [](const LineAssembler::Line& e) {
                              return "line: " + e.text + " (" + std::string(rawValue(e.source)) + "\u2192" +
                                     std::string(rawValue(e.target)) + ")" + (e.translates ? "" : " untranslated");
                          },
                          [](const LineAssembler::Interpreter& e) {
                              return "interpreter: " + e.text +
                                     (e.target ? " \u2192" + std::string(rawValue(*e.target)) : "");
                          },
                          [](const LineAssembler::Status& e) { return "status: " + e.text; },
                          [](const LineAssembler::Diagnostics&) { return std::string("diagnostics"); },
                          [](const LineAssembler::ScriptureLine& e) {
                              return "scripture: " + e.text + " | " + e.caption.value_or("-") + " | " + e.engine;
                          },
                          [](const LineAssembler::VerseNamed& e) { return "verse: " + e.mention.reference; },
                          [](const LineAssembler::FromMismatch& e) { return mismatch(e.finding); },
                      },
                      event);
}

std::vector<std::string> describe(const std::vector<LineAssembler::Event>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(describe(e));
    return out;
}

std::vector<LineAssembler::Line> linesOf(const std::vector<LineAssembler::Event>& events) {
    std::vector<LineAssembler::Line> out;
    for (const auto& e : events) {
        if (auto line = std::get_if<LineAssembler::Line>(&e)) out.push_back(*line);
    }
    return out;
}

// Replaces the ids, which differ in each run, by numbers in order of first appearance. The
// numbering starts anew for each list, so describing a part of the events can number the lines
// differently from describing them all.
std::vector<std::string> describe(const std::vector<PipelineEngine::Event>& events) {
    std::map<Uuid, int> numbers;
    auto number = [&](const Uuid& id) {
        // The size is read before the insertion, so the first id gets 0 + 1. For an id that is
        // already known nothing is inserted, and `it` leads to its old number.
        auto [it, added] = numbers.emplace(id, static_cast<int>(numbers.size()) + 1);
        return "#" + std::to_string(it->second);
    };
    std::vector<std::string> out;
    for (const auto& event : events) {
        using E = PipelineEngine::Event;
        std::visit(Overloaded{
                       [&](const E::Partial& e) { out.push_back("partial: " + e.text); },
                       [&](const E::Line& e) { out.push_back("line" + number(e.id) + ": " + e.text); },
                       [&](const E::Translated& e) {
                           std::string retries;
                           // Puts "; " between entries but not before the first: two retries read
                           // "completeness retry; context-leak retry: an earlier line", and none
                           // leaves an empty place between the commas. A missing fallback is
                           // written as "-".
                           for (const auto& r : e.detail.retries) retries += (retries.empty() ? "" : "; ") + r;
                           out.push_back("translated" + number(e.id) + ": " + e.caption + " [" + e.detail.translator +
                                         ", " + std::to_string(e.detail.milliseconds) + " ms, " + retries + ", " +
                                         e.detail.fallback.value_or("-") + "]");
                       },
                       [&](const E::Untranslated& e) { out.push_back("untranslated" + number(e.id)); },
                       [&](const E::Failed& e) { out.push_back("failed" + number(e.id)); },
                       [&](const E::Interpreter& e) { out.push_back("interpreter: " + e.text); },
                       [&](const E::Status& e) { out.push_back("status: " + e.text); },
                       [&](const E::Diagnostics&) {},
                       [&](const E::VerseNamed& e) { out.push_back("verse: " + e.mention.reference); },
                       [&](const E::FromMismatch& e) { out.push_back(mismatch(e.finding)); },
                   },
                   event.value);
    }
    return out;
}

// ---- The translation stage

void ScriptedTranslation::note(std::string call) const {
    // The lock is taken here, so the methods below call `note` before they take it themselves.
    // Calling it with the lock held would lock twice.
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(call));
}

// Notes the call, then gives the test's answer if there is one. Otherwise the caption is the text
// with the target in front, such as "en: 네.", from engine T1, which lets a test see which line a
// caption belongs to.
CaptionResult ScriptedTranslation::translate(const std::string& text, SourceLanguage from, TargetLanguage to,
                                             double at) {
    note("translate " + text + " " + std::string(rawValue(from)) + "\u2192" + std::string(rawValue(to)) + " at " +
         text::format("%.2f", at));
    Answer answer;
    {
        std::lock_guard guard(lock_);
        // The answer is copied under the lock and called without it. It may therefore throw, wait
        // or call this stage again without blocking a thread that changes settings or reads the
        // calls.
        answer = answer_;
        translatedWith_.push_back(text + " with " + (pack_ ? pack_->id : std::string("no pack")));
    }
    if (answer) return answer(text, from, to);
    CaptionResult result;
    result.text = std::string(rawValue(to)) + ": " + text;
    result.engine = "T1";
    return result;
}

std::string ScriptedTranslation::translateStandard(const std::string& text, TargetLanguage to) {
    note("standard " + text + " \u2192" + std::string(rawValue(to)));
    return text;
}

void ScriptedTranslation::warmStandard() { note("warm standard"); }

void ScriptedTranslation::warm(const LLMEngine& engine) { note("warm " + engine.name); }

// Steps down from the chosen engine to one that is installed. With high performance chosen and
// only the advanced engine present, the name is the advanced one's; with neither present, or with
// standard chosen, it is T1.
std::string ScriptedTranslation::workingEngine() const {
    std::lock_guard guard(lock_);
    if (engine_ == TranslationEngine::highPerformance && highPerformance_) return highPerformance_->name;
    if (engine_ != TranslationEngine::standard && advanced_) return advanced_->name;
    return "T1";
}

// The change is not noted among the calls. It shows in `translatedWith`, next to the text it was
// used for.
void ScriptedTranslation::setPack(std::shared_ptr<const LanguagePack> pack) {
    std::lock_guard guard(lock_);
    pack_ = std::move(pack);
}

std::shared_ptr<const LanguagePack> ScriptedTranslation::pack() const {
    std::lock_guard guard(lock_);
    return pack_;
}

std::vector<std::string> ScriptedTranslation::translatedWith() const {
    std::lock_guard guard(lock_);
    return translatedWith_;
}

void ScriptedTranslation::resetContext() { note("reset"); }

void ScriptedTranslation::refreshContext(TargetLanguage target, double at) {
    note("refresh " + std::string(rawValue(target)) + " at " + text::format("%.2f", at));
}

void ScriptedTranslation::addInterpretation(const std::string& text, TargetLanguage target, double at) {
    note("interpretation " + text + " \u2192" + std::string(rawValue(target)) + " at " + text::format("%.2f", at));
}

// The time is left out of the note, unlike for an interpretation, so tests of scripture lines need
// not know when the verse was heard.
void ScriptedTranslation::addScripture(const std::string& text, const std::string& caption, TargetLanguage target,
                                       double) {
    note("scripture " + text + " | " + caption + " \u2192" + std::string(rawValue(target)));
}

void ScriptedTranslation::rememberUntranslated(const std::string& text, TargetLanguage target) {
    note("remember " + text + " \u2192" + std::string(rawValue(target)));
}

std::optional<std::string> ScriptedTranslation::domainContext() const {
    std::lock_guard guard(lock_);
    return domain_;
}

// Noted because the engine calls it. A test that only wants a domain in place uses `setDomain`,
// which leaves the calls as they are.
void ScriptedTranslation::setDomainContext(std::optional<std::string> context) {
    note("domain " + context.value_or("none"));
    std::lock_guard guard(lock_);
    domain_ = std::move(context);
}

// The two texts tell a test which kind of sermon the engine asked for.
std::optional<std::string> ScriptedTranslation::sermonContext(bool interpreted) const {
    return interpreted ? "sermon, interpreted" : "sermon, plain";
}

// The pointer leads into this object and the lock is released on return, so it must not be used
// while another thread sets the engine.
const LLMEngine* ScriptedTranslation::advanced() const {
    std::lock_guard guard(lock_);
    return advanced_ ? &*advanced_ : nullptr;
}

void ScriptedTranslation::setAdvanced(LLMEngine engine) {
    note("advanced " + engine.name);
    std::lock_guard guard(lock_);
    advanced_ = std::move(engine);
}

void ScriptedTranslation::setHighPerformance(LLMEngine engine) {
    note("high performance " + engine.name);
    std::lock_guard guard(lock_);
    highPerformance_ = std::move(engine);
}

void ScriptedTranslation::setEngine(TranslationEngine engine) {
    note("engine " + std::string(rawValue(engine)));
    std::lock_guard guard(lock_);
    engine_ = engine;
}

// Only the fact is noted; the sermon itself is not kept.
void ScriptedTranslation::setPrep(std::shared_ptr<const PreparedSermon> prep) { note(prep ? "prep" : "no prep"); }

void ScriptedTranslation::setBible(std::shared_ptr<ScriptureMatcher> bible) {
    note(bible ? "bible" : "no bible");
    std::lock_guard guard(lock_);
    // Kept so that a test can check that both stages hold the same matcher.
    bible_ = std::move(bible);
}

void ScriptedTranslation::answer(Answer answer) {
    std::lock_guard guard(lock_);
    answer_ = std::move(answer);
}

void ScriptedTranslation::setDomain(std::optional<std::string> domain) {
    std::lock_guard guard(lock_);
    domain_ = std::move(domain);
}

std::vector<std::string> ScriptedTranslation::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

std::shared_ptr<ScriptureMatcher> ScriptedTranslation::bible() const {
    std::lock_guard guard(lock_);
    return bible_;
}

// ---- Scripture

ScriptedScripture::ScriptedScripture(bool queues, std::map<Language, std::string> chosen,
                                     std::map<Language, std::vector<std::string>> versions)
    : queues_(queues), chosen_(std::move(chosen)), versions_(std::move(versions)) {}

std::shared_ptr<HeardScripture> ScriptedScripture::heard() const { return opaque<HeardScripture>(); }

bool ScriptedScripture::queues() const {
    std::lock_guard guard(lock_);
    return queues_;
}

// Gives the chosen version if the language has it, otherwise the first in the list. With 개역개정 and
// 새번역 on hand, choosing 새번역 returns it and choosing WEB returns 개역개정. A language without versions
// has none, whatever was chosen.
std::optional<std::string> ScriptedScripture::captionVersion(Language language) const {
    std::lock_guard guard(lock_);
    auto versions = versions_.find(language);
    // An empty list is treated like a missing language, which keeps `front` below from being
    // called on it.
    if (versions == versions_.end() || versions->second.empty()) return std::nullopt;
    auto chosen = chosen_.find(language);
    if (chosen != chosen_.end() &&
        std::find(versions->second.begin(), versions->second.end(), chosen->second) != versions->second.end()) {
        return chosen->second;
    }
    return versions->second.front();
}

// Stores the choice without checking it, so a version the library lacks is accepted here and
// passed over by `captionVersion`.
void ScriptedScripture::choose(Language language, const std::string& version) {
    std::lock_guard guard(lock_);
    chosen_[language] = version;
}

std::optional<VerseMatch> ScriptedScripture::match(const std::string&) { return std::nullopt; }

void ScriptedScripture::echo(const std::string& message) {
    std::lock_guard guard(lock_);
    echoes_.push_back(message);
}

std::map<ScriptureMatcher::Language, std::string> ScriptedScripture::chosen() const {
    std::lock_guard guard(lock_);
    return chosen_;
}

std::vector<std::string> ScriptedScripture::echoes() const {
    std::lock_guard guard(lock_);
    return echoes_;
}

// Makes a new matcher on each call, so choices made on an earlier one are lost unless they are
// passed in again. The first flag has no effect here.
std::shared_ptr<ScriptureMatcher> ScriptedBibleLibrary::matcher(
    bool, std::map<ScriptureMatcher::Language, std::string> chosen, bool queues) const {
    return std::make_shared<ScriptedScripture>(queues, std::move(chosen), versions_);
}

// Returns the mentions of every key found in the text, key by key in sorted order. Matching is by
// plain substring and respects case, and neither the time nor what was heard before has any
// influence.
std::vector<ScriptureMention> ScriptedScriptureSteps::hear(HeardScripture&, const std::string& text, double,
                                                           const std::vector<std::string>&, const std::string&,
                                                           const std::set<int>&) const {
    std::vector<ScriptureMention> out;
    for (const auto& [key, mentions] : mentions_) {
        if (text.find(key) != std::string::npos) out.insert(out.end(), mentions.begin(), mentions.end());
    }
    return out;
}

std::optional<VerseReading> ScriptedScriptureSteps::readAloud(const std::string& text, double, const PreparedSermon*,
                                                              HeardScripture*, const LanguagePack&) const {
    // The marker in the text decides, so a test writes it into an utterance to have the line taken
    // for a repeated reading.
    if (text.find("(repeat)") == std::string::npos) return std::nullopt;
    VerseReading reading;
    reading.match = opaque<const VerseMatch>();
    reading.repeats = true;
    return reading;
}

}  // namespace cantavo::testing
