#pragma once
// The engines the replay tests run on: a pipeline of WebRTC's voice detector on the real audio, a
// recognizer that hears utterance n as "line n", and a translator that answers "es: <line>" (or
// fails every line), with a per-minute record of its own.
#include "replay/Replay.h"

namespace cantavo {
class MainExecutor;
namespace testing {

ReplayEngine scriptedEngine(MainExecutor& main, bool translates = true);

}  // namespace testing
}  // namespace cantavo
