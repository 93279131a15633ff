#pragma once
#include <atomic>
#include <memory>

#include "engines/EncoderReuse.h"
#include "engines/LanguageIdentification.h"
#include "platform/speech/WhisperRuntime.h"

namespace cantavo {

// The records a caller hands to one transcription of the enhanced pipeline. The plain-input text
// decoder records the detected language into `identification` after a decode forced to a language;
// an encoder-reuse wrapper reuses encoder outputs only while `reuse` is given, and counts there.
// With nothing given, a decode runs as if neither feature existed.
struct DecodeScope final : WhisperDecodeScope {
    std::shared_ptr<LanguageIdentification> identification;
    std::shared_ptr<EncoderReuse::Counter> reuse;
    // Raised when the caller no longer wants the result.
    std::shared_ptr<const std::atomic<bool>> cancelled;

    static const DecodeScope* of(const WhisperDecodeScope* scope) { return dynamic_cast<const DecodeScope*>(scope); }
    bool isCancelled() const { return cancelled && cancelled->load(); }
};

}  // namespace cantavo
