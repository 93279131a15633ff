/*
 * Drives a worship controller step by step in a test. The rig wires the controller to its own
 * settings, log, decoder and lists, and after starting or feeding audio it runs the executor until
 * no task is left, so a test can check the results straight away. A test sets a plan, calls start,
 * then acts on the controller or calls hear. It then reads the outcome from the controller, the
 * saved plans, the log lines or the JSON lines in the session folder.
 */
#pragma once
// A worship controller on a manual executor with a scripted decoder, a private session log and a
// session folder, and the readers of what it keeps.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Files.h"
#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "engines/RecognitionActivity.h"
#include "log/SessionLog.h"
#include "support/LogLines.h"
#include "support/TempFolder.h"
#include "worship/control/WorshipController.h"
#include "worship/listening/HeldDecoder.h"

namespace cantavo::testing {

inline LyricPair enPair(std::string english) { return {.english = std::move(english)}; }

// Lines whose heads are ten English letter triples each: hearing the first n + 2 letters of a
// line recalls n tenths of its head.
inline WorshipSong rigSong(std::string title = "Rig") {
    return WorshipSong{
        .title = std::move(title),
        .sections = {WorshipSection{"Verse 1", {enPair("Come and see me now"), enPair("Run to the hill")}},
                     WorshipSection{"Chorus", {enPair("Bow low you all")}}},
        .order = {"Verse 1", "Chorus", "Verse 1"}};
}

inline WorshipPlan twoSongPlan() {
    return WorshipPlan{.date = "2025-03-02", .songs = {rigSong("Morning Light"), rigSong("Still Waters")}};
}

inline HeardWindow sung(double known, std::string english) {
    return HeardWindow{
        .known = known, .korean = "", .koreanLogprob = -9.0f, .english = std::move(english), .englishLogprob = -0.3f};
}

// Member order matters: log and folder are built from temp.path(), so temp must be declared before
// both.
struct ControlRig {
    ManualExecutor executor;
    TempFolder temp;
    std::unique_ptr<Settings> defaults = Settings::inMemory();
    SessionLog log{temp.path() / "Logs"};
    RecognitionActivity activity;
    std::shared_ptr<HeldDecoder> decoder = std::make_shared<HeldDecoder>();
    std::vector<WorshipPlan> saved;
    std::vector<LibrarySong> library;
    std::shared_ptr<WorshipController> controller;
    std::filesystem::path folder = temp.path() / "Session";

    ControlRig() {
        decoder->answers["ko"] = WorshipDecode{.text = "", .logprob = -9.0f};
        decoder->answers["en"] = WorshipDecode{.text = "", .logprob = -9.0f};
        make();
    }
    ~ControlRig() {
        // The controller goes first, then the tasks still queued run while the log, settings and
        // lists they may use are alive.
        controller.reset();
        executor.runUntilIdle();
    }

    // Replaces any earlier controller but keeps the settings, log and saved plans, so a second
    // controller starts from what the first one left there.
    void make() {
        if (controller) {
            controller.reset();
            executor.runUntilIdle();
        }
        WorshipController::Services services;
        services.log = &log;
        // These lambdas hold this and read library at each call, so a test may fill it after the
        // controller is made.
        services.library = [this] { return library; };
        services.savePlan = [this](const WorshipPlan& plan) { saved.push_back(plan); };
        services.listener.log = &log;
        services.listener.activity = &activity;
        services.listener.wallSeconds = [] { return 1.0; };
        services.listener.thermal = [] { return 0; };
        controller = WorshipController::make(executor, *defaults, services);
    }

    void start(bool withFolder = true) {
        controller->start(decoder, withFolder ? std::optional(folder) : std::nullopt, "", true);
        executor.runUntilIdle();
    }

    // Seconds of loud audio through the feed, every decode let finish and its window delivered.
    void hear(double seconds) {
        const std::vector<float> chunk(1'600, 0.5f);
        // Each chunk counts as a tenth of a second. Adding 0.5 rounds the count instead of cutting
        // it: 0.25 seconds gives 3 chunks.
        for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) {
            controller->feed().yield(chunk);
            // Delivery is awaited before the drain, so that the drain covers the chunk just fed.
            controller->feed().waitUntilDelivered();
            if (auto listener = controller->listener()) listener->drain();
        }
        executor.runUntilIdle();
    }

    std::vector<std::string> lines() {
        log.waitUntilIdle();
        return loggedLines(log);
    }
    std::vector<std::string> linesStarting(const std::string& start) {
        std::vector<std::string> out;
        for (const auto& line : lines()) {
            if (line.rfind(start, 0) == 0) out.push_back(line);
        }
        return out;
    }
    std::vector<nlohmann::json> fileLines(const char* name) {
        std::vector<nlohmann::json> out;
        // A file that doesn't exist reads as empty text and gives no entries.
        const auto text = files::readIfPresent(folder / name).value_or("");
        std::size_t at = 0;
        while (at < text.size()) {
            const auto end = text.find('\n', at);
            out.push_back(nlohmann::json::parse(text.substr(at, end - at)));
            // A last line without a newline is still parsed, and moving to the end of the text
            // then stops the loop.
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    }
    std::vector<std::string> moveWhys() {
        std::vector<std::string> out;
        for (const auto& move : fileLines(WorshipController::kMovesFile)) {
            out.push_back(move["by"].get<std::string>() + " " + move["why"].get<std::string>());
        }
        return out;
    }
};

}  // namespace cantavo::testing
