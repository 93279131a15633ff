#include "ReplayTestEngines.h"

#include "pipeline/PipelineEngine.h"
#include "platform/speech/WebRtcVoiceActivity.h"
#include "support/InstantTranslation.h"
#include "support/ScriptedRecognizer.h"

namespace cantavo::testing {

std::shared_ptr<PipelineEngine> scriptedPipeline(MainExecutor& main) {
    std::vector<ScriptedStream> streams;
    for (int n = 1; n <= 200; ++n) streams.push_back({{}, {{"line " + std::to_string(n), true}}});
    return PipelineEngine::make(std::make_shared<ScriptedStreamingModel>(std::move(streams)),
                                std::make_unique<InstantTranslation>(true), std::make_shared<WebRtcVoiceActivity>(),
                                main);
}

}  // namespace cantavo::testing
