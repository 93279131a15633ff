#include "language/LanguagePack.h"

#include <atomic>

#include <gtest/gtest.h>

#include "PackFixtures.h"
#include "language/CurrentLanguagePack.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::makePack;
using testing::sampleContents;
using Source = LanguagePack::Source;

LanguagePackFile::Contents twoLayers() {
    auto contents = sampleContents();
    LanguagePackFile::Layer names;
    names.name = "names";
    names.rules = {{"로마\\s서", "로마서"}};
    names.topics = {{"부활", 4, {{"부할", "부활"}}}};
    names.hebrewNotes = {{"할렐루야", "Hallelujah"}};
    names.bibleNameNotes = {{"모세", "Moses"}};
    names.vocabulary = {"성령", "바울"};
    names.excludedShortTerms = {"아멘"};
    names.chapterCounts = {{"창세기", 51}, {"출애굽기", 40}};
    names.prompts = {{"system.base", "Layer two: {from} to {to}."}, {"context.intro", "Before:"}};
    contents.layers.push_back(names);
    return contents;
}

TEST(LanguagePack, JoinsLayersInOrder) {
    LanguagePack pack(twoLayers(), Source::downloaded);
    EXPECT_EQ(pack.id, "test");
    EXPECT_EQ(pack.version, "1.0");
    EXPECT_EQ(pack.minAppVersion, "0.1");
    EXPECT_EQ(pack.source, Source::downloaded);
    EXPECT_EQ(pack.layers, (std::vector<std::string>{"core", "names"}));
    ASSERT_EQ(pack.rules.size(), 2u);
    EXPECT_EQ(pack.rules[0].replacement, "요한복음");
    EXPECT_EQ(pack.rules[1].replacement, "로마서");
    ASSERT_EQ(pack.topicRules.size(), 2u);
    EXPECT_EQ(pack.topicRules[1].word, "부활");
    EXPECT_EQ(pack.topicRules[1].lookback, 4);
    EXPECT_EQ(pack.sermonNotes.size(), 1u);
    EXPECT_EQ(pack.hebrewNotes.size(), 1u);
    EXPECT_EQ(pack.bibleNameNotes.size(), 1u);
    EXPECT_EQ(pack.vocabulary, (std::vector<std::string>{"하나님", "성령", "바울"}));
    EXPECT_EQ(pack.excludedShortTerms, (std::vector<std::string>{"아멘"}));
    // A later layer's counts and prompts stand over an earlier one's.
    EXPECT_EQ(pack.chapterCounts, (std::map<std::string, int>{{"창세기", 51}, {"출애굽기", 40}}));
    EXPECT_EQ(pack.prompt("system.base"), "Layer two: {from} to {to}.");
    EXPECT_EQ(pack.topicLines(), 4u);
    EXPECT_EQ(pack.summary(), "test 1.0, downloaded, layers core, names");
    EXPECT_EQ(pack.label(), "test@1.0");
}

TEST(LanguagePack, BadPatternNamesItsPlace) {
    struct Row {
        std::function<void(LanguagePackFile::Layer&)> spoil;
        std::string section;
        int index;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {[](auto& l) { l.rules.push_back({"(unclosed", "x"}); }, "rules", 1},
        {[](auto& l) { l.topics[0].rules.insert(l.topics[0].rules.begin(), {"[z-a]", "x"}); }, "topics.0.rules", 0},
        {[](auto& l) { l.hebrewNotes = {{"ok", "n"}, {"ok", "n"}, {"*", "n"}}; }, "hebrewNotes", 2},
        {[](auto& l) { l.sermonNotes = {{"a{2,1}", "n"}}; }, "sermonNotes", 0},
        {[](auto& l) { l.bibleNameNotes = {{"(?<=a+)b", "n"}}; }, "bibleNameNotes", 0},
    };
    // clang-format on
    for (const auto& row : rows) {
        auto contents = twoLayers();
        row.spoil(contents.layers[1]);
        try {
            LanguagePack pack(contents, Source::downloaded);
            ADD_FAILURE() << "no failure for " << row.section;
        } catch (const LanguagePack::Failure& failure) {
            EXPECT_EQ(failure.kind(), LanguagePack::Failure::Kind::badPattern);
            EXPECT_EQ(failure.layer(), "names");
            EXPECT_EQ(failure.section(), row.section);
            EXPECT_EQ(failure.index(), row.index);
            EXPECT_NE(failure.description().find("\"names\" layer"), std::string::npos);
        }
    }
}

