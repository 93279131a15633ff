/*
 * Parses the arguments, answers help and bad ones at once, and otherwise runs the replay as a
 * coroutine on a run loop that blocks the caller until the run stops it. The status comes back
 * through a pointer into replayMain's frame.
 */
#include "replay/ReplayMain.h"

#include "core/MainExecutor.h"
#include "language/CurrentLanguagePack.h"
#include "replay/ReplayEngines.h"

namespace cantavo {
namespace {

Task<void> runThenStop(ReplayOptions options, Replay::Environment environment, int* status, RunLoopExecutor* loop) {
    *status = co_await Replay::run(std::move(options), std::move(environment));
    // Comes after the status is stored, because replayMain reads it as soon as loop.run() returns.
    loop->stop();
}

}  // namespace

std::optional<int> replayMain(const std::vector<std::string>& arguments, Replay::Load load, ReplayConsole console) {
    std::optional<ReplayOptions> options;
    try {
        options = ReplayOptions::parse(arguments);
    } catch (const ReplayOptions::ParseError& error) {
        if (error.kind() == ReplayOptions::ParseError::Kind::help) {
            console.out(error.description() + "\n");
            return 0;
        }
        console.err(error.description() + "\n");
        return 2;
    }
    if (!options) return std::nullopt;

    RunLoopExecutor loop;
    // The models live as long as the run.
    std::unique_ptr<ReplayEngines> engines;
    // A loader passed in by the caller is used as it is, and no engines are built.
    if (!load) {
        engines = std::make_unique<ReplayEngines>(loop);
        load = engines->load();
    }
    Replay::Environment environment{&loop, console, std::move(load), [] { return std::chrono::system_clock::now(); },
                                    CurrentLanguagePack::shared().current()};
    int status = 1;
    auto handle = spawn(loop, runThenStop(std::move(*options), std::move(environment), &status, &loop));
    loop.run();
    return status;
}

}  // namespace cantavo
