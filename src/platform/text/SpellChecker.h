#pragma once
// Whether an English word is spelled right, and the likeliest spelling of one that is not, from
// Hunspell with this system's US and British English dictionaries (hymn texts mix both: "Saviour"
// is British, "honor" American). One checker serves the whole program: a Hunspell object is not
// safe to share between threads, so every question takes the checker's lock, and a checker may be
// asked from any thread. The dictionaries are read at the first question.
//
// Without a dictionary every word counts as known, so that a missing package does not put a check
// note above every English lyric line; the checker says so once through its log line.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class Hunspell;

namespace cantavo {

class SpellChecker {
public:
    using LogLine = std::function<void(const std::string& line)>;

    // Words longer than this many bytes are in no dictionary (Hunspell's own limit), and are
    // never handed to it.
    static constexpr std::size_t kLongestWord = 100;

    // The dictionaries "en_US" and "en_GB" (".aff" and ".dic") of `folder`.
    explicit SpellChecker(LogLine log = {}, std::filesystem::path folder = "/usr/share/hunspell");
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    // True when either dictionary knows the word (letter case as the dictionary allows: "lord"
    // and "Lord" pass, "paris" does not); false for an empty word, one with a NUL or one that is
    // longer than kLongestWord. True for every word when no dictionary could be read.
    bool knows(std::string_view word);
    // The US dictionary's first suggestion for a word it does not know; none for a known word, a
    // word it has no suggestion for, or when it could not be read.
    std::optional<std::string> firstGuess(std::string_view word);
    // Whether a dictionary could be read (reading them if not done yet).
    bool hasDictionary();

private:
    void loadLocked();

    LogLine log_;
    std::filesystem::path folder_;
    std::mutex mutex_;
    bool loaded_ = false;
    std::unique_ptr<Hunspell> us_;
    std::unique_ptr<Hunspell> british_;
};

}  // namespace cantavo
