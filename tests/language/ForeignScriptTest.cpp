#include "language/ForeignScript.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

TEST(ForeignScript, RemovesLettersOfOtherScripts) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> rows = {
        // Nothing removed: the text comes back as it was, spaces and punctuation included.
        {"  Hello,  world ", "  Hello,  world "},
        {"하나님의 은혜 — grace", "하나님의 은혜 — grace"},
        {"Señor, ¿qué tal?", "Señor, ¿qué tal?"},
        {"Đức Chúa Trời", "Đức Chúa Trời"},  // Latin Extended
        // Removed: remaining words rejoined with single spaces, leading punctuation dropped.
        {"ご視聴ありがとうございました", ""},
        {"感谢 观看。 Thank you", "Thank you"},
        {"하나님  은혜 恩惠 입니다", "하나님 은혜 입니다"},
        {"「こんにちは」, 말씀", "말씀"},
        {"Amen Аминь amen", "Amen amen"},
        {"नमस्ते Jesus", "Jesus"},  // Devanagari letters with their vowel signs
        {"3:16 说 말씀", "3:16 말씀"},
        // Letters shared only by other scripts go with them: the long-vowel marks of Japanese.
        {"ラーメン ramen", "ramen"},
        {"ｻｰﾋﾞｽ 예배", "예배"},
        {"チャンネル登録よろしくお願いします ー", ""},
    };
    // clang-format on
    for (const auto& [text, expected] : rows) EXPECT_EQ(ForeignScript::strip(text), expected) << text;
}

}  // namespace
}  // namespace cantavo