TEST(LanguagePack, EmptyPackIsNone) {
    LanguagePack none;
    EXPECT_EQ(none.id, "none");
    EXPECT_TRUE(none.rules.empty());
    EXPECT_TRUE(none.vocabulary.empty());
    EXPECT_EQ(none.prompt("system.base"), "");
    EXPECT_EQ(none.topicLines(), 0u);
    EXPECT_EQ(none.summary(), "none 0, built in, no layers");
}

TEST(LanguagePack, PromptFillsOnlyTheNamedPlaceholders) {
    auto contents = sampleContents();
    contents.note = "sample";
    // clang-format off
    contents.layers[0].prompts = {
        {"system.base", "Translate from {from} to {to}; keep {other} and {to}."},
        {"retry.leftKorean", "Left: {leftKorean} {{to}} {to"},
        {"plain", "No placeholders."},
    };
    // clang-format on
    LanguagePack pack(contents, Source::builtIn);
    EXPECT_EQ(pack.prompt("system.base", {{"from", "Korean"}, {"to", "English"}}),
              "Translate from Korean to English; keep {other} and English.");
    EXPECT_EQ(pack.prompt("system.base"), "Translate from {from} to {to}; keep {other} and {to}.");
    EXPECT_EQ(pack.prompt("retry.leftKorean", {{"leftKorean", "{to}"}, {"to", "Spanish"}}),
              "Left: {to} {Spanish} {to");  // a value is not filled again
    EXPECT_EQ(pack.prompt("plain", {{"to", "x"}}), "No placeholders.");
    EXPECT_EQ(pack.prompt("missing", {{"to", "x"}}), "");
    EXPECT_EQ(pack.summary(), "test 1.0, built in, layers core; sample");
}

TEST(LanguagePack, IsOrderedComparesDottedNumbers) {
    struct Row {
        std::string a, b;
        bool before;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"1.0.9", "1.0.10", true},   {"1.0.10", "1.0.9", false}, {"1.0", "1.0.0", false},
        {"1.0.0", "1.0", false},     {"1.0", "1.0.1", true},     {"2", "10", true},
        {"1..2", "1.2", false},      {"1.2", "1..3", true},      {"1.x", "1.0", false},
        {"1.x", "1.1", true},        {"", "0", false},           {"", "0.0.1", true},
        {"2.4", "2.4.1", true},      {"3.0", "2.99", false},     {"1.0-beta", "1.0", false},
        {"99999999999999999999", "1", false},
        // A piece is a decimal integer, sign included.
        {"1.+2", "1.2", false},      {"1.+2", "1.3", true},      {"1.-1", "1.0", true},
        {"1.0", "1.-1", false},      {"+", "1", true},           {"1.--1", "1.0", false},
    };
    // clang-format on
    for (const auto& row : rows)
        EXPECT_EQ(LanguagePack::isOrdered(row.a, row.b), row.before) << row.a << " < " << row.b;
}

TEST(LanguagePack, AppVersionIsTheBuildsShortVersion) {
    EXPECT_FALSE(LanguagePack::appVersion().empty());
    EXPECT_NE(LanguagePack::appVersion(), "0");
}

// A holder of the current pack of the test's own, over the sample pack as its built-in one.
class CurrentPack : public ::testing::Test {
protected:
    CurrentPack() {
        connection_ = packs_.didChange().connect([this] {
            ++changes_;
            // Observers may read the pack: the lock is free by now.
            seenVersion_ = packs_.current()->version;
        });
    }
    static LanguagePack pack(std::string id, std::string version, std::string minApp = "0.1",
                             Source source = Source::downloaded) {
        auto contents = sampleContents(std::move(id), std::move(version));
        contents.minAppVersion = std::move(minApp);
        return LanguagePack(contents, source);
    }
    CurrentLanguagePack packs_{makePack(sampleContents("test", "1.0"))};
    Connection connection_;
    int changes_ = 0;
    std::string seenVersion_;
};

