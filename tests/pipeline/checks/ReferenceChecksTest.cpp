/*
 * Compares Korean source lines with translated captions and pins down when a Bible reference in a
 * caption was added, changed or invented, and how it is put right. The tests build up from number
 * readers to book lookups, then to the checks that combine both, and last to repairs and caption
 * clean-up. Static calls work on text alone, while those that need book names go through one
 * shared instance built from the book table. Larger sets of cases are tables of rows, with one
 * call and one comparison per row. The final test feeds hostile texts through the same calls.
 */
#include "pipeline/checks/ReferenceChecks.h"

#include <gtest/gtest.h>

#include "core/Regex.h"
#include "core/Text.h"
#include "language/KoreanNumerals.h"
#include "pipeline/translation/StandardEngine.h"
#include "support/HostileTexts.h"

namespace cantavo {
namespace {

using Numbers = std::set<std::int64_t>;
using Lines = std::vector<std::string>;
// The target language for nearly all cases; the few that pass another language expect the check or
// repair to leave the caption alone.
constexpr auto kEnglish = TargetLanguage::english;

// Built on first use and then shared by the tests. It is const and a function-local static, so no
// test can alter what the next one sees.
const ReferenceChecks& checks() {
    static const ReferenceChecks instance(ReferenceChecks::bibleBooks());
    return instance;
}

TEST(ReferenceNumbers, Readers) {
    // The first x matches with an empty group, which gives no number instead of a zero or an
    // error.
    EXPECT_EQ(ReferenceChecks::numbers("x 12x 7x", "(\\d*)x"), (Numbers{12, 7}));
    // Twenty nines do not fit into 64 bits, so that match is dropped and the 3 before it is still
    // returned.
    EXPECT_EQ(ReferenceChecks::numbers("3장 99999999999999999999장", "(\\d+)\\s?장"), Numbers{3});
    // Digits of other scripts do not read as a decimal number.
    EXPECT_EQ(ReferenceChecks::numbers("３장", "(\\d+)장"), Numbers{});
    // A pattern that does not compile, and below it one without a group to read from, both give an
    // empty set and do not throw.
    EXPECT_EQ(ReferenceChecks::numbers("3장", "(\\d+"), Numbers{});
    EXPECT_EQ(ReferenceChecks::numbers("3장", "\\d+"), Numbers{});

    // The ordered reader keeps repeats and the order of speech, so 16 appears twice. White space
    // between number and unit is allowed, as in "이십 절".
    EXPECT_EQ(ReferenceChecks::hangulNumbersOrdered("십육절 이십 절 십육절 구절", "절"),
              (std::vector<std::int64_t>{16, 20, 16, 9}));
    // The same words read into a set: the second 16 disappears and order is lost.
    EXPECT_EQ(ReferenceChecks::hangulNumbers("십육절 이십 절 십육절", "절"), (Numbers{16, 20}));
    // Not after another syllable, and only words that read as a number.
    EXPECT_EQ(ReferenceChecks::hangulNumbers("천사장 삼십삼장 구구장", "장"), Numbers{33});
    // Digits and spoken numbers land in one list. Unlike the ordered Hangul reader it drops
    // repeats: "16절" and "십육절" are the same verse, so 16 is listed once, at its first place.
    EXPECT_EQ(ReferenceChecks::orderedUnitNumbers("18절 그리고 16절 또 십육절 이십절", "절"),
              (std::vector<std::int64_t>{18, 16, 20}));

    // Spoken numbers count like digits.
    EXPECT_EQ(ReferenceChecks::chapters("삼장 십육절"), Numbers{3});
    // "십육" is ten and six, read as one number and not as two.
    EXPECT_EQ(ReferenceChecks::verses("삼장 십육절"), Numbers{16});
    EXPECT_EQ(ReferenceChecks::chapters("3장 16절"), Numbers{3});
    EXPECT_EQ(ReferenceChecks::verses("3장 16절"), Numbers{16});
}

// The numbers of source lines are read by a scan of their own; it must find what the patterns that
// define them find, on any text. Texts are made of pieces chosen to meet at every edge: digits of
// several scripts, number syllables, units, every kind of white space and line break, other syllables.
TEST(ReferenceNumbers, ScansAgreeWithThePatterns) {
    // The zero-width space is here because it looks like white space but is not matched as such,
    // and the lone \xff byte makes some texts invalid UTF-8. Scan and pattern must agree on those
    // as well.
    const std::vector<std::string> pieces = {
        "3",    "16",     "0",      "007",    "１",     "٣",      "삼", "십",   "육", "이", "백", "일",   "구",
        "오",   "장",     "절",     "정",     "차",     "편",     " ",  "  ",   "\t", "\n", "\r", "\r\n", "\x0B",
        "\x0C", "\u0085", "\u00A0", "\u2028", "\u3000", "\u200B", "가", "요한", "천", "a",  ".",  ":",    "\xff"};
    // A spoken number may not follow another Hangul syllable and must be followed by a unit, white
    // space or the end of the text. So "삼장" gives 삼, while "가삼장" gives nothing.
    const Regex spokenNumber("(?<![가-힣])([일이삼사오육칠팔구십백]{1,5})(?=\\s?[장절정차]|\\s|$)");
    // With a fixed seed each run makes the same texts, so a failing round can be repeated.
    std::uint32_t seed = 17;
    // A linear congruential generator; the unsigned arithmetic wraps at 32 bits, which is well
    // defined.
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // The top four bits give 0 to 15 pieces, so the empty text is tried too.
        const int count = static_cast<int>(next() >> 28);
        // The lowest bits of such a generator repeat after short cycles, so they are shifted out
        // before the remainder is taken.
        for (int i = 0; i < count; ++i) text += pieces[(next() >> 8) % pieces.size()];
        SCOPED_TRACE(text);

        // The expected set is put together from the two slower pattern readers, digits first and
        // then spoken numbers. A number said both ways stays a single entry.
        auto chapters = ReferenceChecks::numbers(text, "(\\d+)\\s?장");
        chapters.merge(ReferenceChecks::hangulNumbers(text, "장"));
        ASSERT_EQ(ReferenceChecks::chapters(text), chapters);
        auto verses = ReferenceChecks::numbers(text, "(\\d+)\\s?절");
        verses.merge(ReferenceChecks::hangulNumbers(text, "절"));
        ASSERT_EQ(ReferenceChecks::verses(text), verses);

        // Here a bare number counts as well: digits need no unit, and a spoken number may end at
        // white space or at the end of the text.
        auto all = ReferenceChecks::numbers(text, "(\\d+)");
        for (const auto& match : spokenNumber.allMatches(text)) {
            // The pattern accepts any run of numeral syllables, even one that forms no number, so
            // matches without a value are skipped.
            if (auto value = KoreanNumerals::value(match.text(1))) all.insert(*value);
        }
        ASSERT_EQ(ReferenceChecks::lineNumbers(text), all);
    }
}

// Covers Korean and English spellings, and chapters given by unit, by word or after the name. A
// chapter must match as a whole number: 3 is found neither in "13장" nor in "John 33". An English
// name must start a word but may run on, so "Johnny" counts and "DeJohn" does not. For Psalms the
// unit 편 stands in for the name.
TEST(ReferenceBooks, Mentions) {
    struct Row {
        std::string book;
        // Without a chapter the name alone is enough; with one, name and chapter must both be
        // found.
        std::optional<std::string> chapter;
        std::string text;
        bool mentioned;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"John", std::nullopt, "요한복음 3장 16절", true},
        {"John", "3", "요한복음 3장 16절", true},
        {"John", "3", "요한복음 13장", false},
        {"John", "3", "요한복음의 chapter 3", true},
        {"John", "3", "John 3:16", true},
        {"John", "3", "John 33", false},
        {"John", std::nullopt, "Johnny", true},
        {"John", std::nullopt, "DeJohn", false},
        {"Psalms", "23", "시편 23편", true},
        {"Psalms", "23", "오늘 23편", true},
        {"Psalms", "23", "123편", false},
        {"Psalms", std::nullopt, "23편 말씀", true},
        {"Psalms", std::nullopt, "Psalms", true},
        {"Song", std::nullopt, "Song of Songs", true},
        {"Song", std::nullopt, "아가서", true},
        {"Song", std::nullopt, "a song", false},
        {"Isaiah", std::nullopt, "아이제이야", true},
        // A name outside the table is looked for in English.
        {"Enoch", "5", "Enoch 5", true},
        {"Enoch", "5", "에녹 5", false},
    };
    // clang-format on
    for (const auto& row : rows) {
        // The message prints "-" for a row without a chapter, so a failure shows which kind of row
        // it was.
        EXPECT_EQ(checks().mentions(row.book, row.chapter, row.text), row.mentioned)
            << row.book << " " << row.chapter.value_or("-") << " in " << row.text;
    }
}

