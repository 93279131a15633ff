#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replay/Replay.h"

namespace cantavo {

class EngineLoader;
class EnhancedSpeechPreparation;
class LanguagePack;
class MainExecutor;
class Settings;
class SpeechRuntime;
class StreamingRecognizerModel;
struct PreparedSermon;
struct StandardEngine;

// The engines of a replay run as a live session would have them: the model runtime of this
// computer, the model cache and downloads with their checksums, the recognizer, voice detector
// and translators the options ask for, the pipeline around them, the vocabulary, the Bible lookup,
// warmed up. Lives as long as the run.
class ReplayEngines {
public:
    // Where the engines come from. The application's: this computer's runtime behind the model
    // loader, the settings store and Apertium as the standard engine; a test gives its own.
    struct Sources {
        EngineLoader* loader = nullptr;
        const Settings* defaults = nullptr;
        std::function<StandardEngine()> standard;
        // Database bytes of the built-in English Bible in place of the one the program carries.
        std::optional<std::string_view> bundledBible;
    };

    // The application's sources, made for the run when it loads (its compute and model choices
    // are the options').
    explicit ReplayEngines(MainExecutor& main);
    ReplayEngines(MainExecutor& main, Sources sources);
    ~ReplayEngines();
    ReplayEngines(const ReplayEngines&) = delete;
    ReplayEngines& operator=(const ReplayEngines&) = delete;

    // The load a run is given; valid while this object lives.
    Replay::Load load();

    // The recognizer's terms of a run: the vocabulary of the run's pack (a --pack pack once it is
    // in place), then the sermon's terms of --prep when there is a prepared sermon, then the extra
    // terms of --vocabulary, else those saved in the application; the pack's terms and the extras
    // together at most Vocabulary::kLimit, none twice.
    static std::vector<std::string> vocabulary(const ReplayOptions& options, const Settings& defaults,
                                               const LanguagePack& pack, const PreparedSermon* prepared = nullptr);

    // Throws the recognizer's own error when it cannot recognize a language spoken in recordings
    // of `source` (Korean for every source with a Korean speaker), before any audio is replayed.
    static void requireRecognition(StreamingRecognizerModel& model, SourceLanguage source);
    // The pairs of caption languages the standard engine has no engine for, in the run's words:
    // "No translation engine on this computer for Korean to Spanish"; empty when it serves them all.
    static std::vector<std::string> missingPairs(const StandardEngine& standard, SourceLanguage source,
                                                 TargetLanguage target);

    // The loads, in the order a run makes them; public for the tests of the order.
    Task<ReplayEngine> loadEngine(ReplayOptions& options, std::shared_ptr<const LanguagePack> pack,
                                  ReplayConsole console);

private:
    // The application's loader, made once with the run's choices.
    void makeLoader(const ReplayOptions& options);

    MainExecutor& main_;
    std::unique_ptr<SpeechRuntime> runtime_;
    std::unique_ptr<Settings> ownDefaults_;
    std::unique_ptr<EnhancedSpeechPreparation> preparation_;
    std::unique_ptr<EngineLoader> ownLoader_;
    Sources sources_;
};

}  // namespace cantavo
