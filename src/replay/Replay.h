#pragma once
// A replay run: recorded sermons through the caption pipeline of a live session, one file after
// another, each finished with its output files and a summary. Runs on the main executor with no
// window; status and progress go to the standard error stream, summaries to the standard output.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "assembly/CaptionEngines.h"
#include "core/Task.h"
#include "core/Time.h"
#include "replay/ReplayConsole.h"
#include "replay/ReplayOptions.h"

namespace cantavo {

class LanguagePack;
class MainExecutor;

// What a run replays its files through, assembled once for the whole run.
using ReplayEngine = CaptionEngines;

class Replay {
public:
    // Loads every model the options ask for and builds the pipeline as a live session would. It
    // may change the options where this computer cannot do what they ask and the run can go on
    // (and says so). Throws Error.
    // `pack` is the run's language pack.
    using Load = std::function<Task<ReplayEngine>(ReplayOptions& options, std::shared_ptr<const LanguagePack> pack,
                                                  const ReplayConsole& console)>;

    struct Environment {
        MainExecutor* main = nullptr;
        ReplayConsole console;
        Load load;
        std::function<Date()> clock;  // the wall clock
        // The application's current language pack, the run's unless --pack names another; none:
        // the empty pack.
        std::shared_ptr<const LanguagePack> pack;
    };

    static constexpr std::size_t kChunkSamples = 1'600;  // 0.1 s
    static constexpr int kRecognitionWaitChunks = 100;   // 10 s of audio queued at most
    static constexpr double kProgressSeconds = 300;
    static constexpr int kTrailingSilenceChunks = 20;  // 2 s to end the last utterance
    static constexpr double kSampleRate = 16'000;

    // The whole run: the pack of --pack, a check of every file and output, the engines, the output
    // folder, then every file. 0 when every file was replayed and written; 1 at the first failure,
    // which is printed. Never throws.
    static Task<int> run(ReplayOptions options, Environment environment);

    // One file: pushed through the pipeline in 0.1 s chunks with the session's gain and sound
    // measurement, drained, then written and summed up. Throws what opening the file or writing
    // the outputs throws; after the outputs are written, a read failure part way and an Error when
    // no caption of the file could be translated.
    static Task<void> replay(std::filesystem::path file, const ReplayEngine& engine, const ReplayOptions& options,
                             const Environment& environment);

    // The pack of `path` as published (signature and seal checked; no id, version or application
    // version check), for the run alone: the application's current pack stays as it is. Throws
    // Error.
    static std::shared_ptr<const LanguagePack> openPack(const std::filesystem::path& path,
                                                        const ReplayConsole& console);
};

}  // namespace cantavo
