/*
 * Turns a session's choices into a warmed-up pipeline in one pass through load(), or gives the
 * same engines out singly through the closures of loads(). Both ways take their models from one
 * loader, made on first need unless the caller gave one, and meet in makePipeline(). load() then
 * puts in another recognizer where one was chosen, hands over the sermon preparation, vocabulary
 * and Bible, and warms up last. The closures of loads() rely on the loader, Korean recovery and
 * speaker separation that loads() sets up before it returns. The loads are coroutines holding
 * pointers into this object, so it must outlive them.
 */
#include "assembly/EngineAssembly.h"

#include "core/Folders.h"
#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "engines/EngineLoader.h"
#include "engines/EnhancedSpeechPreparation.h"
#include "engines/EnhancedWhisperRecognizer.h"
#include "engines/HighPerformanceChat.h"
#include "engines/KoreanRecovery.h"
#include "engines/LLMEngine.h"
#include "engines/NemotronRecognizer.h"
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
    // Reached only by a value that no case names; it is treated like autoDetect.
    return {korean, english};
}

// Coroutines of their own, not lambdas with captures: a load outlives the loads that started it.
Task<LLMEngine> loadAdvanced(EngineLoader& loader, EngineLoads::Status status) {
    // The status is a by-value parameter, so it lives in the coroutine's own frame across the
    // wait. The loader is a reference and has to outlive the load.
    co_return LLMEngine::gemma(co_await loader.advancedTranslation(std::move(status)));
}

Task<LLMEngine> loadHighPerformance(EngineLoader& loader, EngineLoads::Status status) {
    co_return LLMEngine::highPerformance(co_await loader.highPerformanceTranslation(std::move(status)));
}

}  // namespace

EngineAssembly::EngineAssembly(MainExecutor& main) : main_(main), runtime_(std::make_unique<LinuxSpeechRuntime>()) {
    ownDefaults_ = Settings::openFile(folders::settings() / "settings.json");
    runtimeDefaults_ = ownDefaults_.get();
    // The null loader is the sign for loader() to make one on the first load, when the choices it
    // depends on are known.
    sources_ = {nullptr, runtimeDefaults_, &StandardEngine::apertium, std::nullopt};
}

// The settings store is kept as a plain pointer, not owned, so the caller must keep it alive as
// long as this object.
EngineAssembly::EngineAssembly(MainExecutor& main, Settings& defaults)
    : main_(main), runtime_(std::make_unique<LinuxSpeechRuntime>()), runtimeDefaults_(&defaults) {
    sources_ = {nullptr, runtimeDefaults_, &StandardEngine::apertium, std::nullopt};
}

// Here runtime_ and runtimeDefaults_ stay null, and makeLoader() dereferences both. The sources
// given must therefore hold a loader, so that makeLoader() is not reached.
EngineAssembly::EngineAssembly(MainExecutor& main, Sources sources) : main_(main), sources_(std::move(sources)) {}

// Defined here because the header only forward-declares the types its unique_ptr members delete.
// Members go in reverse order of declaration, so the loader is destroyed before the preparation
// and the runtime it was set up with.
EngineAssembly::~EngineAssembly() = default;

void EngineAssembly::makeLoader(const EngineChoices& choices) {
    // The preparation comes first because the loader's setup below takes it by reference. Both get
    // the same speechOnGPU choice.
    preparation_ = std::make_unique<EnhancedSpeechPreparation>(
        main_, EnhancedSpeechPreparation::standardBehaviour(*runtime_, ModelCache(ModelCache::defaultRoot()),
                                                            *runtimeDefaults_, choices.speechOnGPU));
    auto setup = EngineLoader::standardSetup(*runtime_, *runtimeDefaults_, *preparation_);
    setup.speechOnGPU = choices.speechOnGPU;
    // Without a repository choice the standard setup's own value stays.
    if (choices.highPerformanceRepository) setup.highPerformanceRepository = *choices.highPerformanceRepository;
    ownLoader_ = std::make_unique<EngineLoader>(std::move(setup));
    sources_.loader = ownLoader_.get();
}

// The choices count only on the call that makes the loader; later calls return that same loader
// whatever they pass. After loads(), which passes default choices, a load() on the same assembly
// uses the loader made from those defaults.
EngineLoader& EngineAssembly::loader(const EngineChoices& choices) {
    if (!sources_.loader) makeLoader(choices);
    return *sources_.loader;
}

