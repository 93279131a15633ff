#include "scripture/VerseMatching.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/BuiltInPack.h"

namespace cantavo {
namespace {

// The chapter counts of the pack carried in the executable, with which the lines are read.
const BibleBooks::ChapterCounts& kCounts = testing::builtInPack()->chapterCounts;

PreparedVerse verse(std::string book, int chapter, int number, std::string korean,
                    std::optional<std::string> english = std::nullopt) {
    return PreparedVerse{std::move(book), chapter, number, std::move(korean), std::move(english)};
}

// John 3:16-18 as a pasted passage gives them (Korean Revised Version).
std::vector<PreparedVerse> john3() {
    return {
        verse("요한복음", 3, 16,
              "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 저를 믿는 자마다 멸망치 않고 영생을 얻게 하려 "
              "하심이니라",
              "For God so loved the world, that he gave his one and only Son."),
        verse("요한복음", 3, 17,
              "하나님이 그 아들을 세상에 보내신 것은 세상을 심판하려 하심이 아니요 저로 말미암아 세상이 구원을 받게 "
              "하려 하심이라",
              "For God didn't send his Son into the world to judge the world."),
        verse("요한복음", 3, 18,
              "저를 믿는 자는 심판을 받지 아니하는 것이요 믿지 아니하는 자는 하나님의 독생자의 이름을 믿지 아니하므로 "
              "벌써 심판을 받은 것이니라"),
    };
}

VerseMatch matchOf(std::vector<PreparedVerse> verses, bool whole = false, TextSpan span = {}) {
    VerseMatch out;
    out.verses = std::move(verses);
    out.whole = whole;
    out.span = span;
    return out;
}

// A text's character pairs as sorted texts.
std::vector<std::string> texts(const CharacterPairs& pairs) {
    std::vector<std::string> out;
    for (auto pair : pairs) out.push_back(Scripture::pairText(pair));
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> units) {
    std::sort(units.begin(), units.end());
    return units;
}

TEST(VerseMatch, ContentCharacterPairs) {
    EXPECT_EQ(texts(Scripture::bigrams("하나님이, 세상을!")), sorted({"하나", "나님", "님이", "이세", "세상", "상을"}));
    EXPECT_EQ(texts(Scripture::bigrams("ab C1")), sorted({"ab", "bC", "C1"}));  // case kept, digits count
    EXPECT_EQ(texts(Scripture::bigrams("하하하하하하")), sorted({"하하"}));     // repeated pairs count once
    EXPECT_TRUE(Scripture::bigrams("가").empty());
    EXPECT_TRUE(Scripture::bigrams(" . , ").empty());
}

TEST(VerseMatch, WordPairs) {
    EXPECT_EQ(Scripture::wordPairs("don't-be"), (WordPairs{"dont be"}));
    EXPECT_EQ(Scripture::wordPairs("God so loved"), sorted({"god so", "so loved"}));
}

TEST(VerseMatch, References) {
    EXPECT_EQ(john3()[0].reference(), "요한복음 3:16");
    EXPECT_EQ(verse("사도신경", 0, 1, "").reference(), "사도신경");
    EXPECT_EQ(verse("", 3, 16, "").reference(), "");

    VerseMatch run = matchOf({john3()[0], john3()[1], john3()[2]});
    EXPECT_EQ(run.reference(), "요한복음 3:16-18");
    EXPECT_EQ(run.korean(), john3()[0].korean + " " + john3()[1].korean + " " + john3()[2].korean);
    EXPECT_EQ(run.english(), std::nullopt);  // 3:18 has no English
    VerseMatch two = matchOf({john3()[0], john3()[1]});
    EXPECT_EQ(two.english(), *john3()[0].english + " " + *john3()[1].english);
    EXPECT_EQ(matchOf({verse("주기도문", 0, 3, "")}).reference(), "주기도문");
    EXPECT_EQ(VerseMatch{}.reference(), "");
}

TEST(VerseMatch, SpanDescriptionsInStepsOfFive) {
    struct Case {
        double start, end;
        const char* text;
    };
    for (const Case& c :
         {Case{0.0, 0.03, "about the first 10% of it"}, Case{0.0, 0.42, "about the first 40% of it"},
          Case{0.31, 0.62, "about 30%–60% of it, in the middle"}, Case{0.4, 0.98, "from about 40% of it to the end"}}) {
        VerseMatch m;
        m.span = {c.start, c.end};
        EXPECT_EQ(m.spanDescription(), c.text) << c.start << "..." << c.end;
    }
}

// The best run among candidates of fixed scores: one verse per chapter, so every candidate is one
// verse. The line has 100 units; a candidate holds `common` of them in a set of `size` units.
std::optional<RunScore> bestOf(const std::vector<std::pair<int, int>>& candidates) {
    std::vector<PreparedVerse> verses;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        verses.push_back(verse("요한복음", static_cast<int>(i) + 1, 1, ""));
    return Scripture::bestRun(100, verses, [&](std::size_t first, std::size_t) {
        return std::pair<std::size_t, std::size_t>(candidates[first].first, candidates[first].second);
    });
}

using Scores = std::pair<std::size_t, std::size_t>;

TEST(VerseMatch, BestRunPrefersPrecisionThenRecall) {
    // Best 0.90 / 0.95 (90 of 95 units); later candidates:
    struct Case {
        std::pair<int, int> later;
        std::size_t winner;
    };
    for (const Case& c : {Case{{91, 182}, 0},    // 0.91 / 0.50: precision not 0.02 higher, recall lower
                          Case{{93, 1000}, 1},   // 0.93: more than 0.02 higher, whatever its recall
                          Case{{89, 92}, 1}}) {  // 0.89 / 0.97: within 0.02, higher recall
        const auto best = bestOf({{90, 95}, c.later});
        ASSERT_TRUE(best);
        EXPECT_EQ(best->first, c.winner) << c.later.first << "/" << c.later.second;
    }
    const auto best = bestOf({{90, 95}});
    EXPECT_DOUBLE_EQ(best->precision, 0.90);
    EXPECT_DOUBLE_EQ(best->recall, 90.0 / 95.0);
    EXPECT_FALSE(Scripture::bestRun(0, john3(), [](std::size_t, std::size_t) { return Scores{}; }));
    EXPECT_FALSE(Scripture::bestRun(3, {}, [](std::size_t, std::size_t) { return Scores{}; }));
}

TEST(VerseMatch, RunsStayWithinOneChapterOfConsecutiveVerses) {
    const std::vector<PreparedVerse> verses = {
        verse("요한복음", 3, 15, ""), verse("요한복음", 3, 16, ""), verse("요한복음", 3, 17, ""),
        verse("요한복음", 3, 18, ""), verse("요한복음", 4, 19, ""),  // another chapter
        verse("요한복음", 4, 21, ""),                                // not consecutive
        verse("로마서", 4, 22, ""),                                  // another book
    };
    std::vector<std::pair<std::size_t, std::size_t>> examined;
    Scripture::bestRun(5, verses, [&](std::size_t first, std::size_t last) {
        examined.emplace_back(first, last);
        return Scores{};
    });
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {1, 3},
                                                                       {2, 2}, {2, 3}, {3, 3}, {4, 4}, {5, 5}, {6, 6}};
    EXPECT_EQ(examined, expected);
}

TEST(VerseMatch, SixDistinctPairsAreTheLeastALineMatchesWith) {
    const std::vector<PreparedVerse> verses = {verse("요한복음", 3, 16, "하나님이 세상을 이처럼")};
    EXPECT_FALSE(Scripture::match("하나님이 세상", verses, 0.6, nullptr, true, kCounts));   // five pairs
    EXPECT_TRUE(Scripture::match("하나님이 세상을", verses, 0.6, nullptr, true, kCounts));  // six
    EXPECT_FALSE(Scripture::match("하하하하하하하하하하", {verse("", 0, 1, "하하하하하하하하하하")}, 0.1, nullptr, true,
                                  kCounts));
}

TEST(VerseMatch, WholeAndPartialReadings) {
    const auto verses = john3();
    // The whole verse, misheard here and there.
    auto whole = Scripture::match(
        "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 저를 믿는 자마다 멸망치 않고 영생을 얻게 하려 "
        "하심이니라",
        verses, 0.6, nullptr, true, kCounts);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->whole);
    EXPECT_EQ(whole->reference(), "요한복음 3:16");
    EXPECT_EQ(whole->span, TextSpan{});
    EXPECT_EQ(whole->source, std::nullopt);

