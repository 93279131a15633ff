#pragma once
// Texts no model or recogniser should give, for checks that must answer something defined on any
// text: empty, only punctuation, 10,000 characters of several shapes, and ill-formed UTF-8.
#include <string>
#include <vector>

namespace cantavo::testing {

struct HostileText {
    std::string name;
    std::string text;
};

inline std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

inline std::vector<HostileText> hostileTexts() {
    return {
        {"empty", ""},
        {"only punctuation", "?!.,…「」“”'\"()[]—:;"},
        // 40 characters a piece, 250 times.
        {"10,000 characters of mixed text", repeated("하나님 God 3:16 Amen, amen! 요한복음 3장 16절 John ", 250)},
        {"10,000 characters of one word", repeated("amen ", 2000)},
        {"10,000 characters of two words and an odd one", repeated("holy God ", 1111) + "x"},
        {"10,000 Hangul syllables", repeated("가", 10000)},
        {"10,000 digits", repeated("1", 10000)},
        {"10,000 spaces before an escaped apostrophe", repeated(" ", 10000) + "&apos;s"},
        {"a book name 5,000 times", repeated("요한", 5000)},
        {"ill-formed UTF-8", "\xff\xfe 하나님 \xc3\x28 God \xed\xa0\x80 3:16 \xf4\x90\x80\x80 요한\xe1\x80"},
    };
}

}  // namespace cantavo::testing
