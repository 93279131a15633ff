/*
 * Checks the matcher that links Bible references heard in speech with verses shown in captions. A
 * Library wraps the shared Bible files and makes one matcher per session, each with its own
 * recogniser and its own choice of versions. The first test follows that set-up and the echo
 * callback; the second drives one matcher from two serial queues at once.
 */
#include "pipeline/HeardScriptureMatcher.h"

#include <gtest/gtest.h>

#include "core/SerialQueue.h"
#include "scripture/BibleLibrary.h"
#include "scripture/HeardScripture.h"
#include "scripture/HeardScriptureFixtures.h"
#include "scripture/ScriptureFixtures.h"
#include "scripture/VerseMatching.h"
#include "support/BuiltInPack.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using Language = ScriptureMatcher::Language;

TEST(HeardScriptureMatcher, EachSessionGetsAFreshRecogniserOverTheLibrary) {
    testing::TempFolder folder;
    testing::writeBible(folder / "Bibles" / "개역한글.bdb", testing::koreanRows());
    testing::writeBible(folder / "Bibles" / "KJV.bdb", testing::englishRows());
    // Two English versions make the choice between KJV and ASV mean something. Korean has just
    // one, so it is the caption version without being chosen.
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
    // Compares addresses: the recogniser must read the shared library itself, not a copy of it.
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

    // A folder that does not exist gives an empty library rather than an error.
    auto none = std::make_shared<const BibleLibrary>(std::vector<std::filesystem::path>{folder / "None"}, std::nullopt,
                                                     [](const std::string&) {});
    EXPECT_FALSE(HeardScriptureMatcher::Library(none, testing::builtInPack()).hasVersions());
}

// The transcript hears lines on the recognition queue while the captions match lines and a version
// is chosen on the translation queue, at the same time: each side sees whole states of the other.
TEST(HeardScriptureMatcher, LinesHeardAndLinesMatchedOnTwoQueuesAtOnce) {
    testing::TempFolder folder;
    auto library = testing::sermonLibrary(folder / "Bibles");
    auto matcher = HeardScriptureMatcher::Library(library, testing::builtInPack()).matcher(true, {}, false);
    // The verse text comes from the library itself, book 43, 3:17, so the match below must name
    // 요한복음 3:17.
    const std::string read = library->verses(*library->korean().front(), 43, 3, {17, 17}).at(0).text;

    SerialQueue recognition(queueLabel("recognition"));
    SerialQueue translation(queueLabel("translation"));
    // sync finishes this first line before the loop queues any work, so the first match already
    // finds a heard reference.
    recognition.sync([&] { matcher->heard()->hear("요한복음 3장 16절", 0, {}, std::nullopt, {}); });
    std::vector<std::string> heard;
    std::vector<std::string> matched;
    std::vector<std::optional<std::string>> versions;
    for (int i = 1; i <= 12; ++i) {
        // i is captured by value because the loop moves on while the block still waits in its
        // queue. Odd rounds hear 로마서 8:1 and even ones 요한복음 3:16.
        recognition.async([&, i] {
            const auto mentions =
                matcher->heard()->hear(i % 2 ? "로마서 8장 1절" : "요한복음 3장 16절", i * 200.0, {}, std::nullopt, {});
            for (const auto& mention : mentions) heard.push_back(mention.reference);
        });
        // Choosing and reading the version happen in one block on one queue, so each reading must
        // be "WEB".
        translation.async([&] {
            if (auto match = matcher->match(read)) matched.push_back(match->reference());
            matcher->choose(Language::english, "WEB");
            versions.push_back(matcher->captionVersion(Language::english));
        });
    }
    // A serial queue runs its blocks in order, so an empty sync returns only after the twelve
    // before it. Each vector is filled by one queue alone, and after these two calls the test can
    // read them all without a lock.
    recognition.sync([] {});
    translation.sync([] {});

    std::vector<std::string> expected;
    for (int i = 1; i <= 12; ++i) expected.push_back(i % 2 ? "로마서 8:1" : "요한복음 3:16");
    EXPECT_EQ(heard, expected);
    // The same verse matches in all twelve rounds, whichever reference the other queue has just
    // heard.
    EXPECT_EQ(matched, std::vector<std::string>(12, "요한복음 3:17"));
    EXPECT_EQ(versions, std::vector<std::optional<std::string>>(12, "WEB"));
}

}  // namespace
}  // namespace cantavo
