#pragma once
// A decoder-only language model of the language-model runtime, driven token by token: the caller
// tokenizes and applies the chat template itself, keeps the per-layer key-value caches between
// generations and reads the generated text as it streams.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"

namespace cantavo {

// The keys and values one layer of the model holds for the positions it has seen.
class KeyValueCache {
public:
    virtual ~KeyValueCache() = default;
    // The number of positions held.
    virtual int offset() const = 0;
    virtual bool isTrimmable() const = 0;
    // Drops the last `count` positions (at most all of them); answers how many were dropped.
    virtual int trim(int count) = 0;
};
using KeyValueCaches = std::vector<std::shared_ptr<KeyValueCache>>;

// True when every cache of the set can be trimmed.
bool canTrimAll(const KeyValueCaches& caches);

// How the runtime generates. None: the runtime does without (no bound, no quantisation, no penalty).
struct GenerateParameters {
    int maxTokens = 256;
    std::optional<int> maxKeyValueSize;
    std::optional<int> keyValueBits;
    int keyValueGroupSize = 64;
    int quantizedKeyValueStart = 0;
    float temperature = 0;
    float topP = 1;
    int topK = 0;
    float minP = 0;
    std::optional<float> repetitionPenalty;
    int repetitionContextSize = 20;
    std::optional<float> presencePenalty;
    int presenceContextSize = 20;
    std::optional<float> frequencyPenalty;
    int frequencyContextSize = 20;
    int prefillStepSize = 512;
    std::optional<std::uint64_t> seed;
    bool operator==(const GenerateParameters&) const = default;
};

// One event of a running generation; only text chunks carry generated text.
struct GenerationEvent {
    enum class Kind { text, info };
    Kind kind = Kind::text;
    std::string text;
};

// The events of one generation, in order. The stream ends at the maximum number of new tokens or
// at an end-of-sequence token of the model.
class GenerationStream {
public:
    virtual ~GenerationStream() = default;
    // The next event, blocking while the model works; none once the generation has ended.
    virtual std::optional<GenerationEvent> next() = 0;
};

class LanguageModel {
public:
    virtual ~LanguageModel() = default;
    // A fresh cache per layer, in layer order.
    virtual KeyValueCaches newCache(const GenerateParameters& parameters) = 0;
    // Starts generating after `input` (the prompt's tokens not yet in `caches`), extending the
    // caches as it goes. Throws when the generation cannot start.
    virtual std::unique_ptr<GenerationStream> generate(const std::vector<int>& input, const KeyValueCaches& caches,
                                                       const GenerateParameters& parameters) = 0;
};

// An error the runtime raised while loading a model, with the runtime's own message.
class LanguageModelLoadError : public Error {
public:
    using Error::Error;
};

}  // namespace cantavo
