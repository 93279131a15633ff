/*
 * Runs the file helpers against a real disk and checks what they leave there: contents, permission
 * bits, names, and the state after a failed call. Tests that write start from a fresh TempFolder,
 * so they can count entries and expect exact names. Failures are expected as FileError, and the
 * move tests then read both ends again to see that nothing was lost. The last test compares folder
 * paths and writes nothing.
 */
#include "core/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/Folders.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::TempFolder;

unsigned modeOf(const std::filesystem::path& p) {
    // The struct starts zeroed, so a path that cannot be read gives mode 0, which matches none of
    // the modes expected below.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
    TempFolder tmp;
    auto file = tmp / "state.json";
    files::writeAtomically(file, "first");
    // The third argument is what the 0600 check below rests on; the first write leaves it out.
    files::writeAtomically(file, "second", true);
    EXPECT_EQ(files::read(file), "second");
    EXPECT_EQ(modeOf(file), 0600u);
    int entries = 0;
    // Counts whatever is in the folder: a temporary file left beside state.json would make it 2.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(tmp.path())) ++entries;
    EXPECT_EQ(entries, 1);
    EXPECT_THROW(files::writeAtomically(tmp / "missing" / "x", "y"), FileError);
}

TEST(Files, PrivateFoldersAndNewFilesNeverOpenWhatExists) {
    TempFolder tmp;
    // The parent "a" does not exist yet, so the call has to create both levels.
    files::createPrivateFolder(tmp / "a" / "Logs");
    EXPECT_EQ(modeOf(tmp / "a" / "Logs"), 0700u);
    auto f = files::createNew(tmp / "new.txt", 0600);
    EXPECT_TRUE(f.writeAll("x"));
    EXPECT_EQ(modeOf(tmp / "new.txt"), 0600u);
    EXPECT_THROW(files::createNew(tmp / "new.txt"), FileError);
}

TEST(Files, UniqueNamesCountUpInsteadOfOverwriting) {
    TempFolder tmp;
    auto a = files::createUnique(tmp.path(), "2026-12-17 0820 Audio Input", ".log");
    auto b = files::createUnique(tmp.path(), "2026-12-17 0820 Audio Input", ".log");
    auto c = files::createUnique(tmp.path(), "2026-12-17 0820 Audio Input", ".log");
    EXPECT_EQ(a.path.filename(), "2026-12-17 0820 Audio Input.log");
    EXPECT_EQ(b.path.filename(), "2026-12-17 0820 Audio Input 2.log");
    EXPECT_EQ(c.path.filename(), "2026-12-17 0820 Audio Input 3.log");
}

// The path case shows the rules together: slashes become dashes, a run of dots becomes one, and a
// leading dot goes, so "../../etc/passwd" ends as "-.-etc-passwd". A name with nothing left
// becomes "Untitled".
TEST(Files, SafeNames) {
    struct Case {
        std::string in, out;
    };
    // clang-format off
    const Case cases[] = {
        {"Sunday Service", "Sunday Service"},
        {"../../etc/passwd", "-.-etc-passwd"},
        {"a..b", "a.b"},
        {"..", "Untitled"},
        {".hidden", "hidden"},
        {"a/b\\c", "a-b-c"},
        {"tab\there\nnew", "tab here new"},
        {std::string("nul\0byte", 8), "nul byte"},
        {"   ", "Untitled"},
        {"", "Untitled"},
        {"주일 예배: 은혜", "주일 예배: 은혜"},
        {"trailing dot.", "trailing dot"},
        {"bad \xff utf8", "bad \xEF\xBF\xBD utf8"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(files::safeName(c.in), c.out) << c.in;

    std::string longLatin(200, 'a');
    EXPECT_EQ(files::safeName(longLatin), std::string(80, 'a'));
    // Each syllable takes 3 bytes: 53 make 159, and a 54th would make 162, so the cut falls
    // between characters and never inside one.
    std::string longKorean;
    for (int i = 0; i < 100; ++i) longKorean += "가";
    std::string capped = files::safeName(longKorean);
    EXPECT_EQ(capped.size(), 159u);  // 53 syllables: the 160-byte cap comes first
    EXPECT_EQ(files::safeName("", "Session"), "Session");
}

TEST(Files, MovingReplacesTheTargetOnlyWhenTheMoveSucceeds) {
    testing::TempFolder tmp;
    auto from = tmp / "new.zip";
    auto to = tmp / "existing.zip";
    testing::writeFile(from, "new");
    testing::writeFile(to, "old");
    files::moveReplacing(from, to);
    EXPECT_EQ(testing::readFile(to), "new");
    EXPECT_FALSE(std::filesystem::exists(from));

    // Onto a folder the move fails and the folder stays as it was.
    testing::writeFile(from, "again");
    std::filesystem::create_directory(tmp / "folder");
    testing::writeFile(tmp / "folder" / "inside", "kept");
    EXPECT_THROW(files::moveReplacing(from, tmp / "folder"), FileError);
    EXPECT_EQ(testing::readFile(tmp / "folder" / "inside"), "kept");
    EXPECT_EQ(testing::readFile(from), "again");
    // A missing source must fail before the target is touched, so "existing.zip" still holds the
    // text of the first move.
    EXPECT_THROW(files::moveReplacing(tmp / "missing", to), FileError);
    EXPECT_EQ(testing::readFile(to), "new");
}

TEST(Files, MovingToAnotherFileSystemCopiesThenReplaces) {
    testing::TempFolder tmp;
    const std::filesystem::path other = "/dev/shm";
    struct stat a {
    }, b{};
    // A rename cannot cross file systems, so the copying path is reached only when the two device
    // numbers differ.
    if (::stat(tmp.path().c_str(), &a) != 0 || ::stat(other.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system here";
    }
    auto from = tmp / "session.zip";
    testing::writeFile(from, std::string(200000, 'z'));
    // This folder is shared and outside TempFolder: the process id keeps parallel runs apart, and
    // the test removes the file itself.
    auto to = other / ("cantavo-move-" + std::to_string(::getpid()) + ".zip");
    testing::writeFile(to, "old");
    files::moveReplacing(from, to);
    EXPECT_EQ(testing::readFile(to), std::string(200000, 'z'));
    EXPECT_FALSE(std::filesystem::exists(from));
    std::filesystem::remove(to);
}

TEST(Folders, FollowTheXdgVariables) {
    // The test runner points these at a temporary home.
    std::string home = std::getenv("HOME");
    // These hold only while the XDG variables resolve to the usual folders under the same HOME.
    EXPECT_EQ(folders::applicationSupport(), std::filesystem::path(home) / ".local/share/Cantavo");
    EXPECT_EQ(folders::caches(), std::filesystem::path(home) / ".cache/Cantavo");
    EXPECT_EQ(folders::settings(), std::filesystem::path(home) / ".config/Cantavo");
    EXPECT_EQ(folders::documents(), std::filesystem::path(home) / "Documents/Cantavo");
}

}  // namespace
}  // namespace cantavo