std::shared_ptr<PipelineEngine> EngineAssembly::makePipeline(std::shared_ptr<StreamingRecognizerModel> asr,
                                                             std::unique_ptr<TranslationStage> translator,
                                                             std::shared_ptr<VoiceActivityModel> vad,
                                                             const Outlets& outlets) {
    auto context = PipelineEngine::Context::standard();
    // This is how the replay's echo reaches the pipeline's own lines; an empty echo is passed on
    // as it is.
    context.echo = outlets.echo;
    return PipelineEngine::make(std::move(asr), std::move(translator), std::move(vad), main_, std::move(context),
                                LineAssembler::Context::standard());
}

// The enhanced load is called itself, not wrapped in a shared load of its own, which would wait
// for itself.
Task<std::shared_ptr<EnhancedWhisperRecognizer>> EngineAssembly::loadEnhancedRecognizer(EngineLoader& loader,
                                                                                        EngineLoads::Status status) {
    auto model = co_await loader.enhancedWhisperSpeech(
        std::move(status),
        "Preparing the enhanced speech recognition engine (first start after an update, about 2 minutes)\u2026");
    co_return std::make_shared<EnhancedWhisperRecognizer>(std::move(model));
}

EngineLoads EngineAssembly::loads(Outlets outlets) {
    // Makes the loader now, since loadBase() and loadEnhancedSpeech() dereference sources_.loader
    // without a check.
    EngineLoader& models = loader(EngineChoices{});
    // Made once, so a second call to loads() hands out closures that work with the same recovery
    // and separation objects.
    if (!koreanRecovery_) {
        const Settings* settings = sources_.defaults;
        // Captures the store, not the setting's present value, so the setting is read anew
        // whenever the recovery asks.
        koreanRecovery_ = std::make_shared<KoreanRecovery>([settings] { return KoreanRecovery::isEnabled(*settings); });
        speakerSeparation_ = std::make_shared<SpeakerSeparation>(main_, SpeakerSeparation::throughLoader(models));
    }
    EngineLoads loads;
    // The outlets are copied into the closure because the caller's may be gone when the load is
    // started.
    loads.base = [this, outlets](std::optional<LLMEngine> advanced, TranslationEngine tier,
                                 std::shared_ptr<const LanguagePack> pack, EngineLoads::Status status) {
        return loadBase(std::move(advanced), tier, std::move(pack), std::move(status), outlets);
    };
    EngineLoader* loader = &models;
    loads.advanced = [loader](EngineLoads::Status status) { return loadAdvanced(*loader, std::move(status)); };
    loads.highPerformance = [loader](EngineLoads::Status status) {
        return loadHighPerformance(*loader, std::move(status));
    };
    loads.enhancedSpeech = [this](EngineLoads::Status status) { return loadEnhancedSpeech(std::move(status)); };
    loads.highPerformanceFiles = [loader](EngineLoads::Status status) {
        return loader->highPerformanceFiles(std::move(status));
    };
    // Unlike enhancedSpeech, this gives the bare model instead of a configured recognizer, and the
    // caller words the preparing line.
    loads.enhancedPipeline = [loader](EngineLoads::Status status, std::string preparing) {
        return loader->enhancedWhisperSpeech(std::move(status), std::move(preparing));
    };
    loads.enhancedOnGPU = [loader] { return loader->enhancedOnGPU(); };
    return loads;
}

// The streaming recognizer, the standard engine, the voice detector; the first failure ends the
// load with its error.
Task<EngineLoads::BaseParts> EngineAssembly::loadBase(std::optional<LLMEngine> advanced, TranslationEngine tier,
                                                      std::shared_ptr<const LanguagePack> pack,
                                                      EngineLoads::Status status, Outlets outlets) {
    EngineLoader& models = *sources_.loader;
    // A null pack becomes an empty one, so the translator below is given a pack in either case.
    if (!pack) pack = std::make_shared<const LanguagePack>();
    // The status is copied, not moved, here: two more steps below still report through it.
    auto asr = co_await models.speech(status);
    status(loadingStatus(Engine::translation));
    StandardEngine standard = sources_.standard();
    auto vad = co_await models.voiceDetection(status);
    auto translator = std::make_unique<CaptionTranslator>(std::move(standard), std::move(advanced), tier, pack);
    EngineLoads::BaseParts parts;
    // Must come before the next line, which moves asr away. The recognizer and the pipeline are
    // given the same loaded model, not one each.
    parts.standardSpeech = std::make_shared<NemotronRecognizer>(asr);
    parts.pipeline = makePipeline(std::move(asr), std::move(translator), std::move(vad), outlets);
    co_return parts;
}

