// The song library and plan files of a church group as a later run finds them: where they lie,
// what python3 reads in them, the review notes tidied on reading, and every failure logged and
// kept from the caller, with nothing written outside the documents folder.
#include "worship/songs/WorshipLibrary.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/Dates.h"
#include "core/Process.h"
#include "log/SessionLog.h"
#include "support/TempFolder.h"
#include "worship/songs/PastedSong.h"
#include "worship/songs/WorshipPlanStore.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// Fixed time for the log's clock. The name of a library set aside carries the same stamp, so a
// test can work out that name beforehand with dates::compactStamp(kNow).
const Date kNow = dates::localDate(2026, 12, 20, 9, 30, 5, 250);

// Makes a song with a fresh id on every call, so two songs of the same title still compare as
// different. The optional fields stay unset, which is what makes a saved song carry four keys and
// no more.
LibrarySong song(const std::string& title, const std::string& lyrics = "Verse 1\nline") {
    LibrarySong s;
    s.id = Uuid::make();
    s.title = title;
    s.lyrics = lyrics;
    s.order = "V1";
    return s;
}

// Files lie in a documents folder of the test's own; log lines are kept by a log of the test's own.
class WorshipLibraryFiles : public ::testing::Test {
protected:
    // Strips the prefix that varies from the log lines: the text is cut two characters past the
    // first "] ", so a later "] " inside the message itself would stay. The result is a new copy
    // on each call and does not follow later logging.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const std::string& line : log.heldLines()) out.push_back(line.substr(line.find("] ") + 2));
        return out;
    }

    // The entries of a folder, sorted.
    static std::vector<std::string> entries(const fs::path& folder) {
        // A directory iterator gives no fixed order, so the names are sorted before a test
        // compares them with a list. Hidden files are included, which is how a leftover temporary
        // file would show. The folder must exist, or the iterator throws.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are initialised in the order written here, and both base and log are built from
    // home, so home has to stay first. The base folder is named but not made; several tests rely
    // on it being absent at the start.
    TempFolder home;
    fs::path base = home / "Documents" / "Cantavo";
    SessionLog log{home / "Logs", [] { return kNow; }};
};

