#include "assembly/EngineAssembly.h"

#include "checks/SoundMinuteLog.h"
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
#include "scripture/BibleLibrary.h"
#include "sermon/PreparedSermon.h"

namespace cantavo {
namespace {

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

EngineAssembly::EngineAssembly(MainExecutor& main) : main_(main), runtime_(std::make_unique<LinuxSpeechRuntime>()) {
    ownDefaults_ = Settings::openFile(folders::settings() / "settings.json");
    sources_ = {nullptr, ownDefaults_.get(), &StandardEngine::apertium, std::nullopt};
}

EngineAssembly::EngineAssembly(MainExecutor& main, Sources sources) : main_(main), sources_(std::move(sources)) {}

EngineAssembly::~EngineAssembly() = default;

void EngineAssembly::makeLoader(const EngineChoices& choices) {
    preparation_ = std::make_unique<EnhancedSpeechPreparation>(
        main_, EnhancedSpeechPreparation::standardBehaviour(*runtime_, ModelCache(ModelCache::defaultRoot()),
                                                            *ownDefaults_, choices.speechOnGPU));
    auto setup = EngineLoader::standardSetup(*runtime_, *ownDefaults_, *preparation_);
    setup.speechOnGPU = choices.speechOnGPU;
    if (choices.highPerformanceRepository) setup.highPerformanceRepository = *choices.highPerformanceRepository;
    ownLoader_ = std::make_unique<EngineLoader>(std::move(setup));
    sources_.loader = ownLoader_.get();
}

std::vector<std::string> EngineAssembly::vocabulary(const LanguagePack& pack, const std::optional<std::string>& extras,
                                                    const Settings& defaults, const PreparedSermon* prepared) {
    std::vector<std::string> terms = pack.vocabulary;
    const std::size_t packTerms = terms.size();
    const auto chosen = Vocabulary::extras(extras.value_or(Vocabulary::savedExtras(defaults)), pack);
    terms.insert(terms.end(), chosen.begin(), chosen.end());
    if (!prepared) return terms;
    // The sermon's own terms come first among the extras, so that the limit drops the others first.
    std::string text;
    for (const auto& term : prepared->terms) text += term + "\n";
    for (std::size_t i = packTerms; i < terms.size(); ++i) text += terms[i] + "\n";
    terms.resize(packTerms);
    const auto combined = Vocabulary::extras(text, pack);
    terms.insert(terms.end(), combined.begin(), combined.end());
    return terms;
}

void EngineAssembly::requireRecognition(StreamingRecognizerModel& model, SourceLanguage source) {
    // The engine itself answers: a session in a language it does not recognize is refused with its
    // reason, which names what is missing.
    for (const auto& language : spokenLanguages(source)) model.makeSession(language, std::nullopt);
}

std::vector<std::string> EngineAssembly::missingPairs(const StandardEngine& standard, SourceLanguage source,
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

Task<CaptionEngines> EngineAssembly::load(EngineChoices choices, Outlets outlets) {
    if (!sources_.loader) makeLoader(choices);
    EngineLoader& loader = *sources_.loader;
    const std::shared_ptr<const LanguagePack> pack =
        choices.pack ? choices.pack : std::make_shared<const LanguagePack>();
    const Status say = outlets.status ? outlets.status : Status([](const std::string&) {});
    EngineLoader::Status status = say;

    auto asr = co_await loader.speech(status);
    // A session whose recognizer stays this one cannot go on when it cannot hear the spoken
    // language: every line would be lost.
    const bool standardHears = choices.speech == SpeechEngine::standard && !choices.plainWhisper;
    if (standardHears) requireRecognition(*asr, choices.source);
    auto vad = co_await loader.voiceDetection(status);

    CaptionEngines engines;
    engines.pack = pack;
    engines.translation = choices.translation;
    std::optional<LLMEngine> chat;
    if (choices.translation == TranslationEngine::highPerformance) {
        std::shared_ptr<HighPerformanceChat> model;
        if (choices.highPerformanceFolder)
            model = co_await loader.highPerformanceFromFolder(*choices.highPerformanceFolder, status);
        else model = co_await loader.highPerformanceTranslation(status);
        chat = LLMEngine::highPerformance(std::move(model));
    } else if (choices.translation == TranslationEngine::advanced) {
        // Advanced is the default, not a request: where no runtime here runs its model, the
        // session goes on with the standard engine and says so.
        std::shared_ptr<ChatModel> model;
        try {
            model = co_await loader.advancedTranslation(status);
        } catch (const EngineLoader::Unavailable& unavailable) {
            say(unavailable.description() + " Translating with the standard engine (T1) instead.");
            engines.translation = TranslationEngine::standard;
        }
        if (model) chat = LLMEngine::gemma(std::move(model));
    }

    status(loadingStatus(Engine::translation));
    StandardEngine standard = sources_.standard();
    if (!chat) {
        // Said now, not found out line by line: each line of such a pair reads "(translation failed)".
        for (const auto& missing : missingPairs(standard, choices.source, choices.target))
            say(missing + ": its lines will read \"(translation failed)\".");
    }
    // A high-performance model sits in the translator's advanced place and runs as its advanced engine.
    auto translator = std::make_unique<CaptionTranslator>(
        std::move(standard), chat,
        engines.translation == TranslationEngine::standard ? TranslationEngine::standard : TranslationEngine::advanced,
        pack);
    auto context = PipelineEngine::Context::standard();
    context.echo = outlets.echo;
    auto recognition = LineAssembler::Context::standard();
    if (outlets.soundMinutes) {
        engines.soundMinutes = outlets.soundMinutes;
        recognition.soundMinutes = engines.soundMinutes.get();
    }
    auto pipeline = PipelineEngine::make(std::move(asr), std::move(translator), std::move(vad), main_,
                                         std::move(context), std::move(recognition));

    if (choices.speech == SpeechEngine::whisper) {
        // The enhanced load is called itself, not wrapped in its own shared load, which would wait
        // for itself.
        auto model = co_await loader.enhancedWhisperSpeech(
            status,
            "Preparing the enhanced speech recognition engine (first start after an update, about 2 minutes)\u2026");
        auto recognizer = std::make_shared<EnhancedWhisperRecognizer>(std::move(model));
        recognizer->usesPrompt = choices.usesPrompt;
        recognizer->languageSplit = choices.languageSplit;
        switch (choices.speakers) {
            case EngineChoices::Speakers::voices:
                say("Loading the speaker voice engine\u2026");
                throw Error("The speaker voice engine cannot run on this computer: no runtime here can run its model.");
            case EngineChoices::Speakers::diarizer: {
                say("Loading the speaker diarization engine\u2026");
                auto diarizer = co_await loader.speakerSeparation([](const std::string&) {});
                auto timeline = SpeakerTimeline::sessions(std::move(diarizer))();
                engines.speakers = timeline;
                recognizer->speakers = timeline;
                break;
            }
            case EngineChoices::Speakers::separation:
                recognizer->separation =
                    std::make_shared<SpeakerSeparation>(main_, SpeakerSeparation::throughLoader(loader));
                break;
        }
        pipeline->setRecognizer(recognizer);
    } else if (choices.plainWhisper) {
        pipeline->setRecognizer(std::make_shared<WhisperRecognizer>(co_await loader.whisperSpeech(status)));
    }

    std::shared_ptr<const PreparedSermon> prepared;
    if (choices.prep) {
        // An empty preparation is not given; its (empty) terms still make the vocabulary.
        prepared = std::make_shared<const PreparedSermon>(PreparedSermon::make(*choices.prep, *pack));
        if (prepared->hasContent()) {
            pipeline->setSermonPrep(prepared);
            say("Sermon prep: " + prepared->summary());
            engines.prepared = prepared;
        }
    }

    pipeline->setVocabulary(vocabulary(*pack, choices.vocabularyExtras, *sources_.defaults, prepared.get()));

    engines.pipeline = pipeline;
    auto folders = BibleLibrary::folders(folders::documents(), choices.bible.group);
    auto bible = std::make_shared<const BibleLibrary>(folders, sources_.bundledBible, outlets.echo);
    engines.bible = std::make_shared<HeardScriptureMatcher::Library>(bible, pack, outlets.echo);
    const auto& chosen = choices.bible;
    pipeline->useBible(engines.bible, chosen.on, chosen.korean, chosen.english, chosen.queues);
    std::vector<std::string> shown;
    if (const auto& matcher = pipeline->bible()) {
        for (auto language : {ScriptureMatcher::Language::korean, ScriptureMatcher::Language::english}) {
            if (auto version = matcher->captionVersion(language)) shown.push_back(*version);
        }
    }
    say(std::string("Bible Lookup: ") + (chosen.on ? "on" : "off") + "; files: " + bible->summary() +
        "; shown: " + joined(shown));

    say("Warming up\u2026");
    co_await pipeline->warmUp();
    co_return engines;
}

}  // namespace cantavo
