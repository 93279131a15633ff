#include "core/Settings.h"

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "core/Dates.h"
#include "core/Error.h"
#include "core/Process.h"
#include "support/CommaDecimalLocale.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::TempFolder;

TEST(Settings, TypedValuesRoundTripThroughTheFile) {
    TempFolder tmp;
    auto file = tmp / "config" / "settings.json";
    Date when = *dates::dateFromReferenceSeconds(800000000.5);
    {
        auto s = Settings::openFile(file);
        s->setBool("recordAudio", true);
        s->setInteger("fontSize", 42);
        s->setNumber("gain", -3.5);
        s->setString("sourceLanguage", "ko+en-interpreter");
        s->setBytes("token", {0, 1, 2, 255});
        s->setStringList("vocabulary", {"은혜", "grace"});
        s->setDate("lastSessionEnded", when);
        s->setJsonText("record", R"({"b":1,"a":[true]})");
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto s = Settings::openFile(file);
    EXPECT_EQ(s->boolValue("recordAudio"), true);
    EXPECT_EQ(s->integer("fontSize"), 42);
    EXPECT_EQ(s->number("gain"), -3.5);
    EXPECT_EQ(s->string("sourceLanguage"), "ko+en-interpreter");
    EXPECT_EQ(s->bytes("token"), (Settings::Bytes{0, 1, 2, 255}));
    EXPECT_EQ(s->stringList("vocabulary"), (std::vector<std::string>{"은혜", "grace"}));
    EXPECT_EQ(s->date("lastSessionEnded"), when);
    EXPECT_EQ(s->jsonText("record"), R"({"a":[true],"b":1})");  // a dictionary: keys come back sorted
}

// Every kind of change reaches the file: after each step a store opened afresh from the file holds
// exactly what the store that made the change holds.
TEST(Settings, EveryChangeIncludingARemovalIsReadBackFromTheFile) {
    TempFolder tmp;
    auto file = tmp / "settings.json";
    auto s = Settings::openFile(file);
    const std::string firstGroup = Settings::groupKey("sermonPrep", "3F2A");
    const std::string secondGroup = Settings::groupKey("sermonPrep", "77B0");
    using Values = std::map<std::string, std::string>;  // key -> the value as JSON text
    struct Step {
        const char* name;
        std::function<void()> change;
        Values expected;
    };
    // clang-format off
    const Step steps[] = {
        {"set",
         [&] {
             s->setInteger("fontSize", 42);
             s->setString("sourceLanguage", "ko");
             s->setBool(firstGroup, true);
             s->setString(secondGroup, "notes");
         },
         {{"fontSize", "42"}, {"sourceLanguage", "\"ko\""}, {firstGroup, "true"}, {secondGroup, "\"notes\""}}},
        {"replace",
         [&] {
             s->setInteger("fontSize", 36);
             s->setString(firstGroup, "now text");
         },
         {{"fontSize", "36"}, {"sourceLanguage", "\"ko\""}, {firstGroup, "\"now text\""}, {secondGroup, "\"notes\""}}},
        {"remove",
         [&] {
             s->remove("sourceLanguage");
             s->remove(firstGroup);
         },
         {{"fontSize", "36"}, {secondGroup, "\"notes\""}}},
        {"remove the rest", [&] {
             s->remove("fontSize");
             s->remove(secondGroup);
         },
         {}},
        {"set again after a removal", [&] { s->setStringList("sourceLanguage", {"en"}); }, {{"sourceLanguage", "[\"en\"]"}}},
    };
    // clang-format on
    auto values = [](const Settings& store) {
        Values out;
        for (const auto& key : store.keys()) out[key] = store.jsonText(key).value_or("?");
        return out;
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(values(*s), step.expected);
        EXPECT_EQ(values(*Settings::openFile(file)), step.expected);
    }
}

TEST(Settings, ReadsLenientlyAndGivesNothingForTheWrongKind) {
    auto s = Settings::inMemory();
    s->setNumber("whole", 3.0);
    s->setInteger("one", 1);
    s->setString("text", "yes");
    EXPECT_EQ(s->integer("whole"), 3);
    EXPECT_EQ(s->boolValue("one"), true);
    EXPECT_EQ(s->number("one"), 1.0);
    EXPECT_EQ(s->boolValue("text"), std::nullopt);
    EXPECT_EQ(s->stringList("text"), std::nullopt);
    EXPECT_EQ(s->integer("missing"), std::nullopt);
    EXPECT_EQ(s->integer("missing", 7), 7);
}

TEST(Settings, ObserversHearOnlyRealChanges) {
    auto s = Settings::inMemory();
    int calls = 0;
    {
        auto c = s->observe("translationEngine", [&] { ++calls; });
        s->setString("translationEngine", "advanced");
        s->setString("translationEngine", "advanced");
        s->setString("other", "x");
        s->remove("translationEngine");
        s->remove("translationEngine");
    }
    s->setString("translationEngine", "standard");  // the connection has gone
    EXPECT_EQ(calls, 2);
}

TEST(Settings, GroupKeysAndAnUnreadableFileMovedAside) {
    EXPECT_EQ(Settings::groupKey("sermonPrep", "3F2A"), "sermonPrep.3F2A");
    TempFolder tmp;
    testing::writeFile(tmp / "settings.json", "{not json");
    auto s = Settings::openFile(tmp / "settings.json");
    EXPECT_TRUE(s->keys().empty());
    EXPECT_EQ(testing::readFile(tmp / "settings.json.unreadable"), "{not json");
}

using Values = std::map<std::string, std::string>;  // key -> the value as JSON text

Values valuesOf(const Settings& store) {
    Values out;
    for (const auto& key : store.keys()) out[key] = store.jsonText(key).value_or("?");
    return out;
}

// The file as a strict outside reader takes it: UTF-8 with no replacement, JSON with no NaN.
std::string strictlyRead(const std::filesystem::path& file) {
    const auto result = runProcess({"/usr/bin/python3", "-c",
                                    "import sys, json\n"
                                    "def refuse(word): raise ValueError(word)\n"
                                    "text = open(sys.argv[1], 'rb').read().decode('utf-8', 'strict')\n"
                                    "print(sorted(json.loads(text, parse_constant=refuse)))\n",
                                    file.string()});
    return result.exitCode == 0 ? result.output : "refused: " + result.errorText;
}

// A device's name, a group's name or a feed key from outside may hold bytes that are not UTF-8; the
// file holds UTF-8 only, so the text comes in with U+FFFD in their place and the next launch reads
// every key.
TEST(Settings, ATextThatIsNotUtf8KeepsEveryKeyAtTheNextLaunch) {
    TempFolder tmp;
    const auto file = tmp / "settings.json";
    const std::string device = Settings::groupKey("worshipGainDb", "usb-\xC3\x28");
    {
        auto s = Settings::openFile(file);
        s->setBool("streamFeedOn", true);
        s->setNumber("captionSize", 72);
        s->setString("projectorText", "0.0000,1.0000,0.0000,1.0000");
        s->setString("streamFeedKey", "\xD6=~");
        s->setStringList("vocabulary", {"\xFFgrace", "은혜"});
        s->setNumber(device, -6);
        EXPECT_EQ(s->string("streamFeedKey"), "\uFFFD=~");
        EXPECT_EQ(s->number(device), -6);  // found by the key it was stored with
    }
    std::vector<std::string> problems;
    auto later = Settings::openFile(file, [&](const std::string& problem) { problems.push_back(problem); });
    EXPECT_EQ(valuesOf(*later), (Values{{"captionSize", "72"},
                                        {"projectorText", "\"0.0000,1.0000,0.0000,1.0000\""},
                                        {"streamFeedKey", "\"\uFFFD=~\""},
                                        {"streamFeedOn", "true"},
                                        {"vocabulary", "[\"\uFFFDgrace\",\"은혜\"]"},
                                        {"worshipGainDb.usb-\uFFFD(", "-6"}}));
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_FALSE(std::filesystem::exists(tmp / "settings.json.unreadable"));
    EXPECT_EQ(strictlyRead(file),
              "['captionSize', 'projectorText', 'streamFeedKey', 'streamFeedOn', 'vocabulary', "
              "'worshipGainDb.usb-\uFFFD(']\n");
}

// A number the file cannot hold is refused where it is set; it would fail every later save.
TEST(Settings, ANumberJsonCannotHoldIsRefusedAndLaterChangesAreSaved) {
    TempFolder tmp;
    const auto file = tmp / "settings.json";
    std::vector<std::string> problems;
    auto s = Settings::openFile(file, [&](const std::string& problem) { problems.push_back(problem); });
    s->setBool("streamFeedOn", true);
    s->setNumber("worshipLyricSize", 72);
    for (double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(s->setNumber("worshipLyricSize", bad), Error) << bad;
        EXPECT_THROW(s->setNumber("captionSize", bad), Error) << bad;
    }
    s->setString("streamFeedKey", "k7Fq");
    EXPECT_TRUE(problems.empty()) << problems.front();
    const Values expected{{"streamFeedKey", "\"k7Fq\""}, {"streamFeedOn", "true"}, {"worshipLyricSize", "72"}};
    EXPECT_EQ(valuesOf(*s), expected);
    EXPECT_EQ(valuesOf(*Settings::openFile(file)), expected);
    EXPECT_EQ(strictlyRead(file), "['streamFeedKey', 'streamFeedOn', 'worshipLyricSize']\n");
}

// A save that fails is told, the store keeps the change for this launch, and the next change saves
// both once the file can be written again.
TEST(Settings, AFailedSaveIsReportedAndTheNextChangeSavesAgain) {
    TempFolder tmp;
    const auto folder = tmp / "config";
    testing::writeFile(folder, "a file where the settings' folder belongs");
    std::vector<std::string> problems;
    auto s =
        Settings::openFile(folder / "settings.json", [&](const std::string& problem) { problems.push_back(problem); });
    s->setString("streamFeedKey", "k7Fq");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("The settings could not be saved to " + (folder / "settings.json").string() + ": "),
              std::string::npos)
        << problems[0];
    EXPECT_EQ(s->string("streamFeedKey"), "k7Fq");

    std::filesystem::remove(folder);
    s->setBool("streamFeedOn", true);
    EXPECT_EQ(problems.size(), 1u);
    EXPECT_EQ(valuesOf(*Settings::openFile(folder / "settings.json")),
              (Values{{"streamFeedKey", "\"k7Fq\""}, {"streamFeedOn", "true"}}));
}

