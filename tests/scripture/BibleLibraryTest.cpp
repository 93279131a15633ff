/*
 * Runs BibleLibrary on SQLite files written to a temporary folder and checks which of them open,
 * in what order, what is logged about the rest, and which verses and counts come back. The tests
 * write their files before calling openLibrary, because the folders are searched while the library
 * is constructed, and then compare versions, log and verses. The fixture supplies two folders, a
 * group's and a shared one, whose order decides which file wins. Markup cleaning and the settings
 * keys are tested without files. Damaged or misleading files come last, where the rule is a log
 * line or a limited answer.
 */
#include "scripture/BibleLibrary.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ScriptureFixtures.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using Language = BibleLibrary::Language;
using testing::sqlite;
using testing::writeBible;
using Verses = std::vector<BibleLibrary::Verse>;

struct Opened {
    std::unique_ptr<BibleLibrary> library;
    std::vector<std::string> log;
};

// The lines that tests compare are written through the callback while the constructor runs. The
// bundled argument is only a view, so the caller keeps its bytes alive for as long as they are
// used.
Opened openLibrary(const std::vector<fs::path>& folders, std::optional<std::string_view> bundled = std::nullopt) {
    Opened opened;
    opened.library = std::make_unique<BibleLibrary>(
        folders, bundled, [&log = opened.log](const std::string& line) { log.push_back(line); });
    return opened;
}

// Pairs in the library's own order, so one comparison checks the sorting, the names and the
// detected languages together.
std::vector<std::pair<std::string, Language>> versionsOf(const BibleLibrary& library) {
    std::vector<std::pair<std::string, Language>> out;
    for (const auto& v : library.versions()) out.emplace_back(v->name(), v->language());
    return out;
}

class BibleLibraryTest : public ::testing::Test {
protected:
    // Must stay the first member: members are initialized in the order of declaration, and the
    // three below are built from base.path().
    testing::TempFolder base;
    fs::path group = base.path() / "Group A" / "Bibles";
    fs::path shared = base.path() / "Bibles";
    std::vector<fs::path> folders = BibleLibrary::folders(base.path(), "Group A");
};

// The order matters because the first folder wins when both hold a file of the same name. Without
// a group just the shared folder is left, and without a base path the documents folder takes its
// place.
TEST_F(BibleLibraryTest, FoldersOfAGroupComeFirst) {
    EXPECT_EQ(folders, (std::vector<fs::path>{group, shared}));
    EXPECT_EQ(BibleLibrary::folders(base.path(), std::nullopt), (std::vector<fs::path>{shared}));
    EXPECT_EQ(BibleLibrary::folders(std::nullopt, std::nullopt),
              (std::vector<fs::path>{folders::documents() / "Bibles"}));
}

// Folder order comes before name order: 개역한글 leads because it lies in the group's folder, then
// Extra and KJV follow by name. The extension matches in either case, so Extra.BDB opens, while
// notes.bdb.txt is passed over without a log line, as is the shared file hidden by the group's.
TEST_F(BibleLibraryTest, OpensVersionsInOrderAndLogsTheFilesItSkips) {
    writeBible(group / "개역한글.bdb", testing::koreanRows());
    writeBible(shared / "KJV.bdb", testing::englishRows());
    writeBible(shared / "Extra.BDB", testing::englishRows());
    testing::writeFile(shared / "개역한글.bdb", "not even SQLite");  // the group's file of that name wins
    testing::writeFile(shared / "broken.bdb", "not even SQLite");
    testing::writeFile(shared / "notes.bdb.txt", "a text file");
    // A proper table without rows gets a message of its own; a missing table or a missing btext
    // column counts as a file that can't be read.
    sqlite(shared / "empty.bdb",
           "CREATE TABLE Bible (id INTEGER, book INTEGER, chapter INTEGER, verse INTEGER, btext VARCHAR);");
    sqlite(shared / "other.bdb", "CREATE TABLE Songs (title TEXT); INSERT INTO Songs VALUES ('a');");
    sqlite(shared / "nocolumn.bdb",
           "CREATE TABLE Bible (id INTEGER, book INTEGER, chapter INTEGER, verse INTEGER); "
           "INSERT INTO Bible VALUES (1, 43, 3, 16);");

    auto [library, log] = openLibrary(folders);
    EXPECT_EQ(versionsOf(*library),
              (std::vector<std::pair<std::string, Language>>{
                  {"개역한글", Language::korean}, {"Extra", Language::english}, {"KJV", Language::english}}));
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Bible Lookup: broken.bdb skipped (not a Bible file this app can read)",
                       "Bible Lookup: empty.bdb skipped (no verses in it)",
                       "Bible Lookup: nocolumn.bdb skipped (not a Bible file this app can read)",
                       "Bible Lookup: other.bdb skipped (not a Bible file this app can read)",
                   }));
    EXPECT_EQ(library->summary(), "개역한글 (Korean), Extra (English), KJV (English)");
}

