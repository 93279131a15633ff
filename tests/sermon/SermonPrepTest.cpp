/*
 * Exercises a sermon prep as a stored record: its JSON text, its place in Settings under one key
 * for each group, and its reading as a replay file. Writing goes through json() and save();
 * reading goes through fromJson(), which returns nothing for text it refuses, atLaunch(), which
 * turns a missing or refused value into the empty record, and readFile(), which throws FileError.
 * The tests of a later run let one Settings go and open another on the same path, so what they
 * read has come from the file.
 */
#include "sermon/SermonPrep.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "SermonFixtures.h"
#include "core/Dates.h"
#include "core/Process.h"
#include "core/Settings.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// Fills every field. The line break in the notes exercises escaping, and the .25 of the date is
// exact in binary, so the number prints as 787000123.25 and reads back equal.
SermonPrep sample() {
    SermonPrep prep;
    prep.notes = "설교 제목: 은혜의 복음\n1. 믿음";
    prep.scriptureKorean = "요 3:16\n16 하나님이 세상을 이처럼 사랑하사";
    prep.scriptureEnglish = "John 3:16\n16 For God so loved the world";
    prep.updatedAt = dates::dateFromReferenceSeconds(787'000'123.25);
    prep.group = "3F2A";
    return prep;
}

// Stores text under a key as bytes, the kind of value atLaunch() reads, without going through
// save(), so a test can plant text that save() would not write.
void storeBytes(Settings& settings, const std::string& key, const std::string& text) {
    settings.setBytes(key, Settings::Bytes(text.begin(), text.end()));
}

TEST(SermonPrep, JsonForm) {
    const SermonPrep prep = sample();
    // The whole string is compared, so the order of the keys, the absence of spaces and the
    // unescaped Korean are all part of the form.
    EXPECT_EQ(prep.json(),
              "{\"notes\":\"설교 제목: 은혜의 복음\\n1. 믿음\",\"scriptureKorean\":\"요 3:16\\n16 하나님이 세상을 "
              "이처럼 사랑하사\","
              "\"scriptureEnglish\":\"John 3:16\\n16 For God so loved the "
              "world\",\"updatedAt\":787000123.25,\"group\":\"3F2A\"}");
    EXPECT_EQ(SermonPrep::fromJson(prep.json()), prep);

    // An empty prep has neither a date nor a group key.
    EXPECT_EQ(SermonPrep{}.json(), R"({"notes":"","scriptureKorean":"","scriptureEnglish":""})");
    EXPECT_EQ(SermonPrep::fromJson(SermonPrep{}.json()), SermonPrep{});
}

TEST(SermonPrep, ReadingTheJsonForm) {
    struct Case {
        const char* json;
        bool readable;
    };
    // The three texts must be there and be strings; the date and group may be missing or null but
    // not of another type; unknown keys are passed over. The date 1e300 is well-formed JSON and
    // still refused, as is a byte that is not UTF-8.
    for (const Case& c : {
             Case{R"({"notes":"a","scriptureKorean":"b","scriptureEnglish":"c"})", true},
             Case{R"({"notes":"a","scriptureKorean":"b","scriptureEnglish":"c","updatedAt":null,"group":null})", true},
             Case{R"({"notes":"a","scriptureKorean":"b","scriptureEnglish":"c","other":[1,2]})", true},
             Case{R"({"notes":"a","scriptureKorean":"b","updatedAt":5})", false},  // no scriptureEnglish
             Case{R"({"notes":1,"scriptureKorean":"b","scriptureEnglish":"c"})", false},
             Case{R"({"notes":null,"scriptureKorean":"b","scriptureEnglish":"c"})", false},
             Case{R"({"notes":"a","scriptureKorean":"b","scriptureEnglish":"c","updatedAt":"2026-12-14"})", false},
             Case{R"({"notes":"a","scriptureKorean":"b","scriptureEnglish":"c","group":7})", false},
             Case{R"({"notes":"a","scriptureKorean":"b","scriptureEnglish":"c","updatedAt":1e300})", false},
             Case{R"([{"notes":"a","scriptureKorean":"b","scriptureEnglish":"c"}])", false},
             Case{R"({"notes":"a","scriptureKorean":"b","scriptureEnglish":"c")", false},  // truncated
             Case{"{\"notes\":\"\xff\",\"scriptureKorean\":\"b\",\"scriptureEnglish\":\"c\"}", false},
             Case{"", false},
         }) {
        EXPECT_EQ(SermonPrep::fromJson(c.json).has_value(), c.readable) << c.json;
    }
    const auto nulls = SermonPrep::fromJson(
        R"({"notes":"a","scriptureKorean":"b","scriptureEnglish":"c","updatedAt":null,"group":null})");
    EXPECT_EQ(nulls->updatedAt, std::nullopt);
    EXPECT_EQ(nulls->group, std::nullopt);
    // Zero is a date, the reference moment itself, and must not be taken for a missing one.
    EXPECT_EQ(
        SermonPrep::fromJson(R"({"notes":"","scriptureKorean":"","scriptureEnglish":"","updatedAt":0})")->updatedAt,
        dates::dateFromReferenceSeconds(0));
}