    // Two verses read on one line form one run.
    auto both = Scripture::match(verses[0].korean + " " + verses[1].korean, verses, 0.6, nullptr, true, kCounts);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->reference(), "요한복음 3:16-17");
    EXPECT_TRUE(both->whole);

    // The first half of a verse: a partial reading with its span.
    auto half =
        Scripture::match("하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니", verses, 0.6, nullptr, true, kCounts);
    ASSERT_TRUE(half);
    EXPECT_FALSE(half->whole);
    EXPECT_EQ(half->span.lower, 0.0);
    EXPECT_NEAR(half->span.upper, 0.45, 0.05);
    EXPECT_EQ(half->spanDescription(), "about the first 45% of it");

    // With coverage off, precision and recall of 0.7 make it whole whatever the span.
    const std::vector<PreparedVerse> one = {verse("시편", 23, 1, "여호와는 나의 목자시니 내가 부족함이 없으리로다")};
    auto part = Scripture::match("여호와는 나의 목자시니 내가 부족함이", one, 0.6, nullptr, true, kCounts);
    ASSERT_TRUE(part);
    EXPECT_GE(part->recall, 0.7);
    EXPECT_FALSE(part->whole);
    auto uncovered = Scripture::match("여호와는 나의 목자시니 내가 부족함이", one, 0.6, nullptr, false, kCounts);
    ASSERT_TRUE(uncovered);
    EXPECT_TRUE(uncovered->whole);
}

