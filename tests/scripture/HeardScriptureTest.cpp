/*
 * Feeds HeardScripture transcript lines with times in seconds and checks the mentions it returns,
 * the verses it matches and the log lines it writes. The time is an argument of `hear`, so minutes
 * pass without waiting. A recogniser carries state from line to line (the current place, the
 * verses shown, the passages loaded, the book being read), so the order of calls within a test is
 * part of what it checks. `hear` loads passages, and `match` and `matchEnglish` then look for a
 * spoken line among them. `lines()` empties the log, so a bare call to it drops the lines of the
 * setup before the step under test.
 */
#include "scripture/HeardScripture.h"

#include <gtest/gtest.h>

#include "HeardScriptureFixtures.h"
#include "core/SerialQueue.h"

namespace cantavo {
namespace {

using testing::Recogniser;
using Mention = HeardScripture::Mention;
using Language = BibleLibrary::Language;

// Sorted, so that a test doesn't depend on the order in which the pairs are kept; expected lists
// must be sorted as well.
std::vector<std::string> pairTexts(const CharacterPairs& pairs) {
    std::vector<std::string> out;
    for (auto pair : pairs) out.push_back(Scripture::pairText(pair));
    std::sort(out.begin(), out.end());
    return out;
}

// Leaves out the check flag; a test that cares about it compares whole mentions.
std::vector<std::string> references(const std::vector<Mention>& mentions) {
    std::vector<std::string> out;
    for (const auto& m : mentions) out.push_back(m.reference);
    return out;
}

class HeardScriptureTest : public ::testing::Test {
protected:
    testing::TempFolder folder;
    std::shared_ptr<const BibleLibrary> library = testing::sermonLibrary(folder / "Bibles");

    // A verse's text as a version of the library gives it.
    std::string verse(Language language, int book, int chapter, int number) {
        // With no version named, the library picks one for the language. The result is
        // dereferenced, so the library must hold a version of that language.
        auto found = library->verses(*library->version(language, std::nullopt), book, chapter, {number, number});
        // A verse the version lacks gives an empty string instead of a read from an empty list.
        return found.empty() ? "" : found.front().text;
    }
};

TEST(HeardScriptureHelpers, PairsPlacesAndBookNumbers) {
    EXPECT_EQ(pairTexts(HeardScripture::hangulPairs("주님은")), (std::vector<std::string>{"님은", "주님"}));
    // A space doesn't break a pair, so the spacing a transcript happens to use makes no
    // difference.
    EXPECT_EQ(pairTexts(HeardScripture::hangulPairs("주 님")), (std::vector<std::string>{"주님"}));
    EXPECT_TRUE(HeardScripture::hangulPairs("주").empty());
    EXPECT_TRUE(HeardScripture::hangulPairs("John 3:16").empty());

    EXPECT_EQ(HeardScripture::place(3, {16, 16}), "3:16");
    EXPECT_EQ(HeardScripture::place(3, {16, 18}), "3:16-18");
    EXPECT_EQ(HeardScripture::bookNumber("요한복음"), 43);
    EXPECT_EQ(HeardScripture::bookNumber("요"), std::nullopt);

    // Neither the reference nor the closing 말씀입니다 counts as quoted words.
    EXPECT_TRUE(HeardScripture::quotePairs("요한복음 3장 16절 말씀입니다").empty());
    // The ten syllables of 여호와는 나의 목자시니 give nine pairs. The address and the reference before them
    // give none.
    std::vector<std::string> psalm{"여호", "호와", "와는", "는나", "나의", "의목", "목자", "자시", "시니"};
    std::sort(psalm.begin(), psalm.end());
    EXPECT_EQ(pairTexts(HeardScripture::quotePairs("여러분 시편 23편 1절에 여호와는 나의 목자시니")), psalm);
    // The ending 거야 is reduced to 것 before pairing, so 그럴 거야 becomes 그럴것 with two pairs.
    EXPECT_EQ(pairTexts(HeardScripture::quotePairs("그럴 거야")), (std::vector<std::string>{"그럴", "럴것"}));
}

TEST_F(HeardScriptureTest, ANamedVerseComesWithBothTextsInCaptionMode) {
    Recogniser r(library, false);
    // The text of a caption begins with its place, written in the language of that text.
    auto mentions = r.hear("오늘은 요한복음 3장 16절 말씀입니다", 10);
    ASSERT_EQ(mentions.size(), 1u);
    EXPECT_EQ(mentions[0], (Mention{"요한복음 3:16",
                                    "요한복음 3:16 " + verse(Language::korean, 43, 3, 16),
                                    "John 3:16 " + verse(Language::english, 43, 3, 16),
                                    43,
                                    3,
                                    {16, 16},
                                    false}));
    // Loading takes in the named verse and the two after it, and is logged before the mention is.
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"Bible Lookup: 요한복음 3:16-18 loaded from 개역한글, WEB",
                                                   "Bible Lookup: 요한복음 3:16 shown on mention (개역한글, WEB)"}));
}

