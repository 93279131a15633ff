/*
 * Checks how WorshipUnplanned notices singing that the plan does not hold. A detector is built
 * from settings, a plan and a library, and from these it lists candidates: sections left out of a
 * planned song's order, and songs or sections found in the library. Windows of heard text then go
 * to hear() in rising time order. It returns an event when a suggestion is raised or expires and
 * otherwise nothing, while pending() holds the current suggestion between events. Since that state
 * builds up from call to call, the order and times of the windows are part of what each test
 * asserts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "worship/following/WorshipUnplanned.h"
#include "worship/songs/PastedSong.h"

namespace cantavo {
namespace {

using Event = WorshipUnplanned::Event;

// A pair without Korean, so a planned line can be matched by its English words alone.
LyricPair en(const std::string& text) { return LyricPair{std::nullopt, text}; }

// What matters about these lines is who holds them. kP1 to kC2 are sung by the planned song, kB1
// and kB2 are in it but outside its order, and the rest are in the library alone unless a test
// plans them. Moving a line from one group to another changes which candidates exist.
const std::string kP1 = "o lord my god when i in awesome wonder";
const std::string kP2 = "consider all the worlds thy hands have made";
const std::string kC1 = "then sings my soul my saviour god to thee";
const std::string kC2 = "how great thou art how great thou art";
const std::string kB1 = "when christ shall come with shout of acclamation";
const std::string kB2 = "and take me home what joy shall fill my heart";
const std::string kV2a = "when through the woods and forest glades i wander";
const std::string kV2b = "and hear the birds sing sweetly in the trees";
const std::string kLibraryChorus1 = "bless the lord o my soul and worship his holy name";
const std::string kLibraryChorus2 = "sing like never before o my soul i will worship";
const std::string kG1 = "amazing grace how sweet the sound";
const std::string kG2 = "that saved a wretch like me";
const std::string kG3 = "i once was lost but now am found";
const std::string kG4 = "was blind but now i see clearly";
const std::string kG5 = "twas grace that taught my heart to fear";

// The Bridge is defined but absent from the order, which makes it the left-out section that most
// tests wait for. It has to stay at index 2, where the raised suggestion is compared with it.
WorshipSong greatThouArt() {
    return WorshipSong{"How Great Thou Art",
                       {WorshipSection{"Verse 1", {en(kP1), en(kP2)}}, WorshipSection{"Chorus", {en(kC1), en(kC2)}},
                        WorshipSection{"Bridge", {en(kB1), en(kB2)}}},
                       {"Verse 1", "Chorus", "Verse 1", "Chorus"}};
}

WorshipPlan plan(std::vector<WorshipSong> songs) { return WorshipPlan{"2026-12-20", std::move(songs)}; }

// A Korean line of its own for slide n: six syllables no other slide's line has.
std::string koreanLine(int n) {
    // Six consecutive scalars from U+AC00 on: slide 0 takes offsets 0 to 5, slide 1 takes 6 to 11,
    // so two slide numbers never share a syllable.
    std::u32string syllables;
    for (int i = 0; i < 6; ++i) syllables += static_cast<char32_t>(0xAC00 + n * 6 + i);
    std::string out;
    // Writes each scalar as three UTF-8 bytes, which is the right length for U+0800 to U+FFFF and
    // so for every Hangul syllable. U+AC00 becomes EA B0 80.
    for (const char32_t c : syllables) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Lyrics of one section per label, each English line on a slide of its own under a Korean line.
LibrarySong librarySong(const std::string& title, const std::vector<std::pair<std::string, std::vector<std::string>>>& sections,
                        const std::string& order = "") {
    // The title picks one of 90 blocks of 20 slide numbers. The highest block starts at 1780 and
    // ends at 1799, whose last syllable is offset 10799, still inside the 11172 Hangul syllables.
    // A song of more than 20 lines would run into the next block.
    int slides = static_cast<int>(std::hash<std::string>{}(title) % 90) * 20;
    std::string lyrics;
    for (const auto& [label, lines] : sections) {
        lyrics += label + "\n";
        for (const auto& line : lines) lyrics += koreanLine(slides++) + "\n" + line + "\n";
    }
    return LibrarySong{.title = title, .lyrics = lyrics, .order = order};
}

// Order counts here: tests read entry 0 as Amazing Grace, and the expected candidate keys follow
// the order of this list. The third entry has the planned song's title once case, spaces and
// punctuation are gone, but its Chorus and Bridge have other words.
std::vector<LibrarySong> library() {
    return {
        librarySong("Amazing Grace", {{"Verse 1", {kG1, kG2, kG3, kG4, kG5}}}),
        librarySong("Three Lines", {{"Verse 1", {kG1 + " again", kV2a + " again", kLibraryChorus1 + " again"}}}),
        librarySong("How great thou art!", {{"Verse 1", {kP1, kP2}},
                                           {"Chorus", {kLibraryChorus1, kLibraryChorus2}},
                                           {"Verse 2", {kV2a, kV2b}},
                                           {"Bridge", {"a bridge of brand new words to sing", "and one more line of them as well"}}}),
        // A second copy of the planned song under another title: mostly held by the plan.
        librarySong("O Store Gud", {{"Verse 1", {kP1, kP2, kC1, kC2, "something else entirely different here"}}}),
    };
}

// The Korean side is empty and has a very low log probability, so the English text decides the
// outcome. The one time t fills both time fields.
HeardWindow heard(double t, const std::string& english, float logprob = -0.3f) {
    return HeardWindow{t, "", -9.0f, english, logprob, t};
}

// Guards the fixture: if a Korean line and the English line under it did not parse into one pair,
// the line counts expected by the other tests would be off.
TEST(WorshipUnplanned, LibraryLyricsParseAsOneSlideALine) {
    const auto song = PastedSong::song("t", library()[0].lyrics, "");
    ASSERT_EQ(song.sections.size(), 1u);
    EXPECT_EQ(song.sections[0].pairs.size(), 5u);
    EXPECT_EQ(song.sections[0].pairs[4].english, kG5);
}

// The plan's own left-out Bridge comes first, then the library's finds. Three Lines is too short,
// and O Store Gud drops out because the plan has four of its five lines. The library copy's Verse
// 1 is already planned, and its Bridge would repeat a key already listed. Its Chorus has the
// planned label but new words, so it stays.
TEST(WorshipUnplanned, CandidatesComeInTheirOrder) {
    WorshipUnplanned detector({}, plan({greatThouArt()}), library());
    EXPECT_EQ(detector.candidateKeys(),
              (std::vector<std::string>{"section:howgreatthouart|Bridge", "song:amazinggrace",
                                        "section:howgreatthouart|Chorus", "section:howgreatthouart|Verse 2"}));
    // The needs run parallel to the keys: the five-line song needs 4 lines heard, each two-line
    // section needs 2.
    EXPECT_EQ(detector.candidateNeeds(), (std::vector<int>{2, 4, 2, 2}));
}

// With nothing planned there is no song for a section to belong to, so the library copies come
// back as whole songs. Three Lines is still left out with its three lines.
TEST(WorshipUnplanned, AnEmptyPlanOffersEveryLibrarySongOfFourLines) {
    WorshipUnplanned detector({}, plan({}), library());
    EXPECT_EQ(detector.candidateKeys(),
              (std::vector<std::string>{"song:amazinggrace", "song:howgreatthouart", "song:ostoregud"}));
}

// Each case plans a single song against an empty library, so every key listed comes from the
// plan's own sections and their order.
TEST(WorshipUnplanned, SectionRules) {
    struct Case {
        const char* what;
        WorshipSong song;
        std::vector<std::string> keys;
        std::vector<int> needs;
    };
    const std::vector<Case> cases = {
        {"an empty order leaves every section out",
         WorshipSong{"S", {WorshipSection{"A", {en(kG1), en(kG2)}}, WorshipSection{"B", {en(kG3), en(kG4)}}}, {}},
         {"section:s|A", "section:s|B"},
         {2, 2}},
        {"an order naming every section leaves none out",
         WorshipSong{"S", {WorshipSection{"A", {en(kG1), en(kG2)}}}, {"A"}},
         {},
         {}},
        {"one line is too few", WorshipSong{"S", {WorshipSection{"A", {en(kG1)}}, WorshipSection{"B", {en(kG2)}}}, {"B"}},
         {},
         {}},
        {"seven lines need four",
         WorshipSong{"S",
                     {WorshipSection{"A", {en(kG1), en(kG2), en(kG3), en(kG4), en(kG5), en(kV2a), en(kV2b)}},
                      WorshipSection{"B", {en(kB1)}}},
                     {"B"}},
         {"section:s|A"},
         {4}},
        {"words sung elsewhere in the plan are no section",
         WorshipSong{"S", {WorshipSection{"Chorus", {en(kC1), en(kC2)}}, WorshipSection{"Chorus 2", {en(kC1), en(kC2)}}},
                     {"Chorus"}},
         {},
         {}},
    };
    for (const auto& c : cases) {
        WorshipUnplanned detector({}, plan({c.song}), {});
        EXPECT_EQ(detector.candidateKeys(), c.keys) << c.what;
        EXPECT_EQ(detector.candidateNeeds(), c.needs) << c.what;
    }
}

// "Amazing Grace (Hymn)" and "amazing grace hymn" both give the key amazinggracehymn. The copy is
// therefore not offered as a song, although it has four lines, and its Verse 1 drops out because
// its words are planned.
TEST(WorshipUnplanned, ALibraryCopyOfAPlannedSongOffersOnlyItsNewSections) {
    WorshipUnplanned detector({}, plan({WorshipSong{"amazing grace hymn", {WorshipSection{"Verse 1", {en(kG1), en(kG2)}}},
                                                    {"Verse 1"}}}),
                              {librarySong("Amazing Grace (Hymn)", {{"Verse 1", {kG1, kG2}}, {"Verse 2", {kG3, kG4}}})});
    EXPECT_EQ(detector.candidateKeys(), (std::vector<std::string>{"section:amazinggracehymn|Verse 2"}));
}

// Case, spaces and punctuation drop out while letters of any script and digits stay. The Roman
// numeral sign drops out too. A combining accent is kept as it is, not composed with its letter,
// so a precomposed spelling is a different string from the one expected here.
TEST(WorshipUnplanned, TitleKeys) {
    EXPECT_EQ(WorshipUnplanned::titleKey("Holy, Holy, Holy!"), "holyholyholy");
    EXPECT_EQ(WorshipUnplanned::titleKey("holy holy holy"), "holyholyholy");
    EXPECT_EQ(WorshipUnplanned::titleKey("주 하나님 지으신 모든 세계"), "주하나님지으신모든세계");
    EXPECT_EQ(WorshipUnplanned::titleKey("Psalm 23 (Ⅱ)"), "psalm23");
    EXPECT_EQ(WorshipUnplanned::titleKey("Cafe\u0301"), "cafe\u0301");
}

// Each joins two neighbouring lines into the text of one window, so one window can count for both
// lines. They must stay below the lines they join, because globals in one source file are
// initialized from top to bottom.
const std::string kBridge = kB1 + " " + kB2;
const std::string kVerse = kP1 + " " + kP2;

// Follows one suggestion from raising to expiry. The start line is counted from 0 and follows the
// latest match: a window with both lines gives 0, one with kB2 alone gives 1. The time of raising
// stays 11 while lastHeard moves on to 15, and expiry is measured from lastHeard.
TEST(WorshipUnplanned, ASectionIsRaisedWithTheSecondWindowThatMatchesIt) {
    WorshipUnplanned detector({}, plan({greatThouArt()}), library());
    EXPECT_EQ(detector.hear(heard(10, kBridge)), std::nullopt);
    const auto raised = detector.hear(heard(11, kBridge));
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->type, Event::Type::raised);
    const auto& s = raised->suggestion;
    EXPECT_EQ(s, (WorshipUnplanned::Suggestion{"section:howgreatthouart|Bridge", "Bridge of How Great Thou Art",
                                               WorshipUnplanned::SectionOf{0, greatThouArt().sections[2]}, 1.0, 0, 2,
                                               11, 11}));
    EXPECT_EQ(WorshipUnplanned::logLine(*raised, "0:11"),
              "Worship 0:11: suggestion raised \u2014 Bridge of How Great Thou Art is not in the plan (section not in "
              "the order, 2 lines heard, 100%), would start on line 1");
    EXPECT_EQ(detector.pending(), s);

    // Heard again: fresher, no event.
    EXPECT_EQ(detector.hear(heard(15, kB2)), std::nullopt);
    EXPECT_EQ(detector.pending()->lastHeard, 15);
    EXPECT_EQ(detector.pending()->line, 1);
    EXPECT_EQ(detector.pending()->at, 11);
    // 30 s unheard keeps it; more lets it lapse, even on a window with nothing usable.
    EXPECT_EQ(detector.hear(heard(45, kVerse)), std::nullopt);
    // 45.5 is 30.5 s after the last match at 15, whereas the window at 45 was exactly 30 s after
    // it. The verse heard at 45 belongs to the plan and so does not refresh the Bridge.
    const auto expired = detector.hear(heard(45.5, ""));
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->type, Event::Type::expired);
    EXPECT_EQ(expired->suggestion.lastHeard, 15);
    EXPECT_EQ(WorshipUnplanned::logLine(*expired, "0:45"),
              "Worship 0:45: suggestion expired \u2014 Bridge of How Great Thou Art, raised at 0:11, none of its lines "
              "heard for 30 s");
    EXPECT_EQ(detector.pending(), std::nullopt);
}

TEST(WorshipUnplanned, ASongNeedsFourLinesEachHeardTwice) {
    WorshipUnplanned detector({}, plan({greatThouArt()}), library());
    const std::string first = kG1 + " " + kG2;
    const std::string second = kG3 + " " + kG4;
    EXPECT_EQ(detector.hear(heard(1, first)), std::nullopt);
    EXPECT_EQ(detector.hear(heard(2, second)), std::nullopt);
    EXPECT_EQ(detector.hear(heard(3, first)), std::nullopt);
    const auto raised = detector.hear(heard(4, second));
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->suggestion.key, "song:amazinggrace");
    EXPECT_EQ(raised->suggestion.title, "Amazing Grace");
    EXPECT_EQ(raised->suggestion.linesHeard, 4);
    EXPECT_EQ(raised->suggestion.line, 2);
    EXPECT_EQ(std::get<LibrarySong>(raised->suggestion.kind), library()[0]);
    EXPECT_EQ(WorshipUnplanned::logLine(*raised, "0:04"),
              "Worship 0:04: suggestion raised \u2014 Amazing Grace is not in the plan (library song, 4 lines heard, "
              "100%), would start on line 3");
}

// Confidence is the candidate's share of the matching windows. Five bridge windows against five
// verse windows make 5/10, which is not enough; the sixth makes 6/11, about 0.55, and raises it.
// All eleven windows lie within 11 s, so none is forgotten on the way.
TEST(WorshipUnplanned, ACandidateMustOutsingThePlan) {
    WorshipUnplanned detector({}, plan({greatThouArt()}), library());
    double t = 0;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(detector.hear(heard(++t, kVerse)), std::nullopt);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(detector.hear(heard(++t, kBridge)), std::nullopt) << i;
    const auto raised = detector.hear(heard(++t, kBridge));
    ASSERT_TRUE(raised);
    EXPECT_DOUBLE_EQ(raised->suggestion.confidence, 6.0 / 11.0);
}

// The third, confident window shows that the first two were not stored: had either counted, it
// would have been the second match and raised the Bridge. NaN needs its own case because every
// ordered comparison with it is false, so a plain "below the limit" check would let it through.
TEST(WorshipUnplanned, UnsureOrLoopingTextIsNotHeard) {
    for (const float logprob : {-1.3f, std::numeric_limits<float>::quiet_NaN()}) {
        WorshipUnplanned detector({}, plan({greatThouArt()}), library());
        EXPECT_EQ(detector.hear(heard(1, kBridge, logprob)), std::nullopt);
        EXPECT_EQ(detector.hear(heard(2, kBridge, logprob)), std::nullopt);
        EXPECT_EQ(detector.hear(heard(3, kBridge)), std::nullopt);
    }
    WorshipUnplanned detector({}, plan({greatThouArt()}), library());
    // Three rounds give 54 words of which 17 are distinct, under a third, so the text counts as a
    // loop although each round is the true bridge.
    const std::string loop = kBridge + " " + kBridge + " " + kBridge;
    EXPECT_EQ(detector.hear(heard(1, loop)), std::nullopt);
    EXPECT_EQ(detector.hear(heard(2, loop)), std::nullopt);
}

// At 70.5 the first window is 60.5 s old and gone, so that window counts as a first match again
// and the one at 71 is its second.
TEST(WorshipUnplanned, OldWindowsAreForgotten) {
    WorshipUnplanned detector({}, plan({greatThouArt()}), library());
    EXPECT_EQ(detector.hear(heard(10, kBridge)), std::nullopt);
    EXPECT_EQ(detector.hear(heard(70.5, kBridge)), std::nullopt);
    EXPECT_TRUE(detector.hear(heard(71, kBridge)));
    WorshipUnplanned exact({}, plan({greatThouArt()}), library());
    EXPECT_EQ(exact.hear(heard(10, kBridge)), std::nullopt);
    EXPECT_TRUE(exact.hear(heard(70, kBridge)));  // exactly 60 s back stays
}

// Dismissing also clears the suggestion already pending. The windows that follow would otherwise
// be more than enough to raise the Bridge again.
TEST(WorshipUnplanned, ADismissedKeyIsNeverRaisedAgain) {
    WorshipUnplanned detector({}, plan({greatThouArt()}), library());
    detector.hear(heard(1, kBridge));
    ASSERT_TRUE(detector.hear(heard(2, kBridge)));
    detector.dismissAlso({"section:howgreatthouart|Bridge"});
    EXPECT_EQ(detector.pending(), std::nullopt);
    for (double t = 3; t < 10; ++t) EXPECT_EQ(detector.hear(heard(t, kBridge)), std::nullopt);
}

// The pending suggestion survives a replan by its key, not by its words or its place in the list.
// The empty plan finally removes it: the library copy is then offered as a whole song, and no
// section key remains.
TEST(WorshipUnplanned, AReplanKeepsThePendingSuggestionOnlyWhileItsCandidateStays) {
    WorshipUnplanned detector({}, plan({greatThouArt()}), library());
    detector.hear(heard(1, kBridge));
    ASSERT_TRUE(detector.hear(heard(2, kBridge)));
    detector.replan(plan({greatThouArt(), WorshipSong{"Other", {WorshipSection{"A", {en(kG1)}}}, {"A"}}}));
    ASSERT_TRUE(detector.pending());
    // The history went with the old candidate numbers: hearing again only refreshes.
    EXPECT_EQ(detector.hear(heard(3, kBridge)), std::nullopt);
    // A plan that sings the bridge still leaves out the library copy's bridge, under the same key.
    auto sung = greatThouArt();
    sung.order.push_back("Bridge");
    detector.replan(plan({sung}));
    ASSERT_TRUE(detector.pending());
    detector.replan(plan({}));
    EXPECT_EQ(detector.pending(), std::nullopt);
}

// Halves round up: 12.5 gives 13 and 0.5 gives 1, where printf's usual rounding of exact halves to
// even would give 12 and 0. The start line is stored from 0 and printed from 1.
TEST(WorshipUnplanned, LogLinesRoundTheirPercentages) {
    struct Case {
        double confidence;
        int line;
        std::string tail;
    };
    for (const auto& c : std::vector<Case>{{0.125, 0, "13%), would start on line 1"},
                                           {1.0, 4, "100%), would start on line 5"},
                                           {0.005, 0, "1%), would start on line 1"},
                                           {0.0049, 0, "0%), would start on line 1"}}) {
        const Event event{Event::Type::raised,
                          {"song:x", "X", LibrarySong{}, c.confidence, c.line, 4, 3725.9, 3725.9}};
        EXPECT_EQ(WorshipUnplanned::logLine(event, "62:05"),
                  "Worship 62:05: suggestion raised \u2014 X is not in the plan (library song, 4 lines heard, " + c.tail);
    }
    WorshipUnplanned::Settings settings;
    settings.expireAfter = 10;
    // The time of raising is cut to whole seconds, not rounded: 75.9 s prints as 1:15. The current
    // time comes in as finished text.
    const Event expired{Event::Type::expired, {"song:x", "X", LibrarySong{}, 1, 0, 4, 75.9, 80}};
    EXPECT_EQ(WorshipUnplanned::logLine(expired, "1:50"),
              "Worship 1:50: suggestion expired \u2014 X, raised at 1:15, none of its lines heard for 30 s");
}

}  // namespace
}  // namespace cantavo