// A file with one value that does not read, as an older version or a hand edit left it, keeps every
// value that does; the file as it was is kept aside, and the file is written clean at once.
TEST(Settings, AFileWithOneBadValueKeepsEveryGoodKey) {
    const std::string colour = "\"0.0000,1.0000,0.0000,1.0000\"";
    struct Case {
        const char* fixture;
        Values kept;
        const char* dropped;  // named in the report; empty when nothing was dropped
    };
    const Case cases[] = {
        {"one-text-not-utf8",
         {{"captionSize", "72"},
          {"projectorText", colour},
          {"streamFeedKey", "\"\uFFFD=~\""},
          {"streamFeedOn", "true"}},
         ""},
        {"one-number-nan",
         {{"projectorText", colour}, {"streamFeedKey", "\"k7Fq\""}, {"streamFeedOn", "true"}},
         "captionSize"},
        {"one-number-too-large",
         {{"projectorText", colour}, {"streamFeedKey", "\"k7Fq\""}, {"streamFeedOn", "true"}},
         "captionSize"},
        {"one-bad-escape",
         {{"captionSize", "72"}, {"projectorText", colour}, {"streamFeedOn", "true"}},
         "streamFeedKey"},
        {"cut-short", {{"captionSize", "72"}, {"projectorText", colour}}, "streamFeedKey"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempFolder tmp;
        const auto file = tmp / "settings.json";
        const std::string text = testing::readFixture(std::string("hostile/settings/") + c.fixture);
        testing::writeFile(file, text);
        std::vector<std::string> problems;
        auto s = Settings::openFile(file, [&](const std::string& problem) { problems.push_back(problem); });
        EXPECT_EQ(valuesOf(*s), c.kept);
        EXPECT_EQ(testing::readFile(tmp / "settings.json.unreadable"), text);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("The settings file " + file.string()), std::string::npos) << problems[0];
        if (*c.dropped) {
            EXPECT_NE(problems[0].find(c.dropped), std::string::npos) << problems[0];
        }

        // The next launch reads the clean file whole.
        problems.clear();
        EXPECT_EQ(valuesOf(*Settings::openFile(file, [&](const std::string& p) { problems.push_back(p); })), c.kept);
        EXPECT_TRUE(problems.empty());
        EXPECT_EQ(strictlyRead(file).substr(0, 1), "[");
    }
}