// A library without files still answers: the summary is "none", counts are 0 and version() gives
// null, so callers must check that pointer. One log line names both folders searched.
TEST_F(BibleLibraryTest, NoFilesAtAll) {
    auto [library, log] = openLibrary(BibleLibrary::folders(std::nullopt, "Group A"));
    EXPECT_TRUE(library->versions().empty());
    EXPECT_EQ(library->summary(), "none");
    EXPECT_EQ(log,
              (std::vector<std::string>{
                  "Bible Lookup: no Bible files in ~/Documents/Cantavo/Group A/Bibles or ~/Documents/Cantavo/Bibles"}));
    EXPECT_EQ(library->verseCount(43, 3), 0);
    EXPECT_EQ(library->version(Language::english, std::nullopt), nullptr);
}

// The same folders are opened three times as their files change. With Korean alone, WEB is added
// after it; once KJV is there, WEB stays out; with the Korean file removed, KJV stands alone.
TEST_F(BibleLibraryTest, TheBuiltInBibleJoinsOnlyAKoreanLibrary) {
    writeBible(shared / "개역한글.bdb", testing::koreanRows());
    std::string_view image = BibleLibrary::builtInImage();

    auto korean = openLibrary(folders, image);
    EXPECT_EQ(versionsOf(*korean.library), (std::vector<std::pair<std::string, Language>>{
                                               {"개역한글", Language::korean}, {"WEB", Language::english}}));
    EXPECT_EQ(korean.log, (std::vector<std::string>{"Bible Lookup: no English Bible file; using WEB"}));
    const auto* web = korean.library->version(Language::english, std::nullopt);
    ASSERT_NE(web, nullptr);
    auto john = korean.library->verses(*web, 43, 3, {16, 16});
    ASSERT_EQ(john.size(), 1u);
    EXPECT_TRUE(john[0].text.starts_with("For God so loved the world"));
    EXPECT_EQ(korean.library->verseCount(43, 3), 36);  // the larger of the two versions

    writeBible(group / "KJV.bdb", testing::englishRows());
    auto both = openLibrary(folders, image);
    // KJV leads here because it lies in the group's folder; language plays no part in the order.
    EXPECT_EQ(versionsOf(*both.library), (std::vector<std::pair<std::string, Language>>{
                                             {"KJV", Language::english}, {"개역한글", Language::korean}}));
    EXPECT_TRUE(both.log.empty());

    fs::remove(shared / "개역한글.bdb");
    auto english = openLibrary(folders, image);
    EXPECT_EQ(versionsOf(*english.library),
              (std::vector<std::pair<std::string, Language>>{{"KJV", Language::english}}));
}

