#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "language/Languages.h"

namespace cantavo {

// With the From language "auto": learns which language the recent lines were in; once one
// language dominates, a line in the other language is held back until enough such lines confirm a
// real switch, and held lines are dropped when the dominant language comes back. A single line in
// the other language therefore never reaches the captions while one language dominates.
struct StickyAutoFilter {
    // What one line gives: the lines to commit now, in order, and the held lines discarded now.
    struct Outcome {
        std::vector<std::string> lines;
        std::vector<std::string> dropped;
        bool operator==(const Outcome&) const = default;
    };

    int window = 6;                      // recorded line languages remembered
    int dominanceCount = 5;              // how many of them must agree for a language to dominate
    int minSwitchWeight = 30;            // the weight held lines must reach together to confirm a switch
    int minSwitchLines = 2;              // the held lines needed to confirm a switch
    std::vector<SourceLanguage> recent;  // languages of the last released lines, oldest first
    std::vector<std::string> held;       // lines held back, in order

    Outcome process(const std::string& line);
    // Korean or English once `dominanceCount` of the recent lines agree; nothing before.
    std::optional<SourceLanguage> dominant() const;
    // Evidence of a line's language: 3 for every Hangul syllable, 1 for every ASCII letter.
    static int weight(std::string_view text);

    bool operator==(const StickyAutoFilter&) const = default;

private:
    void record(SourceLanguage language);
};

}  // namespace cantavo
