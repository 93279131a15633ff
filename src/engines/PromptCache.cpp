/*
 * Compares the new prompt with the last one and trims every cache layer back to the beginning they
 * share, answering none when the layers cannot be reused.
 */
#include "engines/PromptCache.h"

#include <algorithm>

namespace cantavo {

std::optional<PromptCache::Taken> PromptCache::take(const std::vector<int>& prompt) {
    if (!cache || cache->empty()) return std::nullopt;
    std::vector<int> offsets;
    for (const auto& layer : *cache) offsets.push_back(layer->offset());
    if (!canTrimAll(*cache)) return std::nullopt;
    if (tokens.empty()) return std::nullopt;
    if (std::adjacent_find(offsets.begin(), offsets.end(), std::not_equal_to<>()) != offsets.end()) return std::nullopt;
    if (offsets.front() < static_cast<int>(tokens.size())) return std::nullopt;
    if (prompt.size() < 2) return std::nullopt;

    // Stopping one short of the prompt's end leaves a token to run. With tokens 5 6 7 8 and prompt
    // 5 6 7, two are kept, and layers at offset 10 are trimmed by 8.
    const std::size_t limit = std::min(prompt.size() - 1, tokens.size());
    std::size_t keep = 0;
    while (keep < limit && tokens[keep] == prompt[keep]) ++keep;
    if (keep < 1) return std::nullopt;

    const int kept = static_cast<int>(keep);
    for (std::size_t i = 0; i < cache->size(); ++i) (*cache)[i]->trim(offsets[i] - kept);
    for (const auto& layer : *cache) {
        if (layer->offset() != kept) return std::nullopt;
    }
    return Taken{*cache, kept};
}

}  // namespace cantavo