// builtInImage() has the bytes even here, so tests that want the built-in Bible pass them to
// openLibrary. Without them a library with only Korean files stays at one version, and nothing is
// logged about it.
TEST_F(BibleLibraryTest, OutsideTheApplicationThereIsNoBuiltInCopy) {
    EXPECT_EQ(BibleLibrary::embeddedData(), std::nullopt);  // the test program is not the application
    EXPECT_GT(BibleLibrary::builtInImage().size(), 1'000'000u);
    writeBible(shared / "개역한글.bdb", testing::koreanRows());
    auto [library, log] = openLibrary(folders);
    EXPECT_EQ(library->versions().size(), 1u);
    EXPECT_TRUE(log.empty());
}

// The built-in copy is read from memory, so its bytes have to be checked as a file's would be.
// Whatever is wrong with them, the Korean file must still open and one log line must tell of the
// refusal.
TEST_F(BibleLibraryTest, BuiltInBytesThatAreNoDatabaseImage) {
    writeBible(shared / "개역한글.bdb", testing::koreanRows());
    // Copied into a string because a string_view can't be written through; each variant then
    // damages its own copy in one place.
    std::string image(BibleLibrary::builtInImage());
    std::string badHeader = image;
    badHeader[3] = 'X';
    std::string tinyPages = image;
    tinyPages[16] = 0, tinyPages[17] = 0;  // page size 0
    std::string noPages = image;
    // Bytes 28 to 31 of an SQLite header give the size of the database in pages, here set to 0.
    noPages[28] = noPages[29] = noPages[30] = noPages[31] = 0;
    // The first case leaves the header intact but supplies only half of the bytes.
    const std::string cases[] = {image.substr(0, image.size() / 2), badHeader, tinyPages, noPages, "short"};
    for (const auto& bytes : cases) {
        auto [library, log] = openLibrary(folders, bytes);
        EXPECT_EQ(library->versions().size(), 1u);
        EXPECT_EQ(log, (std::vector<std::string>{
                           "Bible Lookup: built-in English Bible skipped (not a Bible file this app can read)"}));
    }
}

// ASCII letters are weighed against Hangul syllables before the markup is removed. A marked row
// has 6 letters in its tags (br, b, b, br) and 5 syllables (말씀, 태초에), so it counts as English. "ab
// 가나" has two of each, and a tie goes to English as well, so Korean needs the larger count.
TEST_F(BibleLibraryTest, LanguageComesFromTheFirstTextsAsStored) {
    std::vector<testing::VerseRow> marked;
    for (int v = 1; v <= 30; ++v) marked.push_back({1, 1, v, "<br/><b>말씀</b><br/>태초에"});
    writeBible(shared / "Marked.bdb", marked);  // more ASCII letters in its tags than Hangul syllables
    writeBible(shared / "Tie.bdb", {{1, 1, 1, "ab 가나"}});
    auto [library, log] = openLibrary(folders);
    EXPECT_EQ(versionsOf(*library), (std::vector<std::pair<std::string, Language>>{{"Marked", Language::english},
                                                                                   {"Tie", Language::english}}));
    EXPECT_EQ(library->verses(*library->versions()[0], 1, 1, {1, 1}),
              (Verses{{1, "태초에"}}));  // markup is cleaned out when read
}

TEST_F(BibleLibraryTest, VersesAndVerseCounts) {
    auto rows = testing::koreanRows();
    // This row and the next have verse numbers but no text left after cleaning, which sets
    // verses() and verseCount() apart: the first leaves them out, the second still counts up to
    // 20.
    rows.push_back({43, 3, 19, "<br/>"});  // cleans to nothing
    rows.push_back({43, 3, 20, "→ a note only"});
    writeBible(group / "개역한글.bdb", rows);
    writeBible(shared / "KJV.bdb", testing::englishRows());
    auto [library, log] = openLibrary(folders);
    const auto* korean = library->version(Language::korean, std::nullopt);
    const auto* english = library->version(Language::english, "KJV");
    ASSERT_TRUE(korean && english);

    // A range may run past the end of the chapter: 17 to 40 gives the two verses that have text,
    // without padding or error.
    auto verses = library->verses(*korean, 43, 3, {17, 40});
    ASSERT_EQ(verses.size(), 2u);
    EXPECT_EQ(verses[0].verse, 17);
    EXPECT_EQ(verses[1].verse, 18);
    EXPECT_EQ(library->verses(*english, 43, 3, {16, 17}),
              (Verses{{16, "For God so loved the world, that he gave his only born Son."},
                      {17, "For God didn't send his Son into the world to judge the world."}}));
    EXPECT_TRUE(library->verses(*english, 43, 4, {1, 5}).empty());

    // The count is the highest verse number stored in any version, not the number of rows.
    EXPECT_EQ(library->verseCount(43, 3), 20);  // the Korean file's last row, though its text is empty
    EXPECT_EQ(library->verseCount(1, 1), 2);
    EXPECT_EQ(library->verseCount(43, 4), 0);
}

