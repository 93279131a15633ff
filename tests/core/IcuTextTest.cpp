#include "core/IcuText.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

// Each UTF-16 unit maps back to the byte its character starts at, and one past the last unit to
// the text's length: a surrogate pair's two units share a start, a broken byte becomes U+FFFD.
TEST(IcuText, ConvertsToUtf16WithEachUnitsByteOffset) {
    struct Case {
        std::string text;
        std::u16string units;
        std::vector<std::size_t> starts;
    };
    // clang-format off
    const Case cases[] = {
        {"", u"", {0}},
        {"ab", u"ab", {0, 1, 2}},
        {"은혜 a", u"은혜 a", {0, 3, 6, 7, 8}},
        {"a\xF0\x9F\x98\x80z", u"a\U0001F600z", {0, 1, 1, 5, 6}},
        {"a\xFFz", u"a\uFFFDz", {0, 1, 2, 3}},
        {"\xE2\x82", u"\uFFFD", {0, 2}},  // a character cut short at the end
    };
    // clang-format on
    for (const auto& c : cases) {
        std::vector<std::size_t> starts{42};
        const auto converted = icutext::toUnicode(c.text, &starts);
        EXPECT_EQ(std::u16string(converted.getBuffer(), static_cast<std::size_t>(converted.length())), c.units)
            << c.text;
        EXPECT_EQ(starts, c.starts) << c.text;
        EXPECT_EQ(icutext::toUnicode(c.text), converted) << c.text;
    }
}

}  // namespace
}  // namespace cantavo
