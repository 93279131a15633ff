#pragma once
// The pipeline the replay tests run files through: WebRTC's voice detector on the real audio, a
// recognizer that hears utterance n as "line n", and a translator that answers "es: <line>".
#include <memory>

namespace cantavo {
class MainExecutor;
class PipelineEngine;
namespace testing {

std::shared_ptr<PipelineEngine> scriptedPipeline(MainExecutor& main);

}  // namespace testing
}  // namespace cantavo
