/*
 * Runs one table of inputs through the lenient and the strict base64 decoder and compares each
 * result as text, with nullopt for a refusal.
 */
#include "core/Base64.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

// A refusal passes through as nullopt, so it can't compare equal to decoded text, even text
// without characters.
std::optional<std::string> text(const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, StrictDecodingRefusesWhatTheLenientOneSkips) {
    struct Case {
        const char* input;
        std::optional<std::string> lenient;
        std::optional<std::string> strict;
    };
    const Case cases[] = {
        {"aGk=", "hi", "hi"},
        {"", "", ""},
        {"aG k=", "hi", std::nullopt},
        {"aGk=\n", "hi", std::nullopt},
        {"aGk", std::nullopt, std::nullopt},
        {"aGk*", std::nullopt, std::nullopt},
        {"a=Gk", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(base64::decode(c.input)), c.lenient) << c.input;
        EXPECT_EQ(text(base64::decodeStrict(c.input)), c.strict) << c.input;
    }
}

}  // namespace
}  // namespace cantavo
