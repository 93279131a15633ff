/*
 * Checks how a sermon prep made of three pasted texts (notes, Korean passages, English passages)
 * and a language pack becomes a PreparedSermon. Most tests run the whole path through make and
 * compare its fields; the others call the readers of a line or a list of lines directly, where
 * limits and odd forms are easier to pin down. The fields build on one another: term notes, names
 * and English words are joined into the terms, and the summary counts what the fields hold. The
 * tests share no state, only fixture functions that supply the preps and packs.
 */
#include "sermon/PreparedSermon.h"

#include <gtest/gtest.h>

#include "SermonFixtures.h"
#include "core/Text.h"
#include "sermon/SermonPrep.h"
#include "sermon/SermonText.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::outline;
using testing::outlinePack;
using testing::packOf;

// Fills in the notes alone, with both passage texts empty, so what comes back derives from the
// notes and the pack.
PreparedSermon prepared(const std::string& notes, const LanguagePack& pack = LanguagePack()) {
    return PreparedSermon::make(testing::prepOf(notes, "", ""), pack);
}

TEST(PreparedSermon, AKoreanOutlineFieldByField) {
    const auto pack = outlinePack();
    // The pack is held in a local variable and passed by reference to its contents; outline()
    // supplies the prep that belongs to it.
    const PreparedSermon p = PreparedSermon::make(outline(), *pack);

    EXPECT_EQ(p.topic, "거듭남의 은혜");
    EXPECT_EQ(p.passages, (std::vector<std::string>{"요한복음 3:1-8", "로마서 8:1-2"}));
    // Asserted, not just expected: the indexing below would read past the end of a shorter list.
    ASSERT_EQ(p.termNotes.size(), 3u);
    EXPECT_EQ(p.termNotes[0].term, "거듭남");
    EXPECT_EQ(p.termNotes[0].note, "거듭남 = born again");
    EXPECT_EQ(p.termNotes[1].note, "바리새인 = Pharisee");
    EXPECT_EQ(p.termNotes[2].term, "칭의");
    EXPECT_EQ(p.termNotes[2].note, "칭의 = justification");
    EXPECT_EQ(p.points, (std::vector<std::string>{"1. 거듭나야 하나님 나라를 본다", "2. 물과 성령으로 나는 것",
                                                  "3. 바람처럼 임하시는 성령", "4. 오늘 우리의 거듭남"}));
    EXPECT_EQ(p.englishWords, (std::vector<std::string>{"Nicodemus", "born", "again", "Pharisee", "grace",
                                                        "justification", "Romans", "Spirit"}));
    // The order is part of the result: the three terms of the term notes, then three Korean words
    // found in the notes, then the eight English words. 3 + 3 + 8 gives the 14 terms of the
    // summary below.
    EXPECT_EQ(p.terms,
              (std::vector<std::string>{"거듭남", "바리새인", "칭의", "김은혜", "니고데모", "거듭나", "Nicodemus",
                                        "born", "again", "Pharisee", "grace", "justification", "Romans", "Spirit"}));

    // The verses follow the passages in order: eight from John 3:1-8 at indexes 0 to 7, then two
    // from Romans 8:1-2 at 8 and 9.
    ASSERT_EQ(p.verses.size(), 10u);
    EXPECT_EQ(p.verses[0],
              (PreparedVerse{"요한복음", 3, 1, "그런데 바리새인 중에 니고데모라 하는 사람이 있으니 유대인의 관원이라",
                             "Now there was a man of the Pharisees named Nicodemus, a ruler of the Jews."}));
    EXPECT_EQ(p.verses[7].reference(), "요한복음 3:8");
    EXPECT_EQ(p.verses[8],
              (PreparedVerse{"로마서", 8, 1, "그러므로 이제 그리스도 예수 안에 있는 자에게는 결코 정죄함이 없나니",
                             "There is therefore now no condemnation to those who are in Christ Jesus, who "
                             "don’t walk according to the flesh, but according to the Spirit."}));
    EXPECT_EQ(p.verses[9].korean,
              "이는 그리스도 예수 안에 있는 생명의 성령의 법이 죄와 사망의 법에서 너를 해방하였음이라");
    EXPECT_EQ(p.verses[9].english,
              "For the law of the Spirit of life in Christ Jesus made me free from the law of sin and of death.");

    EXPECT_TRUE(p.hasContent());
    // "English for 10" counts the verses that have an English text, and "3 translations" counts
    // the term notes.
    EXPECT_EQ(p.summary(),
              "topic “거듭남의 은혜”; passages 요한복음 3:1-8, 로마서 8:1-2; 10 verses (English for 10); 14 terms; "
              "3 translations; 4 points");
}

