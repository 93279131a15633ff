#include "core/Settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/Dates.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::TempFolder;

TEST(Settings, TypedValuesRoundTripThroughTheFile) {
    TempFolder tmp;
    auto file = tmp / "config" / "settings.json";
    Date when = dates::dateFromReferenceSeconds(800000000.5);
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

TEST(AppProperties, FileOverridesTheBuildDefaultsAndBlankMeansAbsent) {
    TempFolder tmp;
    testing::writeFile(tmp / "cantavo.properties", "# comment\nCVApiURL = https://api.example.org\nCVModelMirrorURL=   \n");
    auto p = AppProperties::load(tmp / "cantavo.properties");
    EXPECT_EQ(p.string("CVApiURL"), "https://api.example.org");
    EXPECT_EQ(p.string("CVModelMirrorURL"), std::nullopt);
    EXPECT_EQ(p.string("CVBundleIdentifier"), "com.cantavo.Cantavo");  // from the build
    EXPECT_EQ(p.string("Nope"), std::nullopt);
}

}  // namespace
}  // namespace cantavo
