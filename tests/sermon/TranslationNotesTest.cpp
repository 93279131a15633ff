/*
 * Builds small sermons by hand and checks what PreparedSermon makes of one spoken line: the notes
 * that promptNotes hands to the translator, and the verse that wholeVerses accepts as read in
 * full. Both look at the verses of the service first, and the tests follow what happens when those
 * do not settle the line: the fixed texts of Liturgy, a Bible lookup passed in as a callback, or
 * no match. A null callback means there is no lookup. Most notes are compared as whole strings, so
 * a change in wording, punctuation or order shows up here.
 */
#include <gtest/gtest.h>

#include "SermonFixtures.h"
#include "core/Text.h"
#include "sermon/Liturgy.h"
#include "sermon/PreparedSermon.h"
#include "support/BuiltInPack.h"

namespace cantavo {
namespace {

// The chapter counts of the pack carried in the executable, with which references are read.
const BibleBooks::ChapterCounts& kCounts = testing::builtInPack()->chapterCounts;

// Opens the notes whenever there are some; each note then follows on its own line after a dash. A
// line that earns no note gives nullopt, not this header alone.
const std::string kHeader = "From the church's notes for this sermon (for names and wording; translate only the line):";

// Fills in nothing but verses, so that no topic, passage or term adds a note and an exact
// comparison sees the verse note alone.
PreparedSermon withVerses(std::vector<PreparedVerse> verses) {
    PreparedSermon p;
    p.verses = std::move(verses);
    return p;
}

const PreparedVerse kJohn316{
    "요한복음", 3, 16,
    "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 저를 믿는 자마다 멸망치 않고 영생을 얻게 하려 하심이니라",
    "For God so loved the world, that he gave his one and only Son."};

// Comparing the first and last entries with the creed and 1 Corinthians pins the order of the
// combined list without spelling out its lines.
TEST(Liturgy, TwentyFiveLinesInOrder) {
    const auto& verses = Liturgy::verses();
    ASSERT_EQ(verses.size(), 25u);
    EXPECT_EQ(verses.front(), Liturgy::creed().front());
    EXPECT_EQ(verses.back(), Liturgy::corinthians11().back());
    EXPECT_EQ(Liturgy::creed().size(), 10u);
    EXPECT_EQ(Liturgy::lordsPrayer().size(), 8u);
    EXPECT_TRUE(Liturgy::creed().front().korean.starts_with("전능하사 천지를 만드신"));
    EXPECT_TRUE(Liturgy::creed().front().english->starts_with("I believe in God, the Father almighty"));
    EXPECT_EQ(Liturgy::lordsPrayer().front().korean, "하늘에 계신 우리 아버지여");
    EXPECT_EQ(Liturgy::lordsPrayer().front().english, "Our Father, who art in heaven,");
    EXPECT_EQ(Liturgy::matthew26().front().reference(), "마태복음 26:26");
    EXPECT_EQ(Liturgy::corinthians11().back().reference(), "고린도전서 11:26");
    for (const auto& line : verses) {
        EXPECT_TRUE(line.english && !line.english->empty()) << line.korean;
        // Counted in graphemes because a Hangul syllable takes three bytes in UTF-8: a line of 20
        // syllables would measure 60 or more with size().
        const std::size_t korean = text::graphemeCount(line.korean);
        // Only entries without a chapter are held to 8 to 42 characters; a Bible verse keeps
        // whatever length it has.
        if (line.chapter == 0) {
            EXPECT_TRUE(korean >= 8 && korean <= 42) << line.korean;
        }
    }
}

TEST(Liturgy, ALineOfTheCreedIsReadAsTheCreed) {
    const PreparedSermon empty;
    const auto notes = empty.promptNotes("전능하사 천지를 만드신 하나님 아버지를 내가 믿사오며", nullptr, kCounts);
    ASSERT_TRUE(notes);
    EXPECT_EQ(*notes, kHeader +
                          "\n- This line reads 사도신경. The church's English Bible reads: \"I believe in God, the "
                          "Father almighty, creator of heaven and earth.\". Use that wording.");
    // An ordinary greeting matches nothing in the liturgy, and an empty sermon has nothing else to
    // say, so the result is nullopt.
    EXPECT_EQ(empty.promptNotes("오늘은 날씨가 참 좋습니다 여러분 반갑습니다", nullptr, kCounts), std::nullopt);
}

TEST(Liturgy, ServiceVersesComeFirstAndTheLiturgyNeedsMorePrecision) {
    // A service verse that also reads like the creed's first line wins at 0.6.
    PreparedVerse own{"사도행전", 1, 1, "전능하사 천지를 만드신 하나님 아버지를 내가 믿사오며 감사합니다",
                      std::nullopt};
    const auto p = withVerses({own});
    const auto match = p.wholeVerses("전능하사 천지를 만드신 하나님 아버지를 내가 믿사오며", nullptr, kCounts);
    EXPECT_FALSE(match);  // the service verse matched (partly, without English) and stood in for the liturgy
    // The line holds 23 of the service verse's 28 syllables, spaces aside, so the note calls it
    // PART of that verse, and the creed, which it reads in full, is not mentioned.
    const auto notes = p.promptNotes("전능하사 천지를 만드신 하나님 아버지를 내가 믿사오며", nullptr, kCounts);
    EXPECT_NE(notes->find("PART of 사도행전 1:1"), std::string::npos);

    // About two thirds of the pairs of a creed line: enough for a service verse, not for the liturgy.
    const std::string line = "전능하사 천지를 만드신 하나님 우리가 다같이 찬양";
    EXPECT_EQ(PreparedSermon{}.promptNotes(line, nullptr, kCounts), std::nullopt);
    // The same creed line, now handed over as a service verse: the spoken words are unchanged, so
    // only the precision asked of each source can explain the different result.
    const auto asService = withVerses({Liturgy::creed().front()}).promptNotes(line, nullptr, kCounts);
    ASSERT_TRUE(asService);
    EXPECT_NE(asService->find("This line is only PART of 사도신경"), std::string::npos);
}

// Sermon, passages, points and English words are sent whatever the line says; term notes are
// picked by the line and come last.
TEST(TranslationNotes, TheNotesInTheirOrder) {
    PreparedSermon p;
    p.topic = "거듭남의 은혜";
    p.passages = {"요한복음 3:1-8", "로마서 8:1-2"};
    p.points = {"1. 믿음", "2. 소망"};
    p.englishWords = {"Nicodemus", "grace"};
    // 성화 is not in the line below, so its note must stay out. The other two are found although the
    // line writes them with particles attached, as 은혜와 and 칭의의.
    p.termNotes = {{"칭의", "칭의 = justification"}, {"은혜", "은혜 = grace"}, {"성화", "성화 = sanctification"}};
    const auto notes = p.promptNotes("은혜와 칭의의 말씀입니다", nullptr, kCounts);
    EXPECT_EQ(*notes,
              kHeader +
                  "\n- Sermon: 거듭남의 은혜"
                  "\n- Passages read: 요한복음 3:1-8, 로마서 8:1-2"
                  "\n- The sermon's points, as the notes name them: 1. 믿음; 2. 소망. When the preacher names a "
                  "point, use these words."
                  "\n- English words in the notes, which the preacher may say in Korean letters: Nicodemus, grace"
                  "\n- 칭의 = justification"  // the order of the term notes, not of the line
                  "\n- 은혜 = grace");
}

// The half verse has 22 of 48 syllables, spaces aside, close to the 45% in its note. The share
// tells the translator not to complete the verse.
TEST(TranslationNotes, VerseNotes) {
    const auto p = withVerses({kJohn316});
    // Half a verse: which part, and the verse in Korean.
    EXPECT_EQ(*p.promptNotes("하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니", nullptr, kCounts),
              kHeader +
                  "\n- This line is only PART of 요한복음 3:16: about the first 45% of it (the verse in Korean: " +
                  kJohn316.korean + "). Translate only the words of this line.");
    // The whole verse, without English.
    auto noEnglish = kJohn316;
    // With no English to quote, the note gives the Korean verse instead and drops the request to
    // use that wording.
    noEnglish.english.reset();
    const auto plain = withVerses({noEnglish});
    EXPECT_EQ(*plain.promptNotes(kJohn316.korean, nullptr, kCounts),
              kHeader + "\n- This line reads 요한복음 3:16: " + kJohn316.korean);
    const auto whole = plain.wholeVerses(kJohn316.korean, nullptr, kCounts);
    ASSERT_TRUE(whole);
    // A verse read in full counts as whole even without English, so a caller must check english()
    // before showing it.
    EXPECT_TRUE(whole->whole);
    EXPECT_EQ(whole->english(), std::nullopt);  // the translator translates it with the notes

    // A verse without a book is "a passage of this service".
    auto bookless = kJohn316;
    // Chapter 3 and verse 16 are still set, but without a book the note leaves them out too.
    bookless.book.clear();
    EXPECT_EQ(*withVerses({bookless}).promptNotes(kJohn316.korean, nullptr, kCounts),
              kHeader + "\n- This line reads a passage of this service. The church's English Bible reads: \"" +
                  *kJohn316.english + "\". Use that wording.");
}

TEST(TranslationNotes, TheBibleLookupIsAskedAfterTheServiceVerses) {
    int asked = 0;
    VerseMatch bibleMatch;
    bibleMatch.verses = {PreparedVerse{"시편", 23, 1, "여호와는 나의 목자시니", "The LORD is my shepherd"}};
    bibleMatch.whole = true;
    // Ignores the line and answers with the same whole verse each time, so the counter shows
    // whether it was asked and the reference shows whose answer was used.
    const PreparedSermon::BibleMatch bible = [&](const std::string&) {
        ++asked;
        return std::optional<VerseMatch>(bibleMatch);
    };
    const auto p = withVerses({kJohn316});
    EXPECT_EQ(p.wholeVerses(kJohn316.korean, bible, kCounts)->reference(), "요한복음 3:16");
    EXPECT_EQ(asked, 0);
    const auto notes = p.promptNotes("여호와는 나의 목자시니 내게 부족함이 없도다", bible, kCounts);
    // Exactly one call: the service verse does not fit this line, and building the notes must not
    // repeat the lookup.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(*notes, kHeader +
                          "\n- This line reads 시편 23:1. The church's English Bible reads: \"The LORD is my "
                          "shepherd\". Use that wording.");
}

TEST(TranslationNotes, WholeVersesTryAgainWithoutCoverage) {
    // The middle of a verse, read well enough: precision and recall of 0.7 but not from its start.
    const PreparedVerse verse{"시편", 23, 1, "여호와는 나의 목자시니 내가 부족함이 없으리로다",
                              "The LORD is my shepherd: I shall not want."};
    const auto p = withVerses({verse});
    const std::string line = "나의 목자시니 내가 부족함이 없으리로다";
    // Calls the matcher directly to prove the starting point: if this match were already whole,
    // the test would pass without the second attempt ever running.
    const auto first = Scripture::match(line, p.verses, 0.6, nullptr, true, kCounts);
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->whole);
    // The line lacks only 여호와는 and keeps 17 of the verse's 21 syllables, about 0.8, which clears
    // 0.7.
    ASSERT_GE(first->recall, 0.7);
    const auto match = p.wholeVerses(line, nullptr, kCounts);
    ASSERT_TRUE(match);
    EXPECT_TRUE(match->whole);
    EXPECT_EQ(match->english(), "The LORD is my shepherd: I shall not want.");
    // Without English the second attempt gives nothing.
    auto noEnglish = verse;
    noEnglish.english.reset();
    // Unlike a verse read in full, which is accepted without English, a match that needs the
    // second attempt must have English to show.
    EXPECT_FALSE(withVerses({noEnglish}).wholeVerses(line, nullptr, kCounts));
    EXPECT_FALSE(p.wholeVerses("완전히 다른 이야기를 하는 중입니다", nullptr, kCounts));
}