TEST(PreparedSermon, TopicFromTheLabelledTitleOrTheFirstLine) {
    // A labelled title wins over the first line even when it stands below it.
    EXPECT_EQ(prepared("\n  오늘의 말씀\n설교 제목: 은혜의 복음").topic, "은혜의 복음");
    // Without a title label the first line that is not blank is taken, trimmed; the passage label
    // after it is not mistaken for a title.
    EXPECT_EQ(prepared("  오늘의 말씀  \n본문: 요한복음 3:16").topic, "오늘의 말씀");
    const std::string longLine(130, 'a');
    // A first line of 130 characters is cut to 120, not refused.
    EXPECT_EQ(prepared(longLine).topic, std::string(120, 'a'));
    // Blank notes leave the topic unset. An empty string would not do, because a set topic counts
    // as content even when empty.
    EXPECT_EQ(prepared(" \n\t\n").topic, std::nullopt);
    // Markdown marks around the label, upper or lower case, a slash and a full-width colon must
    // all still be read as a title label.
    for (const char* line : {"**Title: Amazing Grace**", "## Title: Amazing Grace", "__Sermon Title / Amazing Grace__",
                             "*TITLE：Amazing Grace*"}) {
        // The line before the label matters: were the label missed, the topic would fall back to
        // "intro" and the check would fail.
        EXPECT_EQ(prepared(std::string("intro\n") + line).topic, "Amazing Grace") << line;
    }
    EXPECT_EQ(prepared("intro\nTitle:\nTitle: Grace").topic, "Grace");  // an empty value is no label
}

TEST(PreparedSermon, LabelledFields) {
    // Two titles and three preachers compete here. The first usable value of a field stays, so the
    // second title and John Smith are not taken.
    const auto labels =
        PreparedSermon::labeledFields({"제목: 첫 제목", "title: 둘째 제목", "본문: 요한복음 3:16", "Speaker: 김 목사님",
                                       "설교자: 박은혜 담임목사", "preacher: Pastor John Smith"});
    EXPECT_EQ(labels.title, "첫 제목");
    EXPECT_EQ(labels.passage, "요한복음 3:16");
    EXPECT_EQ(labels.preacher, "박은혜");  // "김" has one character and is passed over
    EXPECT_EQ(PreparedSermon::labeledFields({"설교: 가나다라마바사아자차카타파"}).preacher, std::nullopt);  // 13
    // The title of office is dropped in front of an English name, as it is behind a Korean one
    // above.
    EXPECT_EQ(PreparedSermon::labeledFields({"preacher: Pastor John Smith"}).preacher, "John Smith");
    // This label names a theme and does not fill the title.
    EXPECT_EQ(PreparedSermon::labeledFields({"주제: 은혜"}).title, std::nullopt);
}

TEST(PreparedSermon, TheLabelledPassageStandsInOnlyWithoutPastedPassages) {
    EXPECT_EQ(prepared("본문: 요한복음 3:16").passages, std::vector<std::string>{"요한복음 3:16"});
    // A passage pasted in either language replaces the labelled one and is not added to it. The
    // short book name 롬 is written out as 로마서 in the result.
    const auto withText =
        PreparedSermon::make(testing::prepOf("본문: 요한복음 3:16", "롬 8:28\n28 우리가 알거니와", ""), LanguagePack());
    EXPECT_EQ(withText.passages, std::vector<std::string>{"로마서 8:28"});
    // With only an English paste, the passage keeps its English book name.
    const auto english =
        PreparedSermon::make(testing::prepOf("본문: 요한복음 3:16", "", "Romans 8:28\n28 We know"), LanguagePack());
    EXPECT_EQ(english.passages, std::vector<std::string>{"Romans 8:28"});
}

TEST(PreparedSermon, TermNotes) {
    // No note means that the line must not be read as a term note at all.
    struct Case {
        std::string line;
        std::optional<std::pair<std::string, std::string>> note;
    };
    // The term on the left must be Korean, and exactly one separator may stand in the line.
    // Bullets are dropped, and both arrows come out as " = ". An empty note, one of 81 characters
    // and a term of 31 are refused whole, not cut.
    for (const Case& c : std::vector<Case>{
             Case{"은혜 = grace", std::pair{"은혜", "은혜 = grace"}},
             Case{"grace = 은혜", std::nullopt},
             Case{"a = b = c", std::nullopt},
             Case{"- 칭의 → justification", std::pair{"칭의", "칭의 = justification"}},
             Case{"• 성화=sanctification", std::pair{"성화", "성화 = sanctification"}},
             Case{"· 구속 -> redemption", std::pair{"구속", "구속 = redemption"}},
             Case{"은혜 =", std::nullopt},
             Case{"은혜 = " + std::string(81, 'x'), std::nullopt},
             Case{std::string("가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다") + " = x",
                  std::nullopt},  // 31
             Case{"믿음 → faith → trust", std::nullopt},
         }) {
        const auto note = PreparedSermon::termNote(c.line);
        // Stops the test on a mismatch, so the note and its expected pair are only read when both
        // exist.
        ASSERT_EQ(note.has_value(), c.note.has_value()) << c.line;
        if (note) {
            EXPECT_EQ(note->term, c.note->first);
            EXPECT_EQ(note->note, c.note->second);
        }
    }
}

