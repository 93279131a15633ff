#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"

namespace cantavo {

// The time limits of matches are counted in ICU's units of work, not in milliseconds: one unit is
// 10,000 backtracking steps of the match engine, about 0.15 ms of processor time on an idle current
// desktop processor and 0.3 ms on a busy one (bench/RegexTimeLimitBench.cpp measures it). A count of
// steps, not of time, so a limit stops the same match at the same point on any machine and under
// any load.
struct RegexOptions {
    bool caseInsensitive = false;
    // The most units of work one call may take (see above); 0: none.
    std::int32_t timeLimit = 0;
};

// Units of work shared by several matches, such as every pattern of a language pack run on one
// caption line: each match given it takes from it what it uses, and once it is spent every
// further match given it throws Regex::TimedOut at once. For one thread at a time.
class MatchBudget {
public:
    explicit MatchBudget(std::int32_t units) : left_(units) {}
    bool spent() const { return left_ <= 0; }
    std::int32_t left() const { return left_; }

private:
    friend class Regex;
    std::int32_t left_;
};

// An ICU regular expression, compiled once and safe to use from many threads at once.
// Texts are UTF-8 and may hold any bytes (see core/Text.h): an ill-formed sequence matches as one
// U+FFFD. Offsets in matches are byte offsets into the text given, and group texts are those bytes;
// replacements give valid UTF-8, with U+FFFD in place of ill-formed sequences. Replacement
// templates use ICU's syntax ("$1", "${name}", "\$" for a dollar sign).
//
// A pattern that comes from outside (a language pack, a page) gets a time limit: a match that runs
// past it, or past the budget it was given, throws Regex::TimedOut instead of running without end.
class Regex {
public:
    class SyntaxError : public Error {
    public:
        using Error::Error;
    };
    class TimedOut : public Error {
    public:
        TimedOut() : Error("The pattern took too long on this text.") {}
    };

    using Options = RegexOptions;

    // The limit for patterns that come from outside: 50 units, about 8 to 15 ms.
    static constexpr std::int32_t kOutsideTimeLimit = 50;

    struct Match {
        // Byte ranges of the whole match (group 0) and each group; nothing for a group that did not take part.
        std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;
        std::vector<std::string> texts;  // the group texts ("" for a group that did not take part)
        std::size_t start() const { return groups[0]->first; }
        std::size_t end() const { return groups[0]->second; }
        const std::string& text(std::size_t group = 0) const { return texts.at(group); }
        bool has(std::size_t group) const { return group < groups.size() && groups[group].has_value(); }
    };

    // Throws SyntaxError with ICU's message when the pattern does not compile.
    explicit Regex(std::string_view pattern, Options options = {});
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    const std::string& pattern() const { return pattern_; }

    // A text converted once for matching, for running many patterns over the same text.
    class Subject {
    public:
        explicit Subject(std::string_view text);
        ~Subject();
        Subject(const Subject&) = delete;
        Subject& operator=(const Subject&) = delete;

    private:
        friend class Regex;
        struct Impl;
        std::unique_ptr<Impl> impl_;
    };

    // Each call may be given a budget it takes its work from, besides the pattern's own limit.

    // True when the pattern matches somewhere in the text.
    bool search(std::string_view text, MatchBudget* budget = nullptr) const;
    bool search(const Subject& text, MatchBudget* budget = nullptr) const;
    // True when the pattern matches the whole text.
    bool fullMatch(std::string_view text, MatchBudget* budget = nullptr) const;
    // The first match at or after `fromByte` (a byte inside a character counts from the next one).
    std::optional<Match> firstMatch(std::string_view text, std::size_t fromByte = 0,
                                    MatchBudget* budget = nullptr) const;
    std::vector<Match> allMatches(std::string_view text, MatchBudget* budget = nullptr) const;
    std::vector<Match> allMatches(const Subject& text, MatchBudget* budget = nullptr) const;
    std::string replaceAll(std::string_view text, std::string_view replacement, MatchBudget* budget = nullptr) const;
    std::string replaceFirst(std::string_view text, std::string_view replacement, MatchBudget* budget = nullptr) const;
    std::size_t groupCount() const;

    // The text as a pattern that matches it literally (every ASCII character other than a letter or
    // a digit escaped with "\\").
    static std::string escape(std::string_view literal);

private:
    struct Impl;
    static std::int32_t* unitsLeft(MatchBudget* budget) { return budget ? &budget->left_ : nullptr; }
    std::string pattern_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cantavo