// Pins the size and start of the table that the other book tests rely on. Adding or removing a
// book changes these counts, and they must then be updated together.
TEST(ReferenceBooks, TakenFromTheBookTable) {
    const auto books = ReferenceChecks::bibleBooks();
    EXPECT_EQ(books.spellings.size(), 56u);
    EXPECT_EQ(books.spellings.front().first, "Genesis");
    EXPECT_EQ(books.namedOnly.size(), 24u);
    // A volume name must be a complete word: "Corinthians" passes, "Samuels" does not.
    EXPECT_TRUE(books.startsWithVolumeName("Corinthians says"));
    EXPECT_FALSE(books.startsWithVolumeName("Samuels"));
    // The volume is read from the spoken numeral in the Korean title, here 삼 for 3.
    EXPECT_EQ(books.volumesNamed("요한 삼서"), std::set<int>{3});
}

// Looks for books that the caption cites with a chapter while the source does not name them.
TEST(ReferenceBooks, UnnamedBooks) {
    const auto found = checks().unnamedBooks("Psalm 23 and Song of Solomon 2 and John chapter 3", "오늘", {}, {});
    // Stops here on a wrong count, since the lines below index into the result.
    ASSERT_EQ(found.size(), 3u);
    // The match covers the eight characters of "Psalm 23" from the start of the caption, and the
    // book is reported under its table name "Psalms", not as the caption spells it.
    EXPECT_EQ(found[0], (ReferenceChecks::BookMatch{0, 8, "Psalms", "23"}));
    EXPECT_EQ(found[1].book, "Song");
    EXPECT_EQ(found[1].chapter, "2");
    EXPECT_EQ(found[2].book, "John");
    EXPECT_EQ(found[2].chapter, "3");
    EXPECT_TRUE(checks().unnamedBooks("John 3:16 says", "요한복음 3장 16절", {}, {}).empty());
    // Names that begin alike are told apart.
    const auto alike = checks().unnamedBooks("Judges 5, Jude 3, Jonah 2, Job 38 and Joel 2:28", "", {}, {});
    // Only the names are collected, in caption order, to show that no short name such as Jude or
    // Job swallows part of a longer or similar one.
    std::vector<std::string> books;
    for (const auto& match : alike) books.push_back(match.book);
    EXPECT_EQ(books, (std::vector<std::string>{"Judges", "Jude", "Jonah", "Job", "Joel"}));
    // A name without a chapter is not reported, as it may be a person.
    EXPECT_TRUE(checks().unnamedBooks("John says so", "", {}, {}).empty());
}