TEST(VerseMatch, AReadingThatStopsBeforeTheClosingAmenIsWhole) {
    const std::vector<PreparedVerse> amen = {
        verse("주기도문", 0, 8, "대개 나라와 권세와 영광이 아버지께 영원히 있사옵나이다 아멘.")};
    auto m =
        Scripture::match("대개 나라와 권세와 영광이 아버지께 영원히 있사옵나이다", amen, 0.6, nullptr, true, kCounts);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->whole);

    const std::vector<PreparedVerse> more = {
        verse("주기도문", 0, 8, "대개 나라와 권세와 영광이 아버지께 영원히 있사옵나이다 그리고 더")};
    auto partial =
        Scripture::match("대개 나라와 권세와 영광이 아버지께 영원히 있사옵나이다", more, 0.6, nullptr, true, kCounts);
    ASSERT_TRUE(partial);
    EXPECT_FALSE(partial->whole);
    EXPECT_EQ(partial->span.lower, 0.0);
    EXPECT_LT(partial->span.upper, 0.9);
}

TEST(VerseMatch, APrayerThatClosesLikeAVerseIsNoReading) {
    const std::string prayer = "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 감사하옵고 원합니다";
    const std::vector<PreparedVerse> plain = {john3()[0]};
    EXPECT_FALSE(Scripture::match(prayer, plain, 0.4, nullptr, true, kCounts));
    // ...unless the verse ends with amen, ends as a prayer itself, or the line names the verse.
    auto withAmen = plain;
    withAmen[0].korean += " 아멘";
    EXPECT_TRUE(Scripture::match(prayer, withAmen, 0.4, nullptr, true, kCounts));
    auto praying = plain;
    praying[0].korean += " 원합니다";
    EXPECT_TRUE(Scripture::match(prayer, praying, 0.4, nullptr, true, kCounts));
    EXPECT_TRUE(Scripture::match("요한복음 3장 16절 " + prayer, plain, 0.4, nullptr, true, kCounts));
}

TEST(VerseMatch, LeastPrecision) {
    // Twenty pairs in the line, thirteen of them in the verse's units: precision 0.65.
    const std::string line = "가나다라마바사아자차카타파하거너더러머버서";
    const CharacterPairs heard = Scripture::bigrams(line);
    ASSERT_EQ(heard.size(), 20u);
    const CharacterPairs shared = Scripture::bigrams("가나다라마바사아자차카타파하");
    ASSERT_EQ(shared.size(), 13u);
    const std::vector<CharacterPairs> pairs = {shared};
    const std::vector<PreparedVerse> verses = {verse("", 0, 1, "")};
    auto m = Scripture::match(line, verses, 0.6, &pairs, true, kCounts);
    ASSERT_TRUE(m);
    EXPECT_DOUBLE_EQ(m->precision, 0.65);
    EXPECT_DOUBLE_EQ(m->recall, 1.0);
    EXPECT_FALSE(Scripture::match(line, verses, 0.75, &pairs, true, kCounts));
}

