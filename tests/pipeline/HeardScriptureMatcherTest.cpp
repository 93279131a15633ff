#include "pipeline/HeardScriptureMatcher.h"

#include <gtest/gtest.h>

#include "scripture/BibleLibrary.h"
#include "scripture/HeardScripture.h"
#include "scripture/ScriptureFixtures.h"
#include "support/BuiltInPack.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using Language = ScriptureMatcher::Language;

TEST(HeardScriptureMatcher, EachSessionGetsAFreshRecogniserOverTheLibrary) {
    testing::TempFolder folder;
    testing::writeBible(folder / "Bibles" / "개역한글.bdb", testing::koreanRows());
    testing::writeBible(folder / "Bibles" / "KJV.bdb", testing::englishRows());
    testing::writeBible(folder / "Bibles" / "ASV.bdb", testing::englishRows());
    auto library = std::make_shared<const BibleLibrary>(std::vector<std::filesystem::path>{folder / "Bibles"},
                                                        std::nullopt, [](const std::string&) {});
    std::vector<std::string> echoed;
    HeardScriptureMatcher::Library bibles(library, testing::builtInPack(),
                                          [&](const std::string& line) { echoed.push_back(line); });
    EXPECT_TRUE(bibles.hasVersions());

    auto matcher = bibles.matcher(true, {{Language::english, "KJV"}}, true);
    EXPECT_TRUE(matcher->queues());
    ASSERT_TRUE(matcher->heard());
    EXPECT_EQ(&matcher->heard()->library(), library.get());
    EXPECT_EQ(matcher->captionVersion(Language::english), "KJV");
    EXPECT_EQ(matcher->captionVersion(Language::korean), "개역한글");
    matcher->choose(Language::english, "ASV");
    EXPECT_EQ(matcher->captionVersion(Language::english), "ASV");
    EXPECT_NE(bibles.matcher(false, {}, false)->heard(), matcher->heard());

    matcher->echo("Bible Lookup: line not shown again, it reads 요한복음 3:16");
    EXPECT_EQ(echoed, std::vector<std::string>{"Bible Lookup: line not shown again, it reads 요한복음 3:16"});
    // A library made without an echo makes matchers that hand nothing on.
    HeardScriptureMatcher::Library(library, testing::builtInPack())
        .matcher(true, {}, false)
        ->echo("Bible Lookup: not echoed");
    EXPECT_EQ(echoed.size(), 1u);

    auto none = std::make_shared<const BibleLibrary>(std::vector<std::filesystem::path>{folder / "None"}, std::nullopt,
                                                     [](const std::string&) {});
    EXPECT_FALSE(HeardScriptureMatcher::Library(none, testing::builtInPack()).hasVersions());
}

}  // namespace
}  // namespace cantavo
