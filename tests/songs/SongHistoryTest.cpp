// The earlier versions of library songs kept on this computer: one compact JSON file per song, its
// 20 newest versions newest first, read once per run, and what happens when a file cannot be read
// or written.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>

#include "core/Dates.h"
#include "core/Folders.h"
#include "core/Process.h"
#include "log/SessionLog.h"
#include "songs/LibraryRecords.h"
#include "songs/SongHistory.h"
#include "support/LogLines.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::TempFolder;

// The result is dereferenced unchecked, so pass only seconds the conversion accepts. They are on
// the same scale as "until" in the files: at(787000021.25) is stored as 787000021.25.
Date at(double seconds) { return *dates::dateFromReferenceSeconds(seconds); }

// The lines the history wrote to the session log.
std::vector<std::string> historyLines(SessionLog& log) {
    std::vector<std::string> lines;
    for (std::string& line : testing::loggedLines(log)) {
        // Only lines with the history's own prefix are taken, so whatever else reaches the session
        // log cannot upset the counts the tests make.
        if (line.starts_with("Song history: ")) lines.push_back(std::move(line));
    }
    return lines;
}

// The histories work in the default folder, not in one under temp, so files left by one test would
// be read by the next; TearDown therefore removes the whole folder.
class SongHistoryTest : public ::testing::Test {
protected:
    TempFolder temp;
    // Declared after temp because its initializer uses it: members are built in this order and
    // destroyed in reverse, so the log goes before its folder does.
    SessionLog log{temp / "Logs"};
    fs::path folder = SongHistory::defaultFolder();
    LibrarySong song = testing::librarySong("주님의 사랑", "Verse 1\n주님의 사랑\nThe love of the Lord", "V1 C");

    // remove_all accepts a path that does not exist, so tests that never write a version need no
    // special case.
    void TearDown() override { fs::remove_all(folder); }

    fs::path fileOf(const LibrarySong& s) const { return folder / (s.id.text() + ".json"); }

    // The copy keeps the song's id, without which keep() would take it for another song and store
    // nothing.
    LibrarySong edited(const LibrarySong& s, const std::string& lyrics) const {
        LibrarySong next = s;
        next.lyrics = lyrics;
        return next;
    }
};

TEST_F(SongHistoryTest, TheFolderIsInTheUsersApplicationData) {
    EXPECT_EQ(folder, folders::applicationSupport() / "Song history");
    // The line above would still hold if the application data folder itself changed; this one pins
    // its name.
    EXPECT_EQ(folder.parent_path().filename(), "Cantavo");
}

