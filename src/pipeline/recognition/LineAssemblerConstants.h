#pragma once
// The fixed sizes of the recognition stage that belong to no smaller record. The segmenter, the
// leveler, the fragment merger, the automatic-language filter, the diagnostics and the quiet-log
// throttle carry their own initial values.
#include <cstddef>
#include <cstdint>

#include "pipeline/recognition/PipelineDiagnostics.h"
#include "pipeline/recognition/VoiceWindows.h"

namespace cantavo::LineAssemblerConstants {

inline constexpr std::size_t vadChunkSize = VoiceWindows::kWindowSamples;                          // one window, 32 ms
inline constexpr std::int64_t diagnosticsIntervalSamples = PipelineDiagnostics::kIntervalSamples;  // 2 s
// The first 20 s of each run's raw input, kept only when audio saving is on.
inline constexpr std::size_t captureDumpSamples = 320'000;
// How much of the current utterance's most recent audio is kept for decoding it again (15 s).
inline constexpr std::size_t utteranceAudioMaxSamples = 240'000;

}  // namespace cantavo::LineAssemblerConstants
