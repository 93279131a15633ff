#pragma once

namespace cantavo {

// A closed range of verse numbers of one chapter: `lower` to `upper`, both included.
struct VerseRange {
    int lower = 0;
    int upper = 0;

    int count() const { return upper - lower + 1; }
    bool contains(int verse) const { return lower <= verse && verse <= upper; }
    bool contains(const VerseRange& other) const { return lower <= other.lower && other.upper <= upper; }
    // Whether the two ranges share a verse.
    bool overlaps(const VerseRange& other) const { return upper >= other.lower && other.upper >= lower; }
    bool operator==(const VerseRange&) const = default;
};

}  // namespace cantavo