TEST_F(SongHistoryTest, TwentyOneSavesKeepTheTwentyNewestAsALaterRunReadsThem) {
    {
        SongHistory history(folder, log);
        LibrarySong current = song;
        for (int i = 1; i <= 21; ++i) {
            const LibrarySong next = edited(current, "Verse 1\nline " + std::to_string(i));
            // A quarter second is exact in binary, so the time can be compared for equality after
            // its trip through the file.
            EXPECT_TRUE(history.keep(current, next, at(787000000.0 + i + 0.25)));
            current = next;
        }
        EXPECT_EQ(history.versions(song.id).size(), 20u);
    }
    // Another run reads the file.
    SongHistory later(folder, log);
    const auto versions = later.versions(song.id);
    ASSERT_EQ(versions.size(), 20u);
    EXPECT_EQ(versions.front().lyrics, "Verse 1\nline 20");
    EXPECT_EQ(versions.front().until, at(787000021.25));
    EXPECT_EQ(versions.back().lyrics, "Verse 1\nline 1");  // the song's first text dropped off
    EXPECT_EQ(versions.back().title, "주님의 사랑");
    EXPECT_EQ(versions.back().order, "V1 C");
    EXPECT_THAT(historyLines(log), IsEmpty());

    const std::string text = testing::readFile(fileOf(song));
    // The line break inside the lyrics must be escaped in JSON, so a raw one could only come from
    // indented output. The next check works because no text stored here contains a comma and a
    // space.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(", "), std::string::npos);
    // A second JSON parser reads the file, so a mistake shared by the history's own writing and
    // reading would still show.
    const auto read = runProcess(
        {"python3", "-c",
         "import json, sys\n"
         "versions = json.load(open(sys.argv[1], encoding='utf-8'))\n"
         "first = versions[0]\n"
         "print(len(versions), sorted(first), first['until'], first['id'] == first['id'].upper(), len(first['id']))\n"
         "print(versions[-1]['title'], versions[-1]['lyrics'].splitlines()[1])",
         fileOf(song).string()});
    ASSERT_EQ(read.exitCode, 0) << read.errorText;
    EXPECT_EQ(read.output,
              "20 ['id', 'lyrics', 'order', 'title', 'until'] 787000021.25 True 36\n"
              "주님의 사랑 line 1\n");
    EXPECT_EQ(fileOf(song).filename().string(), song.id.text() + ".json");
    EXPECT_EQ(song.id.text(), [&] {
        std::string upper = song.id.text();
        // toupper is undefined for negative values, which a plain char can hold, hence the cast to
        // unsigned char first.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }());
}

TEST_F(SongHistoryTest, OnlyTitleLyricsAndOrderCount) {
    SongHistory history(folder, log);
    LibrarySong other = song;
    other.youtube = "https://example.org/v";
    other.files =
        std::vector<SheetFile>{SheetFile{.id = "f1", .name = "sheet.pdf", .type = "application/pdf", .size = 10}};
    other.shared = true;
    other.synced = "x";
    EXPECT_FALSE(history.keep(song, other, at(1)));
    // Canonically equivalent texts are the same text.
    LibrarySong composed = testing::librarySong("Café", "Verse 1\ncafé");
    // The two spellings of é differ in their bytes, so a plain string comparison would count this
    // as an edit.
    LibrarySong decomposed = composed;
    decomposed.title = "Cafe\u0301";
    decomposed.lyrics = "Verse 1\ncafe\u0301";
    EXPECT_FALSE(history.keep(composed, decomposed, at(1)));
    // Another song's id stores nothing.
    EXPECT_FALSE(history.keep(song, testing::librarySong("Other"), at(1)));
    EXPECT_FALSE(fs::exists(folder));  // reading never made it, nor did these
    EXPECT_THAT(history.versions(song.id), IsEmpty());

    LibrarySong reordered = song;
    reordered.order = "V1 C C";
    EXPECT_TRUE(history.keep(song, reordered, at(2)));
    // Back again: every earlier state is kept, also one already in the history.
    EXPECT_TRUE(history.keep(reordered, song, at(3)));
    // Newest first: the save at 3 replaced "V1 C C", the save at 2 replaced "V1 C".
    const auto versions = history.versions(song.id);
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].order, "V1 C C");
    EXPECT_EQ(versions[1].order, "V1 C");
    EXPECT_NE(versions[0].id, versions[1].id);
    EXPECT_NE(versions[0].id, song.id);
}

TEST_F(SongHistoryTest, AMissingFileIsNoHistoryAndIsNotReadAgain) {
    SongHistory history(folder, log);
    // This first read settles the answer for the life of this object; the empty result is
    // remembered like any other.
    EXPECT_THAT(history.versions(song.id), IsEmpty());
    // Written by something else after the read: this run does not see it.
    SongHistory other(folder, log);
    ASSERT_TRUE(other.keep(song, edited(song, "changed"), at(5)));
    EXPECT_THAT(history.versions(song.id), IsEmpty());
    EXPECT_THAT(historyLines(log), IsEmpty());
}

TEST_F(SongHistoryTest, AFileThatDoesNotDecodeIsNoHistoryWithOneLogLine) {
    // One bad entry spoils the whole file: not an array, a missing "order", a wrong type, a
    // malformed id. The nested case is 100,001 arrays deep and must fail like the others, not
    // exhaust the stack.
    const std::vector<std::string> files{
        R"({"id":"0F2E9C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B"})",
        R"([{"id":"0F2E9C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B","until":1.5,"title":"A","lyrics":"B"}])",
        R"([{"id":"0F2E9C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B","until":"yesterday","title":"A","lyrics":"B","order":""}])",
        R"([{"id":"not an id","until":1.5,"title":"A","lyrics":"B","order":""}])",
        R"([{"id":"0F2E9C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B","until":1.5,"title":7,"lyrics":"B","order":""}])",
        "[" + std::string(100000, '[') + std::string(100000, ']') + "]",
        "\xFF\xFE not json",
    };
    for (const std::string& contents : files) {
        // A new log and a new history each turn, so nothing remembered from the previous contents
        // answers for these and the line counted belongs to them.
        SessionLog fresh(temp / "Logs");
        SongHistory history(folder, fresh);
        testing::writeFile(fileOf(song), contents);
        EXPECT_THAT(history.versions(song.id), IsEmpty()) << contents.substr(0, 80);
        // Asked twice on purpose: a second read of the file would log a second line and fail the
        // count below.
        EXPECT_THAT(history.versions(song.id), IsEmpty());
        const auto lines = historyLines(fresh);
        ASSERT_EQ(lines.size(), 1u) << contents.substr(0, 80);
        EXPECT_THAT(lines[0], ::testing::StartsWith("Song history: a song's earlier versions could not be read: "));
    }
}

