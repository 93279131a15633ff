#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cantavo {

// Holds a committed line that cannot stand alone (a word or two without final punctuation, a
// lead-in to reported speech such as "and he said to them:", or, while an English preacher is
// interpreted into Korean, an English sentence that has not ended) so that it is joined to the
// next line; lets it go alone when no speech follows for long enough. While a line is held, the
// partial text shown starts with it.
struct FragmentMerger {
    int minLength = 5;                     // content length below which a line without final punctuation is a fragment
    std::int64_t maxHoldSamples = 32'000;  // 2 s without speech in progress releases a held line
    bool holdsUnfinishedEnglish = false;   // unfinished English lines are fragments too
    int maxUnfinishedLength = 160;         // characters from which an English line is never unfinished
    std::int64_t maxUnfinishedHoldSamples = 80'000;  // 5 s releases a held line even while speech goes on
    std::optional<std::string> pending{};            // the held line
    std::int64_t heldSamples = 0;                    // audio since the line was held

    // The line to publish (possibly the held line joined with this one), or nothing when held.
    std::optional<std::string> commit(const std::string& text);
    // Ages a held line by a chunk's samples; gives it back when it has waited long enough.
    std::optional<std::string> advance(std::int64_t samples, bool speechInProgress);
    // The partial text as it should be shown while a line is held.
    std::string display(std::string_view partial) const;
    // Takes the held line out, if any (pending and hold time cleared).
    std::optional<std::string> takePending();

    bool isFragment(std::string_view text) const;
    bool isUnfinishedEnglish(std::string_view text) const;

    bool operator==(const FragmentMerger&) const = default;
};

}  // namespace cantavo