Task<std::shared_ptr<Recognizer>> EngineAssembly::loadEnhancedSpeech(EngineLoads::Status status) {
    auto recognizer = co_await loadEnhancedRecognizer(*sources_.loader, std::move(status));
    recognizer->usesPrompt = false;
    recognizer->recovery = koreanRecovery_;
    recognizer->separation = speakerSeparation_;
    co_return recognizer;
}

// Works in two passes when there is a prepared sermon. With pack terms A and B, extra C and sermon
// term D, the list is first A, B, C; the text becomes D then C; the list is cut back to A, B; and
// the terms Vocabulary::extras takes from the text follow, giving A, B, D, C when it keeps both.
std::vector<std::string> EngineAssembly::vocabulary(const LanguagePack& pack, const std::optional<std::string>& extras,
                                                    const Settings& defaults, const PreparedSermon* prepared) {
    std::vector<std::string> terms = pack.vocabulary;
    const std::size_t packTerms = terms.size();
    // The saved extras count only when the caller gave none; given text replaces them and is not
    // added to them.
    const auto chosen = Vocabulary::extras(extras.value_or(Vocabulary::savedExtras(defaults)), pack);
    terms.insert(terms.end(), chosen.begin(), chosen.end());
    if (!prepared) return terms;
    // The sermon's own terms come first among the extras, so that the limit drops the others first.
    std::string text;
    for (const auto& term : prepared->terms) text += term + "\n";
    for (std::size_t i = packTerms; i < terms.size(); ++i) text += terms[i] + "\n";
    // The extras are already in the text, so they are taken off here; otherwise they would stand
    // in the list twice.
    terms.resize(packTerms);
    const auto combined = Vocabulary::extras(text, pack);
    terms.insert(terms.end(), combined.begin(), combined.end());
    return terms;
}

// Stops at the first language the model refuses, by letting its exception through; returning
// normally means that every language of the source was accepted.
void EngineAssembly::requireRecognition(StreamingRecognizerModel& model, SourceLanguage source) {
    // The engine itself answers, with its reason, which names what is missing.
    for (const auto& language : Recognizer::spokenLanguages(source)) model.requireLanguage(language);
}

// Finds gaps by really translating a sample line and looking at how it fails. An autoDetect source
// tries two lines, so up to two entries can come back; an English or Korean source tries one.
std::vector<std::string> EngineAssembly::missingPairs(const StandardEngine& standard, SourceLanguage source,
                                                      TargetLanguage target) {
    std::vector<std::string> missing;
    for (const auto& language : captionLanguages(source)) {
        try {
            // The translation itself is dropped; only whether NoEngine is thrown matters.
            standard.translate(std::string(language.sample), target);
        } catch (const StandardEngine::NoEngine& error) {
            missing.push_back(error.description());
        } catch (const std::exception&) {
            // An engine that is there but fails on this line fails or recovers on the real ones.
        }
    }
    return missing;
}

