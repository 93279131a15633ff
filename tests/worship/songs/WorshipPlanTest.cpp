// Songs and service plans as values: a song sung through its order, slides and sections compared
// with and without their forced line breaks, the languages a song calls for, and the plan's JSON
// form as written and as a strict reader (and python3) reads it.
#include "worship/songs/WorshipPlan.h"

#include <gtest/gtest.h>

#include "SongPrinters.h"

#include <nlohmann/json.hpp>

#include "core/Process.h"

namespace cantavo {
namespace {

// Checks songs, slides and plans as plain values: each test builds its own data, calls the value's
// methods and compares the results, with no state passed from one test to the next. One small song
// runs through the file: its lines, places and tags are checked first, then it is extended into a
// full plan for the JSON tests. Those tests compare the exact text written, read it back, and give
// the same text to python3 as a second opinion. Tables of named cases cover the edges, and the
// name is printed when a case fails.
LyricPair english(const std::string& text) { return {.english = text}; }

// Verse 1 has two slides and Chorus one, so the order gives 2 + 1 + 2 = 5 lines. Singing the verse
// twice shows that a repeated section yields its slides again.
WorshipSong verseChorusVerse() {
    WorshipSong song;
    song.title = "Amazing Grace";
    song.sections = {{"Verse 1", {english("a"), english("b")}}, {"Chorus", {english("c")}}};
    song.order = {"Verse 1", "Chorus", "Verse 1"};
    return song;
}

TEST(WorshipSong, LinesFollowTheOrderAndPlacesCorrespond) {
    const WorshipSong song = verseChorusVerse();
    const auto lines = song.lines();
    // An ASSERT, since the lines below index up to 4 and would read past the end of a shorter
    // list.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], (WorshipLine{"Verse 1", english("a")}));
    EXPECT_EQ(lines[2], (WorshipLine{"Chorus", english("c")}));
    EXPECT_EQ(lines[4], (WorshipLine{"Verse 1", english("b")}));
    // A place is the section name and the slide's index in it, from 0. It carries nothing about
    // which pass of the section is meant, so both passes of Verse 1 give equal places.
    EXPECT_EQ(song.places(), (std::vector<WorshipSong::Place>{
                                 {"Verse 1", 0}, {"Verse 1", 1}, {"Chorus", 0}, {"Verse 1", 0}, {"Verse 1", 1}}));
    // Tags count slides from 1 where places count from 0: place {"Verse 1", 1} is tag "V1-2".
    EXPECT_EQ(song.tags(), (std::vector<std::string>{"V1-1", "V1-2", "C-1", "V1-1", "V1-2"}));
}

// Songs look a label up by its exact text, with none of the loose matching of
// WorshipLyrics::sectionFor, which turns "Verse" into "Verse 1". A label that finds no section is
// passed over without an error.
TEST(WorshipSong, OrderLabelsFindSectionsByExactNameOnly) {
    struct Case {
        const char* name;
        std::vector<WorshipSection> sections;
        std::vector<std::string> order;
        std::vector<WorshipLine> lines;
    };
    // The empty order differs from WorshipLyrics::order, which answers an empty order with all
    // section names. A song takes its order as given, so whoever builds one has to fill the order
    // in first.
    const std::vector<Case> cases = {
        {"letter case counts", {{"Verse 1", {english("a")}}}, {"verse 1"}, {}},
        {"spacing counts", {{"Verse 1", {english("a")}}}, {"Verse  1"}, {}},
        {"an empty order sings nothing", {{"Verse 1", {english("a")}}}, {}, {}},
        {"two sections of one name: the first",
         {{"Chorus", {english("first")}}, {"Chorus", {english("second")}}},
         {"Chorus", "Chorus"},
         {{"Chorus", english("first")}, {"Chorus", english("first")}}},
        {"a section without slides adds nothing", {{"Tag", {}}}, {"Tag"}, {}},
    };
    for (const Case& c : cases) {
        WorshipSong song{.title = "t", .sections = c.sections, .order = c.order};
        EXPECT_EQ(song.lines(), c.lines) << c.name;
        // Lines, places and tags run in parallel, one entry for each slide sung, so an index into
        // one list is good for the others. Here only the counts are compared.
        EXPECT_EQ(song.places().size(), c.lines.size()) << c.name;
        EXPECT_EQ(song.tags().size(), c.lines.size()) << c.name;
    }
}

// lines() gives the lines of a slide one by one, while drawn() gives a slide whose forced breaks
// have become newlines inside the text.
TEST(LyricPair, LinesAndDrawing) {
    // The explicit lines take the place of the whole text: "abc" with lines "a" and "bc" is drawn
    // as "a\nbc".
    const LyricPair broken{.korean = "abc", .koreanLines = std::vector<std::string>{"a", "bc"}};
    EXPECT_EQ(broken.lines(), (std::vector<std::string>{"a", "bc"}));
    EXPECT_EQ(broken.drawn().korean, "a\nbc");
    EXPECT_FALSE(broken.drawn().koreanLines);
    EXPECT_FALSE(broken.drawn().english);

    // Explicit lines count only while their text is there, but the drawing uses them.
    const LyricPair orphan{.koreanLines = std::vector<std::string>{"x"}};
    // lines() asks for the text first and finds none, so the explicit line "x" is not listed.
    // drawn() starts from the explicit lines and makes "x" the text.
    EXPECT_TRUE(orphan.lines().empty());
    EXPECT_EQ(orphan.drawn().korean, "x");

    // Each language is broken on its own: Korean has no explicit lines and stays one line, English
    // gives two, and Korean comes first.
    const LyricPair both{.korean = "가", .english = "one two", .englishLines = std::vector<std::string>{"one", "two"}};
    EXPECT_EQ(both.lines(), (std::vector<std::string>{"가", "one", "two"}));
    EXPECT_EQ(both.drawn(), (LyricPair{.korean = "가", .english = "one\ntwo"}));
    // The comparison above cannot see leftover explicit lines, because equality of slides ignores
    // them; they need this check of their own.
    EXPECT_FALSE(both.drawn().englishLines);
}

// Slides are equal when their texts are, but sections and songs also compare the explicit lines. A
// change of breaks alone is therefore seen as a change to the song, though not to the slide.
TEST(LyricPair, ForcedBreaksMakeNoOtherSlideButAnotherSection) {
    const LyricPair plain{.korean = "가나", .english = "one two"};
    const LyricPair broken{
        .korean = "가나", .english = "one two", .englishLines = std::vector<std::string>{"one", "two"}};
    EXPECT_EQ(plain, broken);
    // Equal values must have equal hashes, or unordered containers would lose them. As equality
    // ignores the explicit lines, the hash has to ignore them too.
    EXPECT_EQ(std::hash<LyricPair>{}(plain), std::hash<LyricPair>{}(broken));
    EXPECT_NE((WorshipSection{"Verse 1", {plain}}), (WorshipSection{"Verse 1", {broken}}));
    EXPECT_EQ((WorshipSection{"Verse 1", {broken}}), (WorshipSection{"Verse 1", {broken}}));

    // The texts decide, an absent text differing from an empty one.
    EXPECT_NE((LyricPair{.korean = ""}), LyricPair{});
    EXPECT_NE((LyricPair{.korean = "a"}), (LyricPair{.english = "a"}));
    // The same text in the other language has to hash differently, so the hash must take in which
    // field the text stands in, not just the text.
    EXPECT_NE(std::hash<LyricPair>{}(LyricPair{.korean = "a"}), std::hash<LyricPair>{}(LyricPair{.english = "a"}));
    EXPECT_NE((WorshipSong{.title = "t", .sections = {{"V", {plain}}}}),
              (WorshipSong{.title = "t", .sections = {{"V", {broken}}}}));
}

// The languages come from the slides' texts, whatever the order of singing says. When no slide has
// text, both are returned, so the list is not left empty.
TEST(WorshipSong, DecodeLanguages) {
    struct Case {
        const char* name;
        std::vector<WorshipSection> sections;
        std::vector<std::string> languages;
    };
    // An empty string does not count as text but two spaces do. Korean is listed before English
    // even when an English section comes first.
    const std::vector<Case> cases = {
        {"no sections", {}, {"ko", "en"}},
        {"Korean text and empty English", {{"V", {{.korean = "주님", .english = ""}, {.english = ""}}}}, {"ko"}},
        {"English only", {{"V", {english("Lord")}}}, {"en"}},
        {"both, the order of singing aside", {{"C", {english("Lord")}}, {"V", {{.korean = "주님"}}}}, {"ko", "en"}},
        {"spaces count as text", {{"V", {english("  ")}}}, {"en"}},
        {"explicit lines alone are no text", {{"V", {{.koreanLines = std::vector<std::string>{"가"}}}}}, {"ko", "en"}},
        {"slides without text", {{"V", {LyricPair{}}}}, {"ko", "en"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((WorshipSong{.title = "t", .sections = c.sections}.decodeLanguages()), c.languages) << c.name;
    }
}

// Fills every optional field once, so that a field lost in writing or reading shows up. The Tag
// section has one slide without text and is not in the order, so the song still has five lines, 0
// to 4.
WorshipPlan fullPlan() {
    WorshipSong song = verseChorusVerse();
    song.sections[0].pairs[0] = {
        .korean = "놀라운 은혜", .english = "Amazing grace", .koreanLines = std::vector<std::string>{"놀라운", "은혜"}};
    song.sections.push_back({"Tag", {LyricPair{}}});
    song.cues = std::vector<WorshipSong::Cue>{{0, "Intro"}, {5, "Ending"}};
    song.unmatched = std::vector<std::string>{"Bridge"};
    // The quotes in the title must be escaped in JSON. Cues and unmatched labels stay unset, so
    // the second song checks that absent fields leave no keys.
    WorshipSong plain{
        .title = "Quiet \"song\" / 2", .sections = {{"Verse 1", {{.korean = "주님"}}}}, .order = {"Verse 1"}};
    return {"2026-05-03", {song, plain}, "church-service:42"};
}

TEST(WorshipPlanJson, WrittenCompactInFieldOrderWithAbsentFieldsLeftOut) {
    const WorshipPlan plan{
        "2026-05-03",
        {{.title = "S", .sections = {{"Verse 1", {{.korean = "주님"}, LyricPair{}}}}, .order = {"Verse 1"}}},
        std::nullopt};
    // The whole text is compared, so key order, spacing and unescaped Korean are all fixed here. A
    // slide without text is written as {} and keeps its position among the pairs.
    EXPECT_EQ(
        plan.json(),
        R"({"date":"2026-05-03","songs":[{"title":"S","sections":[{"name":"Verse 1","pairs":[{"korean":"주님"},{}]}],"order":["Verse 1"]}]})");
    EXPECT_EQ(
        fullPlan().songs[0].json(),
        R"({"title":"Amazing Grace","sections":[{"name":"Verse 1","pairs":[{"korean":"놀라운 은혜","english":"Amazing grace","koreanLines":["놀라운","은혜"]},{"english":"b"}]},{"name":"Chorus","pairs":[{"english":"c"}]},{"name":"Tag","pairs":[{}]}],"order":["Verse 1","Chorus","Verse 1"],"cues":[{"before":0,"name":"Intro"},{"before":5,"name":"Ending"}],"unmatched":["Bridge"]})");
}

// Whole plans are compared first, then a single song written and read on its own.
TEST(WorshipPlanJson, ReadBackAsALaterRunReadsIt) {
    const WorshipPlan plan = fullPlan();
    const std::string json = plan.json();
    const auto back = WorshipPlan::fromJson(json);
    // Reading returns an empty optional on failure, which must not be dereferenced below.
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plan);
    // The explicit lines survive too, though slide equality does not look at them.
    EXPECT_EQ(back->songs[0].sections[0].pairs[0].koreanLines, plan.songs[0].sections[0].pairs[0].koreanLines);
    const auto song = WorshipSong::fromJson(plan.songs[1].json());
    ASSERT_TRUE(song);
    EXPECT_EQ(*song, plan.songs[1]);

    // A strict outside reader sees the same values and no nulls.
    const auto result =
        runProcess({"/usr/bin/python3", "-c",
                    "import sys, json\n"
                    "plan = json.loads(sys.stdin.buffer.read().decode('utf-8', 'strict'))\n"
                    "assert list(plan) == ['date', 'songs', 'source'], list(plan)\n"
                    "song, plain = plan['songs']\n"
                    "assert list(song) == ['title', 'sections', 'order', 'cues', 'unmatched'], list(song)\n"
                    "assert list(plain) == ['title', 'sections', 'order'], list(plain)\n"
                    "assert song['cues'][1] == {'before': 5, 'name': 'Ending'}\n"
                    "assert song['sections'][0]['pairs'][0]['koreanLines'] == ['놀라운', '은혜']\n"
                    "assert plain['title'] == 'Quiet \"song\" / 2'\n"
                    "assert plain['sections'][0]['pairs'] == [{'korean': '주님'}]\n"
                    "assert 'null' not in json.dumps(plan)\n"},
                   json);
    // A failed python assert ends the script with a nonzero exit code and a traceback on its error
    // output, which is printed here together with the JSON. The script's last assert finds nulls,
    // as None would be dumped as null.
    EXPECT_EQ(result.exitCode, 0) << result.errorText << json;
}

// One value that cannot be read, however deep, makes the whole plan unreadable; nothing is skipped
// or replaced by a default.
TEST(WorshipPlanJson, ReadingIsStrict) {
    const std::string song = R"({"title":"S","sections":[{"name":"V","pairs":[{}]}],"order":["V"]})";
    struct Case {
        const char* name;
        std::string json;
        bool readable;
    };
    // A cue's line may be written 3.0, since its value is whole, but not 0.5 or "0".
    // 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold, and is refused
    // rather than wrapped. Null passes for source, which is optional, but not for date.
    const std::vector<Case> cases = {
        {"the plain form", R"({"date":"d","songs":[)" + song + "]}", true},
        {"keys in any order, unknown keys ignored",
         R"({"songs":[{"order":[],"x":1,"sections":[],"title":"S"}],"extra":{"a":[1]},"date":"d"})", true},
        {"null for a key that may be left out", R"({"date":"d","songs":[],"source":null})", true},
        {"a number written with a fraction",
         R"({"date":"d","songs":[{"title":"S","sections":[],"order":[],"cues":[{"before":3.0,"name":"Intro"}]}]})",
         true},
        {"a song without its order", R"({"date":"d","songs":[{"title":"S","sections":[]}]})", false},
        {"null for a required key", R"({"date":null,"songs":[]})", false},
        {"a wrong type deep inside",
         R"({"date":"d","songs":[{"title":"S","sections":[{"name":"V","pairs":[{"korean":1}]}],"order":[]}]})", false},
        {"a pair that is no object",
         R"({"date":"d","songs":[{"title":"S","sections":[{"name":"V","pairs":["a"]}],"order":[]}]})", false},
        {"an order entry that is no text", R"({"date":"d","songs":[{"title":"S","sections":[],"order":[1]}]})", false},
        {"a cue without its name",
         R"({"date":"d","songs":[{"title":"S","sections":[],"order":[],"cues":[{"before":0}]}]})", false},
        {"a cue line that is not whole",
         R"({"date":"d","songs":[{"title":"S","sections":[],"order":[],"cues":[{"before":0.5,"name":"I"}]}]})", false},
        {"a cue line past 64 bits",
         R"({"date":"d","songs":[{"title":"S","sections":[],"order":[],"cues":[{"before":9223372036854775808,"name":"I"}]}]})",
         false},
        {"a cue line written as text",
         R"({"date":"d","songs":[{"title":"S","sections":[],"order":[],"cues":[{"before":"0","name":"I"}]}]})", false},
        {"a plan that is a list", "[]", false},
        {"not JSON", "{\"date\":", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(WorshipPlan::fromJson(c.json).has_value(), c.readable) << c.name;

    // An empty cue list read stays an empty list, and is written back as one.
    const auto empty = WorshipSong::fromJson(R"({"title":"S","sections":[],"order":[],"cues":[],"unmatched":[]})");
    ASSERT_TRUE(empty);
    // An optional without a value never equals a list, even an empty one, so this tells "cues": []
    // from no cues at all.
    EXPECT_EQ(empty->cues, std::vector<WorshipSong::Cue>{});
    EXPECT_EQ(empty->unmatched, std::vector<std::string>{});
    EXPECT_EQ(WorshipSong::fromJson(empty->json()), empty);
    // Null is read as absent, not as an empty list.
    EXPECT_EQ(WorshipSong::fromJson(R"({"title":"S","sections":[],"order":[],"cues":null})")->cues, std::nullopt);
}

}  // namespace
}  // namespace cantavo