TEST_F(SongHistoryTest, TenMegabyteFiles) {
    const std::string lyrics(10 << 20, 'a');
    testing::writeFile(fileOf(song),
                       R"([{"id":"0F2E9C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B","until":1.5,"title":"A","lyrics":")" + lyrics +
                           R"(","order":""}])");
    {
        SongHistory history(folder, log);
        const auto versions = history.versions(song.id);
        ASSERT_EQ(versions.size(), 1u);
        EXPECT_EQ(versions[0].lyrics.size(), lyrics.size());
    }
    testing::writeFile(fileOf(song), std::string(10 << 20, '['));
    // The first history would answer from what it already read, so the new contents need a new
    // one. Both share the log, so the single line also shows that the large valid file was read
    // without complaint.
    SongHistory history(folder, log);
    EXPECT_THAT(history.versions(song.id), IsEmpty());
    EXPECT_EQ(historyLines(log).size(), 1u);
}

TEST_F(SongHistoryTest, AnUnreadableFileIsMovedAsideBeforeTheNextSaveWritesANewOne) {
    // Cut off before its closing brackets, as a partly written file would be.
    const std::string contents = R"([{"id":"0F2E9C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B","until":1.5)";
    testing::writeFile(fileOf(song), contents);
    SongHistory history(folder, log);
    EXPECT_THAT(history.versions(song.id), IsEmpty());
    ASSERT_TRUE(history.keep(song, edited(song, "changed"), at(10)));
    EXPECT_EQ(history.versions(song.id).size(), 1u);

    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The rest of the name is left open, so the file is found by its prefix; the newly written
        // one ends at ".json" and does not match.
        if (entry.path().filename().string().starts_with(song.id.text() + ".json.unreadable-")) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testing::readFile(aside[0]), contents);
    const auto lines = historyLines(log);
    // The first line reports the failed read, the second names the file the old contents were
    // moved to.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1], HasSubstr(aside[0].filename().string()));
    // A new history has to go to the disk, which shows that the save wrote a readable file holding
    // just the version it kept.
    EXPECT_EQ(SongHistory(folder, log).versions(song.id).size(), 1u);
}

TEST_F(SongHistoryTest, ForgetDropsTheFileAndWhatWasRead) {
    SongHistory history(folder, log);
    ASSERT_TRUE(history.keep(song, edited(song, "changed"), at(10)));
    history.forget(song.id);
    EXPECT_FALSE(fs::exists(fileOf(song)));
    // The same object is asked, so a version still held in memory would show up here even with the
    // file gone.
    EXPECT_THAT(history.versions(song.id), IsEmpty());
    history.forget(song.id);  // nothing there: nothing happens
    EXPECT_THAT(historyLines(log), IsEmpty());
}

TEST_F(SongHistoryTest, AFolderThatCannotBeMadeKeepsNothingAndSaysSo) {
    fs::create_directories(folder.parent_path());
    // A plain file in the folder's place makes creating the directory fail.
    testing::writeFile(folder, "a file where the folder should be");
    SongHistory history(folder, log);
    EXPECT_FALSE(history.keep(song, edited(song, "changed"), at(10)));
    // A version that could not be written is not held in memory either, so the list never offers
    // one that a later run would lack.
    EXPECT_THAT(history.versions(song.id), IsEmpty());
    const auto lines = historyLines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0],
                ::testing::StartsWith("Song history: the version before this save of 주님의 사랑 could not be kept: "));
    fs::remove(folder);
}

}  // namespace
}  // namespace cantavo
