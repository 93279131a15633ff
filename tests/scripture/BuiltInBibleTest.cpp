// The built-in English Bible, made at build time from the SWORD module of the World English Bible:
// read back with the sqlite3 program and compared with the module through diatheke, SWORD's own
// command-line reader.
#include <gtest/gtest.h>

#include "ScriptureFixtures.h"
#include "core/Regex.h"
#include "scripture/BibleLibrary.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

const fs::path kDatabase = CANTAVO_BUILT_IN_BIBLE_FILE;

std::string query(const std::string& sql) {
    std::string out = testing::sqlite(kDatabase, sql);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string collapsed(const std::string& text) {
    static const Regex space(R"(\s+)");
    std::string out = space.replaceAll(text, " ");
    if (!out.empty() && out.front() == ' ') out.erase(0, 1);
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// diatheke's plain text of a passage with footnotes shown, as (chapter, verse) -> text; each
// footnote ("[3:16 ...]") becomes a space.
std::map<std::pair<int, int>, std::string> diatheke(const std::string& key) {
    ProcessResult result = runProcess({"diatheke", "-b", CANTAVO_SWORD_MODULE, "-f", "plain", "-o", "f", "-k", key});
    EXPECT_EQ(result.exitCode, 0) << result.errorText;
    static const Regex verse(R"((?m)^\s*\S.*? (\d+):(\d+): )");
    static const Regex note(R"(\[\d+:\d+ [^\]]*\])");
    std::string output = Regex(R"(\(\S+\)\s*$)").replaceAll(result.output, "");  // the module name at the end
    auto marks = verse.allMatches(output);
    std::map<std::pair<int, int>, std::string> out;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        std::size_t end = i + 1 < marks.size() ? marks[i + 1].start() : output.size();
        std::string text = output.substr(marks[i].end(), end - marks[i].end());
        out[{std::stoi(marks[i].text(1)), std::stoi(marks[i].text(2))}] = collapsed(note.replaceAll(text, " "));
    }
    return out;
}

TEST(BuiltInBible, IsAnIntactDatabaseOfTheSixtySixBooks) {
    EXPECT_EQ(query("PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(query("SELECT COUNT(DISTINCT book), MIN(book), MAX(book) FROM Bible;"), "66|1|66");
    EXPECT_EQ(query("SELECT MIN(id), MAX(id) = COUNT(*), COUNT(DISTINCT id) = COUNT(*) FROM Bible;"), "1|1|1");
    // Ids run in book, chapter and verse order, one row per verse.
    EXPECT_EQ(query("SELECT COUNT(*) FROM Bible a JOIN Bible b ON b.id = a.id + 1 "
                    "WHERE (b.book, b.chapter, b.verse) <= (a.book, a.chapter, a.verse);"),
              "0");
    EXPECT_EQ(query("SELECT name FROM sqlite_master WHERE type = 'index';"), "Bindex");
    EXPECT_EQ(query("PRAGMA page_size;"), "4096");
    // Plain text: no markup, no notes, no white space at the ends or doubled.
    EXPECT_EQ(query("SELECT COUNT(*) FROM Bible WHERE btext GLOB '*[<>&]*' OR btext GLOB '* ' OR btext GLOB ' *' "
                    "OR btext LIKE '%  %' OR btext GLOB '*[[]*';"),
              "0");
    EXPECT_EQ(query("SELECT btext FROM Bible WHERE id = 1;"),
              "In the beginning, God created the heavens and the earth.");
    EXPECT_EQ(query("SELECT book, chapter, verse FROM Bible ORDER BY id DESC LIMIT 1;"), "66|22|21");
    EXPECT_EQ(query("SELECT MAX(chapter) FROM Bible WHERE book = 19;"), "150");
    // Verses this edition leaves out stay as empty rows (Luke 17:36 among them).
    EXPECT_EQ(query("SELECT COUNT(*) > 0 FROM Bible WHERE book = 42 AND chapter = 17 AND verse = 36 AND btext = '';"),
              "1");
}

TEST(BuiltInBible, TheExecutableCarriesTheDatabaseFile) {
    EXPECT_EQ(BibleLibrary::builtInImage(), testing::readFile(kDatabase));
}

TEST(BuiltInBible, JohnThreeSixteenReadsAsTheModuleHasIt) {
    auto module = diatheke("John 3:16");
    ASSERT_EQ(module.count({3, 16}), 1u);
    std::string text = query("SELECT btext FROM Bible WHERE book = 43 AND chapter = 3 AND verse = 16;");
    EXPECT_EQ(text, (module[{3, 16}]));
    EXPECT_EQ(text,
              "For God so loved the world, that he gave his only born Son, that whoever believes in him should "
              "not perish, but have eternal life.");
}

TEST(BuiltInBible, ChaptersHaveTheModulesVerses) {
    struct Chapter {
        const char* key;  // as diatheke reads it
        int book;
        int chapter;
        bool compareTexts;  // diatheke prints psalm headings and speaker labels inside verses
    };
    // Chapters of every kind: long, short, with verses the edition leaves out, poetry with
    // headings, the last.
    // clang-format off
    const Chapter chapters[] = {
        {"Genesis 1", 1, 1, true},   {"Psalms 119", 19, 119, false}, {"Psalms 117", 19, 117, false},
        {"Psalms 3", 19, 3, false},  {"Song of Solomon 1", 22, 1, false}, {"Obadiah 1", 31, 1, true},
        {"Malachi 4", 39, 4, true},  {"Luke 17", 42, 17, true},      {"John 3", 43, 3, true},
        {"Acts 8", 44, 8, true},     {"Romans 16", 45, 16, true},    {"3 John 1", 64, 1, true},
        {"Revelation 12", 66, 12, true}, {"Revelation 22", 66, 22, true},
    };
    // clang-format on
    testing::TempFolder folder;
    testing::writeBible(folder / "Bibles" / "개역한글.bdb", testing::koreanRows());
    BibleLibrary library({folder / "Bibles"}, BibleLibrary::builtInImage(), [](const std::string&) {});
    const auto* web = library.version(BibleLibrary::Language::english, std::nullopt);
    ASSERT_NE(web, nullptr);
    ASSERT_EQ(web->name(), "WEB");
    for (const auto& c : chapters) {
        auto module = diatheke(c.key);
        int last = 0;
        for (const auto& [place, text] : module)
            if (place.first == c.chapter) last = std::max(last, place.second);
        ASSERT_GT(last, 0) << c.key;
        std::string where = " WHERE book = " + std::to_string(c.book) + " AND chapter = " + std::to_string(c.chapter);
        EXPECT_EQ(query("SELECT COUNT(*), MAX(verse) FROM Bible" + where + ";"),
                  std::to_string(last) + "|" + std::to_string(last))
            << c.key;
        EXPECT_EQ(library.verseCount(c.book, c.chapter), last) << c.key;
        for (const auto& verse : library.verses(*web, c.book, c.chapter, {1, 999})) {
            EXPECT_FALSE(verse.text.empty());
            if (c.compareTexts) {
                EXPECT_EQ(verse.text, (module[{c.chapter, verse.verse}])) << c.key << ":" << verse.verse;
            }
        }
    }
}

}  // namespace
}  // namespace cantavo
