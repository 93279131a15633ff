/*
 * Checks how a group's name becomes a folder name, which documents folder is then in use, how
 * group files are copied between folders, and which folders may hold recordings. The name in use
 * is shared by the whole process, so tests that depend on it create a DocumentsFolder first; it
 * clears the name and points the documents folder at a temporary one, and undoes both at the end.
 * GroupFolder::base() has to be read after that, or it would give the user's real folder.
 */
#include "settings/GroupFolder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Dates.h"
#include "core/Text.h"
#include "log/SessionLog.h"
#include "support/InZone.h"
#include "support/LogLines.h"
#include "support/PermissionsApply.h"
#include "support/TempFolder.h"

#include "DocumentsFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::unstamped;
using testing::writeFile;

// Takes a string and not a char, because the pieces repeated below are often characters of several
// bytes.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(GroupFolder, SafeNameFitsOneFolderName) {
    struct Case {
        std::string name;
        std::string safe;
    };
    // Trimming comes before replacing: the line breaks and the tab around "Grace Church" vanish
    // instead of turning into dashes. A control character that is not white space is replaced even
    // at the ends, as in "-Grace". The length 11 is given because a plain literal would end at its
    // NUL.
    const Case cases[] = {
        {"  Grace/Youth: Sunday  ", "Grace-Youth- Sunday"},
        {"...hidden", "hidden"},
        {repeated("a", 100), repeated("a", 80)},
        {"     ", ""},
        {" .", ""},
        {"\n\t Grace Church \r\n", "Grace Church"},
        // Inside a name, a control character would be cut off at the system call (a NUL) or be a
        // name no one can type.
        {std::string("Grace\0Youth", 11), "Grace-Youth"},
        {"Grace\nYouth", "Grace-Youth"},
        {"Grace\tYouth\x7f", "Grace-Youth-"},
        {"\x01"
         "Grace",
         "-Grace"},
        {"은혜 교회", "은혜 교회"},
    };
    for (const auto& c : cases) EXPECT_EQ(GroupFolder::safeName(c.name), c.safe) << c.name;
}

TEST(GroupFolder, SafeNameStopsAtTheLongestFolderNameBetweenCharacters) {
    testing::DocumentsFolder fixture;
    // 80 emoji of four bytes, and 80 Hangul syllables written as three jamo of three bytes each:
    // both are 80 characters, far past 255 bytes.
    const std::string emoji = "\xF0\x9F\x99\x8F";                         // U+1F64F
    const std::string syllable = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";  // 한 as ᄒ ᅡ ᆫ
    // The counts are how many whole characters fit in 255 bytes: 63 emoji of 4 bytes and 28
    // syllables of 9 bytes both make 252, and one more of either would pass the limit.
    for (const auto& [character, fits] : {std::pair{emoji, std::size_t{63}}, std::pair{syllable, std::size_t{28}}}) {
        const std::string name = GroupFolder::safeName(repeated(character, 80));
        EXPECT_LE(name.size(), 255u);
        const auto characters = text::graphemes(name);
        ASSERT_EQ(characters.size(), fits);
        // A cut inside a character would leave a different last one, such as a syllable without
        // its final jamo.
        for (auto c : characters) EXPECT_EQ(c, character);
        // Every document of the group can be saved in it.
        const fs::path folder = GroupFolder::base() / name;
        // True only when the folder is newly made, so the file system itself has accepted the
        // name.
        ASSERT_TRUE(fs::create_directories(folder)) << name;
        writeFile(folder / "session.srt", "1\n");
        EXPECT_TRUE(fs::is_regular_file(folder / "session.srt"));
    }
    // One character longer than a folder name may be (a letter under 200 accents) is cut between
    // its scalars rather than leave no name.
    const std::string accents = GroupFolder::safeName("a" + repeated("\xCC\x81", 200));
    // The letter takes 1 byte and each accent 2, so 127 accents fill the 255 bytes exactly.
    EXPECT_EQ(accents, "a" + repeated("\xCC\x81", 127));
}

