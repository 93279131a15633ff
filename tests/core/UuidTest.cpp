/*
 * Checks that identifiers survive the trip through text and that new ones are well formed and
 * distinct, then checks the nearest-rank percentile on small lists.
 */
#include "core/Uuid.h"

#include <set>
#include <unordered_set>

#include <gtest/gtest.h>

#include "core/Percentile.h"

namespace cantavo {
namespace {

TEST(Uuid, CanonicalUpperCaseTextAndBack) {
    auto id = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::parse(id->text()), id);
    EXPECT_EQ(Uuid().text(), "00000000-0000-0000-0000-000000000000");
    // Each entry breaks one rule: empty, no hyphens, a digit short, a letter that is not
    // hexadecimal, a wrong separator, a digit too many.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
}

TEST(Uuid, NewIdentifiersAreRandomVersionFour) {
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 10000; ++i) {
        Uuid id = Uuid::make();
        EXPECT_EQ(id.text()[14], '4');
        // The version digit opens the third group, at index 14; the variant digit opens the
        // fourth, at index 19, and its top bits 10 allow only 8, 9, A or B.
        EXPECT_NE(std::string("89AB").find(id.text()[19]), std::string::npos);
        EXPECT_TRUE(seen.insert(id).second);
    }
}

// The rank is p times the count, rounded up: 0.95 of 3 values is 2.85, so the third smallest, 300.
// Ranks outside the list are held to its ends, and an empty list has no percentile.
TEST(Percentile, NearestRank) {
    struct Case {
        std::vector<int> values;
        double p;
        std::optional<int> expected;
    };
    // clang-format off
    const Case cases[] = {
        {{300, 100, 200}, 0.5, 200}, {{300, 100, 200}, 0.95, 300}, {{10, 20, 30, 40}, 0.5, 20},
        {{7}, 0.95, 7},              {{}, 0.5, std::nullopt},      {{5, 1}, 0, 1},
        {{5, 1}, 1.5, 5},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(nearestRankPercentile(c.values, c.p), c.expected) << c.p;
}

}  // namespace
}  // namespace cantavo