// Saves one song with every optional field set and one with none, first without a group and then
// with one, and reads the file back both through load and through an independent JSON reader.
TEST_F(WorshipLibraryFiles, SavingMakesTheFolderAndALaterRunReadsTheSameSongs) {
    LibrarySong shared = song("Amazing Grace");
    shared.shared = true;
    shared.youtube = "https://youtu.be/abc";
    shared.files = std::vector<SheetFile>{{"file-1", "lead sheet.pdf", "application/pdf", 52'011}};
    // The fingerprint joins title, lyrics, order and link, as the python3 check spells out, so it
    // has to be taken after those fields are set. The shared flag and the sheet files are no part
    // of it.
    shared.synced = shared.fingerprint();
    const LibrarySong plain = song("주님의 사랑");
    struct Case {
        WorshipLibrary::Group group;
        fs::path folder;
    };
    // The case without a group has to run first. Saving for "Youth Group" makes the base folder on
    // the way, and the check that the folder does not exist yet would then fail for the base.
    for (const Case& c : {Case{std::nullopt, base}, Case{std::string("Youth Group"), base / "Youth Group"}}) {
        ASSERT_FALSE(fs::exists(c.folder));
        WorshipLibrary::save({shared, plain}, c.group, base, log);
        EXPECT_TRUE(fs::is_directory(c.folder));
        EXPECT_EQ(WorshipLibrary::load(c.group, base, log), (std::vector<LibrarySong>{shared, plain}));

        // python3 reads the file as written: keys byte for byte, in order, no nulls, upper-case id.
        const auto result = runProcess(
            {"/usr/bin/python3", "-c",
             "import sys, json\n"
             "songs = json.load(open(sys.argv[1], encoding='utf-8'))\n"
             "assert [list(s) for s in songs] == [['id','title','lyrics','order','shared','youtube','files','synced'],"
             " ['id','title','lyrics','order']], [list(s) for s in songs]\n"
             "assert songs[0]['id'] == sys.argv[2] and songs[0]['id'] == songs[0]['id'].upper()\n"
             "assert songs[0]['files'] == [{'id':'file-1','name':'lead "
             "sheet.pdf','type':'application/pdf','size':52011}]\n"
             "assert songs[0]['synced'] == '\\x1f'.join(['Amazing Grace', 'Verse 1\\nline', 'V1', "
             "'https://youtu.be/abc'])\n"
             "assert songs[1]['title'] == '\\uc8fc\\ub2d8\\uc758 \\uc0ac\\ub791'\n"
             "raw = open(sys.argv[1], encoding='utf-8').read()\n"
             "assert 'null' not in raw and '\\n' not in raw and ', ' not in raw and ': ' not in raw, raw\n",
             (c.folder / ".worship-songs.json").string(), shared.id.text()});
        // A failed python3 assertion ends with a non-zero exit code and writes its message to
        // standard error, which is shown here to tell which of the checks broke.
        EXPECT_EQ(result.exitCode, 0) << result.errorText;
    }
    // Each folder holds only its own file; no temporary file is left behind.
    EXPECT_EQ(entries(base), (std::vector<std::string>{".worship-songs.json", "Youth Group"}));
    EXPECT_EQ(entries(base / "Youth Group"), (std::vector<std::string>{".worship-songs.json"}));
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

// Covers the two ways to have no songs: no file at all, and a file holding an empty list. Saving
// nothing still writes "[]" and does not skip or delete the file, and neither way leaves a line in
// the log.
TEST_F(WorshipLibraryFiles, AnEmptyLibraryIsAnEmptyListAndAMissingFileIsNoFailure) {
    EXPECT_EQ(WorshipLibrary::load(std::nullopt, base, log), std::vector<LibrarySong>{});
    WorshipLibrary::save({}, std::nullopt, base, log);
    EXPECT_EQ(readFile(base / ".worship-songs.json"), "[]");
    EXPECT_EQ(WorshipLibrary::load(std::nullopt, base, log), std::vector<LibrarySong>{});
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

// Each case is saved as written and changed by the load. The detail runs from the comma to the
// closing parenthesis, so "(check the next line: found online, two)" comes back as "(check the
// next line: found online)".
TEST_F(WorshipLibraryFiles, ReviewNotesOfOnlineLookupsLoseTheirDetailInLyricsAndSynced) {
    struct Case {
        std::string lyrics;
        std::string loaded;
    };
    const std::vector<Case> cases{
        {"(check the next line: found online, lyrics.example.org)\nline", "(check the next line: found online)\nline"},
        {"a (check the next line: found online, site one) b (check the next line: found online, two)",
         "a (check the next line: found online) b (check the next line: found online)"},
        // Without the comma and detail, or broken by a line feed before the parenthesis closes: kept.
        {"(check the next line: found online)\nline", "(check the next line: found online)\nline"},
        {"(check the next line: found online, site\n)", "(check the next line: found online, site\n)"},
        {"(check the next line: found online, )", "(check the next line: found online)"},
    };
    for (const Case& c : cases) {
        LibrarySong s = song("Found", c.lyrics);
        s.shared = true;
        // The fingerprint contains the lyrics, so the note now stands in both fields. If loading
        // tidied the lyrics alone, the new fingerprint would no longer equal the stored one and
        // the song would look edited.
        s.synced = s.fingerprint();
        ASSERT_EQ(s.syncState(), LibrarySong::SyncState::inSync);
        // Each save replaces the whole library, so the load that follows finds this case's song
        // and none from the case before.
        WorshipLibrary::save({s}, std::nullopt, base, log);
        const auto loaded = WorshipLibrary::load(std::nullopt, base, log);
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0].lyrics, c.loaded) << c.lyrics;
        // A song that agreed with the song page still does.
        EXPECT_EQ(loaded[0].syncState(), LibrarySong::SyncState::inSync) << c.lyrics;
    }
    // The tidy rule does not touch other fields.
    LibrarySong titled = song("(check the next line: found online, x)");
    WorshipLibrary::save({titled}, std::nullopt, base, log);
    EXPECT_EQ(WorshipLibrary::load(std::nullopt, base, log).at(0).title, titled.title);
}

// Guards the running time as well as the result. A search that ran to the end of the text from
// each note start would take about 50,000 times 900,000 steps, since the text is 1.8 million
// characters long.
TEST_F(WorshipLibraryFiles, ManyUnclosedReviewNotesAreReadInOneScan) {
    // Each note start runs to the end of the text without a closing parenthesis: nothing to tidy.
    std::string notes;
    for (int i = 0; i < 50'000; ++i) notes += "(check the next line: found online, ";
    // The line feed matters: it ends the run of unclosed notes. Without it the last parenthesis
    // would close the first note, because a note's detail may hold an opening parenthesis, and the
    // whole text would shrink to one note.
    LibrarySong hostile = song("Hostile", notes + "\n(check the next line: found online, x)");
    WorshipLibrary::save({hostile}, std::nullopt, base, log);
    const auto loaded = WorshipLibrary::load(std::nullopt, base, log);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].lyrics, notes + "\n(check the next line: found online)");
}

// One bad entry makes the whole list unreadable. The first song here is complete, yet the load
// returns nothing rather than a part, since saving such a part later would lose the rest of the
// church's songs.
TEST_F(WorshipLibraryFiles, AnUnreadableLibraryLoadsEmptyAndIsSetAsideBeforeAnySave) {
    const std::string broken =
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","lyrics":"B","order":"C"},{"title":"B"}])";
    writeFile(base / ".worship-songs.json", broken);
    EXPECT_EQ(WorshipLibrary::load(std::nullopt, base, log), std::vector<LibrarySong>{});
    // The load is given no time of its own, so the stamp in the name comes from the clock of the
    // log passed to it.
    const std::string aside = ".worship-songs.json.unreadable-" + dates::compactStamp(kNow);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "Worship: the song library could not be read: song 2 has no \"id\"",
                           "Worship: the song library that could not be read was kept as " + (base / aside).string(),
                       }));
    // The old name is gone from the folder, so the file was moved and not copied. That leaves the
    // name free for the next save, which therefore cannot overwrite the unreadable text.
    EXPECT_EQ(entries(base), std::vector<std::string>{aside});
    // The song store's next save leaves the church's copy alone.
    WorshipLibrary::save({song("New")}, std::nullopt, base, log);
    EXPECT_EQ(readFile(base / aside), broken);
    // Another unreadable file at the same moment is set aside beside the first.
    writeFile(base / ".worship-songs.json", "[");
    // The clock stands still, so this file would get the same stamped name as the first. The
    // suffix "-2" keeps both, and the checks below read each one to show that neither replaced the
    // other.
    EXPECT_EQ(WorshipLibrary::load(std::nullopt, base, log), std::vector<LibrarySong>{});
    EXPECT_EQ(entries(base), (std::vector<std::string>{aside, aside + "-2"}));
    EXPECT_EQ(readFile(base / aside), broken);
    EXPECT_EQ(readFile(base / (aside + "-2")), "[");
}