TEST_F(CurrentPack, InstallTakesOnlyNewerPacksOfTheSameIdForThisApp) {
    const auto before = packs_.current();
    EXPECT_FALSE(packs_.install(pack("other", "2.0"), "1.0", false));        // another id
    EXPECT_FALSE(packs_.install(pack("test", "1.0"), "1.0", false));         // not newer
    EXPECT_FALSE(packs_.install(pack("test", "0.9"), "1.0", false));         // older
    EXPECT_FALSE(packs_.install(pack("test", "2.0", "1.1"), "1.0", false));  // app too old
    EXPECT_EQ(packs_.current(), before);
    EXPECT_EQ(changes_, 0);

    EXPECT_TRUE(packs_.install(pack("test", "2.0", "1.0"), "1.0", false));  // app version equal to the minimum
    EXPECT_EQ(packs_.current()->version, "2.0");
    EXPECT_EQ(packs_.current()->source, Source::downloaded);
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(seenVersion_, "2.0");
}

TEST_F(CurrentPack, RealigningNeedsADownloadedPackOfAnotherVersion) {
    // The built-in pack is never realigned.
    EXPECT_FALSE(packs_.install(pack("test", "0.9"), "1.0", true));
    ASSERT_TRUE(packs_.install(pack("test", "2.0"), "1.0", false));
    EXPECT_FALSE(packs_.install(pack("test", "2.0.0"), "1.0", true));  // the same version
    EXPECT_TRUE(packs_.install(pack("test", "1.5"), "1.0", true));     // back to an older one
    EXPECT_EQ(packs_.current()->version, "1.5");
    EXPECT_EQ(changes_, 2);
}

TEST_F(CurrentPack, WithdrawPutsTheBuiltInPackBack) {
    EXPECT_EQ(packs_.withdraw({"test@1.0"}), nullptr);  // the built-in pack is not withdrawn
    ASSERT_TRUE(packs_.install(pack("test", "2.0"), "1.0", false));
    EXPECT_EQ(packs_.withdraw({"test@1.9", "other@2.0"}), nullptr);
    EXPECT_EQ(changes_, 1);

    auto withdrawn = packs_.withdraw({"test@2.0"});
    ASSERT_NE(withdrawn, nullptr);
    EXPECT_EQ(withdrawn->version, "2.0");
    EXPECT_EQ(packs_.current(), packs_.builtIn());
    EXPECT_EQ(changes_, 2);
    EXPECT_EQ(seenVersion_, "1.0");
}

TEST_F(CurrentPack, ReplaceCurrentSkipsChecksAndNotification) {
    packs_.replaceCurrent(std::make_shared<const LanguagePack>(pack("other", "0.1")));
    EXPECT_EQ(packs_.current()->id, "other");
    EXPECT_EQ(changes_, 0);
}

TEST(LanguagePack, LogSummaryTellsWhenTheBuiltInPackDidNotLoad) {
    {
        CurrentLanguagePack packs(nullptr, "The language pack file is damaged or incomplete.");
        EXPECT_EQ(packs.current()->id, "none");
        EXPECT_EQ(packs.logSummary(),
                  "none, the built-in pack did not load (The language pack file is damaged or incomplete.); no "
                  "corrections or notes");
        // A pack that replaces it is summarised as usual.
        packs.replaceCurrent(makePack(sampleContents(), Source::downloaded));
        EXPECT_EQ(packs.logSummary(), "test 1.0, downloaded, layers core");
    }
    CurrentLanguagePack packs(makePack(sampleContents()));
    EXPECT_EQ(packs.logSummary(), "test 1.0, built in, layers core");
}

