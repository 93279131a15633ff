// The test an English retry's text must pass to stand for an empty utterance.
#include "pipeline/recognition/EmptyUtteranceRetry.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace cantavo {
namespace {

TEST(EmptyUtteranceRetryTest, TwoLettersAndNoHangulPass) {
    for (auto [text, accepted] : std::vector<std::pair<std::string, bool>>{{"OK", true},
                                                                           {"I", false},
                                                                           {"3:16", false},
                                                                           {"Amen 하", false},
                                                                           {"\u314E OK", false},
                                                                           {"\u1100OK", false}}) {
        EXPECT_EQ(EmptyUtteranceRetry::accepts(text), accepted) << text;
    }
}

}  // namespace
}  // namespace cantavo
