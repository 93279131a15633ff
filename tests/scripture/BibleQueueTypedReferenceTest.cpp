#include "scripture/BibleQueue.h"

#include <gtest/gtest.h>

#include "ScriptureFixtures.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

struct Typed {
    int book;
    int chapter;
    std::optional<VerseRange> verses;
};

TEST(TypedReference, KoreanAndEnglishForms) {
    const BibleBooks::ChapterCounts none;  // no counts: no chapter is rejected
    struct Case {
        const char* text;
        std::optional<Typed> expected;
    };
    // clang-format off
    const Case cases[] = {
        {"John 3:16", Typed{43, 3, VerseRange{16, 16}}},
        {"1 John 4:8", Typed{62, 4, VerseRange{8, 8}}},
        {"1 jn 4:8", Typed{62, 4, VerseRange{8, 8}}},
        {"3 John 1:4", Typed{64, 1, VerseRange{4, 4}}},
        {"2 Samuel 7:12", Typed{10, 7, VerseRange{12, 12}}},
        {"Samuel 7:12", std::nullopt},
        {"3 Samuel 1:1", std::nullopt},
        {"2 Genesis 1:1", Typed{1, 1, VerseRange{1, 1}}},  // a volume of a one-volume book is ignored
        {"Ps 23", Typed{19, 23, std::nullopt}},
        {"psa 23", Typed{19, 23, std::nullopt}},
        {"Psalms 23", Typed{19, 23, std::nullopt}},
        {"jud 5:1", Typed{7, 5, VerseRange{1, 1}}},
        {"jude 1:3", Typed{65, 1, VerseRange{3, 3}}},
        {"phil 4:13", Typed{50, 4, VerseRange{13, 13}}},
        {"phi 4:13", std::nullopt},  // Philippians and Philemon both begin so
        {"gen. 1:1", Typed{1, 1, VerseRange{1, 1}}},
        {"Gen 1.1", Typed{1, 1, VerseRange{1, 1}}},
        {"g 1:1", std::nullopt},
        {"John 3:16–18", Typed{43, 3, VerseRange{16, 18}}},
        {"John 3:16 - 18", Typed{43, 3, VerseRange{16, 18}}},
        {"jn 3:18-16", Typed{43, 3, VerseRange{18, 18}}},
        {"John 3:16 is my verse", Typed{43, 3, VerseRange{16, 16}}},  // the spoken forms find it
        {"jn 3:16 is my verse", std::nullopt},                          // the whole text must match
        {"요 3:16", Typed{43, 3, VerseRange{16, 16}}},
        {"고린도 13:4", std::nullopt},  // two books: the spoken form leaves it open
        {"1 cor 13:4", Typed{46, 13, VerseRange{4, 4}}},
        {"rev 22:21", Typed{66, 22, VerseRange{21, 21}}},
        {"", std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        auto found = BibleQueue::typedReference(c.text, none);
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.text;
        if (!found) continue;
        EXPECT_EQ(found->books, std::vector<int>{c.expected->book}) << c.text;
        EXPECT_EQ(found->chapter, c.expected->chapter) << c.text;
        EXPECT_EQ(found->verses, c.expected->verses) << c.text;
    }
    // The compact English form is always taken as meant; a spoken form keeps its own judgement.
    EXPECT_TRUE(BibleQueue::typedReference("psa 23", none)->certain);
    EXPECT_FALSE(BibleQueue::typedReference("Psalms 23", none)->certain);
}

// Typed references keep to what any reference holds: a chapter and a first verse of at least 1,
// and at most 40 verses (a longer range is cut to its first 40, as spoken ones are).
TEST(TypedReference, HostileNumbers) {
    const BibleBooks::ChapterCounts none;  // no counts: no chapter is rejected
    // clang-format off
    const std::pair<const char*, std::optional<Typed>> cases[] = {
        {"min-typed-verse-0", std::nullopt},
        {"min-typed-chapter-0", std::nullopt},
        {"min-typed-john-chapter-0", std::nullopt},
        {"min-typed-999-verses", Typed{1, 1, VerseRange{1, 40}}},
    };
    // clang-format on
    for (const auto& [name, expected] : cases) {
        const std::string text = testing::readFixture(std::string("hostile/references/") + name);
        auto found = BibleQueue::typedReference(text, none);
        ASSERT_EQ(found.has_value(), expected.has_value()) << text;
        if (!found) continue;
        EXPECT_EQ(found->books, std::vector<int>{expected->book}) << text;
        EXPECT_EQ(found->chapter, expected->chapter) << text;
        EXPECT_EQ(found->verses, expected->verses) << text;
    }
}

}  // namespace
}  // namespace cantavo