TEST(ReferenceChecks, AddedBookName) {
    // The speaker gives chapter and verse but no book, so "John" in the caption must be justified
    // by the lines before.
    const std::string source = "3장 16절 말씀을 보면";
    const std::string caption = "Looking at John 3:16";
    // The two kinds of earlier speech weigh differently. In the context only the last two lines
    // count, and there the name is enough. In the earlier lines John 3 is accepted only when the
    // same chapter was named with it, so "요한복음 5장" does not help.
    struct Row {
        std::string name;
        Lines context;
        Lines earlier;
        bool adds;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"nobody named John", {}, {}, true},
        {"the last context line names John", {"그래서", "요한복음을 읽겠습니다"}, {}, false},
        {"the line before it names John", {"요한복음을 읽겠습니다", "그래서"}, {}, false},
        {"an older context line names John", {"요한복음을 읽겠습니다", "그래서", "그리고"}, {}, true},
        {"an earlier line names John with chapter 3", {}, {"오늘", "요한복음 3장"}, false},
        {"an earlier line names John with another chapter", {}, {"요한복음 5장"}, true},
    };
    // clang-format on
    for (const auto& row : rows) {
        // The row name is printed on failure, because caption and source are the same for each
        // row.
        EXPECT_EQ(checks().addsBookName(caption, source, kEnglish, row.context, row.earlier), row.adds) << row.name;
    }
    EXPECT_FALSE(checks().addsBookName("John 3:16 says", "요한복음 3장 16절", kEnglish, {}, {}));
    // The identical caption is accepted for a Spanish target: the check applies to English
    // captions and not to this one.
    EXPECT_FALSE(checks().addsBookName(caption, source, TargetLanguage::spanish, {}, {}));

    // "the book of ..." and the names that always name a book count anywhere in the caption.
    EXPECT_TRUE(checks().addsBookName("The book of Isaiah, chapter 3", source, kEnglish, {}, {}));
    EXPECT_FALSE(checks().addsBookName("The book of Isaiah, chapter 3", "이사야 3장", kEnglish, {}, {}));
    // For the "book of" form an earlier line that gives the name without a chapter is enough.
    EXPECT_FALSE(checks().addsBookName("The book of Isaiah, chapter 3", source, kEnglish, {}, {"이사야서"}));
    EXPECT_TRUE(checks().addsBookName("As Isaiah said", "오늘 말씀", kEnglish, {}, {}));
    EXPECT_FALSE(checks().addsBookName("As Isaiah said", "오늘 말씀", kEnglish, {"이사야가 말한 대로"}, {}));
    // Mark is also a person's name, so without a chapter or "the book of" it does not count as a
    // book, whereas Isaiah above does.
    EXPECT_FALSE(checks().addsBookName("As Mark said", "오늘 말씀", kEnglish, {}, {}));
    EXPECT_TRUE(checks().addsBookName("the book of Ruth tells us", "오늘 말씀", kEnglish, {}, {}));
    // "Song" is no book name on its own.
    EXPECT_FALSE(checks().addsBookName("the book of Song", "오늘 말씀", kEnglish, {}, {}));
}

