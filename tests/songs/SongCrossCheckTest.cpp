// The cross-check of a song's words against other copies: the folded letters, display forms and
// words of lines, section labels, the distance and the letter alignment, which copy stretch reads a
// line, which readings are near misses, the notes written and the marks returned; and the
// cross-check items of a check note, and the note without them.
#include "songs/SongCrossCheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace cantavo {
namespace {

using SongCrossCheck::check;
using SongCrossCheck::Mark;
using SongCrossCheck::Word;
using testing::ElementsAre;
using testing::IsEmpty;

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

TEST(SongCrossCheckSteps, LettersOfWords) {
    struct Case {
        std::string word;
        std::u32string letters;
    };
    const std::vector<Case> cases{
        {"Lord,", U"lord"},
        {"lord", U"lord"},
        {"don\u2019t", U"don't"},
        {"\u2018tis", U"'tis"},
        {"lovin'", U"lovin'"},
        {"x2", U"x2"},
        {"(x2)", U"x2"},
        {"İsa", U"isa"},        // the first scalar of "i̇"
        {"ÉCOLE", U"école"},
        {"e\u0301", U"e"},      // marks are dropped
        {"주님", U"\u110C\u116E\u1102\u1175\u11B7"},
        {"하나님의", U"\u1112\u1161\u1102\u1161\u1102\u1175\u11B7\u110B\u1174"},
        {"½", U"½"},            // No
        {"Ⅻ", U"ⅻ"},            // Nl, lower-cased
        {"—!?", U""},
        {"a\xFF" "b", U"ab"},   // an ill-formed byte reads as U+FFFD, a symbol
    };
    for (const auto& c : cases) EXPECT_EQ(SongCrossCheck::letters(c.word), c.letters) << c.word;
}

TEST(SongCrossCheckSteps, ShownBareAndWords) {
    EXPECT_EQ(SongCrossCheck::shown("\u201CLord,\u201D"), "Lord");
    EXPECT_EQ(SongCrossCheck::shown("'tis"), "'tis");
    EXPECT_EQ(SongCrossCheck::shown("lovin'!"), "lovin'");
    EXPECT_EQ(SongCrossCheck::shown("...!"), "");

    struct BareCase {
        std::string text, bare;
    };
    const std::vector<BareCase> bares{
        {"Sing (x2) again", "Sing  again"},
        {"[Chorus] Holy", " Holy"},
        {"a (b [c] d) e", "a  e"},
        {"a ) b ] c", "a ) b ] c"},    // a closing bracket with nothing open stays
        {"a (b c", "a "},              // an open bracket takes the rest
        {"주님 (반복)", "주님 "},
    };
    for (const auto& c : bares) EXPECT_EQ(SongCrossCheck::bare(c.text), c.bare) << c.text;

    EXPECT_THAT(SongCrossCheck::words("Amazing grace, how sweet (x2)"),
                ElementsAre(Word{"Amazing", U"amazing"}, Word{"grace", U"grace"}, Word{"how", U"how"},
                            Word{"sweet", U"sweet"}));
    // Numbers and repeat counts go; a single letter stays.
    EXPECT_THAT(SongCrossCheck::words("x2 2 x10 123 a x -- I"),
                ElementsAre(Word{"a", U"a"}, Word{"x", U"x"}, Word{"I", U"i"}));
    EXPECT_THAT(SongCrossCheck::words("주님\u00A0사랑\u2003해"),
                ElementsAre(Word{"주님", SongCrossCheck::letters("주님")}, Word{"사랑", SongCrossCheck::letters("사랑")},
                            Word{"해", SongCrossCheck::letters("해")}));
    EXPECT_THAT(SongCrossCheck::words("  \t "), IsEmpty());
}

TEST(SongCrossCheckSteps, SectionLabels) {
    struct Case {
        std::string line;
        bool label;
    };
    const std::vector<Case> cases{
        {"Verse 2:", true},  {"[Chorus]", true},   {"Pre-Chorus", true},  {"후렴", true},
        {"후렴구", true},    {"2절", true},        {"2 절", true},        {"Bridge (key change)", true},
        {"V1", true},        {"  chorus 3. ", true}, {"Turnaround", true}, {"Intro", true},
        {"Amazing grace", false}, {"Verse of love", false}, {"주님", false}, {"", false},
        {"(x2)", false},     {"Chorus chorus", false}, {"verse 12345678901234", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SongCrossCheck::isLabel(c.line), c.label) << c.line;
}

TEST(SongCrossCheckSteps, UnitsOfLines) {
    const std::vector<std::string> lines{"Verse 1", "", "Amazing grace", "(check the next line: wrod)", "2 x2",
                                         "  주님 사랑  ", "(x2)", "Chorus:", "sing (x2)"};
    const auto units = SongCrossCheck::units(lines);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].line, 2u);
    EXPECT_FALSE(units[0].korean);
    EXPECT_EQ(units[1].line, 5u);
    EXPECT_TRUE(units[1].korean);
    EXPECT_EQ(units[2].line, 8u);
    EXPECT_THAT(units[2].words, ElementsAre(Word{"sing", U"sing"}));
    // A line written in jamo alone has no syllable.
    EXPECT_FALSE(SongCrossCheck::units({"\u110C\u116E\u1102\u1175\u11B7"}).at(0).korean);
}

