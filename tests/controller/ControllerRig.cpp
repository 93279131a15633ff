/*
 * Builds a caption controller on scripted sound, recognition and translation, so that a test
 * drives it step by step by running a fake-clock executor. The constructor prepares the parts,
 * make() wires them into the controller, and the base load, which loadEngines() runs to its end,
 * creates the pipeline. A test then feeds sound with speak(), brings the resulting events in with
 * idle() or recognized(), and looks at the controller, the log lines or the subtitle files. The
 * load callbacks and clocks capture the rig by pointer, so nothing may call them once it is gone.
 */
#include "ControllerRig.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include "audio/AudioInputs.h"
#include "checks/MemoryPressureWatch.h"
#include "core/Error.h"
#include "log/DiagnosticLog.h"
#include "pipeline/recognition/LineAssembler.h"
#include "scripture/BibleLookupSteps.h"
#include "support/InstantTranslation.h"
#include "support/LogLines.h"

#include "TestServices.h"

namespace cantavo::testing {
namespace {

namespace fs = std::filesystem;

}  // namespace

ControllerRig::ControllerRig(Options options)
    : memoryGB(options.memoryGB),
      stage_(std::move(options.stage)),
      voice_(std::move(options.voice)),
      failsBase_(options.failsBase),
      advancedLoads_(options.advancedLoads),
      baseDelay_(options.baseDelay),
      scripture_(options.scripture) {
    recognizer = std::make_shared<ScriptedRecognizer>(std::move(options.utterances), false);
    if (!stage_) stage_ = std::make_unique<InstantTranslation>(true);
    // The rate matches speak(), whose 1600-sample buffers are 100 ms each at 16000 Hz.
    server->addSource("mic", "Test Microphone", 16000, 1);
    server->setDefaults({"mic", "speakers"});
    services = controller::Services::standIns();
    // One church group, whose documents are the base folder's.
    services.groups = std::make_shared<TestGroups>(temp / "Documents");
    services.cleanup = disk;
}

// Winds down in order while every member still exists: the controller's sessions end first, then
// the pipeline's queue drains, and last the log finishes its writing, before the temporary folder
// it writes to is destroyed.
ControllerRig::~ControllerRig() {
    if (controller) {
        controller->stop();
        auto waited = spawn(executor, controller->waitForEndingSessions());
        executor.runUntilIdle();
    }
    if (pipeline) idle();
    health.setStoppedHandler(nullptr);
    log.waitUntilIdle();
}

CantavoViewModel& ControllerRig::make() {
    EngineLoads loads;
    loads.base = [this](std::optional<LLMEngine>, TranslationEngine, std::shared_ptr<const LanguagePack>,
                        EngineSet::Status) -> Task<EngineLoads::BaseParts> {
        // Thrown before the pipeline is made, so after a failed base load `pipeline` stays null,
        // which idle() and the destructor allow for.
        if (failsBase_) throw Error("No speech engine here");
        if (baseDelay_ > Seconds(0)) co_await sleepFor(baseDelay_);
        auto clock = [this] {
            return std::chrono::duration<double>(executor.date().time_since_epoch()).count() - 978'307'200;
        };
        LineAssembler::Context context{
            DiagnosticLog("pipeline", log),
            clock,
            [this] { return executor.date(); },
            temp / "Caches" / "last-input.wav",
            temp / "Caches" / "empty-utterances",
        };
        auto assembler = std::make_unique<LineAssembler>(recognizer, std::make_shared<ScriptedVoiceDetector>(voice_),
                                                         false, nullptr, std::move(context));
        PipelineEngine::Context engineContext{DiagnosticLog("pipeline", log), clock};
        // The stage is moved out of the rig while the recognizer is shared and the voice answers
        // are copied, so a rig has one translation stage to give and serves one base load.
        pipeline = std::make_shared<PipelineEngine>(std::move(assembler), std::move(stage_), executor,
                                                    std::move(engineContext));
        if (scripture_) {
            pipeline->setScriptureSteps(std::make_shared<BibleLookupSteps>(
                [this](const std::string& line) { log.write(line, executor.date()); }));
        }
        co_return EngineLoads::BaseParts{pipeline, recognizer};
    };
    loads.advanced = [this](EngineSet::Status) -> Task<LLMEngine> {
        if (!advancedLoads_) throw Error("The advanced translation engine cannot run on this computer.");
        co_await sleepFor(Seconds(5));
        co_return LLMEngine{"T2", [](const std::vector<ChatMessage>&, const ChatSampling&) { return std::string(); }};
    };
    loads.highPerformance = loads.advanced;
    loads.enhancedSpeech = [](EngineSet::Status) -> Task<std::shared_ptr<Recognizer>> {
        throw Error("The enhanced speech recognition engine cannot run on this computer.");
        // Never reached, but a co_return is what makes this lambda a coroutine: the error then
        // comes out of the task instead of the call.
        co_return nullptr;
    };

    // The values are matched by position, so their order must follow the Context's fields. The
    // memory is given in gigabytes and in bytes: 16 becomes 16 << 30 = 17,179,869,184, widened to
    // 64 bits first because that does not fit an int.
    CantavoViewModel::Context context{
        executor,
        *settings,
        log,
        packs,
        permissions,
        health,
        connectivity,
        server,
        AudioInputs::live(server),
        memoryGB,
        std::uint64_t(memoryGB) << 30,
        services,
        worship,
        [loads] { return loads; },
        nullptr,
        nullptr,
        {},
        "1.0",
        temp / "Documents",
    };
    // No test reaches the video site: titles are asked of a closed port unless a test serves them.
    context.videoTitles.base = "http://127.0.0.1:9/oembed";
    context.sessionEnvironment.sendUsage = [](std::vector<UsageData::SessionEvent>) {};
    context.sessionEnvironment.cleanUp = [](const std::set<std::string>&) {};
    context.sessionEnvironment.sendForCorrection = [](fs::path, std::vector<fs::path>, bool) -> Task<void> {
        co_return;
    };
    // The session's memory watch hears no system alarms: the test gives the pressure it wants.
    context.surroundings.pressureWatch = [] {
        return std::make_unique<MemoryPressureWatch>(MemoryAlarms::Sources{"unix:path=/nonexistent", std::nullopt});
    };
    // Runs after the defaults above are set, so a test can replace any of them.
    if (adjust) adjust(context);
    controller = CantavoViewModel::make(std::move(context));
    return *controller;
}

// Called from a member initializer, while the rig is still being built. The callbacks use
// `executor`, `probeAnswers` and `probes`, which must therefore stay declared before
// `connectivity`.
Connectivity::Setup ControllerRig::connectivitySetup() {
    Connectivity::Setup setup;
    setup.monitoring = false;
    setup.probe = [this]() -> Task<std::optional<long>> {
        // Counts each probe, also one that finds no answer left.
        ++probes;
        std::optional<long> answer;
        if (!probeAnswers.empty()) {
            answer = probeAnswers.front();
            probeAnswers.pop_front();
        }
        co_return answer;
    };
    setup.bootClock = [this] { return Seconds(executor.now().time_since_epoch()); };
    return setup;
}

void ControllerRig::loadEngines() {
    auto loading = spawn(executor, controller->engines().load());
    executor.runUntilIdle();
    loading.result();
}

void ControllerRig::idle() {
    if (!pipeline) {
        executor.runUntilIdle();
        return;
    }
    // Events handled in one pass can give the pipeline new work, which the next pass waits for.
    for (int i = 0; i < 3; ++i) {
        auto waited = spawn(executor, pipeline->waitUntilIdle());
        executor.runUntilIdle();
    }
}

// Work waiting for a held translation may keep the executor from ever being idle: only the
// recognition queue is waited for, and the events it posted before.
void ControllerRig::recognized() {
    // Needs the pipeline, so the base load must have succeeded before.
    auto waited = spawn(executor, pipeline->waitUntilRecognized());
    while (!waited.isDone()) {
        executor.runReady();
        std::this_thread::yield();
    }
    executor.runReady();
}

void ControllerRig::speak(double seconds, float level) {
    // Rounds to the nearest buffer instead of cutting off: 0.25 s gives 2.5 + 0.5 = 3 buffers,
    // 0.04 s gives none.
    const auto buffers = static_cast<int>(seconds * 10 + 0.5);
    for (int i = 0; i < buffers; ++i) server->deliver("mic", std::vector<float>(1600, level));
}

std::vector<std::string> ControllerRig::logLines() {
    // Lets pending writes reach the files before they are read; lines still held in memory follow
    // those of the files.
    log.waitUntilIdle();
    std::vector<std::string> lines;
    for (const auto& file : SessionLog::logFiles(log.folder())) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) lines.push_back(unstamped(line));
    }
    for (const auto& line : log.heldLines()) lines.push_back(unstamped(line));
    return lines;
}

bool ControllerRig::logHas(const std::string& line) {
    const auto lines = logLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> ControllerRig::logStarting(const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : logLines()) {
        // Looks at position 0 alone, so "Status: " finds "Status: A" but not a line with that text
        // further in.
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

std::vector<fs::path> ControllerRig::subtitleFiles() {
    std::vector<fs::path> files;
    std::error_code error;
    // With the error code a missing folder gives an empty list instead of an exception.
    for (auto it = fs::recursive_directory_iterator(temp / "Documents", error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().extension() == ".srt") files.push_back(it->path());
    }
    // Directory order is unspecified, so sorting lets tests compare the whole list.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace cantavo::testing