TEST_F(HeardScriptureTest, ABareVerseTakesThePlaceForFiveMinutes) {
    // A line long enough to be judged by its words. After a minute a short 16절 would be refused as
    // stale, which would hide the limit tested here.
    const std::string reading =
        "16절 하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 저를 믿는 자마다 멸망치 않고";
    // Tries the limit on both sides: the place still holds at exactly 300 s and is gone at 301 s.
    for (double later : {10.0, 300.0, 301.0}) {
        Recogniser r(library, false);
        // A chapter alone sets the place but shows nothing.
        EXPECT_TRUE(r.hear("요한복음 3장을 읽겠습니다", 0).empty());
        auto mentions = r.hear(later == 10 ? "16절" : reading, later);
        if (later <= 300) {
            EXPECT_EQ(references(mentions), std::vector<std::string>{"요한복음 3:16"}) << later;
        } else {
            EXPECT_TRUE(mentions.empty()) << later;
        }
    }
}

TEST_F(HeardScriptureTest, AVerseIsNotShownAgainWithinThreeMinutes) {
    Recogniser r(library, false);
    EXPECT_EQ(r.hear("요한복음 3장 16절", 0).size(), 1u);
    // Exactly 180 s still counts as within the three minutes. This refused mention doesn't restart
    // the wait, or the one at 181 s would be refused too.
    EXPECT_TRUE(r.hear("요한복음 3장 16절", 180).empty());
    EXPECT_EQ(r.hear("요한복음 3장 16절", 181).size(), 1u);

    // The range is shown although 3:16, which lies inside it, was shown 19 s earlier. Of the eight
    // verses asked for, the first six are kept, 14 to 19.
    auto range = r.hear("요한복음 3장 14절부터 21절까지", 200);
    ASSERT_EQ(range.size(), 1u);
    EXPECT_EQ(range[0].reference, "요한복음 3:14-19");
    EXPECT_EQ(range[0].verses, (std::pair{14, 19}));
}

TEST_F(HeardScriptureTest, AnotherPlaceForgetsTheShownVerses) {
    Recogniser r(library, false);
    EXPECT_EQ(r.hear("요한복음 3장 16절", 0).size(), 1u);
    // Going to another place clears the record of shown verses, so 요한복음 3:16 returns after 20 s
    // instead of waiting out the three minutes.
    EXPECT_EQ(references(r.hear("로마서 8장 28절", 10)), std::vector<std::string>{"로마서 8:28"});
    EXPECT_EQ(references(r.hear("요한복음 3장 16절", 20)), std::vector<std::string>{"요한복음 3:16"});
}