// A name is looked for among the versions of the language asked for. If none has it, the first of
// that language answers, which is 새번역 here because the group's folder comes first.
TEST_F(BibleLibraryTest, VersionByLanguageAndName) {
    writeBible(group / "새번역.bdb", testing::koreanRows());
    writeBible(shared / "개역한글.bdb", testing::koreanRows());
    writeBible(shared / "KJV.bdb", testing::englishRows());
    auto [library, log] = openLibrary(folders);
    EXPECT_EQ(library->version(Language::korean, std::nullopt)->name(), "새번역");
    EXPECT_EQ(library->version(Language::korean, "개역한글")->name(), "개역한글");
    EXPECT_EQ(library->version(Language::korean, "KJV")->name(), "새번역");  // only an English version has it
    EXPECT_EQ(library->version(Language::english, "nothing")->name(), "KJV");
    auto korean = library->korean();
    ASSERT_EQ(korean.size(), 2u);
    EXPECT_EQ(korean[0]->name(), "새번역");
    EXPECT_EQ(korean[1]->name(), "개역한글");
}

// In a URI a question mark starts the query, # starts the fragment and %41 stands for the letter
// A. A path put into one unescaped would name a different file, so these names must open and come
// back exactly as they were written.
TEST_F(BibleLibraryTest, FileNamesThatLookLikeUriParts) {
    writeBible(shared / "K?J#V %41.bdb", testing::englishRows());
    writeBible(shared / "한글 성경 (개역).bdb", testing::koreanRows());
    auto [library, log] = openLibrary(folders);
    EXPECT_EQ(versionsOf(*library), (std::vector<std::pair<std::string, Language>>{
                                        {"K?J#V %41", Language::english}, {"한글 성경 (개역)", Language::korean}}));
    EXPECT_TRUE(log.empty());
}

// Bible files are opened immutable: SQLite takes no locks, so a file another program holds locked
// (a Bible program writing it, say) still reads.
TEST_F(BibleLibraryTest, AFileLockedByAnotherProgramStillReads) {
    writeBible(shared / "KJV.bdb", testing::englishRows());
    // Two pipes keep the processes in step: on ready the child reports whether it got the lock,
    // and on done it waits until the parent has finished reading.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    // The lock needs a second process: POSIX record locks belong to the process, so one taken here
    // would not conflict with SQLite's own locks in the same process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child has to close its copy of done[1]. With that copy open, its read below would
        // not see end of file when the parent closes its own, and waitpid would hang.
        close(ready[0]), close(done[1]);
        // SQLite's lock bytes: pending, reserved and the shared range, all taken for writing.
        int fd = ::open((shared / "KJV.bdb").c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // SQLite's pending byte lies at 1 GiB, followed by the reserved byte and 510 shared bytes,
        // 512 in all. A lock may lie beyond the end of a file, so the small size of KJV.bdb
        // doesn't matter.
        lock.l_start = 0x40000000;
        lock.l_len = 512;
        char byte = fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        (void)!read(done[0], &byte, 1);  // until the parent is finished
        // Ends the child at once, so it neither returns into gtest nor flushes its copy of the
        // parent's output buffers.
        _exit(0);
    }
    close(ready[1]), close(done[0]);
    char locked = 0;
    ASSERT_EQ(read(ready[0], &locked, 1), 1);
    ASSERT_EQ(locked, 'y');

    auto [library, log] = openLibrary(folders);
    // Results are collected while the lock is held and checked after the child is gone. An ASSERT
    // that failed in between would return with the child still waiting on done.
    bool opened = library->versions().size() == 1;
    auto verses = opened ? library->verses(*library->versions()[0], 43, 3, {16, 16}) : Verses{};

    // Closing the last write end gives the child end of file, which ends its read; the lock goes
    // when the child exits.
    close(done[1]);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    // The message is evaluated only when the check fails, so front() is called only on a log that
    // has a line.
    EXPECT_TRUE(log.empty()) << log.front();
    ASSERT_TRUE(opened);
    EXPECT_EQ(verses.size(), 1u);
}