// The file is read by the next launch whatever locale it runs under.
TEST(Settings, NumbersAreSavedInTheCFormUnderACommaDecimalLocale) {
    TempFolder tmp;
    const auto file = tmp / "settings.json";
    {
        testing::CommaDecimalLocale comma;
        ASSERT_TRUE(comma.active());
        auto s = Settings::openFile(file);
        s->setNumber("worshipLyricSize", 72.5);
        s->setDate("lastSessionEnded", *dates::dateFromReferenceSeconds(800000000.25));
        EXPECT_EQ(testing::readFile(file),
                  "{\n  \"lastSessionEnded\" : 800000000.25,\n  \"worshipLyricSize\" : 72.5\n}\n");
    }
    EXPECT_EQ(Settings::openFile(file)->number("worshipLyricSize"), 72.5);
}

TEST(AppProperties, FileOverridesTheBuildDefaultsAndBlankMeansAbsent) {
    TempFolder tmp;
    testing::writeFile(tmp / "cantavo.properties",
                       "# comment\nCVApiURL = https://api.example.org\nCVModelMirrorURL=   \n");
    auto p = AppProperties::load(tmp / "cantavo.properties");
    EXPECT_EQ(p.string("CVApiURL"), "https://api.example.org");
    EXPECT_EQ(p.string("CVModelMirrorURL"), std::nullopt);
    EXPECT_EQ(p.string("CVBundleIdentifier"), "com.cantavo.Cantavo");  // from the build
    EXPECT_EQ(p.string("Nope"), std::nullopt);
}

