// The words a line quotes against made-up verses whose syllable pairs give exact shares of the
// quote "가나다라마바사아자차카" (ten pairs, 가나 to 차카) or, for finer steps, of a twenty-pair one.
#include <gtest/gtest.h>

#include "HeardScriptureFixtures.h"

namespace cantavo {
namespace {

using testing::Recogniser;
using testing::VerseRow;
using Mention = HeardScripture::Mention;

// Neighbouring syllables make the pairs, so n syllables give n - 1 of them, and a verse's share is
// the number of these pairs it holds divided by their total. The syllables 하 and 허 serve as filler
// because they don't occur here.
constexpr const char* kQuote = "가나다라마바사아자차카";                          // ten pairs
constexpr const char* kLongQuote = "가나다라마바사아자차카타파하거너더러머버서";  // twenty pairs

// Marks a mention left for checking, so an expectation without the mark also proves that the
// recogniser was sure.
std::vector<std::string> references(const std::vector<Mention>& mentions) {
    std::vector<std::string> out;
    for (const auto& m : mentions) out.push_back(m.reference + (m.check ? " (check)" : ""));
    return out;
}

class QuotedVerses : public ::testing::Test {
protected:
    testing::TempFolder folder;
    int libraries = 0;

    // A new numbered folder for each library, because `writeBible` creates its table and would
    // fail on a file already written by the same test. The English Bible is left out, so the
    // made-up rows are the only verses to compare.
    Recogniser recogniser(const std::vector<VerseRow>& rows, bool queues) {
        return Recogniser(testing::sermonLibrary(folder / std::to_string(++libraries), rows, false), queues);
    }
};

TEST_F(QuotedVerses, AVerseTheLineQuotesClearlyTakesThePlaceOfTheOneHeard) {
    // Named John 3:16 holds 0.2 of the quote, 3:17 holds 0.6, and the next best 0.3.
    Recogniser r = recogniser(
        {{43, 3, 16, "가나다 타파하"}, {43, 3, 17, "가나다라마바사 하하"}, {43, 3, 18, "아자차카 허허"}}, false);
    // The reference itself isn't counted as quote, which leaves exactly the ten pairs of `kQuote`.
    auto mentions = r.hear(std::string("요한복음 3장 16절 ") + kQuote, 0);
    EXPECT_EQ(references(mentions), std::vector<std::string>{"요한복음 3:17"});
    EXPECT_EQ(r.lines().front(), "Bible Lookup: 요한복음 3:16 heard, the line quotes 요한복음 3:17");

    // With the next verse at 0.5 the lead is too small: the verse heard stays.
    Recogniser close = recogniser(
        {{43, 3, 16, "가나다 타파하"}, {43, 3, 17, "가나다라마바사 하하"}, {43, 3, 18, "바사아자차카 허허"}}, false);
    EXPECT_EQ(references(close.hear(std::string("요한복음 3장 16절 ") + kQuote, 0)),
              std::vector<std::string>{"요한복음 3:16"});
}

TEST_F(QuotedVerses, AQuoteTwoVersesHoldEquallyIsNotQueuedUnlessNamedJustBefore) {
    // 3:16 holds none of the ten pairs, while 3:17 holds 가나 to 마바 and 3:18 holds 마바 to 자차, five
    // each: a tie at 0.5.
    const std::vector<VerseRow> rows{
        {43, 3, 16, "카타 하하"}, {43, 3, 17, "가나다라마바"}, {43, 3, 18, "마바사아자차"}};
    Recogniser r = recogniser(rows, true);
    // Names the chapter alone, so the 16절 that follows is a bare verse with nothing but the quote
    // to confirm it.
    r.hear("요한복음 3장을 보겠습니다", 0);
    r.lines();
    EXPECT_TRUE(r.hear(std::string("16절 ") + kQuote, 5).empty());
    EXPECT_EQ(r.lines(), std::vector<std::string>{
                             "Bible Lookup: 요한복음 3:16 not shown: the quoted words agree with more than one verse"});

    Recogniser named = recogniser(rows, true);
    named.hear("요한복음 3장 16절입니다", 0);
    EXPECT_EQ(references(named.hear(std::string("16절 ") + kQuote, 5)), std::vector<std::string>{"요한복음 3:16"});

    // Here the full reference stands in the same line as the quote, which also outweighs the tie.
    Recogniser here = recogniser(rows, true);
    EXPECT_EQ(references(here.hear(std::string("요한복음 3장 16절 ") + kQuote, 0)),
              std::vector<std::string>{"요한복음 3:16"});
}

TEST_F(QuotedVerses, NamedVersesThatHoldTheQuoteNearlyAsWellAsAnyAreKept) {
    // Named 3:16 holds 0.4 of a twenty-pair quote; 3:17 and 3:18 hold 0.45 each.
    Recogniser r = recogniser(
        {{43, 3, 16, "가나다라마바사아자"}, {43, 3, 17, "카타파하거너더러머버"}, {43, 3, 18, "타파하거너더러머버서"}},
        true);
    r.hear("요한복음 3장을 보겠습니다", 0);
    // The two best verses tie again, but the named one is just 0.05 behind them, so it is queued
    // without a check mark.
    EXPECT_EQ(references(r.hear(std::string("16절 ") + kLongQuote, 5)), std::vector<std::string>{"요한복음 3:16"});
}

TEST_F(QuotedVerses, AnUnsureBookMovesToALoadedBookTheLineQuotes) {
    Recogniser r = recogniser({{43, 3, 16, "가나 하하"}, {62, 3, 16, kQuote}}, true);
    // Loads the passage of 요한일서, whose verse the later quote can then be compared with. The second
    // line makes 요한복음 the current book.
    r.hear("요한일서 3장 16절", 0);
    r.hear("요한복음 3장", 5);
    r.lines();
    // No book is named here. 요한복음 3:16 holds one pair of ten (0.1) and 요한일서 3:16 holds all ten
    // (1.0).
    EXPECT_EQ(references(r.hear(std::string("3장 16절 ") + kQuote, 10)), std::vector<std::string>{"요한일서 3:16"});
    EXPECT_EQ(r.lines(), std::vector<std::string>{"Bible Lookup: 요한복음 3:16 heard, the line quotes 요한일서 3:16"});
}

TEST_F(QuotedVerses, RankingOrdersEqualSharesByChapterThenVerse) {
    Recogniser r = recogniser(
        {{43, 2, 5, "가나다 하하"}, {43, 1, 9, "라마바 하하"}, {43, 1, 3, "사아자 하하"}, {43, 3, 1, kQuote}}, false);
    // Nothing has been heard yet: `rank` reads the whole book and needs no loaded passage. The
    // rows are written out of order, so the order of the result comes from the ranking.
    auto ranked = r.bible->rank(43, HeardScripture::quotePairs(kQuote));
    EXPECT_EQ(ranked, (std::vector<HeardScripture::ScoredVerse>{{3, 1, 1.0}, {1, 3, 0.2}, {1, 9, 0.2}, {2, 5, 0.2}}));
    EXPECT_TRUE(r.bible->rank(43, {}).empty());
    EXPECT_TRUE(r.bible->rank(1, HeardScripture::quotePairs(kQuote)).empty());
}

TEST_F(QuotedVerses, AQuoteOfFewerThanThreePairsIsNoEvidence) {
    Recogniser r = recogniser({{43, 3, 16, "하하 호호"}, {43, 3, 17, "가나다"}}, false);
    SpokenReference john{{43}, 3, VerseRange{16, 16}, true, false};
    // 가나다 gives two pairs. 3:17 holds both and 3:16 neither, yet the reference comes back
    // unchanged.
    EXPECT_EQ(r.bible->resolveQuote("요한복음 3장 16절 가나다", john, {}, std::nullopt),
              HeardScripture::QuoteDecision{john});
}

}  // namespace
}  // namespace cantavo
