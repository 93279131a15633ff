#pragma once
#include <optional>
#include <vector>

#include "platform/speech/LanguageModel.h"

namespace cantavo {

// The key-value caches a language model built for the last prompt it answered, kept so that the
// next prompt that begins alike runs only its new tail.
struct PromptCache {
    std::vector<int> tokens;              // the last prompt generated from successfully
    std::optional<KeyValueCaches> cache;  // its caches, holding that prompt and what was generated after it

    struct Taken {
        KeyValueCaches cache;
        int keep = 0;  // the leading prompt tokens the cache already holds
    };

    // Whether the held caches serve `prompt`: if so, trimmed back to the shared beginning, with the
    // number of tokens they cover; at least one token of the prompt is always left to run. May
    // trim the held caches even when it answers none.
    std::optional<Taken> take(const std::vector<int>& prompt);
};

}  // namespace cantavo