TEST(SermonPrep, HostileJsonGivesNoRecord) {
    // A reader that calls itself once for each bracket would need 100,000 nested calls here,
    // enough to run out of stack; these inputs must come back as a plain refusal.
    EXPECT_FALSE(SermonPrep::fromJson(std::string(100'000, '[') + std::string(100'000, ']')));
    EXPECT_FALSE(SermonPrep::fromJson(std::string(100'000, '{')));
    EXPECT_FALSE(
        SermonPrep::fromJson(R"({"notes":"a","scriptureKorean":"b","scriptureEnglish":"c","updatedAt":-1e20})"));
    EXPECT_FALSE(SermonPrep::fromJson(std::string("{\"notes\":\"a\0b\"}", 14)));
}

// Hostile stored values, as a later run finds them in its settings file: none reads, none is
// replaced by reading it, and the replay mode refuses each as a prep file.
TEST(SermonPrep, HostileStoredPrepsAreRefusedAndKept) {
    const auto folder = testing::fixturePath("hostile/sermon-prep");
    // Counts the files so that an empty folder, which would run none of the checks in the loop,
    // fails the test at the end.
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++seen;
        const std::string bytes = readFile(entry.path());
        const std::string name = entry.path().filename().string();
        TempFolder scratch;
        {
            // This Settings ends with its block, so the one opened next has to read the value from
            // the file.
            auto settings = Settings::openFile(scratch / "settings.json");
            storeBytes(*settings, "sermonPrep.A", bytes);
        }
        auto settings = Settings::openFile(scratch / "settings.json");
        EXPECT_EQ(SermonPrep::atLaunch(*settings, std::string("A")), SermonPrep{}) << name;
        const auto kept = settings->bytes("sermonPrep.A");
        ASSERT_TRUE(kept) << name;
        EXPECT_EQ(std::string(kept->begin(), kept->end()), bytes) << name;
        EXPECT_THROW(SermonPrep::readFile(entry.path().string()), SermonPrep::FileError) << name;
    }
    EXPECT_EQ(seen, 7u);
}

TEST(SermonPrep, MalformedTextIsWrittenSoThatItReadsBack) {
    SermonPrep prep;
    // The bytes ed a0 80 encode a surrogate, which UTF-8 does not allow, and each of the three
    // becomes its own U+FFFD; the lone ff becomes a fourth.
    prep.notes = "은혜 \xed\xa0\x80 grace \xff";
    const auto back = SermonPrep::fromJson(prep.json());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->notes, "은혜 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD grace \xEF\xBF\xBD");
}

TEST(SermonPrep, EmptyMeansBlankTexts) {
    EXPECT_TRUE(SermonPrep{}.isEmpty());
    // The ideographic space U+3000 and the line separator U+2028 count as blank too. A date and a
    // group do not make a prep non-empty, since isEmpty() goes by the three texts.
    SermonPrep blank = testing::prepOf(" \t\n", "\r\n\u3000", "\u2028 ");
    blank.updatedAt = std::chrono::system_clock::now();
    blank.group = "A";
    EXPECT_TRUE(blank.isEmpty());
    EXPECT_FALSE(testing::prepOf("", "", "John 3:16").isEmpty());
}

TEST(SermonPrep, EqualityComparesDatesExactly) {
    SermonPrep a = sample();
    SermonPrep b = a;
    EXPECT_EQ(a, b);
    // A comparison rounded to seconds or milliseconds would miss this difference of one
    // microsecond.
    b.updatedAt = *a.updatedAt + std::chrono::microseconds(1);
    EXPECT_NE(a, b);
    b = a;
    b.group.reset();
    EXPECT_NE(a, b);
}

TEST(SermonPrep, StoredPerGroupWithoutFallback) {
    auto settings = Settings::inMemory();
    const SermonPrep prep = sample();
    prep.save(*settings, std::string("3F2A"));
    EXPECT_EQ(settings->keys(), std::vector<std::string>{"sermonPrep.3F2A"});
    EXPECT_EQ(SermonPrep::atLaunch(*settings, std::string("3F2A")), prep);
    EXPECT_EQ(SermonPrep::atLaunch(*settings, std::nullopt), SermonPrep{});  // no fallback either way

    auto other = Settings::inMemory();
    // The key follows the group passed to save(), not the record's own field: this prep still
    // carries 3F2A and is stored under plain sermonPrep.
    prep.save(*other, std::nullopt);
    EXPECT_EQ(other->keys(), std::vector<std::string>{"sermonPrep"});
    EXPECT_EQ(SermonPrep::atLaunch(*other, std::nullopt), prep);
    // A prep saved while no group was active is not read once a group is active.
    EXPECT_EQ(SermonPrep::atLaunch(*other, std::string("3F2A")), SermonPrep{});
    EXPECT_EQ(SermonPrep::key(std::nullopt), "sermonPrep");
    EXPECT_EQ(SermonPrep::key(std::string("77B0")), "sermonPrep.77B0");
}

TEST(SermonPrep, UnreadableStoredValuesGiveTheEmptyRecordAndStay) {
    auto settings = Settings::inMemory();
    // The text itself would parse; it is refused for being stored as a string.
    settings->setString("sermonPrep", R"({"notes":"a","scriptureKorean":"b","scriptureEnglish":"c"})");  // not bytes
    EXPECT_EQ(SermonPrep::atLaunch(*settings, std::nullopt), SermonPrep{});
    storeBytes(*settings, "sermonPrep.A", R"({"notes":"a","scriptureKorean":"b"})");
    EXPECT_EQ(SermonPrep::atLaunch(*settings, std::string("A")), SermonPrep{});
    EXPECT_EQ(settings->string("sermonPrep"), R"({"notes":"a","scriptureKorean":"b","scriptureEnglish":"c"})");
    const auto kept = settings->bytes("sermonPrep.A");
    EXPECT_EQ(std::string(kept->begin(), kept->end()), R"({"notes":"a","scriptureKorean":"b"})");
}

// What a later run reads: the settings file reopened, and the stored bytes checked by an outside
// JSON reader.
TEST(SermonPrep, ALaterRunReadsTheSavedPrep) {
    TempFolder folder;
    const auto file = folder / "settings.json";
    const SermonPrep prep = sample();
    {
        auto settings = Settings::openFile(file);
        prep.save(*settings, std::string("3F2A"));
    }
    // Only the owner may read and write the file, mode 0600; the mask keeps the nine permission
    // bits.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto reopened = Settings::openFile(file);
    EXPECT_EQ(SermonPrep::atLaunch(*reopened, std::string("3F2A")), prep);

    // Python decodes the value independently of the app's own reader: bytes are kept as an object
    // with a base64 member, and its content is the UTF-8 JSON text. Sorting the keys makes the
    // printed list independent of their order.
    const auto read =
        runProcess({"python3", "-c",
                    "import base64, json, sys\n"
                    "store = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                    "prep = json.loads(base64.b64decode(store['sermonPrep.3F2A']['base64']).decode('utf-8'))\n"
                    "print(sorted(prep), prep['updatedAt'], prep['group'], prep['notes'].splitlines()[1])",
                    file.string()});
    EXPECT_EQ(read.exitCode, 0) << read.errorText;
    EXPECT_EQ(read.output,
              "['group', 'notes', 'scriptureEnglish', 'scriptureKorean', 'updatedAt'] 787000123.25 3F2A 1. 믿음\n");
}

TEST(SermonPrep, ACorruptStoredPrepIsKeptForTheUser) {
    TempFolder folder;
    const auto file = folder / "settings.json";
    const std::string broken = R"({"notes":"이번 주 설교","scriptureKorean":"요 3:16")";  // cut off
    {
        auto settings = Settings::openFile(file);
        storeBytes(*settings, "sermonPrep.3F2A", broken);
    }
    {
        auto settings = Settings::openFile(file);
        EXPECT_EQ(SermonPrep::atLaunch(*settings, std::string("3F2A")), SermonPrep{});
    }
    // Reading it changed nothing: the next run still finds the user's bytes.
    auto settings = Settings::openFile(file);
    const auto kept = settings->bytes("sermonPrep.3F2A");
    ASSERT_TRUE(kept);
    EXPECT_EQ(std::string(kept->begin(), kept->end()), broken);
}

TEST(SermonPrep, ATruncatedSettingsFileIsMovedAsideNotEmptied) {
    TempFolder folder;
    const auto file = folder / "settings.json";
    {
        auto settings = Settings::openFile(file);
        sample().save(*settings, std::nullopt);
    }
    const std::string whole = readFile(file);
    // Half of the file is no longer valid JSON. Opening it moves those bytes to
    // settings.json.unreadable and starts without the saved value, so atLaunch() gives the empty
    // record.
    writeFile(file, whole.substr(0, whole.size() / 2));
    auto settings = Settings::openFile(file);
    EXPECT_EQ(SermonPrep::atLaunch(*settings, std::nullopt), SermonPrep{});
    EXPECT_EQ(readFile(folder / "settings.json.unreadable"), whole.substr(0, whole.size() / 2));
}

TEST(SermonPrep, ReplayPrepFile) {
    TempFolder folder;
    const std::string home = std::getenv("HOME");
    // The prep goes into HOME itself so that ~/prep.json and the full path name the same file.
    writeFile(std::filesystem::path(home) / "prep.json", sample().json());
    EXPECT_EQ(SermonPrep::readFile("~/prep.json"), sample());
    EXPECT_EQ(SermonPrep::readFile(home + "/prep.json"), sample());

    // This file is well-formed JSON but lacks scriptureEnglish. It and a path with no file behind
    // it must give the same message.
    writeFile(folder / "bad.json", R"({"notes":"a","scriptureKorean":"b"})");
    for (const std::string& path : {(folder / "bad.json").string(), (folder / "missing.json").string()}) {
        try {
            SermonPrep::readFile(path);
            // Reached only if readFile() returned instead of throwing.
            ADD_FAILURE() << path;
        } catch (const SermonPrep::FileError& e) {
            EXPECT_EQ(e.description(), "--prep needs a JSON file with notes and scripture: " + path);
        }
    }
    try {
        SermonPrep::readFile("~/missing.json");
        ADD_FAILURE();
    } catch (const SermonPrep::FileError& e) {
        // The message names the path with the tilde already replaced by HOME.
        EXPECT_EQ(e.description(), "--prep needs a JSON file with notes and scripture: " + home + "/missing.json");
    }
}

}  // namespace
}  // namespace cantavo