// A break becomes a space, or cuts off a part that is dropped: a note that starts with an arrow,
// or a short bold label on a line of its own, first or last. The label of 21 characters, spaces
// included, is kept as text. Footnote marks in sup go with their content, while i loses just its
// tags. Square brackets are removed at the start but kept in the middle, and runs of white space
// shrink to one space.
TEST(BibleLibraryClean, RemovesMarkup) {
    struct Case {
        const char* stored;
        const char* clean;
    };
    // clang-format off
    const Case cases[] = {
        {"태초에 하나님이<br/>→ 또는, 처음에", "태초에 하나님이"},
        {"In the beginning<sup>a</sup> God", "In the beginning God"},
        {"<b>신랑</b><br>내 사랑아<br/><B>신부</B>", "내 사랑아"},
        {"첫 줄<br />둘째 줄", "첫 줄 둘째 줄"},
        {"<i>기울임</i> 글자", "기울임 글자"},
        {"  [다윗의 시]  여호와는 나의 목자시니  ", "여호와는 나의 목자시니"},
        {"가운데 [괄호] 그대로", "가운데 [괄호] 그대로"},
        {"줄\n바꿈\t\t과   공백", "줄 바꿈 과 공백"},
        {"<b>스물한 글자가 넘는 굵은 이름표입니다만</b><br/>본문", "스물한 글자가 넘는 굵은 이름표입니다만 본문"},
        {"", ""},
        {"\xed\x95\x9c\xff글", "한\xef\xbf\xbd글"},  // bytes that are not UTF-8 become U+FFFD
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(BibleLibrary::clean(c.stored), c.clean) << c.stored;
}

// The choice of version is kept per language and, if there is a group, per group. An empty group
// id still adds its dot, so "" and nullopt lead to different keys.
TEST(BibleLookupSettings, KeysAndTheLookupFlag) {
    using BibleLookupSetting::versionKey;
    EXPECT_EQ(versionKey(Language::korean, std::nullopt), "bibleShown.ko");
    EXPECT_EQ(versionKey(Language::english, std::nullopt), "bibleShown.en");
    EXPECT_EQ(versionKey(Language::english, "g1"), "bibleShown.en.g1");
    EXPECT_EQ(versionKey(Language::korean, ""), "bibleShown.ko.");

    auto settings = Settings::inMemory();
    // Lookup is on unless a stored boolean turns it off, so empty settings read as true.
    EXPECT_TRUE(BibleLookupSetting::load(*settings));
    settings->setBool("bibleLookup", false);
    EXPECT_FALSE(BibleLookupSetting::load(*settings));
    settings->setString("bibleLookup", "off");
    EXPECT_TRUE(BibleLookupSetting::load(*settings));  // not a flag: the default
}

// Files a church could be handed that are not what they claim: each gives a defined answer.
TEST_F(BibleLibraryTest, HostileFiles) {
    // The right table name with the wrong column types.
    sqlite(shared / "Types.bdb",
           "CREATE TABLE Bible (id TEXT, book TEXT, chapter TEXT, verse TEXT, btext BLOB);"
           "INSERT INTO Bible VALUES ('a', '43', '3', '16', CAST('For God so loved' AS BLOB));"
           "INSERT INTO Bible VALUES ('b', '43', '3', 'seventeen', 'the world');");
    // Verse numbers of 2 GB and beyond 32 bits.
    writeBible(shared / "Huge.bdb", {{43, 3, 1, "In the beginning"}});
    // 2147483648 is one more than a 32-bit int can hold, and 4294967312 is 2^32 + 16, which cut to
    // 32 bits would pass for verse 16. Chapter 4 has nothing but such a row.
    sqlite(shared / "Huge.bdb",
           "INSERT INTO Bible VALUES (2, 43, 3, 2147483648, 'big');"
           "INSERT INTO Bible VALUES (3, 43, 3, 4294967312, 'wraps to sixteen');"
           "INSERT INTO Bible VALUES (4, 43, 4, 2147483648, 'only a big one');");
    // Text that is not UTF-8.
    sqlite(shared / "Invalid.bdb",
           "CREATE TABLE Bible (id INTEGER, book INTEGER, chapter INTEGER, verse INTEGER, btext VARCHAR);"
           "INSERT INTO Bible VALUES (1, 1, 1, 1, CAST(X'4C6967687420FF2066C0AF6F7220E8' AS TEXT));");
    // A view in place of the table.
    sqlite(shared / "View.bdb",
           "CREATE TABLE t (id, book, chapter, verse, btext);"
           "INSERT INTO t VALUES (1, 1, 1, 1, 'text');"
           "CREATE VIEW Bible AS SELECT * FROM t;");
    // A file cut off in the middle of a page.
    std::vector<testing::VerseRow> many;
    // 400 rows of 200 letters make about 80,000 bytes of text, enough to spread over many pages.
    // The verse numbers run through 1 to 176 and then repeat.
    for (int v = 1; v <= 400; ++v)
        many.push_back({19, 119, v % 176 + 1, std::string(200, static_cast<char>('a' + v % 26))});
    writeBible(shared / "Truncated.bdb", many);
    // SQLite page sizes are powers of two from 512 up, so half the file is a multiple of 256.
    // Adding 1000, which is not one, keeps the cut off any page boundary.
    fs::resize_file(shared / "Truncated.bdb", fs::file_size(shared / "Truncated.bdb") / 2 + 1000);

    auto [library, log] = openLibrary(folders);
    // The view is refused although a SELECT on it would give a row: Bible has to be a table. The
    // other three files open, with their unusable rows left out.
    EXPECT_EQ(log, (std::vector<std::string>{"Bible Lookup: Truncated.bdb skipped (not a Bible file this app can read)",
                                             "Bible Lookup: View.bdb skipped (not a Bible file this app can read)"}));
    ASSERT_EQ(versionsOf(*library),
              (std::vector<std::pair<std::string, Language>>{
                  {"Huge", Language::english}, {"Invalid", Language::english}, {"Types", Language::english}}));
    const auto& versions = library->versions();
    // Only verse 1 comes back from a range that includes 16, so the oversized number was not cut
    // down to fit.
    EXPECT_EQ(library->verses(*versions[0], 43, 3, {1, 20}), (Verses{{1, "In the beginning"}}));
    EXPECT_EQ(library->verseCount(43, 4), 0);  // a count no chapter has is not believed
    // Each bad piece is replaced separately: FF gives one mark, C0 AF gives two, and the E8 that
    // starts a sequence the text doesn't finish gives one.
    EXPECT_EQ(library->verses(*versions[1], 1, 1, {1, 1}),
              (Verses{{1, "Light \xef\xbf\xbd f\xef\xbf\xbd\xef\xbf\xbdor \xef\xbf\xbd"}}));
    // The text '16' is accepted as a number and the BLOB as text, while the row numbered
    // 'seventeen' is left out.
    EXPECT_EQ(library->verses(*versions[2], 43, 3, {1, 20}), (Verses{{16, "For God so loved"}}));
}

// The kept hostile files, as a user might drop them into the Bibles folder: each is skipped with a
// line for the log, or opens and answers only the verses whose number and text it holds.
TEST_F(BibleLibraryTest, KeptHostileFiles) {
    for (const char* name : {"min-header-only.bdb", "min-nulls-and-blobs.bdb", "min-view-named-Bible.bdb"})
        testing::writeFile(shared / name, testing::readFixture(std::string("hostile/bible/") + name));
    auto [library, log] = openLibrary(folders);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Bible Lookup: min-header-only.bdb skipped (not a Bible file this app can read)",
                       "Bible Lookup: min-view-named-Bible.bdb skipped (not a Bible file this app can read)"}));
    ASSERT_EQ(versionsOf(*library),
              (std::vector<std::pair<std::string, Language>>{{"min-nulls-and-blobs", Language::english}}));
    // The explicit length of 7 keeps the final zero byte, two marks of 3 bytes plus 1; built from
    // the pointer alone, the string would stop before it.
    EXPECT_EQ(library->verses(*library->versions()[0], 43, 3, {1, 40}),
              (Verses{{17, std::string("\xef\xbf\xbd\xef\xbf\xbd\0", 7)}, {18, "only a note"}}));
    EXPECT_EQ(library->verseCount(43, 3), 18);
}