TEST(SongCrossCheckSteps, DistanceAndAlignment) {
    struct Case {
        std::u32string a, b;
        int distance;
    };
    const std::vector<Case> cases{
        {U"", U"", 0},          {U"", U"abc", 3},          {U"abc", U"", 3},       {U"grase", U"grace", 1},
        {U"lrod", U"lord", 2},  {U"kitten", U"sitting", 3}, {U"abc", U"abc", 0},   {U"ab", U"ba", 2},
        {U"flaw", U"lawn", 2},  {U"주님", U"주넘", 1},      {U"abcdef", U"azced", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SongCrossCheck::distance(c.a, c.b), c.distance);
        EXPECT_EQ(SongCrossCheck::distance(c.b, c.a), c.distance);
        // The steps of the alignment: every letter once, as many differing steps as the distance.
        const auto ops = SongCrossCheck::align(c.a, c.b);
        int differing = 0;
        std::size_t songLetters = 0;
        std::size_t copyLetters = 0;
        for (const auto& op : ops) {
            ASSERT_TRUE(op.i || op.j);
            differing += op.same ? 0 : 1;
            songLetters += op.i ? 1 : 0;
            copyLetters += op.j ? 1 : 0;
            if (op.same) EXPECT_EQ(c.a[*op.i], c.b[*op.j]);
        }
        EXPECT_EQ(differing, c.distance);
        EXPECT_EQ(songLetters, c.a.size());
        EXPECT_EQ(copyLetters, c.b.size());
    }
    using Op = SongCrossCheck::Op;
    // Walked back from the end; on a tie a substitution before a deletion before an insertion.
    EXPECT_THAT(SongCrossCheck::align(U"grase", U"grace"),
                ElementsAre(Op{4, 4, true}, Op{3, 3, false}, Op{2, 2, true}, Op{1, 1, true}, Op{0, 0, true}));
    EXPECT_THAT(SongCrossCheck::align(U"ab", U"b"), ElementsAre(Op{1, 0, true}, Op{0, std::nullopt, false}));
    EXPECT_THAT(SongCrossCheck::align(U"b", U"ab"), ElementsAre(Op{0, 1, true}, Op{std::nullopt, 0, false}));
    EXPECT_THAT(SongCrossCheck::align(U"a", U"b"), ElementsAre(Op{0, 0, false}));
    EXPECT_THAT(SongCrossCheck::align(U"", U""), IsEmpty());
}