TEST(PreparedSermon, Points) {
    struct Case {
        const char* line;
        std::optional<std::string> point;
    };
    // Digits, circled numbers and Korean ordinals all come out as "n. text", so 셋째: 사랑 gives "3.
    // 사랑". A space after the mark is not needed. Three digits, a number without text and a verse
    // reference such as 3:16 are no points.
    for (const Case& c : {Case{"1. 믿음", "1. 믿음"}, Case{"2) 소망", "2. 소망"}, Case{"셋째: 사랑", "3. 사랑"},
                          Case{"④ 순종", "4. 순종"}, Case{"여섯째/ 인내", "6. 인내"}, Case{"12.순종", "12. 순종"},
                          Case{"123. 순종", std::nullopt}, Case{"1.", std::nullopt}, Case{"둘째", std::nullopt},
                          Case{"3:16 말씀", std::nullopt}}) {
        EXPECT_EQ(PreparedSermon::point(c.line), c.point) << c.line;
    }
    // The limit applies to the text behind the number: 119 characters pass and 120 are refused,
    // though the prefix makes the whole line longer.
    EXPECT_EQ(PreparedSermon::point("1. " + std::string(119, 'x')).has_value(), true);
    EXPECT_EQ(PreparedSermon::point("1. " + std::string(120, 'x')).has_value(), false);

    std::string notes;
    // Thirteen valid points: the first twelve are kept and the thirteenth is dropped.
    for (int i = 1; i <= 13; ++i) notes += std::to_string(i) + ". 요점\n";
    const auto p = prepared(notes);
    ASSERT_EQ(p.points.size(), 12u);
    EXPECT_EQ(p.points.back(), "12. 요점");
}

TEST(PreparedSermon, EnglishWordsOfKoreanNotes) {
    // The second argument is the size of the vocabulary. Four of these twelve words are English,
    // few enough for the notes to count as Korean.
    EXPECT_EQ(PreparedSermon::findEnglishWords("로마서 말씀 Romans 은혜 grace 그리고 the 하나님의 사랑 is 큰 선물", 0),
              (std::vector<std::string>{"Romans", "grace"}));  // "the" is common, "is" too short
    EXPECT_TRUE(PreparedSermon::findEnglishWords("Grace and peace to you 은혜", 0).empty());  // mostly English
    EXPECT_EQ(PreparedSermon::findEnglishWords("은혜 Grace 평강 grace 사랑 GRACE 소망 믿음 기쁨", 0),
              std::vector<std::string>{"Grace"});  // first form stays
    // Song-section labels and cue lines are no notes.
    EXPECT_TRUE(
        PreparedSermon::findEnglishWords("Chorus x2\nVerse 2 (Korean)\n[Intro]\nTurnaround 2\n주님 은혜 사랑 찬양", 0)
            .empty());
    // At most 30 less the vocabulary's size.
    std::string many =
        "가 나 다 라 마 바 사 아 자 차 카 타 파 하 거 너 더 러 머 버 서 어 저 처 커 터 퍼 허 고 노 도 로 모 보 소 오 "
        "조 초 코 토 포 호 ";
    // The two loops add 26 and 10 different words: 36 candidates, more than the limit of 30, yet
    // fewer than the 42 Korean syllables before them, so the text still counts as Korean.
    for (char a = 'a'; a <= 'z'; ++a) many += std::string("word") + a + a + " ";
    for (char a = 'a'; a <= 'j'; ++a) many += std::string("term") + a + a + " ";
    EXPECT_EQ(PreparedSermon::findEnglishWords(many, 0).size(), 30u);
    EXPECT_EQ(PreparedSermon::findEnglishWords(many, 26).size(), 4u);
    EXPECT_TRUE(PreparedSermon::findEnglishWords(many, 30).empty());
    // A vocabulary beyond the limit must give no words; 30 less 40 must not turn into a negative
    // or wrapped count.
    EXPECT_TRUE(PreparedSermon::findEnglishWords(many, 40).empty());
}

