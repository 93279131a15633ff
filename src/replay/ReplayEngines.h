#pragma once
#include <memory>

#include "assembly/EngineAssembly.h"
#include "replay/Replay.h"

namespace cantavo {

class LanguagePack;
class MainExecutor;

// The engines of a replay run as a live session would have them: the options become the choices a
// window would give, and the engine assembly loads and puts together what they ask for, its lines
// on the standard error stream. Lives as long as the run.
class ReplayEngines {
public:
    // The application's sources.
    explicit ReplayEngines(MainExecutor& main);
    ReplayEngines(MainExecutor& main, EngineAssembly::Sources sources);

    // The load a run is given; valid while this object lives.
    Replay::Load load();

    // The choices of a run's options with its pack, the --prep file read. Throws
    // ReplayOptions::ParseError when the --prep file can no longer be read.
    static EngineChoices choices(const ReplayOptions& options, std::shared_ptr<const LanguagePack> pack);

    // The run's engines. Where the advanced tier cannot run here the options take the standard
    // engine (--madlad), so the outputs name the tier that translated.
    Task<ReplayEngine> loadEngine(ReplayOptions& options, std::shared_ptr<const LanguagePack> pack,
                                  ReplayConsole console);

private:
    EngineAssembly assembly_;
};

}  // namespace cantavo