// The whole table, row by row: what the distance must give on any pair.
int tableDistance(const std::u32string& a, const std::u32string& b) {
    std::vector<std::vector<int>> table(a.size() + 1, std::vector<int>(b.size() + 1));
    for (std::size_t r = 0; r <= a.size(); ++r) table[r][0] = static_cast<int>(r);
    for (std::size_t c = 0; c <= b.size(); ++c) table[0][c] = static_cast<int>(c);
    for (std::size_t r = 1; r <= a.size(); ++r) {
        for (std::size_t c = 1; c <= b.size(); ++c) {
            table[r][c] = std::min({table[r - 1][c] + 1, table[r][c - 1] + 1,
                                    table[r - 1][c - 1] + (a[r - 1] == b[c - 1] ? 0 : 1)});
        }
    }
    return table[a.size()][b.size()];
}

TEST(SongCrossCheckSteps, DistanceAgreesWithTheWholeTable) {
    // Lengths around the 64 letters one machine word holds, alphabets of 2 to 300 letters (jamo and
    // letters far apart, which share table slots).
    std::mt19937 random(7);
    for (int n = 0; n < 3000; ++n) {
        const std::size_t alphabet = 2 + random() % 300;
        auto key = [&] {
            std::u32string out(random() % 140, U' ');
            for (char32_t& c : out) c = static_cast<char32_t>((random() % 2 ? 0x1100 : 0x10000) + random() % alphabet * 257);
            return out;
        };
        const std::u32string a = key();
        std::u32string b = random() % 3 ? key() : a;
        if (!b.empty() && random() % 2) b[random() % b.size()] = U'x';
        ASSERT_EQ(SongCrossCheck::distance(a, b), tableDistance(a, b)) << a.size() << " " << b.size();
    }
}

TEST(SongCrossCheckSteps, ReadingsPairWordsByTheirLetters) {
    using SongCrossCheck::reading;
    using SongCrossCheck::words;
    const auto line = words("amazing grase how sweet");
    auto r = reading(line, {}, {}, words("amazing grace how sweet"));
    EXPECT_EQ(r.d, 1);
    EXPECT_EQ(r.n, 20);
    ASSERT_EQ(r.differs.size(), 1u);
    EXPECT_THAT(r.differs.at(1), ElementsAre(Word{"grace", U"grace"}));
    // Spaced otherwise: no letter differs, no word is touched.
    r = reading(words("하나님의 사랑"), {}, {}, words("하나님의사랑"));
    EXPECT_EQ(r.d, 0);
    EXPECT_THAT(r.differs, IsEmpty());
    // A letter the copy adds touches the song word its copy word stands for.
    r = reading(words("gracius love"), {}, {}, words("gracious love"));
    EXPECT_EQ(r.d, 1);
    EXPECT_THAT(r.differs.at(0), ElementsAre(Word{"gracious", U"gracious"}));
    // Words placed before and after count in the alignment but are never read.
    r = reading(words("grase"), words("amazing"), words("how"), words("amazing grace hw"));
    EXPECT_EQ(r.d, 2);
    EXPECT_THAT(r.differs.at(0), ElementsAre(Word{"grace", U"grace"}));
    EXPECT_EQ(r.differs.size(), 1u);
    // A song word that the copy splits: both copy words stand for it.
    r = reading(words("everlasting lové"), {}, {}, words("ever lastin love"));
    EXPECT_THAT(r.differs.at(0), ElementsAre(Word{"ever", U"ever"}, Word{"lastin", U"lastin"}));
}

