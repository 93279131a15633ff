#pragma once
// The one place where a session's caption engines are put together from its choices: the model
// loads in their order, the caption translator, the pipeline around the recognizer and the voice
// detector, the recognizer chosen, the sermon preparation, the vocabulary and the Bible lookup,
// warmed up. The replay assembles its run through it in one load, and the session controller its
// engine set through the loads it gives, each engine when the operator's choices first need it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assembly/CaptionEngines.h"
#include "assembly/EngineChoices.h"
#include "assembly/EngineLoads.h"
#include "core/Task.h"

namespace cantavo {

class EngineLoader;
class EnhancedSpeechPreparation;
class EnhancedWhisperRecognizer;
class KoreanRecovery;
class LanguagePack;
class MainExecutor;
class PipelineEngine;
class Recognizer;
class Settings;
class SpeakerSeparation;
class SpeechRuntime;
class StreamingRecognizerModel;
class TranslationStage;
class VoiceActivityModel;
struct PreparedSermon;
struct StandardEngine;

// Lives on the main executor, as long as the engines it loaded are used.
class EngineAssembly {
public:
    using Status = std::function<void(const std::string&)>;

    // Where the engines come from. The application's: this computer's runtime behind the model
    // loader, the settings store and Apertium as the standard engine; a caller that gives its own
    // gives all three (the Bible bytes are optional).
    struct Sources {
        EngineLoader* loader = nullptr;
        const Settings* defaults = nullptr;
        std::function<StandardEngine()> standard;
        // Database bytes of the built-in English Bible in place of the one the program carries.
        std::optional<std::string_view> bundledBible;
    };

    // Where what the assembly and the engines say goes, besides what they return.
    struct Outlets {
        // Each loading line, fallback, the sermon preparation, the Bible files and the warm-up.
        Status status;
        // When given, the Bible library's lines go here in place of the session log, and the Bible
        // lookup's lines here as well as to the session log (the replay prints them).
        Status echo;
    };

    // The application's sources; its model loader is made on the first load, with that load's
    // compute and high-performance repository choices.
    explicit EngineAssembly(MainExecutor& main);
    // The application's sources over the application's settings store.
    EngineAssembly(MainExecutor& main, Settings& defaults);
    EngineAssembly(MainExecutor& main, Sources sources);
    ~EngineAssembly();
    EngineAssembly(const EngineAssembly&) = delete;
    EngineAssembly& operator=(const EngineAssembly&) = delete;

    // Loads and assembles, on the main executor. Throws the first model load's error (or the
    // recognizer's, when the standard recognizer cannot hear a language of the source); an
    // advanced tier that cannot run here is not an error: the standard engine translates, and
    // the status says so.
    Task<CaptionEngines> load(EngineChoices choices, Outlets outlets);

    // The loads of a session controller's engine set, valid while this assembly lives: the base
    // engines (the streaming recognizer, the voice detector, the standard engine and the pipeline
    // around them, not warmed up), each higher tier, and the enhanced recognizer with the Korean
    // recovery the settings turn on and the speaker separation. An engine with no runtime here
    // fails its load by name, and the engine set's fallbacks take over.
    EngineLoads loads(Outlets outlets = {});

    // The recognizer's terms: the pack's vocabulary, then the sermon's terms when there is a
    // prepared sermon, then the extra terms of `extras` (as typed; none: those saved in
    // `defaults`); the pack's terms and the extras together at most Vocabulary::kLimit, none twice.
    static std::vector<std::string> vocabulary(const LanguagePack& pack, const std::optional<std::string>& extras,
                                               const Settings& defaults, const PreparedSermon* prepared = nullptr);
    // Throws the recognizer's own error when it cannot recognize a language spoken in recordings
    // of `source` (Korean for every source with a Korean speaker).
    static void requireRecognition(StreamingRecognizerModel& model, SourceLanguage source);
    // The pairs of caption languages the standard engine has no engine for, in its own words:
    // "No translation engine on this computer for Korean to Spanish"; empty when it serves them all.
    static std::vector<std::string> missingPairs(const StandardEngine& standard, SourceLanguage source,
                                                 TargetLanguage target);

private:
    void makeLoader(const EngineChoices& choices);
    EngineLoader& loader(const EngineChoices& choices);
    std::shared_ptr<PipelineEngine> makePipeline(std::shared_ptr<StreamingRecognizerModel> asr,
                                                 std::unique_ptr<TranslationStage> translator,
                                                 std::shared_ptr<VoiceActivityModel> vad, const Outlets& outlets);
    static Task<std::shared_ptr<EnhancedWhisperRecognizer>> loadEnhancedRecognizer(EngineLoader& loader,
                                                                                   EngineLoads::Status status);
    Task<EngineLoads::BaseParts> loadBase(std::optional<LLMEngine> advanced, TranslationEngine tier,
                                          std::shared_ptr<const LanguagePack> pack, EngineLoads::Status status,
                                          Outlets outlets);
    Task<std::shared_ptr<Recognizer>> loadEnhancedSpeech(EngineLoads::Status status);

    MainExecutor& main_;
    std::unique_ptr<SpeechRuntime> runtime_;
    std::unique_ptr<Settings> ownDefaults_;
    Settings* runtimeDefaults_ = nullptr;  // the settings store of this computer's runtime and loader
    std::unique_ptr<EnhancedSpeechPreparation> preparation_;
    std::unique_ptr<EngineLoader> ownLoader_;
    Sources sources_;
    // The engine set's enhanced recognizers share them.
    std::shared_ptr<KoreanRecovery> koreanRecovery_;
    std::shared_ptr<SpeakerSeparation> speakerSeparation_;
};

}  // namespace cantavo