// Kept files that hold verse 16 of John 3 in two rows: twice as 16, and as 16 and 16.5. Each verse
// is answered once, by its first row, and the verses stay in ascending order.
TEST_F(BibleLibraryTest, AVerseInTwoRowsIsAnsweredOnceByItsFirstRow) {
    // Read as a whole number 16.5 becomes 16, so both files pose the same problem and share one
    // set of expectations.
    for (const char* name : {"min-duplicate-rows.bdb", "min-real-verse-number.bdb"})
        testing::writeFile(shared / name, testing::readFixture(std::string("hostile/bible/") + name));
    auto [library, log] = openLibrary(folders);
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(library->versions().size(), 2u);
    for (const auto& version : library->versions()) {
        // Adds the version's name to a failure message, which otherwise would not tell which of
        // the two files failed.
        SCOPED_TRACE(version->name());
        EXPECT_EQ(library->verses(*version, 43, 3, {1, 40}),
                  (Verses{{16, "For God so loved the world"}, {17, "For God did not send his Son"}}));
        // Asking for verse 16 alone must not bring up its second row either.
        EXPECT_EQ(library->verses(*version, 43, 3, {16, 16}), (Verses{{16, "For God so loved the world"}}));
    }
    // The highest verse number again: the chapter has just a few rows, yet the count is 17.
    EXPECT_EQ(library->verseCount(43, 3), 17);
}

// A file cut off in the middle of a page after it was opened: reads end early, nothing worse.
TEST_F(BibleLibraryTest, AFileCutOffWhileOpen) {
    std::vector<testing::VerseRow> many;
    for (int v = 1; v <= 176; ++v) many.push_back({19, 119, v, std::string(300, static_cast<char>('a' + v % 26))});
    writeBible(shared / "Long.bdb", many);
    auto [library, log] = openLibrary(folders);
    ASSERT_EQ(library->versions().size(), 1u);
    const auto& version = *library->versions()[0];
    // The cut comes after the file has passed the checks made at opening, so the damage is first
    // met by the reads below.
    fs::resize_file(shared / "Long.bdb", fs::file_size(shared / "Long.bdb") / 2 + 1000);
    // The limits are loose because the page layout decides how many verses survive. What counts is
    // that a read of lost pages returns with fewer verses, and that the verse count does not rise
    // above the 176 written.
    EXPECT_LT(library->verses(version, 19, 119, {1, 176}).size(), 176u);
    EXPECT_LE(library->verseCount(19, 119), 176);
}

}  // namespace
}  // namespace cantavo