TEST_F(HeardScriptureTest, AShortLineLongAfterItsPassageIsStale) {
    // A short line is accepted up to 60 s after its passage and refused from 61 s, well before the
    // place itself expires at 300 s.
    for (double later : {60.0, 61.0}) {
        Recogniser r(library, false);
        r.hear("요한복음 3장 16절", 0);
        r.lines();
        auto mentions = r.hear("17절", later);
        if (later == 60) {
            EXPECT_EQ(references(mentions), std::vector<std::string>{"요한복음 3:17"});
        } else {
            EXPECT_TRUE(mentions.empty());
            EXPECT_EQ(r.lines(), std::vector<std::string>{
                                     "Bible Lookup: 요한복음 3:17 not shown: a short line 61 s after the passage"});
        }
    }
    // A long line gets a different test: at 200 s its length doesn't count against it, but its
    // words must read the verse, and these are about something else.
    Recogniser r(library, false);
    r.hear("요한복음 3장 16절", 0);
    r.lines();
    EXPECT_TRUE(
        r.hear("17절 여러분 우리가 오늘 함께 모여서 예배를 드리게 된 것을 감사하며 기도하겠습니다", 200).empty());
    EXPECT_EQ(r.lines(), std::vector<std::string>{"Bible Lookup: 요한복음 3:17 not shown: the line does not read it"});
}

TEST_F(HeardScriptureTest, QueueModeQueuesStaleAndUncertainReferencesToCheck) {
    Recogniser r(library, true);
    // Queue mode leaves both texts empty and gives just the place.
    EXPECT_EQ(r.hear("요한복음 3장 16절", 0),
              (std::vector<Mention>{{"요한복음 3:16", std::nullopt, std::nullopt, 43, 3, {16, 16}, false}}));
    // Caption mode would drop this short line, 100 s after the passage, as stale. Here it is kept
    // with the check flag set, for the operator to decide.
    EXPECT_EQ(r.hear("17절", 100),
              (std::vector<Mention>{{"요한복음 3:17", std::nullopt, std::nullopt, 43, 3, {17, 17}, true}}));
    EXPECT_TRUE(r.hear("요한복음 3장 40절", 110).empty());  // John 3 has 36 verses
    // 고린도 alone fits two books, so both are queued, each with the check flag.
    EXPECT_EQ(r.hear("고린도 13장 4절", 120),
              (std::vector<Mention>{{"고린도전서 13:4", std::nullopt, std::nullopt, 46, 13, {4, 4}, true},
                                    {"고린도후서 13:4", std::nullopt, std::nullopt, 47, 13, {4, 4}, true}}));
}

// The first and the last book of the Bible, named by the preacher, are looked up by their numbers
// (1 and 66) like any other: shown on mention in caption mode, queued for the operator otherwise.
TEST_F(HeardScriptureTest, TheFirstAndTheLastBookAreFoundByTheirNumbers) {
    struct Case {
        const char* heard;
        int book;
        int chapter;
        int verse;
        std::string reference;
        // Ends in a space, so the verse text can be added straight after it.
        std::string english;
    };
    const Case cases[] = {
        {"창세기 1장 1절", 1, 1, 1, "창세기 1:1", "Genesis 1:1 "},
        {"요한계시록 22장 21절", 66, 22, 21, "요한계시록 22:21", "Revelation 22:21 "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.heard);
        // A fresh recogniser for each mode and case, so that no place or shown verse carries over
        // from the one before.
        Recogniser shown(library, false);
        EXPECT_EQ(shown.hear(k.heard, 10),
                  (std::vector<Mention>{{k.reference,
                                         k.reference + " " + verse(Language::korean, k.book, k.chapter, k.verse),
                                         k.english + verse(Language::english, k.book, k.chapter, k.verse),
                                         k.book,
                                         k.chapter,
                                         {k.verse, k.verse},
                                         false}}));
        Recogniser queued(library, true);
        EXPECT_EQ(queued.hear(k.heard, 10),
                  (std::vector<Mention>{
                      {k.reference, std::nullopt, std::nullopt, k.book, k.chapter, {k.verse, k.verse}, false}}));
    }
}