// Notes pasted with long runs of blanks and tabs inside their lines (80 kB, one line of them
// holding a passage and song words among 80,000 characters), prepared whole: the long line is no
// song label, so its English words count.
TEST(PreparedSermon, NotesWithLongRunsOfBlanks) {
    const auto notes = testing::readFixture("hostile/sermon-reading/sermon-notes-blank-run.txt");
    const auto p = PreparedSermon::make(testing::prepOf(notes), LanguagePack());
    EXPECT_EQ(p.passages, std::vector<std::string>{"요한복음 3:16"});
    EXPECT_EQ(p.englishWords, (std::vector<std::string>{"John", "God", "loved", "world", "gave", "only", "Son"}));
    // The name 박소망 is found even with a default pack, and it stands before the English words.
    EXPECT_EQ(p.terms, (std::vector<std::string>{"박소망", "John", "God", "loved", "world", "gave", "only", "Son"}));
    EXPECT_TRUE(p.points.empty());
}

// A line that comes again counts again: a label each time it stands, a line of notes each time too.
TEST(PreparedSermon, EnglishWordsCountARepeatedLineEachTime) {
    // Were only the first Chorus passed over, the other two would count with grace as three
    // English words of five, and the list would come back empty.
    EXPECT_EQ(PreparedSermon::findEnglishWords("Chorus\nChorus\nChorus\n은혜 사랑 grace", 0),
              std::vector<std::string>{"grace"});
    // Three times two English words of twelve: half of them, so the notes are not mostly Korean.
    EXPECT_TRUE(
        PreparedSermon::findEnglishWords("grace mercy\n은혜 사랑 소망 믿음 기쁨 평강\ngrace mercy\ngrace mercy", 0)
            .empty());
}

