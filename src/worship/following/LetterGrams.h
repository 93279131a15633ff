#pragma once
// Letter grams: the short letter sequences by which heard text is compared with lyric text. A
// Korean gram is two consecutive Hangul syllables, an English gram three consecutive letters a to
// z. Each is packed into one integer (a syllable pair fits 28 bits, a letter triple 15), and a set
// of them is a small sorted vector, so comparing a line with what was heard is a merge of a few
// dozen integers.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cantavo {

// Letters of one alphabet, in order: Hangul syllables (U+AC00 to U+D7A3) or the letters a to z.
using Letters = std::u32string;

class GramSet {
public:
    using Code = std::uint32_t;

    GramSet() = default;
    // Any codes, in any order, repeats allowed.
    explicit GramSet(std::vector<Code> codes);

    std::size_t size() const { return codes_.size(); }
    bool empty() const { return codes_.empty(); }
    bool contains(Code code) const;
    // How many grams the two sets share.
    std::size_t common(const GramSet& other) const;
    // The grams of this set that `other` lacks.
    GramSet without(const GramSet& other) const;
    // The grams of both sets.
    GramSet with(const GramSet& other) const;

    std::vector<Code>::const_iterator begin() const { return codes_.begin(); }
    std::vector<Code>::const_iterator end() const { return codes_.end(); }

    bool operator==(const GramSet&) const = default;
    auto operator<=>(const GramSet&) const = default;

private:
    std::vector<Code> codes_;  // ascending, each once
};

}  // namespace cantavo
