#pragma once
// Made-up bilingual lyrics for the worship benchmarks, the same on every run: Korean lines of a
// few hundred syllables, as lyrics use, and English lines of common worship words.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

class Words {
public:
    // English lines of a few common worship words, or of the words given.
    explicit Words(std::uint32_t seed, std::vector<std::string> english = {})
        : english_(english.empty()
                       ? std::vector<std::string>{"grace", "love",    "holy",  "light",   "sing",     "praise",
                                                  "Lord",  "King",    "glory", "heart",   "soul",     "rise",
                                                  "shine", "forever", "mercy", "river",   "mountain", "heaven",
                                                  "earth", "name",    "high",  "worthy",  "faithful", "strong",
                                                  "hope",  "peace",   "joy",   "morning", "night",    "day",
                                                  "walk",  "stand"}
                       : std::move(english)),
          state_(seed) {}

    std::string korean(int syllables) {
        static const char32_t kFirst = 0xAC00;
        std::string out;
        for (int i = 0; i < syllables; ++i) {
            if (i > 0 && next() % 4 == 0) out += ' ';
            // A few hundred syllables, as lyrics use.
            append(out, kFirst + static_cast<char32_t>((next() % 400) * 28));
        }
        return out;
    }

    std::string english(int words) {
        std::string out;
        for (int i = 0; i < words; ++i) out += (i > 0 ? " " : "") + english_[next() % english_.size()];
        return out;
    }

private:
    std::uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    static void append(std::string& out, char32_t c) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    std::vector<std::string> english_;
    std::uint32_t state_;
};

// `count` words of the system's US English word list (package wamerican), lower case, letters a to
// z only, spread evenly over the list: the words of a library of many songs.
inline std::vector<std::string> dictionaryWords(std::size_t count) {
    std::ifstream in("/usr/share/dict/american-english");
    std::vector<std::string> all;
    for (std::string word; std::getline(in, word);) {
        bool plain = !word.empty();
        for (const char c : word) plain = plain && c >= 'a' && c <= 'z';
        if (plain) all.push_back(word);
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count && !all.empty(); ++i) out.push_back(all[i * all.size() / count]);
    return out;
}

}  // namespace bench