TEST(ReferenceChecks, ChangedReference) {
    // The numbers of the caption's reference are held against those of the source and of its last
    // two context lines. In the row with "십팔 그리고" the context supplies 18, so "verses 16 to 18" is
    // accepted. With three context lines the 18 is third from the end, no longer counts, and the
    // same caption is a change.
    struct Row {
        std::string source;
        std::string caption;
        Lines context;
        bool changes;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"요한복음 3장 16절", "John 3:16 says", {}, false},
        {"16절 말씀", "verse 17", {}, true},
        {"16절 말씀", "verse 16", {}, false},
        // The chapter was dropped and the verse kept.
        {"3장 16절", "verse 16", {}, true},
        {"3장 16절", "chapter 3, verse 16", {}, false},
        // No reference numbers spoken: nothing to disagree with.
        {"오늘 말씀을 보면", "John 3:16", {}, false},
        {"오늘 말씀을 보면 12가지", "verse 17", {}, false},
        // Spoken numbers count like digits, in the line and in the last two context lines.
        {"요한복음 삼장 십육절", "John 3:16", {}, false},
        {"16절 말씀", "verses 16 to 18", {"십팔 그리고"}, false},
        {"16절 말씀", "verses 16 to 18", {"18", "그리고", "그래서"}, true},
        {"3장 16절", "English words without numbers", {}, false},
    };
    // clang-format on
    for (const auto& row : rows) {
        // A caption without any numbers passes even when the source has a reference; leaving it
        // out entirely is not treated as a change.
        EXPECT_EQ(checks().changesReference(row.caption, row.source, kEnglish, row.context), row.changes)
            << row.source << " -> " << row.caption;
    }
    // 17 against 16 would be a change in English, but a Korean target is not checked.
    EXPECT_FALSE(checks().changesReference("verse 17", "16절 말씀", TargetLanguage::korean, {}));
}