TEST_F(HeardScriptureTest, TodaysTextNamedOnceTakesTheFollowUps) {
    Recogniser r(library, false);
    // 오늘 본문은 announces the text of the day, which is remembered even after another passage is
    // named.
    r.hear("오늘 본문은 요한복음 3장입니다", 0);
    // Moves the current place to 로마서 8. Without the 본문 line that follows, 16절 would be looked for
    // there.
    EXPECT_EQ(r.hear("로마서 8장 28절", 10).size(), 1u);
    r.lines();
    r.hear("본문 말씀을 다시 보겠습니다", 20);
    EXPECT_EQ(r.lines(), std::vector<std::string>{"Bible Lookup: 본문: follow-ups go to 요한복음 3"});
    EXPECT_EQ(references(r.hear("16절", 25)), std::vector<std::string>{"요한복음 3:16"});

    // No text was announced here, but a verse was named outright, so 본문 is taken to mean that
    // passage.
    Recogniser unknown(library, false);
    unknown.hear("로마서 8장 28절", 0);
    unknown.lines();
    unknown.hear("본문 말씀을 다시 보겠습니다", 20);
    EXPECT_EQ(unknown.lines(),
              std::vector<std::string>{"Bible Lookup: 본문: follow-ups stay in 로마서 8 (announced or read)"});

    Recogniser nothingKnown(library, false);
    nothingKnown.hear("요한복음 3장", 0);  // a chapter alone is not announced outright
    nothingKnown.lines();
    nothingKnown.hear("본문 말씀을 보겠습니다", 10);
    EXPECT_EQ(nothingKnown.lines(),
              std::vector<std::string>{"Bible Lookup: 본문 with no passage known: follow-ups not shown"});
    // After the unresolved 본문 the earlier chapter no longer takes bare verses, though it was named
    // just 20 s before.
    EXPECT_TRUE(nothingKnown.hear("16절", 20).empty());

    Recogniser prepared(library, false);
    prepared.hear("로마서 8장 28절", 0);
    prepared.lines();
    // A passage handed in with the line takes precedence over 로마서 8:28, which was named outright.
    prepared.hear("본문 말씀을 다시 보겠습니다", 20, {"시편 23:1-6"});
    EXPECT_EQ(prepared.lines(), std::vector<std::string>{"Bible Lookup: 본문: follow-ups go to 시편 23"});
}

TEST_F(HeardScriptureTest, ABookOnlyTheCorrectionNamedIsAWeakGuess) {
    Recogniser r(library, false);
    // The fourth argument is the line as recognised. It has 노마서, so the book appears only in the
    // corrected text and isn't trusted enough to show.
    EXPECT_TRUE(r.hear("로마서 8장 28절", 0, {}, "노마서 8장 28절").empty());
    EXPECT_EQ(r.lines(), std::vector<std::string>{"Bible Lookup: 로마서 8:28 not shown: weak book guess"});
    // One second later the same verse is shown: the refusal didn't count as a showing and left no
    // wait behind.
    EXPECT_EQ(r.hear("로마서 8장 28절", 1, {}, "로마서 8장 28절").size(), 1u);
    // Explained by the corrector: the heard line's other forms account for the book.
    EXPECT_EQ(r.bible->hear("로마서 8장 1절", 2, {}, "노마서 8장 1절", {45}).size(), 1u);
}

TEST_F(HeardScriptureTest, ABookEndingALineIsCarriedIntoTheNext) {
    Recogniser r(library, false);
    // The line ends in a book without a chapter, so there is nothing to show yet.
    EXPECT_TRUE(r.hear("오늘 읽을 말씀은 요한복음", 0).empty());
    EXPECT_EQ(references(r.hear("3장 16절 말씀입니다", 5)), std::vector<std::string>{"요한복음 3:16"});
    EXPECT_TRUE(r.hear("3장 17절 말씀입니다", 10).empty());  // carried for one line only

    // Switched off, the recogniser neither shows nor logs, even for a complete reference.
    Recogniser off(library, false, false);
    EXPECT_TRUE(off.hear("요한복음 3장 16절", 0).empty());
    EXPECT_TRUE(off.lines().empty());
}