// Both stores meet the same obstacle and return normally; the failure shows in the log alone, with
// one line for each store in the order of the calls.
TEST_F(WorshipLibraryFiles, ASaveThatCannotMakeItsFolderLogsAndWritesNothing) {
    // A file stands where the group's folder would be (permissions would not stop root).
    writeFile(base / "Choir", "not a folder");
    WorshipLibrary::save({song("A")}, std::string("Choir"), base, log);
    WorshipPlanStore::save(WorshipPlan{"2026-12-20", {}, std::nullopt}, std::string("Choir"), base, log);
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 2u);
    // Searching backwards from position 0 can match at the very start and nowhere else, so a
    // result of 0 means that the line begins with this text. The reason after it comes from the
    // system and is not compared word for word.
    EXPECT_EQ(logged[0].rfind("Worship: the song library could not be saved: ", 0), 0u) << logged[0];
    EXPECT_EQ(logged[1].rfind("Worship: the plan could not be kept on this computer: ", 0), 0u) << logged[1];
    // A line longer than its fixed beginning shows that a reason was added after the colon.
    EXPECT_GT(logged[0].size(), std::string("Worship: the song library could not be saved: ").size());
    EXPECT_EQ(readFile(base / "Choir"), "not a folder");
    EXPECT_EQ(entries(base), std::vector<std::string>{"Choir"});
}

// The old library's text is kept in a file inside the obstructing folder, so reading it after the
// failed save shows whether the save cleared anything away to make room.
TEST_F(WorshipLibraryFiles, AFailedSaveLeavesTheOldFileAsItWas) {
    WorshipLibrary::save({song("Old")}, std::nullopt, base, log);
    const std::string before = readFile(base / ".worship-songs.json");
    // The temporary file cannot be made beside the target: a folder stands in the file's place.
    fs::remove(base / ".worship-songs.json");
    fs::create_directory(base / ".worship-songs.json");
    // A folder with something in it cannot be removed by a plain remove or replaced by renaming a
    // file onto it, so this entry is what makes the save fail for certain.
    writeFile(base / ".worship-songs.json" / "inside", before);
    WorshipLibrary::save({song("New")}, std::nullopt, base, log);
    // The count is asserted first because the next line reads element 0, which would not exist if
    // nothing had been logged.
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].rfind("Worship: the song library could not be saved: ", 0), 0u);
    EXPECT_EQ(readFile(base / ".worship-songs.json" / "inside"), before);
}

