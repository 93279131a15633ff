/*
 * Answers spelling questions from two Hunspell dictionaries that are opened at the first question.
 * Each public question takes the mutex, calls loadLocked() and only then touches the dictionaries;
 * either one may be null when its files are absent. Words pass through askable() before Hunspell
 * sees them.
 */
#include "platform/text/SpellChecker.h"

#include <hunspell/hunspell.hxx>

#include <system_error>

#include "core/Text.h"

namespace cantavo {
namespace {

std::unique_ptr<Hunspell> opened(const std::filesystem::path& folder, const std::string& name) {
    const auto aff = folder / (name + ".aff");
    const auto dic = folder / (name + ".dic");
    // With the error code, a folder that can't be read counts as having no files instead of
    // throwing.
    std::error_code error;
    // Hunspell reads a missing file as an empty dictionary that knows nothing; it is no dictionary.
    if (!std::filesystem::is_regular_file(aff, error) || !std::filesystem::is_regular_file(dic, error)) return nullptr;
    return std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
}

// The word as a dictionary can be asked for it: valid UTF-8 of a length it knows, without NUL.
std::optional<std::string> askable(std::string_view word) {
    if (word.empty() || word.size() > SpellChecker::kLongestWord || word.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return text::validUtf8(word);
}

}  // namespace

SpellChecker::SpellChecker(LogLine log, std::filesystem::path folder)
    : log_(std::move(log)), folder_(std::move(folder)) {}

// Defined here because destroying the unique_ptrs needs the full Hunspell type, which the header
// only declares.
SpellChecker::~SpellChecker() = default;

// The caller must hold mutex_.
void SpellChecker::loadLocked() {
    if (loaded_) return;
    // Set before opening, so missing dictionaries are looked for and logged once, not at every
    // question.
    loaded_ = true;
    us_ = opened(folder_, "en_US");
    british_ = opened(folder_, "en_GB");
    if (!us_ && !british_ && log_) {
        // The log function runs with mutex_ held, so it must not ask this checker anything: the
        // mutex isn't recursive.
        log_("Spell checker: no English dictionary in " + folder_.string() +
             " (hunspell-en-us, hunspell-en-gb); every word counts as spelled right");
    }
}

bool SpellChecker::hasDictionary() {
    std::lock_guard lock(mutex_);
    loadLocked();
    return us_ || british_;
}

bool SpellChecker::knows(std::string_view word) {
    std::lock_guard lock(mutex_);
    loadLocked();
    // This comes before askable(), so without a dictionary even an empty word counts as known.
    if (!us_ && !british_) return true;
    const auto asked = askable(word);
    if (!asked) return false;
    return (us_ && us_->spell(*asked)) || (british_ && british_->spell(*asked));
}

std::optional<std::string> SpellChecker::firstGuess(std::string_view word) {
    std::lock_guard lock(mutex_);
    loadLocked();
    if (!us_) return std::nullopt;
    const auto asked = askable(word);
    // Only the US dictionary is asked, so a word that just the British one knows can still get a
    // guess; knows() is the test for whether a word is wrong.
    if (!asked || us_->spell(*asked)) return std::nullopt;
    auto guesses = us_->suggest(*asked);
    if (guesses.empty()) return std::nullopt;
    return std::move(guesses.front());
}

}  // namespace cantavo