TEST(SongCrossCheckSteps, NearMisses) {
    using SongCrossCheck::letters;
    using SongCrossCheck::slip;
    auto copy = [](std::vector<std::string> texts) {
        std::vector<Word> out;
        for (const auto& t : texts) out.push_back({t, letters(t)});
        return out;
    };
    struct Case {
        std::string word;
        std::vector<std::string> copy;
        bool korean;
        bool slip;
    };
    const std::vector<Case> cases{
        {"grase", {"grace"}, false, true},
        {"lrod", {"lord"}, false, false},       // two edits in four letters
        {"oh", {"o"}, false, false},
        {"o", {"oh"}, false, false},
        {"til", {"till"}, false, false},
        {"lovin'", {"loving"}, false, false},
        {"lovin'", {"lovinf"}, false, false},   // "lovin" still stands in it
        {"lovin'", {"livin"}, false, true},
        {"grace", {"grace"}, false, false},
        {"'grace'", {"grace"}, false, false},   // the same once the end apostrophes go
        {"grase", {"grac3"}, false, false},
        {"everlasting", {"ever", "lasting"}, false, false},  // an English word is one copy word
        {"an", {"a"}, false, true},             // under 3 letters: one edit
        {"at", {"it"}, false, true},
        {"ab", {"ba"}, false, false},
        {"gracius", {"gracious"}, false, true},
        {"주님을", {"주님", "을"}, true, false}, // the same letters spaced otherwise
        {"주님을", {"주니믈"}, true, true},      // two edits in eight jamo
        {"주님을", {"주리라"}, true, false},
        {"사랑해", {"사랑혜"}, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slip(letters(c.word), copy(c.copy), c.korean), c.slip) << c.word << " / " << c.copy.front();
    }
}

// Lines of a song with a Korean and an English verse.
const std::string kSong =
    "Verse 1\n"
    "Amazing grase how sweet the sound\n"
    "That saved a wretch like me\n"
    "주님의 크신 은혜 나를 구원하셨네\n"
    "Chorus\n"
    "Oh God\n"
    "I once was lost but now am found";

TEST(SongCrossCheckCheck, OneCopyMarksAnEnglishNearMiss) {
    const std::string copy =
        "Amazing grace how sweet the sound\nThat saved a wretch like me\n주님의 크신 은혜 나를 구원하셨네\n"
        "O God\nI once was lost but now am found";
    const auto result = check(kSong, {copy});
    EXPECT_EQ(result.compared, 1);
    EXPECT_EQ(result.lyrics,
              "Verse 1\n(check the next line: grase, another copy has grace)\nAmazing grase how sweet the sound\n"
              "That saved a wretch like me\n주님의 크신 은혜 나를 구원하셨네\nChorus\nOh God\n"
              "I once was lost but now am found");
    EXPECT_THAT(result.marks, ElementsAre(Mark{2, "grase", "grace", 1}));
    // Checking the output again gives the same lyrics.
    EXPECT_EQ(check(result.lyrics, {copy}), result);
}

TEST(SongCrossCheckCheck, WhatIsNeverMarked) {
    struct Case {
        std::string song, copy;
    };
    const std::vector<Case> cases{
        {"Lrod I lift your name on high", "Lord I lift your name on high"},      // two edits in four letters
        {"Lord, I lift your name on high", "lord I lift your name on high!"},  // case and punctuation
        {"\u2018Tis so sweet to trust in Jesus", "'tis so sweet to trust in Jesus"},
        {"Oh the deep deep love of Jesus", "O the deep deep love of Jesus"},
        {"Til the storm passes by", "Till the storm passes by"},
        {"Lovin' you is all I do", "Loving you is all I do"},
        {"Sing hallelujah x2", "Sing hallelujah x3"},
        {"Sing hallelujah (x2)", "Sing hallelujah"},
        {"Song of 1000 tongues", "Song of 1001 tongues"},
        {"Sing 4ever to the king", "Sing 5ever to the king"},
        {"Oh Gud", "Oh God"},                 // under 6 letters
        {"주님", "주넘"},                      // five jamo
        {"하나님의 사랑 나를 감싸네", "하나님의사랑 나를 감싸네"},
    };
    for (const auto& c : cases) {
        const auto result = check(c.song, {c.copy});
        EXPECT_THAT(result.marks, IsEmpty()) << c.song;
        EXPECT_EQ(result.lyrics, c.song);
    }
}