// Runs all four operations with names that are empty, climb out, contain a separator or a NUL, or
// are too long. Loads answer with nothing and saves log a line, and the base folder is not even
// made.
TEST_F(WorshipLibraryFiles, AGroupNameThatIsNoPlainFolderNameReadsAndWritesNothing) {
    // A library where a name climbing out of the base would lead.
    writeFile(home / "Documents" / ".worship-songs.json", libraryFile::written({song("Outside")}));
    // The length 3 is needed for the name with a NUL; without it the string would end at "a", a
    // perfectly good folder name. The 300 letters exceed the 255 bytes that common file systems
    // allow for one name.
    for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("../Other"),
                                    std::string("a/b"), std::string("a\0b", 3), std::string(300, 'x')}) {
        EXPECT_EQ(WorshipLibrary::load(name, base, log), std::vector<LibrarySong>{});
        EXPECT_EQ(WorshipPlanStore::load(name, base), std::nullopt);
        WorshipLibrary::save({song("A")}, name, base, log);
        WorshipPlanStore::save(WorshipPlan{"2026-12-20", {}, std::nullopt}, name, base, log);
    }
    EXPECT_FALSE(fs::exists(base));
    EXPECT_FALSE(fs::exists(home / "Documents" / "Other"));
    EXPECT_EQ(entries(home / "Documents"), std::vector<std::string>{".worship-songs.json"});
    const auto logged = lines();
    // Seven names with two failed saves each give 14 lines, and the loads add none. Name i has its
    // library line at 2i and its plan line at 2i + 1, so index 5 below is the plan line of the
    // third name, "..".
    ASSERT_EQ(logged.size(), 14u);
    EXPECT_EQ(logged[0], "Worship: the song library could not be saved: \"\" cannot name a folder.");
    EXPECT_EQ(logged[5], "Worship: the plan could not be kept on this computer: \"..\" cannot name a folder.");
}