TEST(LanguagePack, CorrectTermsAppliesRulesThenTopics) {
    auto contents = sampleContents();
    auto& layer = contents.layers[0];
    layer.rules = {{"alpha", "beta"}, {"beta", "gamma"}, {"(\\d+)\\s?정", "$1절"}};
    // clang-format off
    layer.topics = {
        {"회개|죄", 3, {{"회계", "회개"}}},
        {"||부활", 2, {{"부할", "부활"}, {"부활", "부활!"}}},
        {"Moses", 0, {{"Faro", "Pharaoh"}}},
    };
    // clang-format on
    LanguagePack pack(contents, Source::builtIn);
    EXPECT_EQ(pack.topicLines(), 3u);
    struct Row {
        std::string text;
        std::vector<std::string> recent;
        std::string expected;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"alpha 16 정", {}, "gamma 16절"},                        // rules chain in order
        {"회계", {}, "회계"},                                      // no recent lines: general rules only
        {"회계", {"죄", "x", "y", "z"}, "회계"},                   // fourth line back is out of reach
        {"회계", {"죄", "y", "z"}, "회개"},                         // third line back counts
        {"회계 회계", {"회개", "죄"}, "회개 회개"},                 // every match, the topic once
        {"회계", {"회개함"}, "회개"},                               // substring test
        {"부할", {"부활"}, "부활!"},                                // a topic's rules chain too
        {"부할", {"부활", "부활"}, "부활!"},                        // a word in two lines: the rules run once
        {"부할", {"||"}, "부할"},                                   // empty pieces are no words
        {"Faro", {"Moses"}, "Faro"},                                // lookback 0
        {"회계", {"회개"}, "회개"},
        {"faro", {"moses"}, "faro"},
    };
    // clang-format on
    for (const auto& row : rows) EXPECT_EQ(pack.correctTerms(row.text, row.recent), row.expected) << row.text;
    // Letter case counts in topic words.
    auto english = sampleContents();
    english.layers[0].rules.clear();
    english.layers[0].topics = {{"Moses", 2, {{"Faro", "Pharaoh"}}}};
    LanguagePack englishPack(english, Source::builtIn);
    EXPECT_EQ(englishPack.correctTerms("Faro", {"moses"}), "Faro");
    EXPECT_EQ(englishPack.correctTerms("Faro", {"Moses spoke"}), "Pharaoh");
}

TEST(LanguagePack, PatternThatRunsOutOfTimeLeavesTheTextAsItWas) {
    auto contents = sampleContents();
    contents.layers[0].rules = {{"x", "y"}, {"(a+)+$", "z"}, {"q", "r"}};
    contents.layers[0].sermonNotes = {{"(a|aa)+$", "slow"}, {"b", "fast"}};
    LanguagePack pack(contents, Source::downloaded);
    const std::string line = "x " + std::string(40, 'a') + "! q";
    // The runaway rule changes nothing; the rules around it still apply.
    EXPECT_EQ(pack.rules[1].apply(line), line);
    EXPECT_EQ(pack.correctTerms(line, {}), "y " + std::string(40, 'a') + "! r");
    EXPECT_FALSE(pack.sermonNotes[0].matches(std::string(40, 'a') + "!"));
    EXPECT_TRUE(pack.sermonNotes[1].matches("abc"));
}

TEST(LanguagePack, TemplateNamingAMissingGroupDoesNothing) {
    auto contents = sampleContents();
    contents.layers[0].rules = {{"abc", "$3"}};
    LanguagePack pack(contents, Source::downloaded);
    EXPECT_EQ(pack.correctTerms("abc", {}), "abc");
}

// A pack of a thousand rules that each run out of time cannot hold a line up: the line's budget is
// spent after a few of them, and the rules left (here a fast one at the end) do not run.
TEST(LanguagePack, ALineHasOneBudgetAcrossAllOfThePacksPatterns) {
    const std::string fixture = testing::readFixture("hostile/pack-contents/slow-1000-catastrophic-rules.json");
    const std::size_t end = fixture.rfind('}') + 1;
    auto contents = LanguagePackFile::Contents::fromJson(fixture.substr(0, end));
    ASSERT_EQ(contents.layers[0].rules.size(), 1000u);
    contents.layers[0].rules.push_back({"!$", "?"});
    LanguagePack pack(contents, Source::downloaded);
    const std::string line = fixture.substr(end + 1);
    ASSERT_EQ(line, std::string(40, 'a') + "!");

    MatchBudget budget(LanguagePack::kLineBudget);
    EXPECT_EQ(pack.correctTerms(line, {}, &budget), line);
    EXPECT_TRUE(budget.spent());
    // Each slow rule takes the pattern's whole limit, so the budget holds this many of them.
    EXPECT_EQ(LanguagePack::kLineBudget / Regex::kOutsideTimeLimit, 4);

    // Without a budget of the caller's, each call has one of its own.
    EXPECT_EQ(pack.correctTerms(line, {}), line);
    // A line the slow rules finish on at once leaves the budget for the last rule.
    EXPECT_EQ(pack.correctTerms("b!", {}), "b?");
}

}  // namespace
}  // namespace cantavo