TEST(ReferenceRepair, SpokenReferenceText) {
    // The caller passes the numbers already read, and the source serves to recover their order.
    // The sets are sorted, so for "3장 18절과 16절" only the source can tell that 18 came first. More
    // than one chapter, or several verses without a chapter, cannot be put into one phrase and
    // give no text.
    struct Row {
        std::string source;
        Numbers chapters;
        Numbers verses;
        std::optional<std::string> text;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"3장", {3}, {}, "chapter 3"},
        {"3장 16절", {3}, {16}, "chapter 3, verse 16"},
        {"3장 16절부터 18절까지", {3}, {16, 18}, "chapter 3, verses 16 through 18"},
        // First and last as said, else the smallest and the largest.
        {"3장 18절과 16절", {3}, {16, 18}, "chapter 3, verses 18 through 16"},
        {"", {3}, {16, 17, 18}, "chapter 3, verses 16 through 18"},
        {"16절", {}, {16}, "verse 16"},
        {"3장 4장", {3, 4}, {}, std::nullopt},
        {"16절 18절", {}, {16, 18}, std::nullopt},
        {"", {}, {}, std::nullopt},
    };
    // clang-format on
    for (const auto& row : rows) {
        EXPECT_EQ(ReferenceChecks::spokenReferenceText(row.source, row.chapters, row.verses), row.text) << row.source;
    }
}

TEST(ReferenceRepair, RestoreReference) {
    // Each book reference that nobody spoke is replaced by the whole spoken reference. Thus "John
    // 3:16-18 and Luke 2" ends up with the same phrase twice, once for each match. When the spoken
    // numbers cannot form one phrase, the caption is returned unchanged.
    struct Row {
        std::string source;
        std::string caption;
        Lines context;
        std::string restored;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"3장 16절 말씀을 보면", "Looking at John 3:16", {}, "Looking at chapter 3, verse 16"},
        {"3장 16절", "John 3, verses 16 through 18 says", {}, "chapter 3, verse 16 says"},
        {"3장 16절부터 18절까지", "Read John 3:16-18 and Luke 2", {},
         "Read chapter 3, verses 16 through 18 and chapter 3, verses 16 through 18"},
        // A named book stays.
        {"요한복음 3장 16절", "John 3:16 says", {}, "John 3:16 says"},
        {"3장 16절", "John 3:16 says", {"요한복음을 보세요"}, "John 3:16 says"},
        // "the book of Isaiah, " before a chapter goes when nobody named Isaiah.
        {"3장 16절", "The book of Isaiah, chapter 3, verse 16", {}, "chapter 3, verse 16"},
        {"이사야 3장 16절", "The book of Isaiah, chapter 3, verse 16", {}, "The book of Isaiah, chapter 3, verse 16"},
        // A changed chapter and verse written alone is put back when it is the only one.
        {"3장 16절", "In 3:17 we read", {}, "In 3:16 we read"},
        {"3장 16절", "In 3:17 and 4:2 we read", {}, "In 3:17 and 4:2 we read"},
        // Two chapters, or two verses without a chapter: left as it is.
        {"3장과 4장", "Looking at John 3", {}, "Looking at John 3"},
        {"16절과 18절", "Looking at John 3:16", {}, "Looking at John 3:16"},
        {"오늘 말씀", "Looking at John 3:16", {}, "Looking at John 3:16"},
    };
    // clang-format on
    for (const auto& row : rows) {
        // The earlier lines are empty throughout, so only source and context can justify a book
        // name here.
        EXPECT_EQ(checks().restoreReference(row.caption, row.source, kEnglish, row.context, {}), row.restored)
            << row.caption;
    }
    EXPECT_EQ(checks().restoreReference("Looking at John 3:16", "3장 16절", TargetLanguage::japanese, {}, {}),
              "Looking at John 3:16");
}

