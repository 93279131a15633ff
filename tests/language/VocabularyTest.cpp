/*
 * Checks how free text, saved settings and a sermon's terms are reduced to vocabulary terms. The
 * packs hold an exact number of terms named pack0, pack1 and so on, so a test can set how much
 * room is left under the limit of 30 and also name a term the pack already has.
 */
#include "language/Vocabulary.h"

#include <gtest/gtest.h>

#include "PackFixtures.h"
#include "core/Settings.h"

namespace cantavo {
namespace {

std::shared_ptr<const LanguagePack> packWithVocabulary(std::size_t count) {
    auto contents = testing::sampleContents();
    contents.layers[0].vocabulary.clear();
    for (std::size_t i = 0; i < count; ++i) contents.layers[0].vocabulary.push_back("pack" + std::to_string(i));
    return testing::makePack(contents);
}

// Uses the three separators in turn: numberedTerms(1, 3) gives term1, a comma, term2, a line
// break, term3 and a semicolon.
std::string numberedTerms(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "term" + std::to_string(i) + (i % 3 == 0 ? ";" : i % 3 == 1 ? "," : "\n");
    return text;
}

TEST(Vocabulary, ExtrasSplitTrimAndDropRepeats) {
    const auto pack = packWithVocabulary(2);
    EXPECT_EQ(Vocabulary::extras(" 은혜교회 , Grace Church;\n\n은혜교회 ,pack1, 김목사 \r\n; ", *pack),
              (std::vector<std::string>{"은혜교회", "Grace Church", "김목사"}));
    EXPECT_TRUE(Vocabulary::extras("", *pack).empty());
    EXPECT_TRUE(Vocabulary::extras(" ,; \n", *pack).empty());
}

TEST(Vocabulary, ExtrasKeepAtMostThirtyMinusThePackVocabulary) {
    {
        const auto pack = packWithVocabulary(0);
        auto terms = Vocabulary::extras(numberedTerms(1, 40), *pack);
        ASSERT_EQ(terms.size(), 30u);
        EXPECT_EQ(terms.front(), "term1");
        EXPECT_EQ(terms.back(), "term30");
    }
    {
        const auto pack = packWithVocabulary(12);
        auto terms = Vocabulary::extras(numberedTerms(1, 40), *pack);
        ASSERT_EQ(terms.size(), 18u);
        EXPECT_EQ(terms.back(), "term18");
    }
    {
        // The first 30 pieces are taken before the pack's terms are dropped: a pack term among them
        // does not let a 31st piece in.
        const auto pack = packWithVocabulary(2);
        // The first 30 pieces are pack0 and term1 to term29. Dropping pack0 leaves 29, and the
        // room of 30 - 2 = 28 then cuts term29.
        auto terms = Vocabulary::extras("pack0," + numberedTerms(1, 40), *pack);
        ASSERT_EQ(terms.size(), 28u);
        EXPECT_EQ(terms.front(), "term1");
        EXPECT_EQ(terms.back(), "term28");
    }
    {
        const auto pack = packWithVocabulary(30);
        EXPECT_TRUE(Vocabulary::extras("term1", *pack).empty());
    }
    {
        // One pack term over the limit: 30 - 31 must count as no room and not wrap round to a huge
        // unsigned size.
        const auto pack = packWithVocabulary(31);
        EXPECT_TRUE(Vocabulary::extras("term1", *pack).empty());
    }
}

TEST(Vocabulary, SavedExtrasPreferTheNewKey) {
    auto settings = Settings::inMemory();
    EXPECT_EQ(Vocabulary::savedExtras(*settings), "");

    settings->setStringList("vocabulary", {"하나님", "은혜교회", "성령", "Pastor Kim"});
    EXPECT_EQ(Vocabulary::savedExtras(*settings), "은혜교회, Pastor Kim");

    settings->setString("vocabulary", "예수님, 새벽기도 ,아멘, 김 집사");
    EXPECT_EQ(Vocabulary::savedExtras(*settings), "새벽기도, 김 집사");

    // A stored empty string is a choice of no extras, so it must not fall back to the terms still
    // saved under "vocabulary".
    settings->setString("extraVocabulary", "");
    EXPECT_EQ(Vocabulary::savedExtras(*settings), "");
    settings->setString("extraVocabulary", "A, B");
    EXPECT_EQ(Vocabulary::savedExtras(*settings), "A, B");
}

TEST(Vocabulary, SermonTermsAreThoseThePackLacks) {
    const auto pack = packWithVocabulary(3);
    // 칭의 is given twice and stays twice: unlike extras(), this keeps repeats.
    EXPECT_EQ(Vocabulary::sermonTerms({"pack1", "칭의", "pack2", "성화", "칭의"}, *pack),
              (std::vector<std::string>{"칭의", "성화", "칭의"}));
    EXPECT_TRUE(Vocabulary::sermonTerms({}, *pack).empty());
}

}  // namespace
}  // namespace cantavo
