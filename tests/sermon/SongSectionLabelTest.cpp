// Which notes lines are a worship song's section labels: song lyrics pasted into the notes give no
// English words, so the rule must keep reading exactly these lines as labels, however long the
// blank runs inside a line are.
#include "sermon/SongSectionLabel.h"

#include <gtest/gtest.h>

#include <string>

namespace cantavo {
namespace {

const std::string kSpaces(20000, ' ');
const std::string kTabs(20000, '\t');

TEST(SongSectionLabel, LinesThatAreLabelsAndLinesThatAreNot) {
    struct Case {
        std::string line;
        bool label;
    };
    for (const Case& c : {
             // Section kinds, as lyric texts write them.
             Case{"Verse 2", true},
             Case{"verse", true},
             Case{"V3", true},
             Case{"3절", true},
             Case{"Pre-Chorus", true},
             Case{"pc 2", true},
             Case{"CHORUS", true},
             Case{"후렴", true},
             Case{"후렴구 2", true},
             Case{"브릿지", true},
             Case{"Tag", true},
             Case{"엔딩", true},
             Case{"Vamp 2", true},
             Case{"인트로", true},
             Case{"Outro", true},
             Case{"간주", true},
             Case{"Instrumental", true},
             Case{"Turn around", true},
             Case{"Blank", true},
             Case{"[Chorus]", true},
             Case{"Bridge:", true},
             Case{"- Verse 1 -", true},
             Case{"Chorus.", true},
             Case{"  Chorus  ", true},
             Case{"Chorus\t2", true},
             Case{"Chorus     2", true},  // 12 characters
             // Repeats.
             Case{"Chorus x2", true},
             Case{"Chorus X 3", true},
             Case{"Chorus 2x", true},
             Case{"Chorus 4 ×", true},
             Case{"Chorus *2", true},
             Case{"Chorus(x2)", true},
             Case{"Chorus [ 2x ]", true},
             Case{"후렴 [2x]", true},
             Case{"Chorus\tx2", true},
             Case{"Chorus\u3000x2", true},  // an ideographic space
             Case{"Chorus x2\f", true},     // a page break after the line
             Case{"Verse 2 (Korean) x2", true},
             // A note in parentheses.
             Case{"Bridge (Korean)", true},
             Case{"Verse 1 (slowly, 2 times)", true},
             Case{"Verse 1(Korean)", true},
             Case{"Chorus ()", true},
             Case{"(Chorus)", true},  // trimmed, the label is the word itself
             // Not labels.
             Case{"", false},
             Case{" ", false},
             Case{"Chorus x9", false},
             Case{"Chorus x", false},
             Case{"Chorus x2 now", false},
             Case{"Chorus x 2 x", false},
             Case{"x2", false},
             Case{"Chorusx2", false},
             Case{"Chorus 2 3", false},
             Case{"Choruses", false},
             Case{"Verse 2a", false},
             Case{"은혜 (grace)", false},
             Case{"(Korean)", false},
             Case{"Bridge (Korean", false},
             Case{"Bridge (Korean))", false},
             Case{"Bridge (a) (b)", false},
             Case{"Bridge (a (b))", false},
             Case{"Bridge (Korean) now", false},
             Case{"Cho\frus x2", false},                  // a page break inside the label
             Case{"Chorus                    2", false},  // 27 characters: too long for a label
             Case{"1. 믿음의 순종", false},
             Case{"하나님이 세상을 이처럼 사랑하사", false},
             Case{"Verse 1 of the song we sang", false},
             // Long blank runs: read as the short lines they stand for.
             Case{"Chorus" + kSpaces + "x2", true},
             Case{"Chorus" + kTabs + "x2", true},
             Case{"Chorus" + kSpaces + "(x2)", true},
             Case{"Verse 1" + kTabs + "(Korean)" + kSpaces, true},
             Case{"Verse 1" + kSpaces + "(Korean)" + kTabs + "x2", true},
             Case{kSpaces + "Chorus" + kSpaces, true},
             Case{"Verse 1" + kSpaces + "(Korean) x2", true},
             Case{"후렴" + kTabs + "(느리게) [2x]", true},
             Case{"Chorus" + kSpaces + "x", false},
             Case{"Chorus" + kTabs + "x", false},
             Case{"Chorus" + kSpaces + "2", false},
             Case{"Chorus" + kSpaces + "(x", false},
             Case{"Verse 1" + kSpaces + "(Korean", false},
             Case{"Verse 1" + kTabs + "(Korean)" + kSpaces + "x", false},
             Case{"a" + kSpaces + "b" + kTabs + "c", false},
             Case{kSpaces + "Chorus" + kTabs, false},  // tabs are not trimmed off: too long for a label
             Case{kSpaces, false},
             Case{kTabs, false},
         }) {
        EXPECT_EQ(sermontext::isSongSectionLabel(c.line), c.label)
            << (c.line.size() > 60 ? c.line.substr(0, 20) + "... of " + std::to_string(c.line.size()) + " bytes"
                                   : c.line);
    }
}

}  // namespace
}  // namespace cantavo
