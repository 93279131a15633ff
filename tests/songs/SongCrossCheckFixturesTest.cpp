// Three bilingual songs, each checked against copies made by hand (verses reordered, lines
// re-spaced, split and joined, typos of the song and of the copies, an identical copy), against
// the expected lyrics, marks and count of compared copies kept beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "songs/SongCrossCheck.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

// The marks as "compared: <n>" and then one "<line>\t<word>\t<other>\t<copies>" a line.
std::string marksText(const SongCrossCheck::Result& result) {
    std::ostringstream out;
    out << "compared: " << result.compared << "\n";
    for (const auto& mark : result.marks) {
        out << mark.line << "\t" << mark.word << "\t" << mark.other << "\t" << mark.copies << "\n";
    }
    return out.str();
}

TEST(SongCrossCheckFixtures, SongsAgainstTheirCopies) {
    for (const char* name : {"amazing-grace", "love-of-the-lord", "holy-holy-holy"}) {
        const std::string folder = std::string("songs/copies/") + name + "/";
        std::vector<std::string> copies;
        for (int n = 1; std::filesystem::exists(testing::fixturePath(folder + "copy-" + std::to_string(n) + ".txt")); ++n) {
            copies.push_back(testing::readFixture(folder + "copy-" + std::to_string(n) + ".txt"));
        }
        ASSERT_EQ(copies.size(), 3u) << name;
        const auto result = SongCrossCheck::check(testing::readFixture(folder + "song.txt"), copies);
        EXPECT_EQ(result.lyrics, testing::readFixture(folder + "checked.txt")) << name;
        EXPECT_EQ(marksText(result), testing::readFixture(folder + "marks.txt")) << name;
        // Checked again, the output gives itself.
        EXPECT_EQ(SongCrossCheck::check(result.lyrics, copies), result) << name;
    }
}

}  // namespace
}  // namespace cantavo