TEST_F(WorshipLibraryFiles, ThePlanLiesBesideTheLibraryAndAnUnreadableOneIsNoPlanSilently) {
    WorshipPlan plan;
    plan.date = "2026-12-20 · Sunday";
    plan.songs = {PastedSong::song("Amazing Grace", "Verse 1\nAmazing grace", "V1")};
    plan.source = "church-service:s1";
    // No folder exists yet, and the answer is simply no plan. Loading a plan takes no log, so it
    // has no way to report through this one.
    EXPECT_EQ(WorshipPlanStore::load(std::string("Youth"), base), std::nullopt);
    WorshipPlanStore::save(plan, std::string("Youth"), base, log);
    EXPECT_EQ(readFile(base / "Youth" / ".worship-plan.json"), plan.json());
    EXPECT_EQ(WorshipPlanStore::load(std::string("Youth"), base), plan);
    // The group's plan must not appear when no group is named: the two lie in different folders.
    EXPECT_EQ(WorshipPlanStore::load(std::nullopt, base), std::nullopt);

    // This is valid JSON but has no date, so it is read as no plan. Unlike an unreadable library,
    // it leaves the log without a line.
    writeFile(base / ".worship-plan.json", R"({"songs":[]})");
    EXPECT_EQ(WorshipPlanStore::load(std::nullopt, base), std::nullopt);
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

// The library is stored for "Choir" and the plan for no group, each then asked for under the
// other. An operation that dropped or mixed up its group argument would find something where
// nothing is expected.
TEST_F(WorshipLibraryFiles, StorageBindsTheFourOperationsToItsBase) {
    const auto storage = WorshipLibrary::Storage::groupFolders(base, log);
    const std::vector<LibrarySong> songs{song("A"), song("B")};
    storage.save(songs, std::string("Choir"));
    EXPECT_EQ(storage.load(std::string("Choir")), songs);
    EXPECT_EQ(storage.load(std::nullopt), std::vector<LibrarySong>{});
    const WorshipPlan plan{"2026-12-20", {}, std::nullopt};
    storage.savePlan(plan, std::nullopt);
    EXPECT_EQ(storage.loadPlan(std::nullopt), plan);
    EXPECT_EQ(storage.loadPlan(std::string("Choir")), std::nullopt);
    EXPECT_TRUE(fs::exists(base / ".worship-plan.json"));
    EXPECT_TRUE(fs::exists(base / "Choir" / ".worship-songs.json"));
}

TEST_F(WorshipLibraryFiles, TheApplicationsFormsUseTheDocumentsFolder) {
    // With no group in use, the files lie directly in the user's documents folder's "Cantavo".
    const fs::path documents = fs::path(std::getenv("XDG_DOCUMENTS_DIR")) / "Cantavo";
    const std::vector<LibrarySong> songs{song("Shared")};
    WorshipLibrary::Storage::groupFolder().save(songs, std::nullopt);
    EXPECT_EQ(WorshipLibrary::load(std::nullopt, documents, log), songs);
    // The form without arguments has to reach the same file as the form given the folder outright,
    // which ties the default to the documents folder and to no group.
    EXPECT_EQ(WorshipLibrary::load(), songs);
    const WorshipPlan plan{"2026-12-20", {}, std::nullopt};
    WorshipPlanStore::save(plan);
    EXPECT_EQ(WorshipPlanStore::load(std::nullopt, documents), plan);
    EXPECT_EQ(WorshipLibrary::Storage::groupFolder().loadPlan(std::nullopt), plan);
    // These two files lie outside the temporary home and would otherwise be found by a later test
    // that uses the default folder.
    fs::remove(documents / ".worship-songs.json");
    fs::remove(documents / ".worship-plan.json");
}

TEST_F(WorshipLibraryFiles, HostileLibraryFilesLoadEmptyAndAreSetAside) {
    // The count also tells what becomes of the file: 0 means the load gave nothing and the file
    // was moved away, 1 means it was read and stays under its name.
    struct Case {
        const char* fixture;
        std::size_t songs;
    };
    // The case with the broken notes has to stay last, because the checks after the loop load the
    // library that the final round left behind.
    const std::vector<Case> cases{{"deep-nesting", 0}, {"long-id", 0},      {"not-utf8", 0},
                                  {"huge-size", 0},    {"null-members", 1}, {"notes-broken-by-line-feeds", 1}};
    for (const Case& c : cases) {
        // Clears the files set aside in the round before; removing a folder that does not exist
        // yet is no error.
        fs::remove_all(base);
        const std::string bytes = testing::readFixture(std::string("hostile/song-library/") + c.fixture);
        // The library file is the fixture's first field; the plan file follows a NUL byte.
        writeFile(base / ".worship-songs.json", bytes.substr(0, bytes.find('\0')));
        const auto songs = WorshipLibrary::load(std::nullopt, base, log);
        EXPECT_EQ(songs.size(), c.songs) << c.fixture;
        EXPECT_EQ(fs::exists(base / ".worship-songs.json"), c.songs > 0) << c.fixture;
    }
    const auto kept = WorshipLibrary::load(std::nullopt, base, log);
    ASSERT_EQ(kept.size(), 1u);
    // A note broken by a line feed stays; a run may hold an opening parenthesis.
    EXPECT_EQ(kept[0].lyrics, "(check the next line: found online, a\n) (check the next line: found online)");
    // This fingerprint holds a note start with no closing parenthesis after it, so the tidying
    // leaves it alone, trailing comma and space included.
    EXPECT_EQ(kept[0].synced, "(check the next line: found online, ");
}

// No size limit may cut off or refuse a large library, so the songs are compared in full and the
// log has to stay empty.
TEST_F(WorshipLibraryFiles, ALibraryOfFiftyMegabytesLoadsWhole) {
    std::vector<LibrarySong> songs;
    // Each verse is 8 + 10,000 + 1 = 10,009 characters, so 5,000 songs hold 50,045,000 in lyrics
    // alone and pass the 50,000,000 checked below before any keys or ids are counted.
    const std::string verse = "Verse 1\n" + std::string(10'000, 'a') + "\n";
    for (int i = 0; i < 5'000; ++i) songs.push_back(song("Song " + std::to_string(i), verse));
    WorshipLibrary::save(songs, std::nullopt, base, log);
    EXPECT_GT(fs::file_size(base / ".worship-songs.json"), 50'000'000u);
    EXPECT_EQ(WorshipLibrary::load(std::nullopt, base, log), songs);
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace cantavo