TEST(GroupFolder, DocumentsFollowTheFolderName) {
    testing::DocumentsFolder fixture;
    EXPECT_EQ(GroupFolder::documents(), fixture.documents() / "Cantavo");
    GroupFolder::setName("Grace/Youth");
    // The cleaned name is what is kept, so the slash cannot make a folder within a folder.
    EXPECT_EQ(GroupFolder::name(), "Grace-Youth");
    EXPECT_EQ(GroupFolder::documents(), fixture.documents() / "Cantavo" / "Grace-Youth");
    // A name that comes out empty uses no group folder.
    GroupFolder::setName(" .");
    EXPECT_EQ(GroupFolder::name(), std::nullopt);
    EXPECT_EQ(GroupFolder::documents(), fixture.documents() / "Cantavo");
    // Sets a name first, so that the next call is seen to clear it.
    GroupFolder::setName("Hope");
    GroupFolder::setName(std::nullopt);
    EXPECT_EQ(GroupFolder::documents(), GroupFolder::base());
}

// The result lists only what was copied in this call. "Missing" is skipped because the source
// lacks it, and the songs because the target already has its own.
TEST(GroupFolder, CopiesOnlyWhatIsThereAndMissingNeverOverwriting) {
    testing::DocumentsFolder fixture;
    SessionLog log(fixture.temp / "Logs");
    const fs::path base = GroupFolder::base();
    const fs::path grace = base / "Grace";
    writeFile(base / ".worship-songs.json", "songs of before");
    writeFile(base / ".worship-plan.json", "plan of before");
    writeFile(base / "Bibles" / "KRV.bdb", "krv");
    writeFile(base / "Bibles" / "More" / "NIV.bdb", "niv");
    writeFile(grace / ".worship-songs.json", "Grace's own songs");
    const std::vector<std::string> names{".worship-songs.json", ".worship-plan.json", "Bibles", "Missing"};

    struct Case {
        const char* what;
        fs::path from, to;
        std::vector<std::string> copied;
    };
    // The order matters: "again" copies nothing only because the case before it has already filled
    // the Grace folder.
    const Case cases[] = {
        {"the same folder", grace, grace / ".", {}},
        {"the same folder with a slash", base, fs::path(base.string() + "/"), {}},
        {"into a folder with its own songs", base, grace, {".worship-plan.json", "Bibles"}},
        {"again", base, grace, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(GroupFolder::copyGroupFiles(names, c.from, c.to, log), c.copied) << c.what;
    EXPECT_EQ(readFile(grace / ".worship-songs.json"), "Grace's own songs");
    EXPECT_EQ(readFile(grace / ".worship-plan.json"), "plan of before");
    EXPECT_EQ(readFile(grace / "Bibles" / "KRV.bdb"), "krv");
    // A folder is copied with everything below it, not just its first level.
    EXPECT_EQ(readFile(grace / "Bibles" / "More" / "NIV.bdb"), "niv");
    // The source keeps its files: they are copied, not moved.
    EXPECT_EQ(readFile(base / ".worship-songs.json"), "songs of before");
    // Skipping a missing or already present file is no failure, so nothing is logged for it.
    EXPECT_TRUE(log.heldLines().empty());
    // A new folder is made with its parents.
    EXPECT_EQ(GroupFolder::copyGroupFiles({"Bibles"}, base, base / "A" / "B", log), std::vector<std::string>{"Bibles"});
    EXPECT_TRUE(fs::is_regular_file(base / "A" / "B" / "Bibles" / "KRV.bdb"));
}

TEST(GroupFolder, ACopyThatFailsIsLoggedLeavesNothingBehindAndTheNextGoesOn) {
    testing::DocumentsFolder fixture;
    SessionLog log(fixture.temp / "Logs");
    const fs::path base = GroupFolder::base();
    writeFile(base / "Bibles" / "KRV.bdb", "krv");
    writeFile(base / "Bibles" / "Locked.bdb", "locked");
    writeFile(base / ".worship-plan.json", "plan");
    // One unreadable file is enough to make the copy of the whole Bibles folder fail.
    fs::permissions(base / "Bibles" / "Locked.bdb", fs::perms::none);
    const fs::path hope = base / "Hope";
    {
        // The copy has to meet the permission bits for real: a process running as root can
        // normally read a file that has none, and Bibles would then be copied.
        testing::PermissionsApply permissions;
        EXPECT_EQ(GroupFolder::copyGroupFiles({"Bibles", ".worship-plan.json"}, base, hope, log),
                  std::vector<std::string>{".worship-plan.json"});
    }
    // No half-copied Bibles folder stands in the way of the next try.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(hope)) left.push_back(entry.path().filename().string());
    // The plan comes after Bibles in the list, so its presence shows that the failure did not end
    // the loop.
    EXPECT_EQ(left, std::vector<std::string>{".worship-plan.json"});
    const auto lines = log.heldLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(unstamped(lines[0]), "Group folder: Bibles not copied to Hope: Permission denied");
    // A folder that cannot be made: a file stands where it would be.
    writeFile(base / "Joy", "a file");
    EXPECT_TRUE(GroupFolder::copyGroupFiles({".worship-plan.json"}, base, base / "Joy", log).empty());
    // Only the start of the line is compared, as the reason after it is the system's own wording.
    EXPECT_EQ(unstamped(log.heldLines().back()).rfind("Group folder: .worship-plan.json not copied to Joy: ", 0), 0u);
}

TEST(GroupFolder, RecordingFoldersOfEveryGroup) {
    testing::DocumentsFolder fixture;
    const fs::path base = GroupFolder::base();
    const fs::path elsewhere = fixture.temp / "Elsewhere";
    // Listed are folders named "Recordings" and folders whose name starts with a date and time, in
    // the base folder or in a group folder. "Notes" is neither, and the "Recordings" inside the
    // Sunday session is not listed, because a session folder is not searched as a group.
    for (const fs::path& folder :
         {base / "Recordings", base / "2025-03-02 1030 Sunday", base / "2025-03-02 1030 Sunday" / "Recordings",
          base / "Grace" / "Recordings", base / "Grace" / "2025-03-09 0900 Microphone", base / "Grace" / "Notes",
          base / "Hope", base / ".hidden" / "Recordings", elsewhere / "Recordings", elsewhere / "2025-01-01 0000 x"}) {
        fs::create_directories(folder);
    }
    writeFile(base / "2025-04-01 0800 file.wav", "not a folder");
    // Links are no group, session or recordings folders, wherever they point.
    fs::create_directory_symlink(elsewhere, base / "Linked");
    fs::create_directory_symlink(elsewhere / "2025-01-01 0000 x", base / "Grace" / "2025-05-05 0505 Linked");
    fs::create_directory_symlink(elsewhere / "Recordings", base / "Hope" / "Recordings");
    // The order is part of the check: the base folder's own entries come first, then those of the
    // groups by name, with ".hidden" ahead of "Grace".
    const std::vector<fs::path> expected{
        base / "Recordings",
        base / "2025-03-02 1030 Sunday",
        base / ".hidden" / "Recordings",
        base / "Grace" / "Recordings",
        base / "Grace" / "2025-03-09 0900 Microphone",
    };
    EXPECT_EQ(GroupFolder::allRecordingFolders(), expected);
    // Whatever group is in use.
    GroupFolder::setName("Grace");
    EXPECT_EQ(GroupFolder::allRecordingFolders(), expected);
}

TEST(GroupFolder, NoRecordingFoldersWithoutTheBaseFolder) {
    testing::DocumentsFolder fixture;
    // Nothing here has made the base folder; its absence gives an empty list and not an exception.
    EXPECT_TRUE(GroupFolder::allRecordingFolders().empty());
}

TEST(GroupFolder, SessionNameInTheLocalZone) {
    testing::InZone zone("Asia/Seoul");
    // 01:30 UTC is 10:30 in Seoul.
    const Date date = Date(std::chrono::sys_days(std::chrono::year(2025) / 3 / 2) + std::chrono::minutes(90));
    // The name uses local time: in UTC it would start with "2025-03-02 0130".
    EXPECT_EQ(GroupFolder::sessionName(date, "Microphone"), "2025-03-02 1030 Microphone");
}

TEST(GroupFolder, PlainComponents) {
    // Leading dots are allowed here, unlike in safeName: only the whole names "." and ".." are
    // refused.
    for (const char* plain : {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "grace", "..a", "a b"}) {
        EXPECT_TRUE(GroupFolder::isPlainComponent(plain)) << plain;
    }
    // Refused is whatever could not name one entry of a folder: empty text, the two dot names, a
    // slash, a NUL, or 256 bytes, one more than a name may have. The strings are built explicitly
    // so that the NUL in the middle survives.
    for (std::string other : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                              std::string("../x"), std::string("/"), std::string("a\0b", 3), std::string(256, 'a')}) {
        EXPECT_FALSE(GroupFolder::isPlainComponent(other)) << other;
    }
}

}  // namespace
}  // namespace cantavo