TEST_F(HeardScriptureTest, PassagesLoadAroundWhatIsNamedAndTheFifthDropsTheOldest) {
    Recogniser r(library, true);
    r.hear("요한복음 3장 16절", 0);
    // Already inside the loaded 3:16-18, so it adds no log line.
    r.hear("요한복음 3장 17절", 1);
    // A chapter without a verse loads from its first verse; this one is short enough to load
    // whole.
    r.hear("시편 23편", 2);
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"Bible Lookup: 요한복음 3:16-18 loaded from 개역한글, WEB",
                                                   "Bible Lookup: 시편 23:1-6 loaded from 개역한글, WEB"}));
    r.hear("로마서 8장 28절", 3);
    r.hear("창세기 1장 1절", 4);
    r.hear("고린도전서 13장 4절", 5);  // the fifth: John 3 goes
    r.lines();
    // No log line means that 시편 23 is still held after five passages were named, so the one
    // dropped was 요한복음 3.
    r.hear("시편 23편 2절", 6);
    EXPECT_TRUE(r.lines().empty());
    // Loaded afresh, and now from the verse just named: 17 to 19, not the earlier 16 to 18.
    r.hear("요한복음 3장 17절", 7);
    EXPECT_EQ(r.lines(), std::vector<std::string>{"Bible Lookup: 요한복음 3:17-19 loaded from 개역한글, WEB"});
    // A chapter named alone loads at most its first 50 verses.
    r.hear("시편 119편", 8);  // 176 verses
    EXPECT_EQ(r.lines(), std::vector<std::string>{"Bible Lookup: 시편 119:1-50 loaded from 개역한글, WEB"});
}

TEST_F(HeardScriptureTest, ALineReadingALoadedVerseMatchesIt) {
    Recogniser r(library, false);
    // Only loaded passages are matched, so the place must be heard first. The time 100 is also the
    // start of the three minutes checked below.
    r.hear("요한복음 3장 16절", 100);
    const std::string whole = verse(Language::korean, 43, 3, 16);
    auto match = r.bible->match(whole);
    ASSERT_TRUE(match);
    EXPECT_TRUE(match->whole);
    // The span gives the part of the verse that was read, as fractions from 0 (its start) to 1
    // (its end).
    EXPECT_EQ(match->span, (TextSpan{0, 1}));
    EXPECT_EQ(match->reference(), "요한복음 3:16");
    EXPECT_EQ(match->source, "개역한글");
    EXPECT_EQ(match->verses[0].english, verse(Language::english, 43, 3, 16));

    auto half = r.bible->match("하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니");
    ASSERT_TRUE(half);
    EXPECT_FALSE(half->whole);
    EXPECT_EQ(half->span.lower, 0);
    // The line has 22 of the verse's 48 syllables, about 0.46, so the span must end before the
    // middle.
    EXPECT_LT(half->span.upper, 0.5);

    // The mention dates from 100 s: at 250 s it is 150 s old and still counts as shown, at 281 s
    // it is 181 s old and doesn't. This is the same limit that keeps a verse from being shown
    // again.
    EXPECT_TRUE(r.bible->readsShown(*match, 250));
    EXPECT_FALSE(r.bible->readsShown(*match, 281));
    EXPECT_FALSE(r.bible->match("오늘도 우리 모두 함께 기뻐하며 감사하는 하루가 되기를 바랍니다"));

    Recogniser queue(library, true);
    queue.hear("요한복음 3장 16절", 100);
    // The verse matches here too, but queue mode put nothing on screen, so there is nothing for
    // the reading to repeat.
    EXPECT_FALSE(queue.bible->readsShown(*queue.bible->match(whole), 110));
}

