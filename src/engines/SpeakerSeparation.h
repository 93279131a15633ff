#pragma once
#include <functional>
#include <memory>
#include <mutex>

#include "core/Task.h"
#include "engines/SpeakerTimeline.h"
#include "log/DiagnosticLog.h"

namespace cantavo {

class EngineLoader;

// The application's speaker separation: it loads the speaker diarizer once, lazily, the first time
// a run wants it, and gives every such run a fresh speaker timeline. A run started while the load
// is still going gets its timeline when the load ends; a failed load is logged and the next run
// that wants one tries again. Safe from any thread; the load runs as a task on the executor.
class SpeakerSeparation {
public:
    using Load = std::function<Task<SpeakerTimeline::Maker>()>;

    SpeakerSeparation(MainExecutor& executor, Load load, DiagnosticLog log = DiagnosticLog("engines"));
    // The load through the engine loader: the diarizer from the model cache or by download.
    static Load throughLoader(EngineLoader& loader);

    // At the start of every run: drops the previous run's timeline and, when `enabled`, gives this
    // run one (at once when the diarizer is loaded, else once its load ends). Never fails.
    void beginRun(bool enabled);
    // The current run's timeline; none while there is none.
    std::shared_ptr<SpeakerTimeline> timeline() const;

private:
    struct State {
        std::mutex lock;
        SpeakerTimeline::Maker makeTimeline;
        bool loading = false;
        bool wanted = false;
        std::shared_ptr<SpeakerTimeline> timeline;
    };
    static Task<void> loadJob(std::shared_ptr<State> state, Load load, DiagnosticLog log);

    MainExecutor& executor_;
    Load load_;
    DiagnosticLog log_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace cantavo
