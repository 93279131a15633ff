/*
 * Checks how SermonTerms rewrites a heard line with a pack's rules: the general rules in order,
 * and topic rules only when a recent line holds one of the topic's words.
 */
#include "sermon/SermonTerms.h"

#include <gtest/gtest.h>

#include "SermonFixtures.h"

namespace cantavo {
namespace {

using testing::packOf;

// Topic words are split at the bars, so the first topic has 회개, an empty word and 죄. The number is
// how many recent lines it looks back.
std::shared_ptr<const LanguagePack> termPack() {
    LanguagePackFile::Layer layer;
    layer.rules = {{"요한\\s복음", "요한복음"}, {"요한복음 (\\d+)장", "요한복음 $1장"}, {"성녕", "성령"}};
    layer.topics = {{"회개||죄", 3, {{"회계", "회개"}}}, {"Grace", 1, {{"그레이스", "은혜"}}}};
    return packOf(layer);
}

TEST(SermonTerms, GeneralRulesApplyInOrder) {
    const auto pack = termPack();
    // The first rule's output is what the second rule matches.
    EXPECT_EQ(SermonTerms::correct(*pack, "요한 복음 3장 성녕", {}), "요한복음 3장 성령");
    // The greater of the two topics' windows, 3 and 1.
    EXPECT_EQ(SermonTerms::topicLines(*pack), 3u);
}

TEST(SermonTerms, TopicRulesFollowTheRecentLines) {
    const auto pack = termPack();
    struct Case {
        const char* name;
        std::vector<std::string> recent;
        const char* result;
    };
    // 죄 in the oldest of three lines turns 회계 into 회개; with three lines after it, it is out of
    // reach.
    for (const Case& c : std::vector<Case>{
             {"no recent lines", {}, "회계 그레이스"},
             {"the word three lines back", {"죄를 지었다", "그리고", "또"}, "회개 그레이스"},
             {"the word four lines back", {"죄를 지었다", "a", "b", "c"}, "회계 그레이스"},
             {"the word in two lines: once", {"회개", "죄"}, "회개 그레이스"},
             {"the empty word matches nothing", {"아무 말"}, "회계 그레이스"},
             {"case counts", {"grace"}, "회계 그레이스"},
             {"the other topic", {"Grace"}, "회계 은혜"},
         }) {
        EXPECT_EQ(SermonTerms::correct(*pack, "회계 그레이스", c.recent), c.result) << c.name;
    }
    // The line itself is not searched for topic words.
    EXPECT_EQ(SermonTerms::correct(*pack, "죄를 회계", {}), "죄를 회계");
}

TEST(SermonTerms, APackWithoutTopics) {
    LanguagePackFile::Layer layer;
    layer.rules = {{"성녕", "성령"}};
    const auto pack = packOf(layer);
    // Without topics the window is 0 and a recent 회개 changes nothing; the general rule still
    // applies.
    EXPECT_EQ(SermonTerms::topicLines(*pack), 0u);
    EXPECT_EQ(SermonTerms::correct(*pack, "성녕 회계", {"회개"}), "성령 회계");
}

}  // namespace
}  // namespace cantavo