TEST_F(HeardScriptureTest, APrayerThatEchoesAVerseIsNotTheVerse) {
    Recogniser r(library, false);
    // Both passages must be loaded, otherwise a missing match below would prove nothing about
    // prayers.
    r.hear("요한복음 3장 16절", 0);
    r.hear("요한계시록 22장 21절", 1);
    // Most of the verse is here, but the line skips 멸망치 않고 and closes with the prayer ending 하옵소서.
    EXPECT_FALSE(r.bible->match(
        "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 저를 믿는 자마다 영생을 얻게 하옵소서."));
    // The same prayer ending is accepted when the line names the verse and carries its words
    // through to 영생을 얻게.
    EXPECT_TRUE(
        r.bible->match("요한복음 3장 16절 하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 저를 믿는 자마다 "
                       "멸망치 않고 영생을 얻게 하옵소서"));
    auto amen = r.bible->match("주 예수의 은혜가 모든 자들에게 있을지어다 주옵소서");
    ASSERT_TRUE(amen);  // the verse itself ends in 아멘
    EXPECT_EQ(amen->reference(), "요한계시록 22:21");
}

TEST_F(HeardScriptureTest, AReadingNamesTheBookBeingRead) {
    Recogniser r(library, false);
    // Loads 3:16-18, so that 3:17 can be matched after the place has moved on to 로마서.
    r.hear("요한복음 3장 16절", 0);
    r.hear("로마서 8장 1절", 10);
    // Reading John 3:17 aloud makes John the book being read: a bare verse of Romans that the line
    // does not read is kept off the screen.
    ASSERT_TRUE(r.bible->match(verse(Language::korean, 43, 3, 17)));
    r.lines();
    // 28절 is placed in 로마서 8, the last place heard, but the reading has made 요한복음 the current
    // book, so it isn't shown. Its passage is loaded all the same, as the second log line tells.
    EXPECT_TRUE(r.hear("28절", 20).empty());
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"Bible Lookup: 로마서 8:28 not shown: another book is being read",
                                                   "Bible Lookup: 로마서 8:28-30 loaded from 개역한글, WEB"}));
    // A line that names the chapter again is no longer another book.
    EXPECT_EQ(references(r.hear("8장에 28절", 30)), std::vector<std::string>{"로마서 8:28"});
}

// The captions match lines on their own queue while the transcript hears lines on another: a
// reading found there makes its book the book being read from the next line heard on.
TEST_F(HeardScriptureTest, AReadingFoundOnAnotherQueueNamesTheBookForTheNextLineHeard) {
    Recogniser r(library, false);
    SerialQueue recognition(queueLabel("recognition"));
    SerialQueue translation(queueLabel("translation"));
    // `sync` waits for its block, so the steps on the two queues run in a fixed order and the
    // lambdas may capture locals by reference.
    recognition.sync([&] {
        r.hear("요한복음 3장 16절", 0);
        r.hear("로마서 8장 1절", 10);
    });
    const std::string read = verse(Language::korean, 43, 3, 17);
    // `match` does more than look up a verse: it also records the book being read, and `hear` must
    // see that on its own queue.
    ASSERT_TRUE(translation.syncValue([&] { return r.bible->match(read).has_value(); }));
    // The shown version, too, can be asked for from a queue that doesn't hear lines.
    EXPECT_EQ(translation.syncValue([&] { return r.bible->shownName(Language::korean); }), "개역한글");
    r.lines();
    EXPECT_TRUE(recognition.syncValue([&] { return r.hear("28절", 20); }).empty());
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"Bible Lookup: 로마서 8:28 not shown: another book is being read",
                                                   "Bible Lookup: 로마서 8:28-30 loaded from 개역한글, WEB"}));
}

#if defined(CANTAVO_CHECKS)

// What the recogniser has heard belongs to the queue that hears lines: hearing a line on another
// thread afterwards stops the program. Matching and choosing a version stay open to any thread.
using HeardScriptureDeathTest = HeardScriptureTest;