// The parameters are taken by value because the coroutine goes on using them after it has been
// suspended.
Task<CaptionEngines> EngineAssembly::load(EngineChoices choices, Outlets outlets) {
    // Written with this-> because the local reference has the method's name and already hides it
    // in its own initializer.
    EngineLoader& loader = this->loader(choices);
    const std::shared_ptr<const LanguagePack> pack =
        choices.pack ? choices.pack : std::make_shared<const LanguagePack>();
    // An absent status becomes a function that does nothing, so the steps below can report without
    // checking.
    const Status say = outlets.status ? outlets.status : Status([](const std::string&) {});
    EngineLoader::Status status = say;

    auto asr = co_await loader.speech(status);
    // A session whose recognizer stays this one cannot go on when it cannot hear the spoken
    // language: every line would be lost.
    const bool standardHears = choices.speech == SpeechEngine::standard && !choices.plainWhisper;
    // Checked before any other model is loaded, so an unusable session fails early, and before asr
    // is moved into the pipeline. With a Whisper recognizer chosen the check is skipped, since
    // setRecognizer() replaces this one further down.
    if (standardHears) requireRecognition(*asr, choices.source);
    auto vad = co_await loader.voiceDetection(status);

    CaptionEngines engines;
    engines.pack = pack;
    engines.translation = choices.translation;
    std::optional<LLMEngine> chat;
    // This tier was asked for by name, so nothing is caught here: a model that cannot load ends
    // the whole load with its error.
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
            // Only Unavailable leads to the fallback; another kind of error from the advanced load
            // still ends the session's load.
            say(unavailable.description() + " Translating with the standard engine (T1) instead.");
            // Changes the tier the caller gets back and the one the translator is built with
            // below. The model stays null, so no chat engine is made.
            engines.translation = TranslationEngine::standard;
        }
        if (model) chat = LLMEngine::gemma(std::move(model));
    }

    status(loadingStatus(Engine::translation));
    StandardEngine standard = sources_.standard();
    // Without a chat engine the standard one is all there is, so its missing pairs are worth a
    // warning. The load still goes on.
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
    auto pipeline = makePipeline(std::move(asr), std::move(translator), std::move(vad), outlets);

    // The enhanced recognizer takes precedence: plainWhisper is looked at only when this speech
    // engine was not chosen.
    if (choices.speech == SpeechEngine::whisper) {
        auto recognizer = co_await loadEnhancedRecognizer(loader, status);
        recognizer->usesPrompt = choices.usesPrompt;
        recognizer->languageSplit = choices.languageSplit;
        switch (choices.speakers) {
            case EngineChoices::Speakers::voices:
                say("Loading the speaker voice engine\u2026");
                // Ends the load with this error instead of going on without speaker labels.
                throw Error("The speaker voice engine cannot run on this computer: no runtime here can run its model.");
            case EngineChoices::Speakers::diarizer: {
                say("Loading the speaker diarization engine\u2026");
                // The loader's own progress lines are dropped here; the line above is the one the
                // operator sees.
                auto diarizer = co_await loader.speakerSeparation([](const std::string&) {});
                // sessions() gives back a maker of timelines, which is called at once because this
                // load needs a single one.
                auto timeline = SpeakerTimeline::sessions(std::move(diarizer))();
                // The caller and the recognizer get the same timeline object, so what one records
                // in it the other can see.
                engines.speakers = timeline;
                recognizer->speakers = timeline;
                break;
            }
            case EngineChoices::Speakers::separation:
                // A separation of this load's own, not the shared one that loads() keeps for its
                // recognizers.
                recognizer->separation =
                    std::make_shared<SpeakerSeparation>(main_, SpeakerSeparation::throughLoader(loader));
                break;
        }
        // Done after the prompt, language split and speaker settings are in place, so the pipeline
        // receives a fully configured recognizer.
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

    // Without a preparation the pointer is null and the vocabulary is the pack's terms and the
    // extras alone.
    pipeline->setVocabulary(vocabulary(*pack, choices.vocabularyExtras, *sources_.defaults, prepared.get()));

    engines.pipeline = pipeline;
    auto folders = BibleLibrary::folders(folders::documents(), choices.bible.group);
    auto bible = std::make_shared<const BibleLibrary>(folders, sources_.bundledBible, outlets.echo);
    // Wraps the files' library together with the pack; the pipeline and the returned engines share
    // this one object.
    engines.bible = std::make_shared<HeardScriptureMatcher::Library>(bible, pack, outlets.echo);
    const auto& chosen = choices.bible;
    pipeline->useBible(engines.bible, chosen.on, chosen.korean, chosen.english, chosen.queues);
    std::vector<std::string> shown;
    // The matcher may be null, and a language may have no caption version. When nothing is
    // collected, joined() makes the line end in "shown: none".
    if (const auto& matcher = pipeline->bible()) {
        for (auto language : {ScriptureMatcher::Language::korean, ScriptureMatcher::Language::english}) {
            if (auto version = matcher->captionVersion(language)) shown.push_back(*version);
        }
    }
    say(std::string("Bible Lookup: ") + (chosen.on ? "on" : "off") + "; files: " + bible->summary() +
        "; shown: " + joined(shown));

    say("Warming up\u2026");
    // Comes last, so that the warm-up runs on the pipeline with its final recognizer, vocabulary
    // and Bible. The caller gets the engines only once it has finished.
    co_await pipeline->warmUp();
    co_return engines;
}

}  // namespace cantavo
