/*
 * Checks the archives that the zip writer makes by handing them to the separate unzip program,
 * which must be installed where the tests run. One test archives a folder, then lists, verifies
 * and unpacks the result and compares it with the source. The other makes writing fail or stop
 * early at different points and looks at what is left at the archive's path. The rule behind both
 * is that a new archive takes the place of an old one only through a close that succeeds.
 */
#include "platform/zip/ZipWriter.h"

#include <gtest/gtest.h>

#include "core/Files.h"
#include "core/Process.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Lists the entries in the order the archive holds them, from unzip's output of one name per line.
// A name is kept when its line end arrives, so text after the last line end is dropped. A failed
// run is reported, and the names read so far are still returned.
std::vector<std::string> zipinfoNames(const fs::path& archive) {
    auto r = runProcess({"unzip", "-Z1", archive.string()});
    EXPECT_EQ(r.exitCode, 0) << r.errorText;
    std::vector<std::string> names;
    std::string line;
    for (char c : r.output) {
        if (c == '\n') {
            names.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return names;
}

TEST(ZipWriter, ArchivesAFolderUnderItsOwnName) {
    TempFolder tmp;
    auto folder = tmp / "2026-03-01 1030 Grace & Peace";
    files::createFolder(folder / "sub");
    testing::writeFile(folder / "a.srt", "1\n00:00:01,000 --> 00:00:02,000\n은혜\n");
    testing::writeFile(folder / "sub" / "b.json", std::string(100000, 'x'));
    // A link that leads out of the folder, with an ordinary file name. It must not appear in the
    // list below, neither as a link nor as the file it points to.
    fs::create_symlink("/etc/passwd", folder / "link.json");
    auto archive = tmp / "out.zip";
    // Joining an empty name adds a trailing slash, and the last part of such a path is empty. The
    // archive must still take its top name from the folder.
    zip::archiveFolder(folder / "", archive);
    EXPECT_EQ(
        zipinfoNames(archive),
        (std::vector<std::string>{"2026-03-01 1030 Grace & Peace/", "2026-03-01 1030 Grace & Peace/a.srt",
                                  "2026-03-01 1030 Grace & Peace/sub/", "2026-03-01 1030 Grace & Peace/sub/b.json"}));
    // Reads every entry and compares it with its stored checksum.
    auto test = runProcess({"unzip", "-t", archive.string()});
    EXPECT_EQ(test.exitCode, 0) << test.output;
    auto unpacked = tmp / "unpacked";
    EXPECT_EQ(runProcess({"unzip", "-q", archive.string(), "-d", unpacked.string()}).exitCode, 0);
    EXPECT_EQ(files::read(unpacked / "2026-03-01 1030 Grace & Peace" / "a.srt"), files::read(folder / "a.srt"));
    EXPECT_EQ(fs::file_size(unpacked / "2026-03-01 1030 Grace & Peace" / "sub" / "b.json"), 100000u);
    EXPECT_LT(fs::file_size(archive), 10000u);  // compressed
}

TEST(ZipWriter, AnArchiveThatFailsLeavesTheOldOne) {
    TempFolder tmp;
    auto archive = tmp / "out.zip";
    testing::writeFile(archive, "old");
    // The source file does not exist, so the error may come from addFile or from close. Either way
    // the block ends by the exception, and the writer is destroyed on the way out.
    EXPECT_THROW(
        {
            zip::ZipWriter writer(archive);
            writer.addFolder("top");
            writer.addFile("top/missing.txt", tmp / "missing.txt");
            writer.close();
        },
        zip::ZipError);
    EXPECT_EQ(files::read(archive), "old");
    {
        // Destroyed without close: leaving the scope must drop the unfinished archive, not put it
        // in place.
        zip::ZipWriter abandoned(archive);
        abandoned.addFolder("top");
    }
    EXPECT_EQ(files::read(archive), "old");
    EXPECT_THROW(zip::archiveFolder(tmp / "no such folder", archive), zip::ZipError);
    // Here the folder that should hold the archive is missing, where the case above lacks the
    // folder to be archived.
    EXPECT_THROW(
        {
            zip::ZipWriter writer(tmp / "no such folder" / "x.zip");
            writer.addFolder("top");
            writer.close();
        },
        zip::ZipError);
}

}  // namespace
}  // namespace cantavo