TEST(VerseMatch, SpanOfAHeardLine) {
    const std::string text = "가나다라마바사아자차카";  // 11 characters, 10 pairs
    EXPECT_EQ(Scripture::span("가나다라마바", text), (TextSpan{0.0, 0.5}));
    EXPECT_EQ(Scripture::span("마바사아", text), (TextSpan{0.4, 0.7}));
    EXPECT_EQ(Scripture::span("타파하", text), TextSpan{});  // no pair in common
    EXPECT_EQ(Scripture::span("가", text), TextSpan{});
    EXPECT_EQ(Scripture::span("가나다", "가"), TextSpan{});
}

TEST(VerseMatch, SliceKeepsWholeWords) {
    const std::string text = "하나님이 세상을 이처럼 사랑하사";  // 15 content characters, g = 14
    EXPECT_EQ(Scripture::slice(text, 0.0, 1.0), text);
    // The end falls inside 이처럼: that word is left out.
    EXPECT_EQ(Scripture::slice(text, 0.0, 8.5 / 14.0), "하나님이 세상을");
    // The start falls inside 세상을: the word is taken whole.
    EXPECT_EQ(Scripture::slice(text, 5.0 / 14.0, 1.0), "세상을 이처럼 사랑하사");
    EXPECT_EQ(Scripture::slice("  가.  ", 0.3, 0.6), "가.");
    EXPECT_EQ(Scripture::slice(text, -3.0, 7.0), text);  // fractions outside 0...1 are clamped
}

TEST(VerseMatch, AmenTail) {
    const std::string text = "영원히 있사옵나이다 아멘.";
    EXPECT_TRUE(Scripture::uncoveredTailIsAmen(text, 1.0));
    EXPECT_TRUE(Scripture::uncoveredTailIsAmen(text, 9.0 / 10.0));
    EXPECT_FALSE(Scripture::uncoveredTailIsAmen(text, 0.5));
    EXPECT_FALSE(Scripture::uncoveredTailIsAmen("영원히 있사옵나이다 그리고", 9.0 / 11.0));
}

TEST(VerseMatch, HeardTail) {
    struct Case {
        const char* matched;
        const char* heard;
        const char* result;
    };
    for (const Case& c : {
             Case{"하나님이 세상을 사랑하사", "하나님이 세상을 사랑하사 그래서 우리는",
                  "하나님이 세상을 사랑하사 그래서 우리는"},
             Case{"하나님이 세상을 사랑하사", "하나님이 세상을 사랑하사", "하나님이 세상을 사랑하사"},
             Case{"하나님이 세상을 사랑하사", "하나님이 세상을", "하나님이 세상을 사랑하사"},  // ends within
             Case{"하나님이 세상을 사랑하사", "우리 모두 함께", "하나님이 세상을 사랑하사"},   // no first character
             Case{"하나님이 세상을 사랑하사", "하나님 세상을 사랑하사 아멘",
                  "하나님이 세상을 사랑하사 아멘"},  // one missing
             Case{"하나님이 세상을 사랑하사", "하나님이 세상을 사량하사 아멘",
                  "하나님이 세상을 사랑하사 아멘"},  // one misheard
             Case{"하나님이 세상을 사랑하사", "음 하나님이 세상을 사랑하사, 그 사랑",
                  "하나님이 세상을 사랑하사 그 사랑"},
             Case{"", "하나님", ""},
         }) {
        EXPECT_EQ(Scripture::withHeardTail(c.matched, c.heard), c.result) << c.heard;
    }
}

TEST(VerseMatch, ReadingTextOfAMatch) {
    const auto verses = john3();
    // A whole reading is captioned in the verse's wording alone.
    VerseMatch whole = matchOf({verses[0]}, true);
    EXPECT_EQ(Scripture::readingText(whole, whole.korean(),
                                     "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 저를 믿는 자마다 멸망치 "
                                     "않고 영생을 얻게 하려 하심이니라 아멘"),
              verses[0].korean);
    // A partial one by the part it covers, with what the line says after it.
    VerseMatch half = matchOf({verses[0]}, false, {0.0, 0.45});
    EXPECT_EQ(Scripture::readingText(half, half.korean(), "하나님이 세상을 이처럼 사량하사 독생자를 주셨으니 그러므로"),
              "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 그러므로");
    // A part inside one run of letters holds no whole word of the wording: the heard line stays.
    VerseMatch run =
        matchOf({verse("요한복음", 3, 16, "하나님이세상을이처럼사랑하사독생자를주셨으니")}, false, {0.2, 0.6});
    EXPECT_EQ(Scripture::readingText(run, run.korean(), "세상을 이처럼 사량하사"), "세상을 이처럼 사량하사");
}

}  // namespace
}  // namespace cantavo