// Hostile settings files: what cannot be read as intended is moved aside like any unreadable file,
// and a stored number out of range reads as nothing, never through an overflowing conversion.
TEST(Settings, NestingTooDeepIsUnreadableAndDatesOutOfRangeAreNothing) {
    for (const char* name : {"min-nested-60000-stack-overflow", "slow-nested-10000"}) {
        SCOPED_TRACE(name);
        TempFolder tmp;
        const std::string text = testing::readFixture(std::string("hostile/settings/") + name);
        testing::writeFile(tmp / "settings.json", text);
        auto s = Settings::openFile(tmp / "settings.json");
        EXPECT_TRUE(s->keys().empty());
        EXPECT_EQ(testing::readFile(tmp / "settings.json.unreadable"), text);
        s->setBool("saved", true);  // the first save writes a small file
        EXPECT_LT(std::filesystem::file_size(tmp / "settings.json"), 100u);
    }
    struct Case {
        const char* fixture;
        const char* key;
    };
    for (const auto& c : {Case{"min-date-1e10", "d"}, Case{"min-date-1e300", "lastOpened"}}) {
        TempFolder tmp;
        testing::writeFile(tmp / "settings.json", testing::readFixture(std::string("hostile/settings/") + c.fixture));
        auto s = Settings::openFile(tmp / "settings.json");
        EXPECT_TRUE(s->number(c.key).has_value()) << c.fixture;
        EXPECT_EQ(s->date(c.key), std::nullopt) << c.fixture;
    }
    // The edges of what a date holds, and of the integers.
    auto s = Settings::inMemory();
    s->setNumber("near", 8.2e9);      // 2261
    s->setNumber("beyond", 8.3e9);    // past 2262
    s->setNumber("before", -1.1e10);  // before 1678
    s->setJsonText("big", "18446744073709551615");
    s->setNumber("huge", 1e19);
    EXPECT_TRUE(s->date("near").has_value());
    EXPECT_EQ(s->date("beyond"), std::nullopt);
    EXPECT_EQ(s->date("before"), std::nullopt);
    EXPECT_EQ(s->integer("big"), std::nullopt);
    EXPECT_EQ(s->integer("huge"), std::nullopt);
    EXPECT_THROW(s->setJsonText("deep", std::string(65, '[') + std::string(65, ']')), Error);
}

}  // namespace
}  // namespace cantavo
