#pragma once
#include <memory>

#include "core/Task.h"
#include "engines/LLMEngine.h"
#include "engines/TranslationEngine.h"

namespace cantavo {

class Recognizer;

// What the engine set asks of the caption pipeline as engines become ready. Called on the main
// executor; the pipeline swaps the engines on its own queues.
class EnginePipeline {
public:
    virtual ~EnginePipeline() = default;

    // The utterances that follow are recognized with this recognizer. Returns at once.
    virtual void setRecognizer(std::shared_ptr<Recognizer> recognizer) = 0;
    // Return once the caption translator holds the model as its advanced (high-performance)
    // engine, warmed. They cannot fail.
    virtual Task<void> installAdvanced(LLMEngine engine) = 0;
    virtual Task<void> installHighPerformance(LLMEngine engine) = 0;
    // The caption translator learns the tier the operator chose. Returns at once.
    virtual void select(TranslationEngine engine) = 0;
};

}  // namespace cantavo
