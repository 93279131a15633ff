#pragma once
// The loads behind a session controller's engine set: the base engines with the caption pipeline
// around them, each higher translation tier and the enhanced recognizer, each loaded when the
// operator's choices first need it. The engine assembly gives this computer's; tests give scripted
// ones.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Task.h"
#include "engines/LLMEngine.h"
#include "engines/TranslationEngine.h"

namespace cantavo {

class LanguagePack;
class PipelineEngine;
class Recognizer;
class WhisperPipeline;

struct EngineLoads {
    // Receives the status texts of a load; may be called from any thread.
    using Status = std::function<void(const std::string&)>;

    // The base engines: the pipeline made for the tier chosen at that moment with the advanced
    // engine given (none when none was loaded), and the standard recognizer.
    struct BaseParts {
        std::shared_ptr<PipelineEngine> pipeline;
        std::shared_ptr<Recognizer> standardSpeech;
    };
    // `pack`: the language pack the translator prompts with until a run gives its own.
    std::function<Task<BaseParts>(std::optional<LLMEngine> advanced, TranslationEngine tier,
                                  std::shared_ptr<const LanguagePack> pack, Status status)>
        base;
    std::function<Task<LLMEngine>(Status status)> advanced;
    std::function<Task<LLMEngine>(Status status)> highPerformance;
    std::function<Task<std::shared_ptr<Recognizer>>(Status status)> enhancedSpeech;
    // Optional: fetches the high-performance model's files ahead of its load.
    std::function<Task<void>(Status status)> highPerformanceFiles;
    // Optional: the enhanced Whisper model worship mode decodes with, from the one load the
    // enhanced recognizer shares; `preparing` is shown while its slow first start is due. None:
    // worship mode has no engine here.
    std::function<Task<std::shared_ptr<WhisperPipeline>>(Status status, std::string preparing)> enhancedPipeline;
    // Optional: whether the enhanced engine's last load put its models on the GPU.
    std::function<std::optional<bool>()> enhancedOnGPU;
};

}  // namespace cantavo
