// Lyric text as people type and paste it read into a song: labels and their counts and notes,
// numbered hymn verses and refrain marks, the lines before the first label, repeated sections, and
// the order text with its cues and the labels that name nothing.
#include "worship/songs/PastedSong.h"

#include <gtest/gtest.h>

#include "SongPrinters.h"

namespace cantavo {
namespace {

using Names = std::vector<std::string>;

// Puts a line break after each entry, the last one included, so the text ends the way a saved file
// does. An empty list gives an empty string.
std::string lines(const Names& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// The sections in the order the song stores them, which is not the sung order. A repeated chorus
// stands here once and several times in song.order, so the tests compare the two lists separately.
Names sectionNames(const WorshipSong& song) {
    Names out;
    for (const auto& section : song.sections) out.push_back(section.name);
    return out;
}

// The English texts of a section's slides.
Names slides(const WorshipSong& song, const std::string& name) {
    // The first section of that name decides. The tests check sectionNames first where a doubled
    // name would matter.
    for (const auto& section : song.sections) {
        if (section.name != name) continue;
        Names out;
        for (const auto& pair : section.pairs) {
            // The bar keeps the two languages apart: "abc|" is a slide with English only, "|은혜"
            // one with Korean only. A missing language and an empty text look the same here.
            out.push_back(pair.english.value_or("") + "|" + pair.korean.value_or(""));
        }
        return out;
    }
    // A wrong name in a test fails here with the name in the message. ADD_FAILURE does not leave
    // the function, so a value must still be returned.
    ADD_FAILURE() << "no section " << name;
    return {};
}

TEST(PastedSong, PlainLabels) {
    struct Case {
        std::string line;
        std::optional<std::string> name;
    };
    // Each row spells out Case because the loop runs over a bare braced list, whose element type
    // has to be deduced.
    for (const Case& c : {
             // A verse without a number becomes "Verse 1", while a chorus or bridge without one
             // stays unnumbered. Digits are kept as written, so "v01" gives "Verse 01" and would
             // not equal "Verse 1". Brackets, dashes, a colon or a full stop around the label are
             // ignored, but other words after it make the line lyrics. A leading tab also stops a
             // line from being a label, though a line break at the end does not.
             Case{"Verse 1", "Verse 1"},
             Case{"v2", "Verse 2"},
             Case{"V 3:", "Verse 3"},
             Case{"verse", "Verse 1"},
             Case{"v01", "Verse 01"},
             Case{"3절", "Verse 3"},
             Case{"1 절", "Verse 1"},
             Case{"[Pre-Chorus]", "Pre-Chorus"},
             Case{"prechorus 2", "Pre-Chorus 2"},
             Case{"Pre chorus", "Pre-Chorus"},
             Case{"PC", "Pre-Chorus"},
             Case{"CHORUS", "Chorus"},
             Case{"C", "Chorus"},
             Case{"후렴", "Chorus"},
             Case{"후렴구 2", "Chorus 2"},
             Case{"(코러스)", "Chorus"},
             Case{"B", "Bridge"},
             Case{"브릿지", "Bridge"},
             Case{"브리지 2", "Bridge 2"},
             Case{"T", "Tag"},
             Case{"태그", "Tag"},
             Case{"Ending", "Ending"},
             Case{"엔딩", "Ending"},
             Case{"vamp", "Vamp"},
             Case{"인트로", "Intro"},
             Case{"Outro 2", "Outro 2"},
             Case{"간주", "Interlude"},
             Case{"Instrumental", "Instrumental"},
             Case{"Turn around", "Turnaround"},
             Case{"turnaround", "Turnaround"},
             Case{"Blank 2", "Blank 2"},
             Case{"- Chorus -", "Chorus"},
             Case{"Chorus.", "Chorus"},
             Case{"", std::nullopt},
             Case{"  ", std::nullopt},
             Case{"()", std::nullopt},
             Case{"Chorus with everyone singing", std::nullopt},
             Case{"Chorus again", std::nullopt},
             Case{"\tChorus", std::nullopt},
             Case{"Verse 1 2", std::nullopt},
             Case{"Coda", std::nullopt},
             Case{"Chorus\n", "Chorus"},
         }) {
        // The line is printed on failure, since all rows share this one check.
        EXPECT_EQ(PastedSong::plainLabel(c.line), c.name) << c.line;
    }
}

TEST(PastedSong, LabelsWithCountsAndNotes) {
    using Label = PastedSong::Label;
    struct Case {
        std::string line;
        std::optional<Label> label;
    };
    for (const Case& c : {
             // The fields are the section name, how often it is sung, and whether a note in
             // brackets came with it. "(x2)" is a count and leaves the last field false, while
             // "(softly)" sets it. Counts 2 and 8 are accepted, but 1 and 9 make the line no label
             // at all, instead of a label sung once. A count or note must follow a known label:
             // "Amazing grace (x2)" stays lyrics.
             Case{"Chorus x2", Label{"Chorus", 2, false}},
             Case{"Chorus 2x", Label{"Chorus", 2, false}},
             Case{"Chorus (x2)", Label{"Chorus", 2, false}},
             Case{"후렴 [2x]", Label{"Chorus", 2, false}},
             Case{"Bridge ×3", Label{"Bridge", 3, false}},
             Case{"  Chorus *8  ", Label{"Chorus", 8, false}},
             Case{"Verse 2 (Korean)", Label{"Verse 2", 1, true}},
             Case{"Chorus (softly) x2", Label{"Chorus", 2, true}},
             Case{"Chorus", Label{"Chorus", 1, false}},
             Case{"Chorus x9", std::nullopt},
             Case{"Chorus x1", std::nullopt},
             Case{"후렴 2번", std::nullopt},
             Case{"Chorus (x2) (again)", std::nullopt},
             Case{"(Korean)", std::nullopt},
             Case{"Amazing grace (x2)", std::nullopt},
         }) {
        EXPECT_EQ(PastedSong::labelled(c.line), c.label) << c.line;
    }
    // Gives the label's text without its note, and nothing when there is no note or no text stands
    // before it.
    EXPECT_EQ(PastedSong::noted("Verse 2 (Korean)"), "Verse 2");
    EXPECT_EQ(PastedSong::noted("Verse 2"), std::nullopt);
    EXPECT_EQ(PastedSong::noted(" (Korean)"), std::nullopt);
}

TEST(PastedSong, LabelsOnTheirOwnLines) {
    const WorshipSong song =
        PastedSong::song("S", lines({"Verse 1", "abc", "Chorus", "def", "Verse 2", "ghi", "Chorus"}), "");
    // The second "Chorus" has no lines of its own, so it makes no new section and only adds to the
    // order.
    EXPECT_EQ(sectionNames(song), (Names{"Verse 1", "Chorus", "Verse 2"}));
    EXPECT_EQ(song.order, (Names{"Verse 1", "Chorus", "Verse 2", "Chorus"}));
    // Without an order text both lists are unset, not empty. The JSON of a song depends on this,
    // as it leaves the keys out.
    EXPECT_FALSE(song.cues);
    EXPECT_FALSE(song.unmatched);
    EXPECT_EQ(song.title, "S");
}

TEST(PastedSong, LinesBeforeTheFirstLabel) {
    const WorshipSong opening = PastedSong::song("S", lines({"abc", "def", "Chorus", "ghi", "jkl"}), "");
    // Lines above the first label need a section to live in, and they get "Verse 1" as if it had
    // been typed.
    EXPECT_EQ(sectionNames(opening), (Names{"Verse 1", "Chorus"}));
    EXPECT_EQ(opening.order, (Names{"Verse 1", "Chorus"}));

    const WorshipSong verse = PastedSong::song("S", lines({"abc", "def", "Verse 1", "ghi", "jkl"}), "");
    EXPECT_EQ(sectionNames(verse), (Names{"Verse 1"}));
    // The typed label joins the section the opening lines started, so the four lines make one
    // verse of two slides.
    EXPECT_EQ(slides(verse, "Verse 1"), (Names{"abc def|", "ghi jkl|"}));
    EXPECT_EQ(verse.order, (Names{"Verse 1"}));

    // A "Verse 1" label later on continues the opening lines' section.
    const WorshipSong later = PastedSong::song("S", lines({"abc", "Chorus", "def", "Verse 1", "ghi"}), "");
    EXPECT_EQ(sectionNames(later), (Names{"Verse 1", "Chorus"}));
    // The two parts share a section but not a slide. Without the label between them, two short
    // English lines would be put together as "abc ghi|".
    EXPECT_EQ(slides(later, "Verse 1"), (Names{"abc|", "ghi|"}));
    // Continuing the verse does not count as singing it again, so "Verse 1" is in the order once.
    EXPECT_EQ(later.order, (Names{"Verse 1", "Chorus"}));

    // A note above everything is kept with the first part, but sings nothing.
    const WorshipSong noted = PastedSong::song("S", lines({"(capo 2)", "Chorus", "abc"}), "");
    // The note shows up on no slide of the chorus, whose only slide is "abc".
    EXPECT_EQ(slides(noted, "Chorus"), (Names{"abc|"}));
}

TEST(PastedSong, RepeatedLabels) {
    // The count changes only the order: the section is stored once and its name is entered twice.
    EXPECT_EQ(PastedSong::song("S", lines({"Verse 1", "abc", "Chorus x2", "def", "Verse 2", "ghi"}), "").order,
              (Names{"Verse 1", "Chorus", "Chorus", "Verse 2"}));
    // A second "Verse 1" with other lines is dropped; a second chorus with the same or no lines
    // repeats it.
    const WorshipSong song = PastedSong::song(
        "S", lines({"Verse 1", "abc", "Chorus", "def", "Verse 1", "other", "Chorus", "def", "Chorus"}), "");
    // The typed labels are Verse 1, Chorus, Verse 1, Chorus, Chorus, and two sections come out of
    // them.
    EXPECT_EQ(sectionNames(song), (Names{"Verse 1", "Chorus"}));
    EXPECT_EQ(slides(song, "Verse 1"), (Names{"abc|"}));
    // The dropped verse leaves no entry in the order, so "Verse 1" is there once. Each of the
    // three chorus labels adds one: the first brings the lines, the second has the same lines, the
    // third has none.
    EXPECT_EQ(song.order, (Names{"Verse 1", "Chorus", "Chorus", "Chorus"}));
    // A label without lines whose name is new adds nothing.
    EXPECT_EQ(PastedSong::song("S", lines({"Verse 1", "abc", "Bridge"}), "").order, (Names{"Verse 1"}));
}

TEST(PastedSong, AnnotatedLabelsOfOneNameAreNumbered) {
    const WorshipSong song = PastedSong::song("S",
                                              lines({"Chorus (Korean)", "주님", "Chorus (English)", "Lord",
                                                     "Verse 1 (Korean)", "은혜", "Verse 1 (English)", "grace"}),
                                              "");
    // The two choruses have notes and different lines, so both are kept and told apart as "Chorus
    // 1" and "Chorus 2". "Verse 1" already carries a number, so its second part cannot be numbered
    // and is left out.
    EXPECT_EQ(sectionNames(song), (Names{"Chorus 1", "Chorus 2", "Verse 1"}));
    // Only the Korean part of the verse is kept. "grace" does not become the English side of the
    // slide.
    EXPECT_EQ(slides(song, "Verse 1"), (Names{"|은혜"}));
}

TEST(PastedSong, NumberedVersesAndRefrainMarks) {
    const WorshipSong hymn =
        PastedSong::song("S", lines({"1. abc", "def", "(Chorus) ghi", "jkl", "2. mno", "pqr"}), "");
    EXPECT_EQ(sectionNames(hymn), (Names{"Verse 1", "Chorus", "Verse 2"}));
    EXPECT_EQ(slides(hymn, "Verse 1"), (Names{"abc def|"}));
    EXPECT_EQ(slides(hymn, "Chorus"), (Names{"ghi jkl|"}));
    EXPECT_EQ(slides(hymn, "Verse 2"), (Names{"mno pqr|"}));
    // The refrain is written once, after verse 1, yet it is sung after verse 2 as well. The song
    // takes this from the rule that hymnOrder tests on its own below.
    EXPECT_EQ(hymn.order, (Names{"Verse 1", "Chorus", "Verse 2", "Chorus"}));

    // Numbers on consecutive lines are words of the lyrics.
    const WorshipSong counted = PastedSong::song("S", lines({"1. abc", "2. def"}), "");
    // Since the numbers are not marks here, they also stay in the text of the slide.
    EXPECT_EQ(sectionNames(counted), (Names{"Verse 1"}));
    EXPECT_EQ(slides(counted, "Verse 1"), (Names{"1. abc 2. def|"}));
    // A first numbered line "3." is no hymn.
    EXPECT_TRUE(PastedSong::marks({"3. abc", "def", "ghi", "4. jkl", "mno", "pqr"}).empty());
}

TEST(PastedSong, Marks) {
    using Mark = PastedSong::Mark;
    struct Case {
        const char* name;
        Names lines;
        // Each mark holds the index of its line, counted from zero with blank lines and notes
        // included, the section it starts, and the words left after the mark is taken off.
        std::vector<Mark> marks;
    };
    const std::vector<Case> cases = {
        {"verses and a refrain",
         {"1. abc", "def", "(후렴) ghi", "jkl", "2. mno", "pqr"},
         {{0, "Verse 1", "abc"}, {2, "Chorus", "ghi"}, {4, "Verse 2", "mno"}}},
        {"a label anywhere: no marks", {"1. abc", "def", "ghi", "2. jkl", "Chorus"}, {}},
        {"blank lines and notes do not count",
         {"1) abc", "", "(check)", "def", "ghi", "2) jkl"},
         {{0, "Verse 1", "abc"}, {5, "Verse 2", "jkl"}}},
        {"a title before the first verse",
         {"Title", "1. abc", "def", "ghi", "2. jkl"},
         {{1, "Verse 1", "abc"}, {4, "Verse 2", "jkl"}}},
        {"too close", {"1. abc", "def", "2. ghi"}, {}},
        {"a skipped number", {"1. abc", "def", "ghi", "3. jkl"}, {}},
        {"spaced numbers need three verses", {"1 abc", "def", "ghi", "2 jkl"}, {}},
        {"three spaced verses",
         {"1 abc", "def", "ghi", "2 jkl", "mno", "pqr", "3 stu"},
         {{0, "Verse 1", "abc"}, {3, "Verse 2", "jkl"}, {6, "Verse 3", "stu"}}},
        {"spaced numbers dropped when they spoil it",
         {"1. abc", "def", "ghi", "2. jkl", "mno", "5 pqr"},
         {{0, "Verse 1", "abc"}, {3, "Verse 2", "jkl"}}},
        {"the same number on the next line is one verse",
         {"1. 주님", "1. Lord", "abc", "2. 은혜", "2. grace"},
         {{0, "Verse 1", "주님"}, {1, "Verse 1", "Lord"}, {3, "Verse 2", "은혜"}, {4, "Verse 2", "grace"}}},
        {"a number before a digit or a point is no mark", {"1.5 abc", "def", "ghi", "2.5 jkl"}, {}},
        {"a refrain mark without words after it", {"(후렴)", "abc"}, {}},
        {"a verse starting second, after a title in two languages",
         {"제목", "Title", "부제", "2. abc", "def", "ghi", "3. jkl"},
         {{3, "Verse 2", "abc"}, {6, "Verse 3", "jkl"}}},
        {"verse 1 after a title in two languages and a Korean line",
         {"제목", "Title", "부제", "1. abc", "def", "ghi", "2. jkl"},
         {{3, "Verse 1", "abc"}, {6, "Verse 2", "jkl"}}},
        {"verse 1 fourth otherwise", {"one", "two", "three", "1. abc", "def", "ghi", "2. jkl"}, {}},
    };
    // The rows have names because a failing list of marks alone would not show which rule broke.
    for (const Case& c : cases) EXPECT_EQ(PastedSong::marks(c.lines), c.marks) << c.name;
}

TEST(PastedSong, SectionStartsMoveToTheFirstLineOfTheScreen) {
    // The verse number is written on the English line, the second of its screen.
    const Names text = {
        "주님의 은혜", "1. Grace of the Lord", "놀라운 사랑", "Wondrous love", "평안", "2. Peace", "기쁨", "Joy"};
    // The marks are found on the lines where the numbers stand, 1 and 5. They are not moved yet.
    const auto found = PastedSong::marks(text);
    // Stops the test here, because the section starts below make sense only with both marks.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(PastedSong::sectionStarts(text, found),
              (std::map<std::int64_t, std::string>{{0, "Verse 1"}, {4, "Verse 2"}}));
    const WorshipSong song = PastedSong::song("S", lines(text), "");
    EXPECT_EQ(sectionNames(song), (Names{"Verse 1", "Verse 2"}));
    // The number is gone from the English side, and the Korean line above it is on the same slide.
    EXPECT_EQ(slides(song, "Verse 1"), (Names{"Grace of the Lord|주님의 은혜", "Wondrous love|놀라운 사랑"}));
    // Without Hangul each mark starts at its own line.
    EXPECT_EQ(PastedSong::sectionStarts({"one", "1. two", "three", "four", "2. five"},
                                        {{1, "Verse 1", "two"}, {4, "Verse 2", "five"}}),
              (std::map<std::int64_t, std::string>{{1, "Verse 1"}, {4, "Verse 2"}}));
}

TEST(PastedSong, MarkedPartsAreToldApartByTheirLines) {
    // A refrain repeated with the same lines is the same chorus; other lines make "Chorus 2".
    const WorshipSong song = PastedSong::song("S",
                                              lines({"1. one", "two", "(Chorus) sing", "sing on", "2. three", "four",
                                                     "(Chorus) sing", "3. five", "six", "(Chorus) other", "words"}),
                                              "");
    // The refrain after verse 2 has only "sing", the first line of "sing, sing on", and still
    // counts as the same chorus. The one after verse 3 begins with "other" and gets a section of
    // its own.
    EXPECT_EQ(sectionNames(song), (Names{"Verse 1", "Chorus", "Verse 2", "Verse 3", "Chorus 2"}));
    // Refrains are written out after each verse here, so the order follows the text and nothing is
    // filled in.
    EXPECT_EQ(song.order, (Names{"Verse 1", "Chorus", "Verse 2", "Chorus", "Verse 3", "Chorus 2"}));
}

TEST(PastedSong, HymnOrder) {
    // One chorus directly after verse 1 is taken as the refrain of the whole hymn and is added
    // after verses 2 and 3.
    EXPECT_EQ(PastedSong::hymnOrder({"Verse 1", "Chorus", "Verse 2", "Verse 3"}),
              (Names{"Verse 1", "Chorus", "Verse 2", "Chorus", "Verse 3", "Chorus"}));
    // These lists must come back untouched: a single verse, a chorus that does not follow verse 1,
    // a gap in the verse numbers, a chorus that is already repeated, and a section that is neither
    // verse nor chorus.
    for (const Names& names :
         {Names{"Verse 1", "Chorus"}, Names{"Verse 1", "Verse 2", "Chorus"}, Names{"Verse 1", "Chorus", "Verse 3"},
          Names{"Verse 1", "Chorus", "Verse 2", "Chorus"}, Names{"Verse 1", "Chorus", "Bridge"}}) {
        EXPECT_EQ(PastedSong::hymnOrder(names), names);
    }
}

TEST(PastedSong, OrderText) {
    struct Case {
        std::string text;
        Names order;
    };
    for (const Case& c : {
             // Words are read from left to right and a count applies to the section just before
             // it: "C x2 B (2번) 후렴" gives the chorus twice, the bridge twice and the chorus once.
             // A count with nothing before it, as in "x2 V1", is passed over. Commas, arrows,
             // slashes and spaces all separate. The names here are what the text asks for, before
             // they are looked up in the lyrics.
             Case{"V1, C, V2, C x2", {"Verse 1", "Chorus", "Verse 2", "Chorus", "Chorus"}},
             Case{"Verse 2 Chorus", {"Verse 2", "Chorus"}},
             Case{"V1 Pre-Chorus C", {"Verse 1", "Chorus", "Chorus"}},
             Case{"V1 PC C", {"Verse 1", "Pre-Chorus", "Chorus"}},
             Case{"V1 Prechorus C", {"Verse 1", "Pre-Chorus", "Chorus"}},
             Case{"V1 → C / B", {"Verse 1", "Chorus", "Bridge"}},
             Case{"C x2 B (2번) 후렴", {"Chorus", "Chorus", "Bridge", "Bridge", "Chorus"}},
             Case{"Chorus 2x", {"Chorus", "Chorus"}},
             Case{"x2 V1", {"Verse 1"}},
             Case{"Intro V1 Blank 2", {"Intro", "Verse 1", "Blank 2"}},
             Case{"V1\nC", {}},
             Case{"V1  C", {"Verse 1", "Chorus"}},
             Case{"Chorus +2", {"Chorus"}},
             Case{"", {}},
         }) {
        EXPECT_EQ(PastedSong::order(c.text), c.order) << c.text;
    }
}

TEST(PastedSong, TheOrderTextDecidesTheSungOrder) {
    // Three short lines make two slides, "one two" and "three". The chorus and verse 2 have one
    // slide each, and the cue positions below are built on these numbers.
    const std::string text = lines({"Verse 1", "one", "two", "three", "Chorus", "four", "Verse 2", "five"});
    const WorshipSong song = PastedSong::song("S", text, "Intro V1 Interlude C V2 Bridge C Ending Bridge");
    // Intro, Interlude and Ending become cues and the bridge has no lyrics, so only verses and
    // choruses are left in the order.
    EXPECT_EQ(song.order, (Names{"Verse 1", "Chorus", "Verse 2", "Chorus"}));
    // A cue's number is how many slides are sung before it. Verse 1 has two, so the interlude
    // stands at 2. The chorus, verse 2 and the chorus again add one each, so the ending stands at
    // 5, after the last slide.
    EXPECT_EQ(song.cues, (std::vector<WorshipSong::Cue>{{0, "Intro"}, {2, "Interlude"}, {5, "Ending"}}));
    // The order text asks for the bridge twice, but it is reported once.
    EXPECT_EQ(song.unmatched, Names{"Bridge"});
    EXPECT_EQ(song.lines().size(), 5u);

    // "Interlude" after a verse of three slides: its line count.
    const std::string three = lines({"Verse 1", "one", "two", "three", "four", "five", "six", "Chorus", "seven"});
    // Six lines fill three slides, so the interlude comes at 3. Sections before the cue count with
    // all their slides, not as one step each.
    EXPECT_EQ(PastedSong::song("S", three, "V1 Interlude C").cues, (std::vector<WorshipSong::Cue>{{3, "Interlude"}}));

    const WorshipSong bridge = PastedSong::song("S", text, "B");
    // The order text was readable, so it still decides, and nothing is sung. The lyrics' own order
    // does not come back in.
    EXPECT_TRUE(bridge.order.empty());
    EXPECT_TRUE(bridge.lines().empty());
    EXPECT_EQ(bridge.unmatched, Names{"Bridge"});
    EXPECT_FALSE(bridge.cues);
    EXPECT_EQ(PastedSong::missingNote(*bridge.unmatched),
              "The order names Bridge, but the lyrics have no such section. It is skipped.");

    // "Chorus 2" finds the one unnumbered chorus; an order text of nothing readable leaves the
    // lyrics' own order.
    EXPECT_EQ(PastedSong::song("S", text, "C2 V1").order, (Names{"Chorus", "Verse 1"}));
    // Nothing in this text is a label, so it counts as no order at all, unlike "B" above, which
    // names a section the lyrics lack.
    EXPECT_EQ(PastedSong::song("S", text, "la la").order, (Names{"Verse 1", "Chorus", "Verse 2"}));
}

TEST(PastedSong, MissingNote) {
    // An empty list gives no note, so a caller can tell that there is nothing to show.
    EXPECT_EQ(PastedSong::missingNote({}), std::nullopt);
    // The whole sentence changes with the number of names: "sections" and "They are" from two on,
    // with "and" before the last name and commas between the earlier ones.
    EXPECT_EQ(PastedSong::missingNote({"Bridge", "Tag"}),
              "The order names Bridge and Tag, but the lyrics have no such sections. They are skipped.");
    EXPECT_EQ(PastedSong::missingNote({"Bridge", "Tag", "Vamp"}),
              "The order names Bridge, Tag and Vamp, but the lyrics have no such sections. They are skipped.");
}

TEST(PastedSong, LabelLettersAlone) {
    const WorshipSong song = PastedSong::song("S", lines({"V", "one", "C", "two", "T", "three"}), "");
    // Single letters are labels only when they fill the line. "V" has no number and becomes "Verse
    // 1".
    EXPECT_EQ(sectionNames(song), (Names{"Verse 1", "Chorus", "Tag"}));
    // A long line starting like a label is lyrics.
    const WorshipSong lyric = PastedSong::song("S", lines({"Chorus with everyone singing", "one"}), "");
    // No label was found, so both lines fall under the verse given to opening lines.
    EXPECT_EQ(sectionNames(lyric), (Names{"Verse 1"}));
    EXPECT_EQ(slides(lyric, "Verse 1"), (Names{"Chorus with everyone singing one|"}));
}

TEST(PastedSong, EmptyLyrics) {
    // The last text has labels but no lyrics, and it must end up as empty as the texts of blank
    // lines.
    for (const std::string text : {"", "\n\n", "  \n\t\n", "Chorus\nBridge\n"}) {
        const WorshipSong song = PastedSong::song("S", text, "");
        EXPECT_TRUE(song.sections.empty()) << text;
        EXPECT_TRUE(song.order.empty()) << text;
        EXPECT_TRUE(song.lines().empty()) << text;
    }
    // A cue does not need lyrics. No slide comes before it, so it stands at 0 although "V1" is
    // named first.
    EXPECT_EQ(PastedSong::song("S", "", "V1 Intro").cues, (std::vector<WorshipSong::Cue>{{0, "Intro"}}));
}

TEST(PastedSong, ForcedBreaksAndLineEnds) {
    const WorshipSong song = PastedSong::song("S", "Verse 1\r\n주님의\u2028은혜\r\nGrace of\u2028the Lord\r\n", "");
    // The checks on the sizes stop the test before the code below would index into an empty list.
    ASSERT_EQ(song.sections.size(), 1u);
    ASSERT_EQ(song.sections[0].pairs.size(), 1u);
    const LyricPair& pair = song.sections[0].pairs[0];
    // The full text has a space where the forced break was, and the pieces are kept beside it in
    // koreanLines. No carriage return may be left at the end of either.
    EXPECT_EQ(pair.korean, "주님의 은혜");
    EXPECT_EQ(pair.koreanLines, (Names{"주님의", "은혜"}));
    EXPECT_EQ(pair.english, "Grace of the Lord");
    EXPECT_EQ(pair.englishLines, (Names{"Grace of", "the Lord"}));
}

}  // namespace
}  // namespace cantavo