// Korean speakers often say 사무엘 or 열왕기 without naming the volume; the hint fills it in from the
// passages of the service.
TEST(TranslationNotes, VolumeHint) {
    PreparedSermon p;
    p.passages = {"사무엘하 3:1-5"};
    EXPECT_EQ(p.volumeNote("사무엘 3장을 보면"), "사무엘 here is 사무엘하, 2 Samuel: the passage of this service");
    // The chapter may be spelled out: 삼장 counts as 3장.
    EXPECT_EQ(p.volumeNote("사무엘 삼장을 보면"), "사무엘 here is 사무엘하, 2 Samuel: the passage of this service");
    EXPECT_EQ(p.volumeNote("사무엘하 3장을 보면"), std::nullopt);  // the line names the volume
    EXPECT_EQ(p.volumeNote("사무엘의 이야기"), std::nullopt);      // no chapter
    p.passages = {"사무엘하 3:1-5", "사무엘상 1:1"};
    // Chapter 3 fits only the first passage, yet no hint is given: once both volumes are among the
    // passages, the chapter does not decide between them.
    EXPECT_EQ(p.volumeNote("사무엘 3장을 보면"), std::nullopt);  // both volumes
    p.passages = {"열왕기상 17:1"};
    EXPECT_EQ(p.volumeNote("열왕기 17장"), "열왕기 here is 열왕기상, 1 Kings: the passage of this service");
    p.passages = {"사무엘하 3:1-5"};
    const auto notes = p.promptNotes("사무엘 3장을 보면", nullptr, kCounts);
    EXPECT_EQ(
        *notes,
        kHeader +
            "\n- Passages read: 사무엘하 3:1-5\n- 사무엘 here is 사무엘하, 2 Samuel: the passage of this service");
}

}  // namespace
}  // namespace cantavo
