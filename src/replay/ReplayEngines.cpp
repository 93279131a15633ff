#include "replay/ReplayEngines.h"

#include "core/Folders.h"
#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "engines/EngineLoader.h"
#include "engines/EnhancedSpeechPreparation.h"
#include "engines/EnhancedWhisperRecognizer.h"
#include "engines/HighPerformanceChat.h"
#include "engines/LLMEngine.h"
#include "engines/SpeakerSeparation.h"
#include "engines/SpeakerTimeline.h"
#include "engines/WhisperRecognizer.h"
#include "language/LanguagePack.h"
#include "language/Vocabulary.h"
#include "pipeline/HeardScriptureMatcher.h"
#include "pipeline/PipelineEngine.h"
#include "pipeline/translation/CaptionTranslator.h"
#include "pipeline/translation/StandardEngine.h"
#include "pipeline/translation/TranslationStage.h"
#include "platform/speech/LinuxSpeechRuntime.h"
#include "platform/speech/SpeechRuntime.h"
#include "replay/ReplayPrep.h"
#include "scripture/BibleLibrary.h"
#include "scripture/HeardScripture.h"
#include "sermon/PreparedSermon.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

// "none" for no parts: a status line never ends in an empty value.
std::string joined(const std::vector<std::string>& parts) {
    if (parts.empty()) return "none";
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += ", ";
        text += part;
    }
    return text;
}

// The recognizer languages of the voices in recordings of a source: the preacher's, then the
// interpreter's.
std::vector<std::string> spokenLanguages(SourceLanguage source) {
    switch (source) {
        case SourceLanguage::autoDetect: return {"auto"};
        case SourceLanguage::english: return {"en-US"};
        case SourceLanguage::korean: return {"ko"};
        case SourceLanguage::koreanInterpreted: return {"ko", "en-US"};
        case SourceLanguage::englishInterpreted: return {"en-US", "ko"};
    }
    return {"auto"};
}

// A short line of each language captions are made from, to ask the standard engine with.
struct CaptionLanguage {
    std::string_view name;
    std::string_view sample;
};
std::vector<CaptionLanguage> captionLanguages(SourceLanguage source) {
    constexpr CaptionLanguage korean{"Korean", "\uC544\uBA58"};  // 아멘
    constexpr CaptionLanguage english{"English", "Amen"};
    switch (source) {
        case SourceLanguage::autoDetect: return {korean, english};
        case SourceLanguage::english:
        case SourceLanguage::englishInterpreted: return {english};
        case SourceLanguage::korean:
        case SourceLanguage::koreanInterpreted: return {korean};
    }
    return {korean, english};
}

}  // namespace

ReplayEngines::ReplayEngines(MainExecutor& main) : main_(main), runtime_(std::make_unique<LinuxSpeechRuntime>()) {
    ownDefaults_ = Settings::openFile(folders::settings() / "settings.json");
    preparation_ = std::make_unique<EnhancedSpeechPreparation>(
        main_,
        EnhancedSpeechPreparation::standardBehaviour(*runtime_, ModelCache(ModelCache::defaultRoot()), *ownDefaults_));
    ownLoader_ = std::make_unique<EngineLoader>(EngineLoader::standardSetup(*runtime_, *ownDefaults_, *preparation_));
    sources_ = {ownLoader_.get(), ownDefaults_.get(), &StandardEngine::apertium, std::nullopt};
}

ReplayEngines::ReplayEngines(MainExecutor& main, Sources sources) : main_(main), sources_(std::move(sources)) {}

ReplayEngines::~ReplayEngines() = default;

std::vector<std::string> ReplayEngines::vocabulary(const ReplayOptions& options, const Settings& defaults,
                                                   const PreparedSermon* prepared) {
    std::vector<std::string> terms = LanguagePack::current()->vocabulary;
    const std::size_t packTerms = terms.size();
    const auto extras = Vocabulary::extras(options.vocabularyExtras.value_or(Vocabulary::savedExtras(defaults)));
    terms.insert(terms.end(), extras.begin(), extras.end());
    if (!prepared) return terms;
    // The sermon's own terms come first among the extras, so that the limit drops the others first.
    std::string text;
    for (const auto& term : prepared->terms) text += term + "\n";
    for (std::size_t i = packTerms; i < terms.size(); ++i) text += terms[i] + "\n";
    terms.resize(packTerms);
    const auto combined = Vocabulary::extras(text);
    terms.insert(terms.end(), combined.begin(), combined.end());
    return terms;
}

void ReplayEngines::requireRecognition(StreamingRecognizerModel& model, SourceLanguage source) {
    // The engine itself answers: a session in a language it does not recognize is refused with its
    // reason, which names what is missing.
    for (const auto& language : spokenLanguages(source)) model.makeSession(language, std::nullopt);
}

std::vector<std::string> ReplayEngines::missingPairs(const StandardEngine& standard, SourceLanguage source,
                                                     TargetLanguage target) {
    std::vector<std::string> missing;
    for (const auto& language : captionLanguages(source)) {
        try {
            standard.translate(std::string(language.sample), target);
        } catch (const StandardEngine::NoEngine& error) {
            missing.push_back(error.description());
        } catch (const std::exception&) {
            // An engine that is there but fails on this line fails or recovers on the real ones.
        }
    }
    return missing;
}

