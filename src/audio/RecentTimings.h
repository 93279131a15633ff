#pragma once
#include <optional>
#include <vector>

namespace cantavo {

// The last durations of one kind, in milliseconds, with their median.
struct RecentTimings {
    int limit = 20;
    std::vector<int> values;

    // Appends and keeps the last `limit` values.
    void add(int milliseconds);
    // The middle of the sorted values; the integer mean of the two middle ones for an even count;
    // none when empty.
    std::optional<int> median() const;

    bool operator==(const RecentTimings&) const = default;
};

}  // namespace cantavo