TEST(SermonText, LinesBreakAtEachLineBreakAndNowhereElse) {
    using Lines = std::vector<std::string_view>;
    struct Case {
        std::string text;
        Lines lines;
    };
    // An empty text is one empty line, and a break at the very end leaves an empty last line. \r\n
    // is one break, but \n\r is two, with an empty line between them. The next line, paragraph and
    // line separators of Unicode break too. The last two long and short byte cases end in the
    // middle of a character, where the reader must not look past the end.
    const Case cases[] = {
        {"", {""}},
        {"a\nb\r\nc\rd", {"a", "b", "c", "d"}},
        {"a\n\rb", {"a", "", "b"}},
        {"은혜\xC2\x85평강\xE2\x80\xA8사랑\xE2\x80\xA9", {"은혜", "평강", "사랑", ""}},
        // Bytes that begin a break's bytes but are another character: no break.
        {"caf\xC3\xA9 \xC2\xA0 \xE2\x80\x94 \xE2\x80", {"caf\xC3\xA9 \xC2\xA0 \xE2\x80\x94 \xE2\x80"}},
        {"\xC2", {"\xC2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(sermontext::lines(c.text), c.lines) << c.text;
}

TEST(PreparedSermon, TheVocabularyOfThePackInUseLimitsTheEnglishWords) {
    // Thirty entries use up the whole allowance of English words: 30 less 30 leaves none.
    LanguagePackFile::Layer full;
    for (int i = 0; i < 30; ++i) full.vocabulary.push_back("용어" + std::to_string(i));
    const auto prep = testing::prepOf("로마서 말씀 Romans 은혜 grace 사랑", "", "");
    EXPECT_TRUE(PreparedSermon::make(prep, LanguagePack(), *packOf(full)).englishWords.empty());
    // The packs are swapped: the full one now belongs to the notes and the empty one is in use, so
    // both words come back. Only the third argument sets the limit.
    EXPECT_EQ(PreparedSermon::make(prep, *packOf(full), *packOf({})).englishWords,
              (std::vector<std::string>{"Romans", "grace"}));
    // The notes' own pack is the pack in use unless another is named.
    EXPECT_TRUE(PreparedSermon::make(prep, *packOf(full)).englishWords.empty());
}

TEST(PreparedSermon, TermsAreListedOnceAtTheirFirstPlace) {
    LanguagePackFile::Layer layer;
    // The first pattern finds 은혜 again after the term note has listed it, and adds only 성령. The
    // second also matches grace, which must still come last, as an English word and not as a name.
    layer.sermonNotes = {{"은혜|성령", "note"}, {"[A-Za-z]+", "Latin words are no names"}};
    const auto p = PreparedSermon::make(testing::prepOf("은혜 = grace\n성령의 은혜", "", ""), *packOf(layer));
    EXPECT_EQ(p.terms, (std::vector<std::string>{"은혜", "성령", "grace"}));
}

TEST(PreparedSermon, SummaryAndContent) {
    PreparedSermon p;
    EXPECT_FALSE(p.hasContent());
    EXPECT_EQ(p.summary(), "");
    // A verse without English: the summary then leaves out the "English for" part altogether.
    p.verses = {PreparedVerse{"요한복음", 3, 16, "하나님이", std::nullopt}};
    p.points = {"1. 믿음"};
    EXPECT_EQ(p.summary(), "1 verse; 1 point");
    EXPECT_TRUE(p.hasContent());
    p.terms = {"a", "b"};
    p.termNotes = {{"은혜", "은혜 = grace"}};
    EXPECT_EQ(p.summary(), "1 verse; 2 terms; 1 translation; 1 point");
    PreparedSermon words;
    words.englishWords = {"grace"};
    EXPECT_TRUE(words.hasContent());
    PreparedSermon titled;
    // Being set is what counts, not the length: an empty topic is still content.
    titled.topic = "";
    EXPECT_TRUE(titled.hasContent());
}

TEST(PreparedSermon, EqualityComparesTermNotesAsTexts) {
    PreparedSermon a;
    a.termNotes = {{"은혜", "은혜 = grace"}};
    PreparedSermon b = a;
    EXPECT_EQ(a, b);
    // The term is the same and only the note differs, which must be enough to make the two
    // unequal.
    b.termNotes = {{"은혜", "은혜 = mercy"}};
    EXPECT_NE(a, b);
    b = a;
    b.englishWords = {"grace"};
    EXPECT_NE(a, b);
    // Two separate runs over the same prep and pack must agree in full.
    EXPECT_EQ(PreparedSermon::make(outline(), *outlinePack()), PreparedSermon::make(outline(), *outlinePack()));
}

// Hostile pastes (the notes, the Korean and the English passages cut at form feeds), as the fuzz
// target reads them.
TEST(PreparedSermon, HostilePastes) {
    // The counts expected from one hostile file; the passages are compared as a whole list.
    struct Case {
        const char* file;
        std::size_t verses;
        std::size_t points;
        std::size_t termNotes;
        std::vector<std::string> passages;
    };
    // The points stop at twelve, but the term notes have no such limit: all 3000 are kept.
    for (const auto& c : {Case{"numbers-one-line", 1, 0, 0, {"요한복음 3:1"}},  // no number is a verse number
                          Case{"open-brackets", 1, 0, 0, {}},                   // no reference without its bracket
                          Case{"many-points-and-notes", 0, 12, 3000, {}}, Case{"long-line-no-breaks", 1, 0, 0, {}},
                          Case{"spaces-after-numbers", 1, 0, 0, {}}}) {
        const std::string bytes = testing::readFixture(std::string("hostile/sermon-outline/") + c.file);
        // A view into bytes, which must stay alive and unchanged while the parts are cut from it.
        std::string_view input = bytes;
        std::vector<std::string> parts;
        for (int i = 0; i < 2; ++i) {
            // Without a form feed, find gives npos: the part takes all that is left and the input
            // becomes empty, so the missing texts are empty and three parts still result.
            const std::size_t cut = input.find('\f');
            parts.emplace_back(input.substr(0, cut));
            input = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);
        }
        // Whatever follows the second form feed is the English text, further form feeds included.
        parts.emplace_back(input);
        const auto p = PreparedSermon::make(testing::prepOf(parts[0], parts[1], parts[2]), LanguagePack());
        EXPECT_EQ(p.verses.size(), c.verses) << c.file;
        EXPECT_EQ(p.points.size(), c.points) << c.file;
        EXPECT_EQ(p.termNotes.size(), c.termNotes) << c.file;
        EXPECT_EQ(p.passages, c.passages) << c.file;
        // The topic limit is counted in graphemes, not bytes, so Korean text gets the same length
        // as Latin.
        EXPECT_LE(text::graphemeCount(p.topic.value_or("")), 120u) << c.file;
    }
}

TEST(PreparedSermon, AnEmptyPrepGivesTheEmptyPreparedSermon) {
    EXPECT_EQ(PreparedSermon::make(SermonPrep{}, LanguagePack()), PreparedSermon{});
    // Texts of nothing but blanks and line breaks must equal a default PreparedSermon, with no
    // topic set and nothing added by the pack.
    EXPECT_EQ(PreparedSermon::make(testing::prepOf(" \n", "\n\n", " "), *outlinePack()), PreparedSermon{});
}

}  // namespace
}  // namespace cantavo