TEST_F(HeardScriptureDeathTest, HearingOnASecondThreadStopsTheProgram) {
    // This style runs the test program anew for the death check instead of going on from a plain
    // fork, which matters because the queue has threads running by then.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Recogniser r(library, false);
    SerialQueue recognition(queueLabel("recognition"));
    // The first line heard ties the recogniser to the thread of this queue.
    EXPECT_EQ(references(recognition.syncValue([&] { return r.hear("요한복음 3장 16절", 0); })),
              std::vector<std::string>{"요한복음 3:16"});
    // Matching and choosing run on the test's own thread and must not trip the check, so that the
    // stop below can be put down to `hear`.
    EXPECT_TRUE(r.bible->match(verse(Language::korean, 43, 3, 16)));
    r.bible->choose(Language::english, "WEB");
    // The pattern is a regular expression, so the parentheses of the message are escaped.
    EXPECT_DEATH(r.hear("로마서 8장 1절", 10), "check failed \\(called off its thread\\): thread_");
}

#endif

TEST_F(HeardScriptureTest, EnglishLinesNameAndReadVerses) {
    Recogniser r(library, false);
    auto mentions = r.hear("Please turn with me to John 3:16", 0);
    ASSERT_EQ(mentions.size(), 1u);
    EXPECT_EQ(mentions[0].english, "John 3:16 " + verse(Language::english, 43, 3, 16));

    // 3:17 was never named; it can be matched because naming 3:16 loaded the two verses after it.
    auto match = r.bible->matchEnglish(verse(Language::english, 43, 3, 17));
    ASSERT_TRUE(match);
    // An English reading still gives its place and source in Korean, as a Korean reading does.
    EXPECT_EQ(match->reference(), "요한복음 3:17");
    EXPECT_TRUE(match->whole);
    EXPECT_EQ(match->source, "개역한글");
    EXPECT_FALSE(r.bible->matchEnglish("For God so loved"));  // too few word pairs
}

TEST_F(HeardScriptureTest, ChoosingAVersionPreparesItsWording) {
    // The fixture's library was opened before these files exist, so a second one is opened below
    // over the same folder. It gets no built-in Bible, which leaves ASV and KJV as the English
    // versions.
    testing::writeBible(folder / "Bibles" / "ASV.bdb",
                        {{43, 3, 16, "For God so loved the world, that he gave his only begotten Son"}});
    testing::writeBible(
        folder / "Bibles" / "KJV.bdb",
        {{43, 3, 16, "For God so loved the world, that he gave his only begotten Son, that whosoever"}});
    auto three = std::make_shared<const BibleLibrary>(std::vector<std::filesystem::path>{folder / "Bibles"},
                                                      std::nullopt, [](const std::string&) {});
    Recogniser r(three, false);
    // Until one is chosen, the first English version is shown.
    EXPECT_EQ(r.bible->shownName(Language::english), "ASV");
    r.hear("요한복음 3장 16절", 0);
    const std::string korean = verse(Language::korean, 43, 3, 16);
    EXPECT_EQ(r.bible->match(korean)->verses[0].english,
              "For God so loved the world, that he gave his only begotten Son");
    r.bible->choose(Language::english, "KJV");
    EXPECT_EQ(r.bible->shownName(Language::english), "KJV");
    // The passage was loaded under ASV and isn't heard again: choosing a version also changes the
    // wording of passages already loaded.
    EXPECT_EQ(r.bible->match(korean)->verses[0].english,
              "For God so loved the world, that he gave his only begotten Son, that whosoever");
    r.bible->choose(Language::english, "Missing");
    EXPECT_EQ(r.bible->shownName(Language::english), "ASV");  // the first English version stands in
}

