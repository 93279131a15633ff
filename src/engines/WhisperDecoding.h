#pragma once
// Every set of decoding options the engines hand the Whisper runtime, set here and nowhere else:
// the captions recogniser's greedy decode and its retry, and the language detection after a
// decode forced into a language. Each starts from the same full set and changes only what that
// decode chooses, so that a value the decodes share is written once.
#include <optional>
#include <string>
#include <vector>

#include "platform/speech/WhisperRuntime.h"

namespace cantavo {

struct WhisperDecoding {
    // The quality a greedy decode must reach, else it is retried; the runtime is given the same
    // limits as its thresholds.
    static constexpr float kCompressionLimit = 2.4f;
    static constexpr float kLogprobLimit = -1.0f;

    // A greedy decode in a language (none: the runtime detects it), with the prompt tokens given.
    // The runtime's own temperature fallback is off: the recogniser retries by itself.
    static WhisperDecodingOptions greedy(const std::optional<std::string>& language,
                                         std::optional<std::vector<int>> promptTokens);
    // The recogniser's retry: the greedy decode at temperature 0.2.
    static WhisperDecodingOptions retry(const std::optional<std::string>& language,
                                        std::optional<std::vector<int>> promptTokens);
    // The language detection that follows a decode forced into a language.
    static WhisperDecodingOptions languageDetection();
};

}  // namespace cantavo