TEST(SongCrossCheckCheck, CopiesThatHoldTheSameLinesAreNotCompared) {
    const std::string song = "Verse 1\nAmazing grase how sweet\nThat saved a wretch\r\n(check the next line: wrod, teh, another copy has the)\r\nthe wrod";
    const auto result = check(song, {"", "Verse 1\n\n", "That saved a wretch!\nthe wrod\nAmazing grase, how sweet\nthe wrod"});
    EXPECT_EQ(result.compared, 0);
    EXPECT_THAT(result.marks, IsEmpty());
    // Old cross items go, line endings become line feeds.
    EXPECT_EQ(result.lyrics, "Verse 1\nAmazing grase how sweet\nThat saved a wretch\n(check the next line: wrod)\nthe wrod");
    EXPECT_EQ(check(song, {}).lyrics, result.lyrics);
}

TEST(SongCrossCheckCheck, AKoreanWordNeedsTwoCopies) {
    const std::string song = "주님의 크신 은혜 나를 구원하셨네\nAmazing grace how sweet";
    const std::string one = "주님의 크신 은헤 나를 구원하셨네\nAmazing grace how sweet";
    const std::string same = "주님의 크신 은헤 나를 구원하셨네";
    EXPECT_THAT(check(song, {one}).marks, IsEmpty());
    const auto result = check(song, {one, same});
    EXPECT_EQ(result.compared, 2);
    EXPECT_THAT(result.marks, ElementsAre(Mark{1, "은혜", "은헤", 2}));
    EXPECT_EQ(result.lyrics,
              "(check the next line: 은혜, 2 other copies have 은헤)\n주님의 크신 은혜 나를 구원하셨네\nAmazing grace how sweet");
}

TEST(SongCrossCheckCheck, TheCopiesMostReadingWinsAndACloseCopyWithTheSongsWordStopsIt) {
    const std::string song = "His gracius love endures forever";
    const auto result = check(song, {"His gracious love endures forever", "His graceous love endures forever",
                                     "His gracious love endures forever!"});
    EXPECT_EQ(result.compared, 3);
    EXPECT_THAT(result.marks, ElementsAre(Mark{1, "gracius", "gracious", 2}));
    EXPECT_EQ(result.lyrics, "(check the next line: gracius, 2 other copies have gracious)\n" + song);
    // A copy close to the line that has the song's word: not marked.
    EXPECT_THAT(check(song, {"His gracious love endures forever", "His gracius love endures for ever and ever"}).marks,
                IsEmpty());
}

TEST(SongCrossCheckCheck, SplitAndJoinedLinesAreStillMatched) {
    const std::string song = "Amazing grase how sweet the sound\nThat saved a wretch like me";
    // The copy breaks the first line in two.
    auto result = check(song, {"Amazing grace how\nsweet the sound\nThat saved a wretch like me"});
    EXPECT_THAT(result.marks, ElementsAre(Mark{1, "grase", "grace", 1}));
    // The copy joins the two lines.
    result = check(song, {"Amazing grace how sweet the sound that saved a wretch like me"});
    EXPECT_THAT(result.marks, ElementsAre(Mark{1, "grase", "grace", 1}));
}

TEST(SongCrossCheckCheck, NotesAboveAreRewrittenOrLeftAlone) {
    const std::string copy = "Amazing grace how sweet the sound";
    struct Case {
        std::string song, lyrics;
    };
    const std::vector<Case> cases{
        {"(check the next line)\nAmazing grase how sweet the sound",
         "(check the next line: grase, another copy has grace)\nAmazing grase how sweet the sound"},
        // The spelling check's item for the same word is named once, with the copies' reading.
        {"(check the next line: swet, grase, Amzing)\nAmazing grase how swet the sound",
         "(check the next line: Amzing, grase, another copy has grace, swet, another copy has sweet)\n"
         "Amazing grase how swet the sound"},
        {"(check the next line: found online)\nAmazing grase how sweet the sound",
         "(check the next line: found online)\n(check the next line: grase, another copy has grace)\n"
         "Amazing grase how sweet the sound"},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.song, {copy}).lyrics, c.lyrics) << c.song;
}

}  // namespace
}  // namespace cantavo