// A leading number is cut when it looks like a printed verse number that the speaker did not say.
// It stays when it belongs to a book title, such as "2 Corinthians", or when the source has it.
// For "3:16" the source must cover both parts: with only "3장" spoken, the 16 is unsupported and
// the whole prefix goes.
TEST(StandardCaptions, WithoutVerseNumber) {
    struct Row {
        std::string caption;
        std::string source;
        std::string kept;
        bool removed;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"2 Corinthians says", "말씀에", "2 Corinthians says", false},
        {"1 Samuel tells", "말씀에", "1 Samuel tells", false},
        {"2 Book of Kings", "말씀에", "2 Book of Kings", false},
        // The speaker named the first volume in Korean.
        {"1 He said to them", "사무엘 상 말씀에", "1 He said to them", false},
        {"1 He said to them", "말씀에", "He said to them", true},
        {"16 Jesus wept", "16절 말씀", "16 Jesus wept", false},
        {"16 Jesus wept", "말씀", "Jesus wept", true},
        {"16. For God so loved", "하나님이", "For God so loved", true},
        {"3:16 For God so loved", "하나님이", "For God so loved", true},
        {"3:16 For God so loved", "3장 16절", "3:16 For God so loved", false},
        {"3：16 For God so loved", "3장", "For God so loved", true},
        // Leading zeros make no difference.
        {"3 He said", "03장", "3 He said", false},
        {"003 He said", "3장", "003 He said", false},
        // Never before a lower-case word, never with more than three digits.
        {"16 jesus wept", "말씀", "16 jesus wept", false},
        {"1000 Jesus wept", "말씀", "1000 Jesus wept", false},
        {"  16  하나님이", "말씀", "하나님이", true},
    };
    // clang-format on
    for (const auto& row : rows) {
        // Text and flag are compared together, so a cut that is not reported, or a report without
        // a cut, fails.
        EXPECT_EQ(checks().withoutVerseNumber(row.caption, row.source),
                  (ReferenceChecks::VerseNumberCut{row.kept, row.removed}))
            << row.caption;
    }
}

TEST(StandardCaptions, InventedVerse) {
    // The suspicious form is a divine speaker addressing a named person: "said to me" and "God
    // loves Moses" do not fit it. A Korean dative in the source, such as 에게, 한테 or 께, shows that
    // someone was addressed and clears the caption. A source holding the same sentence clears it
    // too.
    struct Row {
        std::string caption;
        std::string source;
        bool invents;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"The Lord said to Moses", "오늘 말씀", true},
        {"And the LORD spoke unto Moses", "오늘 말씀", true},
        {"The Lord said to Moses", "모세에게 말씀하셨습니다", false},
        {"The Lord said to Moses", "모세한테 말씀하셨습니다", false},
        {"The Lord said to Moses", "하나님께 기도합니다", false},
        // 함께 and 께서 are no dative.
        {"The Lord said to Moses", "함께 모였습니다", true},
        {"The Lord said to Moses", "하나님께서 말씀하셨습니다", true},
        {"The Lord said to me", "오늘 말씀", false},
        {"God loves Moses", "오늘 말씀", false},
        {"Dios dijo a Moisés", "오늘", true},
        {"主は모세に言われた", "오늘", true},
        {"耶和华对摩西说", "오늘", true},
        {"The Lord said to Moses", "The Lord said to Moses", false},
    };
    // clang-format on
    for (const auto& row : rows) {
        EXPECT_EQ(ReferenceChecks::inventsVerse(row.caption, row.source), row.invents) << row.caption;
    }
}