Replay::Load ReplayEngines::load() {
    return [this](ReplayOptions& options, const ReplayConsole& console) { return loadEngine(options, console); };
}

Task<ReplayEngine> ReplayEngines::loadEngine(ReplayOptions& options, ReplayConsole console) {
    EngineLoader& loader = *sources_.loader;
    EngineLoader::Status status = [console](const std::string& text) { console.status(text); };

    auto asr = co_await loader.speech(status);
    // A run whose recognizer stays this one cannot go on when it cannot hear the recordings'
    // language: every line would be lost.
    if (!options.useWhisper && !options.useWhisperASR) requireRecognition(*asr, options.source);
    auto vad = co_await loader.voiceDetection(status);

    std::optional<LLMEngine> chat;
    if (!options.useMADLAD && options.useHighPerformance) {
        std::shared_ptr<HighPerformanceChat> model;
        if (options.t3Model && !options.t3Model->checked())
            model = co_await loader.highPerformanceFromFolder(options.t3Model->name, status);
        else model = co_await loader.highPerformanceTranslation(status);
        chat = LLMEngine::highPerformance(std::move(model));
    } else if (!options.useMADLAD) {
        // The advanced tier is the default, not a request: where no runtime here runs its model,
        // the run goes on with the standard engine and its outputs say T1.
        std::shared_ptr<ChatModel> model;
        try {
            model = co_await loader.advancedTranslation(status);
        } catch (const EngineLoader::Unavailable& unavailable) {
            console.status(unavailable.description() + " Translating with the standard engine (T1) instead.");
            options.useMADLAD = true;
        }
        if (model) chat = LLMEngine::gemma(std::move(model));
    }

    status(loadingStatus(Engine::translation));
    StandardEngine standard = sources_.standard();
    if (!chat) {
        // Said now, not found out line by line: each line of such a pair reads "(translation failed)".
        for (const auto& missing : missingPairs(standard, options.source, options.target))
            console.status(missing + ": its lines will read \"(translation failed)\".");
    }
    auto translator = std::make_unique<CaptionTranslator>(
        std::move(standard), chat, options.useMADLAD ? TranslationEngine::standard : TranslationEngine::advanced);
    ReplayEngine engine;
    auto pipeline = PipelineEngine::make(std::move(asr), std::move(translator), std::move(vad), main_);

    if (options.useWhisper) {
        // The enhanced load is called itself, not wrapped in its own shared load, which would wait
        // for itself.
        auto model = co_await loader.enhancedWhisperSpeech(
            status,
            "Preparing the enhanced speech recognition engine (first start after an update, about 2 minutes)\u2026");
        auto recognizer = std::make_shared<EnhancedWhisperRecognizer>(std::move(model));
        recognizer->usesPrompt = options.usesPrompt;
        recognizer->languageSplit = options.languageSplit;
        if (options.useVoices) {
            console.status("Loading the speaker voice engine\u2026");
            throw Error("The speaker voice engine cannot run on this computer: no runtime here can run its model.");
        } else if (options.useSpeakers) {
            console.status("Loading the speaker diarization engine\u2026");
            auto diarizer = co_await loader.speakerSeparation([](const std::string&) {});
            auto timeline = SpeakerTimeline::sessions(std::move(diarizer))();
            engine.speakers = timeline;
            recognizer->speakers = timeline;
        } else {
            recognizer->separation =
                std::make_shared<SpeakerSeparation>(main_, SpeakerSeparation::throughLoader(loader));
        }
        pipeline->setRecognizer(recognizer);
    } else if (options.useWhisperASR) {
        pipeline->setRecognizer(std::make_shared<WhisperRecognizer>(co_await loader.whisperSpeech(status)));
    }

    std::shared_ptr<const PreparedSermon> prepared;
    if (options.prep) {
        // Read again now that the --pack pack is in place; an empty preparation is not given.
        prepared = std::make_shared<const PreparedSermon>(
            PreparedSermon::make(readPrepFile(*options.prep, options.prep->string()), *LanguagePack::current()));
        if (prepared->hasContent()) {
            pipeline->setSermonPrep(prepared);
            console.status("Sermon prep: " + prepared->summary());
        }
    }

    pipeline->setVocabulary(vocabulary(options, *sources_.defaults, prepared.get()));

    engine.pipeline = pipeline;
    auto folders = BibleLibrary::folders(folders::documents(), std::nullopt);
    auto bible = std::make_shared<const BibleLibrary>(folders, sources_.bundledBible,
                                                      [console](const std::string& line) { console.status(line); });
    engine.bible = std::make_shared<HeardScriptureMatcher::Library>(bible);
    pipeline->useBible(engine.bible, options.bibleLookup, options.bibleKorean, options.bibleEnglish, false);
    // What the Bible lookup would write to a session log goes to the console.
    HeardScripture::setEcho([console](const std::string& line) { console.status(line); });
    std::vector<std::string> shown;
    if (const auto& matcher = pipeline->bible()) {
        for (auto language : {ScriptureMatcher::Language::korean, ScriptureMatcher::Language::english}) {
            if (auto version = matcher->captionVersion(language)) shown.push_back(*version);
        }
    }
    console.status(std::string("Bible Lookup: ") + (options.bibleLookup ? "on" : "off") +
                   "; files: " + bible->summary() + "; shown: " + joined(shown));

    console.status("Warming up\u2026");
    co_await pipeline->warmUp();
    co_return engine;
}

}  // namespace cantavo
