// This computer's standard engine: Apertium for English to Spanish and Spanish to English, and a
// clear error naming the pair for every other line.
#include <gtest/gtest.h>

#include "pipeline/translation/CaptionTranslator.h"
#include "pipeline/translation/StandardEngine.h"
#include "pipeline/translation/TranslatorFixtures.h"

namespace cantavo {
namespace {

TEST(StandardEngineApertium, PairsWithoutAnEngineNameThePair) {
    const auto engine = StandardEngine::apertium();
    EXPECT_EQ(engine.name, "T1");
    struct Row {
        std::string text;
        TargetLanguage target;
        std::string message;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"좋은 아침입니다", TargetLanguage::english, "No translation engine on this computer for Korean to English"},
        {"좋은 아침입니다", TargetLanguage::spanish, "No translation engine on this computer for Korean to Spanish"},
        {"Good morning", TargetLanguage::korean, "No translation engine on this computer for English to Korean"},
        {"Good morning", TargetLanguage::portuguese,
         "No translation engine on this computer for English to Portuguese"},
    };
    // clang-format on
    for (const auto& row : rows) {
        try {
            engine.translate(row.text, row.target);
            ADD_FAILURE() << row.message;
        } catch (const StandardEngine::NoEngine& error) {
            EXPECT_EQ(error.description(), row.message);
        }
    }
}

// The caption translator over the real engine: an English sermon line gets its Spanish caption.
TEST(StandardEngineApertium, TranslatorCaptionsEnglishInSpanish) {
    CaptionTranslator translator(StandardEngine::apertium(), std::nullopt, TranslationEngine::standard,
                                 testing::builtInPack(), testing::testChecks());
    const auto result =
        translator.translate("The church prays for the world.", SourceLanguage::english, TargetLanguage::spanish, 1);
    EXPECT_EQ(result.text, "La iglesia ruega para el mundo.");
    EXPECT_EQ(result.engine, "T1");
    const auto back =
        translator.translate("La iglesia reza por el mundo.", SourceLanguage::english, TargetLanguage::english, 2);
    ASSERT_TRUE(back.text);
    EXPECT_NE(back.text->find("church"), std::string::npos) << *back.text;
}

}  // namespace
}  // namespace cantavo
