#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"

namespace cantavo {

struct RegexOptions {
    bool caseInsensitive = false;
    // The match engine's step limit (ICU counts roughly a millisecond per unit); 0: none.
    std::int32_t timeLimit = 0;
};

// An ICU regular expression, compiled once and safe to use from many threads at once.
// Texts are UTF-8; offsets in matches are UTF-8 byte offsets. Replacement templates use ICU's
// syntax ("$1", "${name}", "\$" for a dollar sign).
//
// A pattern that comes from outside (a language pack, a page) gets a time limit: a match that runs
// past it throws Regex::TimedOut instead of running without end.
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

    // A limit for patterns that come from outside: a few tens of milliseconds.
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

    // A pattern that matches the text literally.
    static std::string escaped(std::string_view text);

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

    // True when the pattern matches somewhere in the text.
    bool search(std::string_view text) const;
    bool search(const Subject& text) const;
    // True when the pattern matches the whole text.
    bool fullMatch(std::string_view text) const;
    std::optional<Match> firstMatch(std::string_view text, std::size_t fromByte = 0) const;
    std::vector<Match> allMatches(std::string_view text) const;
    std::string replaceAll(std::string_view text, std::string_view replacement) const;
    std::string replaceFirst(std::string_view text, std::string_view replacement) const;
    std::size_t groupCount() const;

    // The text as a pattern that matches it literally (ASCII punctuation escaped with "\\").
    static std::string escape(std::string_view literal);

private:
    struct Impl;
    std::string pattern_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cantavo
