#include "scripture/BibleQueue.h"

#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "core/Regex.h"
#include "core/Text.h"
#include "scripture/BibleBooks.h"

namespace cantavo {
namespace {

// Short English book names and the book name each stands for, lower case.
const std::map<std::string, std::string>& englishShort() {
    static const std::map<std::string, std::string> table = {
        {"jn", "john"},         {"jhn", "john"},        {"ps", "psalms"},  {"psa", "psalms"}, {"pss", "psalms"},
        {"mt", "matthew"},      {"mk", "mark"},         {"mrk", "mark"},   {"lk", "luke"},    {"jas", "james"},
        {"phil", "philippians"}, {"php", "philippians"}, {"phm", "philemon"}, {"jud", "judges"}, {"jdg", "judges"},
        {"jude", "jude"},       {"song", "song"},       {"sos", "song"},   {"rev", "revelation"},
    };
    return table;
}

const Regex& typedEnglish() {
    static const Regex pattern(R"re(^\s*([1-3])?\s*([A-Za-z]+)\.?\s*(\d{1,3})(?:\s*[:.]\s*(\d{1,3})(?:\s*[-–]\s*(\d{1,3}))?)?\s*$)re");
    return pattern;
}

std::optional<int> integer(const Regex::Match& m, std::size_t group) {
    if (!m.has(group)) return std::nullopt;
    const std::string& digits = m.text(group);
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
}

// The English book name a typed name stands for: a short form, a whole name, or the beginning (two
// letters or more) of exactly one name.
std::optional<std::string> bookName(const std::string& typed) {
    std::string name = text::lowercased(typed);
    if (auto found = englishShort().find(name); found != englishShort().end()) name = found->second;
    std::vector<std::string> starting;
    for (const auto& candidate : BibleBooks::englishNames()) {
        std::string lower = text::lowercased(candidate);
        if (lower == name) return lower;
        if (lower.starts_with(name)) starting.push_back(lower);
    }
    if (name.size() >= 2 && starting.size() == 1) return starting.front();
    return std::nullopt;
}

std::optional<SpokenReference> compactEnglish(std::string_view text) {
    auto m = typedEnglish().firstMatch(text);
    if (!m || !m->has(2)) return std::nullopt;
    auto chapter = integer(*m, 3);
    if (!chapter || *chapter < 1) return std::nullopt;
    auto name = bookName(m->text(2));
    if (!name) return std::nullopt;
    std::optional<int> volume = integer(*m, 1);

    std::vector<int> numbers;
    for (const auto& entry : BibleBooks::numbered())
        if (text::lowercased(BibleBooks::all()[static_cast<std::size_t>(entry.entry)].english) == *name)
            numbers.push_back(entry.number);
    int book;
    if (numbers.size() == 1) {
        book = numbers.front();  // a typed volume of a one-volume book is ignored
    } else if (*name == "john") {
        book = volume ? 61 + *volume : 43;
    } else {
        if (!volume || *volume > static_cast<int>(numbers.size())) return std::nullopt;
        book = numbers[static_cast<std::size_t>(*volume) - 1];
    }

    SpokenReference reference{{book}, *chapter, std::nullopt, true, false};
    if (auto first = integer(*m, 4)) {
        if (*first < 1) return std::nullopt;
        // As with spoken references, a range longer than 40 verses is cut to its first 40.
        int last = std::min(std::max(*first, integer(*m, 5).value_or(*first)), *first + 39);
        reference.verses = VerseRange{*first, last};
    }
    return reference;
}

}  // namespace

std::optional<SpokenReference> BibleQueue::typedReference(std::string_view text) {
    for (auto& reference : SpokenReferences::find(text, std::nullopt, std::nullopt))
        if (reference.books.size() == 1) return reference;
    return compactEnglish(text);
}

}  // namespace cantavo