TEST(StandardCaptions, Sentences) {
    // The mark stays with its sentence, the white space between sentences is dropped, and a last
    // piece without a mark still counts.
    EXPECT_EQ(ReferenceChecks::sentences("하나. 둘!  셋"), (Lines{"하나.", "둘!", "셋"}));
    // The point in "1.5" is not followed by white space, so it ends nothing.
    EXPECT_EQ(ReferenceChecks::sentences("1.5 배입니다"), (Lines{"1.5 배입니다"}));
    EXPECT_EQ(ReferenceChecks::sentences("왜요?\n\n 그래서.\t"), (Lines{"왜요?", "그래서."}));
    EXPECT_EQ(ReferenceChecks::sentences("  "), Lines{});
}

TEST(StandardCaptions, Unescaped) {
    // Entities are decoded once only: "&amp;quot;" becomes "&quot;" and not a quotation mark.
    // Stray spaces around an apostrophe inside a contraction are removed, so "don &apos; t"
    // becomes "don't". Unknown entities stay as written.
    struct Row {
        std::string text;
        std::string unescaped;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"God is love", "God is love"},
        {"it &#039;s", "it's"},
        {"don &apos; t", "don't"},
        {"we &#39;ll go", "we'll go"},
        {"&apos;Amen&apos;", "'Amen'"},
        {"&amp;quot;", "&quot;"},
        {"&amp;lt;", "&lt;"},
        {"R&amp;B &lt;b&gt; &quot;hi&#34; a&nbsp;b", "R&B <b> \"hi\" a b"},
        {"&unknown;", "&unknown;"},
    };
    // clang-format on
    for (const auto& row : rows) EXPECT_EQ(StandardEngine::unescaped(row.text), row.unescaped) << row.text;
}

// On arbitrary text the exact answer often does not matter. What must hold is that each call
// returns, that text results are valid UTF-8, and that a caption equal to its source is not
// accused of anything.
TEST(ReferenceChecksHostile, DefinedAnswersOnAnyText) {
    for (const auto& hostile : testing::hostileTexts()) {
        SCOPED_TRACE(hostile.name);
        const std::string& text = hostile.text;
        const Lines lines = {text, text};
        // The result is ignored; the call only has to finish without throwing. The same goes for
        // the last two calls of the loop.
        checks().addsBookName(text, text, kEnglish, lines, lines);
        // A caption that says what the speaker said changes no reference.
        EXPECT_FALSE(checks().changesReference(text, text, kEnglish, lines));
        EXPECT_TRUE(text::isValidUtf8(checks().restoreReference(text, text, kEnglish, lines, lines)));
        EXPECT_TRUE(text::isValidUtf8(checks().restoreReference(text, "3장 16절", kEnglish, {}, {})));
        // With an empty source no number counts as spoken, so a leading number has nothing to
        // protect it.
        const auto cut = checks().withoutVerseNumber(text, "");
        EXPECT_TRUE(text::isValidUtf8(cut.caption));
        EXPECT_FALSE(ReferenceChecks::inventsVerse(text, text));
        for (const auto& sentence : ReferenceChecks::sentences(text)) EXPECT_TRUE(text::isValidUtf8(sentence));
        EXPECT_TRUE(text::isValidUtf8(StandardEngine::unescaped(text)));
        ReferenceChecks::chapters(text);
        checks().mentions("John", "3", text);
    }
    // The invalid byte becomes the replacement character U+FFFD, and the entity after it is still
    // decoded.
    EXPECT_EQ(StandardEngine::unescaped("\xff&amp;"), "\xEF\xBF\xBD&");
    // Invalid bytes are replaced even when nothing is cut. The 16 stays because what follows it is
    // not a capital letter but the replaced byte.
    EXPECT_EQ(checks().withoutVerseNumber("16 \xff Jesus", "").caption, "16 \xEF\xBF\xBD Jesus");
}

}  // namespace
}  // namespace cantavo
