#pragma once
#include <memory>
#include <string>
#include <vector>

#include "replay/Replay.h"

namespace cantavo {

class EngineLoader;
class EnhancedSpeechPreparation;
class MainExecutor;
class Settings;
class SpeechRuntime;

// The engines of a replay run as a live session would have them: the model runtime of this
// computer, the model cache and downloads with their checksums, the recognizer, voice detector
// and translators the options ask for, the pipeline around them, the vocabulary, the Bible lookup,
// warmed up. Lives as long as the run.
class ReplayEngines {
public:
    explicit ReplayEngines(MainExecutor& main);
    ~ReplayEngines();
    ReplayEngines(const ReplayEngines&) = delete;
    ReplayEngines& operator=(const ReplayEngines&) = delete;

    // The load a run is given; valid while this object lives.
    Replay::Load load();

    // The recognizer's terms of a run: the vocabulary of the pack in use when it is called (after
    // a --pack pack is in place) and the extra terms of --vocabulary, else those saved in the
    // application.
    static std::vector<std::string> vocabulary(const ReplayOptions& options, const Settings& defaults);

private:
    Task<ReplayEngine> loadEngine(ReplayOptions& options, ReplayConsole console);

    MainExecutor& main_;
    std::unique_ptr<SpeechRuntime> runtime_;
    std::unique_ptr<Settings> defaults_;
    std::unique_ptr<EnhancedSpeechPreparation> preparation_;
    std::unique_ptr<EngineLoader> loader_;
};

}  // namespace cantavo