TEST_F(HeardScriptureTest, HostileLinesGiveNothingOrWhatTheyName) {
    Recogniser r(library, false);
    // The stray bytes before the reference and the cut-off character after it don't keep it from
    // being read. This also leaves 요한복음 3 as the current place for the lines below.
    EXPECT_EQ(references(r.hear("\xff\xfe요한복음 3장 16절\xc3", 0)), std::vector<std::string>{"요한복음 3:16"});
    std::string repeated;
    // A word that occurs in the loaded verse, repeated 2500 times, must not add up to a reading of
    // it.
    for (int i = 0; i < 2500; ++i) repeated += "하나님이 ";
    // The fourth line holds stray continuation bytes and an encoded surrogate, neither valid in
    // UTF-8. The last is a bare verse number of 10,000 digits, far beyond any integer type, which
    // must not turn into a verse of the current chapter.
    for (const std::string& line : {repeated, std::string("?!.,;:…「」 ~~ -- "), std::string(10'000, 'a'),
                                    std::string("\x80\x80\xed\xa0\x80"), std::string(10'000, '9') + "절"}) {
        EXPECT_TRUE(r.hear(line, 10).empty());
        EXPECT_FALSE(r.bible->match(line));
        EXPECT_FALSE(r.bible->matchEnglish(line));
    }
    EXPECT_TRUE(HeardScripture::quotePairs("?!.,;:…").empty());
}

// Bible files built to hurt the reader: numbers beyond 32 bits, wrong column types, bytes that are
// not UTF-8, a view in place of the table, markup in thousands, a file cut off. Each opens as well
// as it can or is skipped, and a recogniser over them names verses only from what reads as verses.
TEST(HeardScriptureHostile, BibleFilesBuiltToHurtTheReader) {
    testing::TempFolder folder;
    // The smallest hostile files ("min-...") are the Bible library's own cases.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(CANTAVO_FIXTURES) / "hostile/bible")) {
        if (!entry.path().filename().string().starts_with("min-"))
            std::filesystem::copy(entry.path(), folder / entry.path().filename());
    }
    std::vector<std::string> log;
    auto library = std::make_shared<const BibleLibrary>(std::vector<std::filesystem::path>{folder.path()}, std::nullopt,
                                                        [&](const std::string& line) { log.push_back(line); });
    // The view is the one file refused outright; the others open with whatever can be read from
    // them.
    EXPECT_EQ(log, std::vector<std::string>{
                       "Bible Lookup: view-in-place-of-the-table.bdb skipped (not a Bible file this app can read)"});
    std::vector<std::string> names;
    for (const auto& version : library->versions()) names.push_back(version->name());
    // Stops the test if the list differs, because the versions are picked by position below.
    ASSERT_EQ(names,
              (std::vector<std::string>{"cut-off", "markup-heavy", "numbers-beyond-32-bits", "wrong-types-and-bytes"}));
    const auto& versions = library->versions();
    using Verses = std::vector<BibleLibrary::Verse>;
    // The wide range 1 to 300 would bring out any verse that an oversized number had turned into.
    EXPECT_EQ(library->verses(*versions[2], 43, 3, {1, 300}), Verses{});  // no number wraps into a verse
    // Bytes that aren't UTF-8 come back as U+FFFD, written here as EF BF BD, while the readable
    // start of the verse is kept.
    EXPECT_EQ(library->verses(*versions[3], 43, 3, {1, 300}),
              (Verses{{16, "하나님이 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}));
    EXPECT_EQ(library->verseCount(43, 3), 17);

    Recogniser r(library, false);
    EXPECT_TRUE(r.hear("요한복음 3장 16절 말씀입니다", 0).empty());  // no version of either language has it whole
    // The library counts 17 verses in this chapter, so loading stops at 17 where it would
    // otherwise go on to 18.
    EXPECT_EQ(r.lines(), std::vector<std::string>{"Bible Lookup: 요한복음 3:16-17 loaded from cut-off, markup-heavy, "
                                                  "numbers-beyond-32-bits, wrong-types-and-bytes"});
    r.bible->choose(Language::english, "wrong-types-and-bytes");
    const auto mentions = r.hear("John 3:16", 10);
    ASSERT_EQ(mentions.size(), 1u);
    // The version chosen for English supplies this text under the English place, although its
    // words are Korean. The Korean side stays empty.
    EXPECT_EQ(mentions[0].english, "John 3:16 하나님이 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_FALSE(mentions[0].korean);
    // The opening of 3:16 finds no match, since the damaged files don't supply that wording for
    // the loaded passage.
    EXPECT_FALSE(r.bible->match("하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니"));
}

}  // namespace
}  // namespace cantavo
