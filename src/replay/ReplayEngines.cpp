/*
 * Turns replay options into engine choices and has the engine assembly load them. The function
 * from load() is what a run calls; it forwards to loadEngine, which builds the choices, awaits the
 * assembly and writes a changed translation tier back into the options.
 */
#include "replay/ReplayEngines.h"

#include "replay/ReplayPrep.h"

namespace cantavo {

ReplayEngines::ReplayEngines(MainExecutor& main) : assembly_(main) {}

ReplayEngines::ReplayEngines(MainExecutor& main, EngineAssembly::Sources sources)
    : assembly_(main, std::move(sources)) {}

Replay::Load ReplayEngines::load() {
    // The lambda keeps a bare pointer to this object, which must therefore outlive the run's use
    // of it.
    return [this](ReplayOptions& options, std::shared_ptr<const LanguagePack> pack, const ReplayConsole& console) {
        return loadEngine(options, std::move(pack), console);
    };
}

EngineChoices ReplayEngines::choices(const ReplayOptions& options, std::shared_ptr<const LanguagePack> pack) {
    EngineChoices choices;
    // An option that is not set leaves the default of EngineChoices in place, here and below.
    if (options.useWhisper) choices.speech = SpeechEngine::whisper;
    choices.plainWhisper = options.useWhisperASR;
    choices.usesPrompt = options.usesPrompt;
    choices.languageSplit = options.languageSplit;
    // Voices win when both speaker options are set, as MADLAD does over high performance below.
    if (options.useVoices) choices.speakers = EngineChoices::Speakers::voices;
    else if (options.useSpeakers) choices.speakers = EngineChoices::Speakers::diarizer;
    choices.source = options.source;
    choices.target = options.target;
    if (options.useMADLAD) choices.translation = TranslationEngine::standard;
    else if (options.useHighPerformance) choices.translation = TranslationEngine::highPerformance;
    if (options.t3Model) {
        // A checked model is passed on by repository name, the other kind as a local folder path.
        if (options.t3Model->checked()) choices.highPerformanceRepository = options.t3Model->name;
        else choices.highPerformanceFolder = options.t3Model->name;
    }
    if (options.speechGpu) choices.speechOnGPU = true;
    choices.pack = std::move(pack);
    choices.bible.on = options.bibleLookup;
    choices.bible.korean = options.bibleKorean;
    choices.bible.english = options.bibleEnglish;
    if (options.prep) choices.prep = readPrepFile(*options.prep, options.prep->string());
    choices.vocabularyExtras = options.vocabularyExtras;
    return choices;
}

Task<ReplayEngine> ReplayEngines::loadEngine(ReplayOptions& options, std::shared_ptr<const LanguagePack> pack,
                                             ReplayConsole console) {
    // The lambda owns a copy of the console, so the outlets can keep it beyond this call.
    const auto print = [console](const std::string& line) { console.status(line); };
    EngineAssembly::Outlets outlets;
    outlets.status = print;
    // What the Bible lookup would write to a session log also goes to the console.
    outlets.echo = print;
    ReplayEngine engine = co_await assembly_.load(choices(options, std::move(pack)), std::move(outlets));
    // The options are the caller's own, so the change reaches the replays and outputs that follow.
    if (engine.translation == TranslationEngine::standard) options.useMADLAD = true;
    co_return engine;
}

}  // namespace cantavo
