// The cross-check items of a check note, and the note without them.
#include "songs/SongCrossCheck.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

TEST(SongCrossCheck, CrossItemsAndTheNoteWithoutThem) {
    struct Case {
        std::string note;
        std::vector<std::string> items;
        std::optional<std::string> without;
    };
    const std::vector<Case> cases{
        {"(check the next line: wrod, teh, another copy has the)", {"teh, another copy has the"},
         "(check the next line: wrod)"},
        {"(check the next line: teh, another copy has the)", {"teh, another copy has the"}, std::nullopt},
        {"(check the next line: teh, 3 other copies have the, wrld, another copy has world)",
         {"teh, 3 other copies have the", "wrld, another copy has world"}, std::nullopt},
        {"(check the next line: teh, another copy has the, wrod)", {"teh, another copy has the"},
         "(check the next line: wrod)"},
        {"(check the next line: wrod, teh)", {}, "(check the next line: wrod, teh)"},
        {"(check the next line)", {}, "(check the next line)"},
        {"(check the next line: found online)", {}, "(check the next line: found online)"},
        // A note about the whole song keeps everything.
        {"(check the next line: from another church, teh, another copy has the)", {"teh, another copy has the"},
         "(check the next line: from another church, teh, another copy has the)"},
        {"(check", {}, "(check"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SongCrossCheck::crossItems(c.note), c.items) << c.note;
        EXPECT_EQ(SongCrossCheck::withoutCross(c.note), c.without) << c.note;
    }
}

}  // namespace
}  // namespace cantavo
