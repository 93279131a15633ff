/*
 * Codes are sorted and made unique once, at construction, so lookup is a binary search and counts,
 * differences and unions can walk two sorted vectors together. The results of without and with are
 * written straight into codes_, because the standard set operations keep that order; code that
 * fills codes_ any other way must sort it first.
 */
#include "worship/following/LetterGrams.h"

#include <algorithm>
#include <iterator>

namespace cantavo {

GramSet::GramSet(std::vector<Code> codes) : codes_(std::move(codes)) {
    std::sort(codes_.begin(), codes_.end());
    codes_.erase(std::unique(codes_.begin(), codes_.end()), codes_.end());
}

bool GramSet::contains(Code code) const { return std::binary_search(codes_.begin(), codes_.end(), code); }

std::size_t GramSet::common(const GramSet& other) const {
    const GramSet& small = size() <= other.size() ? *this : other;
    const GramSet& large = size() <= other.size() ? other : *this;
    if (small.empty()) return 0;
    std::size_t count = 0;
    // A line's few grams against a stretch of heard text: look each up rather than walk both.
    if (small.size() * 8 < large.size()) {
        // With 5 grams against 41 or more, 5 * 8 = 40 is below the larger size and five binary
        // searches replace the merge.
        for (Code code : small.codes_) count += large.contains(code) ? 1 : 0;
        return count;
    }
    auto a = small.codes_.begin();
    auto b = large.codes_.begin();
    while (a != small.codes_.end() && b != large.codes_.end()) {
        if (*a < *b) {
            ++a;
        } else if (*b < *a) {
            ++b;
        } else {
            ++count;
            ++a;
            ++b;
        }
    }
    return count;
}

GramSet GramSet::without(const GramSet& other) const {
    GramSet out;
    std::set_difference(codes_.begin(), codes_.end(), other.codes_.begin(), other.codes_.end(),
                        std::back_inserter(out.codes_));
    return out;
}

GramSet GramSet::with(const GramSet& other) const {
    GramSet out;
    std::set_union(codes_.begin(), codes_.end(), other.codes_.begin(), other.codes_.end(),
                   std::back_inserter(out.codes_));
    return out;
}

}  // namespace cantavo
