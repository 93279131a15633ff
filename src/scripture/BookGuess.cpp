#include "scripture/BookGuess.h"

#include <algorithm>
#include <vector>

#include "core/Text.h"
#include "scripture/BibleBooks.h"
#include "scripture/SpokenReference.h"

namespace cantavo::BookGuess {
namespace {

// The byte offsets between the text's characters, with 0 and its end.
std::vector<std::size_t> characterBoundaries(const std::string& text) {
    std::vector<std::size_t> starts{0};
    for (std::string_view character : text::graphemes(text))
        starts.push_back(static_cast<std::size_t>(character.data() + character.size() - text.data()));
    return starts;
}

bool isBoundary(const std::vector<std::size_t>& boundaries, std::size_t offset) {
    return std::binary_search(boundaries.begin(), boundaries.end(), offset);
}

// The Korean names of the book table row a book number comes from, longest first.
std::vector<std::string> rowNames(int book) {
    const BibleBooks::Numbered* entry = BibleBooks::book(book);
    if (!entry) return {};
    std::vector<std::string> names = BibleBooks::all()[static_cast<std::size_t>(entry->entry)].korean;
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return text::graphemeCount(a) > text::graphemeCount(b);
    });
    return names;
}

// Puts the heard wording back around the first occurrence of `name` whose text before and after
// it the heard line begins and ends with; false when no occurrence allows it.
bool putHeardWordingBack(std::string& result, const std::string& name, const std::string& heard) {
    const std::vector<std::size_t> heardBounds = characterBoundaries(heard);
    const std::vector<std::size_t> bounds = characterBoundaries(result);
    std::size_t from = 0;
    while (true) {
        std::size_t at = result.find(name, from);
        if (at == std::string::npos) return false;
        std::size_t end = at + name.size();
        if (isBoundary(bounds, at) && isBoundary(bounds, end)) {
            std::string_view before(result.data(), at);
            std::string_view after(result.data() + end, result.size() - end);
            std::size_t middleEnd = heard.size() >= after.size() ? heard.size() - after.size() : 0;
            bool accepted = heard.size() >= before.size() + after.size() && heard.starts_with(before) &&
                            heard.ends_with(after) && isBoundary(heardBounds, before.size()) &&
                            isBoundary(heardBounds, middleEnd);
            if (accepted) {
                result =
                    std::string(before) + heard.substr(before.size(), middleEnd - before.size()) + std::string(after);
                return true;
            }
        }
        // Go on one character after the start of the rejected occurrence.
        auto next = std::upper_bound(bounds.begin(), bounds.end(), at);
        if (next == bounds.end()) return false;
        from = *next;
    }
}

}  // namespace

std::set<int> books(std::string_view text, const BibleBooks::ChapterCounts& counts) {
    std::set<int> out;
    for (const auto& reference : SpokenReferences::find(text, std::nullopt, std::nullopt, counts))
        out.insert(reference.books.begin(), reference.books.end());
    return out;
}

std::string dropUnexplained(const std::string& explainedLine, const std::set<int>& books, const std::string& proposed,
                            const BibleBooks::ChapterCounts& counts) {
    std::set<int> added;
    for (int book : BookGuess::books(proposed, counts))
        if (!books.count(book)) added.insert(book);
    if (added.empty()) return proposed;
    std::string result = proposed;
    for (int book : added)
        for (const auto& name : rowNames(book)) putHeardWordingBack(result, name, explainedLine);
    for (int book : BookGuess::books(result, counts))
        if (added.count(book)) return explainedLine;
    return result;
}

}  // namespace cantavo::BookGuess
