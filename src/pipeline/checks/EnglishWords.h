#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace cantavo {

// The ordinary English words, region names and Bible book names, lower-cased: the words a caption
// may hold without having copied them from the interpreter's lines.
class EnglishWords {
public:
    // The system's word lists: "/usr/share/dict/words" and "/usr/share/dict/propernames".
    static std::vector<std::filesystem::path> systemFiles();

    // Every line of the word-list files (a file that is missing or not UTF-8 is skipped), the
    // letter words of the English name of every ISO region and of every book name. Nothing when
    // no file could be read. Reading the system's lists takes a moment: load once and keep it.
    static std::shared_ptr<const EnglishWords> load(const std::vector<std::filesystem::path>& files,
                                                    const std::vector<std::string>& bookNames);

    explicit EnglishWords(std::unordered_set<std::string> words) : words_(std::move(words)) {}

    // Whether the lower-cased word is in the dictionary.
    bool contains(const std::string& lowerWord) const { return words_.contains(lowerWord); }
    bool empty() const { return words_.empty(); }
    std::size_t size() const { return words_.size(); }

private:
    std::unordered_set<std::string> words_;
};

}  // namespace cantavo
