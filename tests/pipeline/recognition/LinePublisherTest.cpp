// The language test of the interpreter's English words.
#include "pipeline/recognition/LinePublisher.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

TEST(LinePublisherTest, OnlyAGuessSureOfAnotherLanguageIsNotEnglish) {
    EXPECT_FALSE(LinePublisher::isNotEnglish("God is good all the time"));
    EXPECT_TRUE(LinePublisher::isNotEnglish("Dieu est bon tout le temps, mes amis"));
    EXPECT_TRUE(LinePublisher::isNotEnglish("하나님은 선하십니다"));
    EXPECT_FALSE(LinePublisher::isNotEnglish("Bonjour"));  // too short to tell
    EXPECT_FALSE(LinePublisher::isNotEnglish(""));
    EXPECT_FALSE(LinePublisher::isNotEnglish("\xff\xfe God is good"));
}

}  // namespace
}  // namespace cantavo
