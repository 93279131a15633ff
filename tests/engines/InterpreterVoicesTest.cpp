// Interpreter voices over synthetic speaker embeddings: two voices as two directions.
#include <cmath>

#include <gtest/gtest.h>

#include "engines/InterpreterVoices.h"

namespace cantavo {
namespace {

using Voice = InterpreterVoices::Voice;

// One second of audio whose first sample chooses the embedding: 1 the preacher's voice, 2 the
// interpreter's, 3 a voice between them, 0 an all-zero embedding.
std::vector<float> stretch(float voice, double seconds = 1.0) {
    std::vector<float> audio(static_cast<std::size_t>(seconds * 16000), 0);
    audio[0] = voice;
    return audio;
}

std::vector<float> embedding(const std::vector<float>& audio) {
    switch (static_cast<int>(audio[0])) {
        case 1: return {1, 0.1f, 0};
        case 2: return {0, 0.1f, 1};
        case 3: return {1, 0.1f, 1};
        default: return {0, 0, 0};
    }
}

InterpreterVoices voices() { return InterpreterVoices(embedding); }

void learnSix(InterpreterVoices& judge, int interpreterEnglish) {
    for (int i = 0; i < 3; ++i) judge.learn(stretch(1), false);
    for (int i = 0; i < 3; ++i) judge.learn(stretch(2), i < interpreterEnglish);
}

TEST(InterpreterVoices, TellsTheVoicesApartAfterSixStretches) {
    auto judge = voices();
    for (int i = 0; i < 3; ++i) judge.learn(stretch(1), false);
    for (int i = 0; i < 2; ++i) judge.learn(stretch(2), true);
    EXPECT_FALSE(judge.isReady());
    EXPECT_EQ(judge.voice(stretch(2)), std::nullopt);
    EXPECT_EQ(judge.counts().notReady, 1);
    judge.learn(stretch(2), true);
    EXPECT_TRUE(judge.isReady());
    EXPECT_EQ(judge.voice(stretch(2)), Voice::interpreter);
    EXPECT_EQ(judge.voice(stretch(1)), Voice::preacher);
    EXPECT_EQ(judge.voice(stretch(3)), std::nullopt);  // equally near both
    const auto counts = judge.counts();
    EXPECT_EQ(counts.learned, 6);
    EXPECT_EQ(counts.english, 3);
    EXPECT_EQ(counts.unsure, 1);
    EXPECT_EQ(
        judge.summary(),
        "voices: learned 6 stretches (3 English), 0 empty; asked: 1 preacher, 1 interpreter, 1 unsure, 1 before ready; "
        "voices 0.99 apart");
}

TEST(InterpreterVoices, StaysUndecidedWhenTheLanguagesDoNotTellTheVoicesApart) {
    auto twoEnglish = voices();
    learnSix(twoEnglish, 2);
    EXPECT_FALSE(twoEnglish.isReady());
    EXPECT_TRUE(twoEnglish.summary().ends_with("; never told apart"));

    // Equal interpreter-language shares in both clusters.
    auto equal = voices();
    for (int i = 0; i < 3; ++i) equal.learn(stretch(1), i < 2);
    for (int i = 0; i < 3; ++i) equal.learn(stretch(2), i < 2);
    EXPECT_FALSE(equal.isReady());
}

TEST(InterpreterVoices, ShortStretchesAndSilentEmbeddingsAreNotLearned) {
    auto judge = voices();
    judge.learn(stretch(1, 0.99), false);
    EXPECT_EQ(judge.voice(stretch(1, 0.99)), std::nullopt);
    EXPECT_EQ(judge.counts(), InterpreterVoices::Counts{});
    judge.learn(stretch(0), true);
    EXPECT_EQ(judge.counts().empty, 1);
    EXPECT_EQ(judge.voice(stretch(0)), std::nullopt);  // before the fit a question counts as not ready
    EXPECT_EQ(judge.counts().notReady, 1);
    learnSix(judge, 3);
    EXPECT_EQ(judge.voice(stretch(0)), std::nullopt);
    EXPECT_EQ(judge.counts().empty, 2);
}

TEST(InterpreterVoices, TooAlikeCentroidsAreNoVoices) {
    // Two groups at an angle: cosine of the centroids just above and just below 0.85.
    for (auto [cosine, ready] : std::vector<std::pair<float, bool>>{{0.86f, false}, {0.849f, true}}) {
        const float angle = std::acos(cosine);
        std::vector<InterpreterVoices::Stretch> stretches;
        for (int i = 0; i < 3; ++i) stretches.push_back({{1, 0}, false});
        for (int i = 0; i < 3; ++i) stretches.push_back({{std::cos(angle), std::sin(angle)}, true});
        EXPECT_EQ(InterpreterVoices::fit(stretches).has_value(), ready) << cosine;
    }
}

TEST(InterpreterVoices, TheCentroidsAreThoseOfExactlyTenRounds) {
    // Eighty stretches of the preacher at angle 0 and one of the interpreter at 2.4 rad, with a chain
    // of English stretches placed so that every round of the clustering takes one more of them into
    // the interpreter's group up to the eleventh round: the centroids after 9, 10 and 11 rounds all
    // differ. The expected directions were computed apart from this code, in double precision.
    std::vector<InterpreterVoices::Stretch> stretches(80, {{1, 0}, false});
    for (float angle : {2.4f, 1.23f, 0.9375f, 0.7766f, 0.6749f, 0.6045f, 0.5525f, 0.5123f, 0.4802f, 0.4538f, 0.4317f,
                        0.4127f, 0.9683f}) {
        stretches.push_back({{std::cos(angle), std::sin(angle)}, true});
    }
    struct Round {
        int rounds;
        float interpreter[2];
        float preacher[2];
    };
    // clang-format off
    const Round after[] = {
        {9, {0.651357f, 0.758771f}, {0.999884f, 0.015204f}},
        {10, {0.681980f, 0.731371f}, {0.999950f, 0.010015f}},
        {11, {0.707732f, 0.706481f}, {0.999988f, 0.004957f}},
    };
    // clang-format on
    const auto fitted = InterpreterVoices::fit(stretches);
    ASSERT_TRUE(fitted.has_value());
    ASSERT_EQ(fitted->interpreter.size(), 2u);
    for (const auto& a : after) {
        const bool near = std::abs(fitted->interpreter[0] - a.interpreter[0]) < 1e-4f &&
                          std::abs(fitted->interpreter[1] - a.interpreter[1]) < 1e-4f &&
                          std::abs(fitted->preacher[0] - a.preacher[0]) < 1e-4f &&
                          std::abs(fitted->preacher[1] - a.preacher[1]) < 1e-4f;
        EXPECT_EQ(near, a.rounds == InterpreterVoices::kRounds) << a.rounds << " rounds";
    }
    EXPECT_EQ(InterpreterVoices::kRounds, 10);
}

TEST(InterpreterVoices, KeepsTheLastThreeHundredStretches) {
    // The interpreter's third English stretch is the first learned: the 301st stretch drops it, and
    // with two left the interpreter cannot be told apart any more.
    auto judge = voices();
    judge.learn(stretch(2), true);
    for (int i = 0; i < 297; ++i) judge.learn(stretch(1), false);
    for (int i = 0; i < 2; ++i) judge.learn(stretch(2), true);
    EXPECT_TRUE(judge.isReady());
    judge.learn(stretch(1), false);
    EXPECT_FALSE(judge.isReady());
    EXPECT_EQ(judge.counts().learned, 301);
}

TEST(InterpreterVoices, MeansAndCosines) {
    EXPECT_EQ(InterpreterVoices::mean({}), std::vector<float>{});
    EXPECT_EQ(InterpreterVoices::mean({{3, 0}, {0, 0}}), (std::vector<float>{1, 0}));
    EXPECT_EQ(InterpreterVoices::mean({{0, 0}}), (std::vector<float>{0, 0}));
    EXPECT_EQ(InterpreterVoices::cosine({1, 0}, {1, 0, 0}), 0);
    EXPECT_EQ(InterpreterVoices::cosine({}, {}), 0);
    EXPECT_EQ(InterpreterVoices::cosine({0, 0}, {1, 0}), 0);
    EXPECT_FLOAT_EQ(InterpreterVoices::cosine({1, 1}, {1, 0}), std::sqrt(0.5f));
}

TEST(InterpreterVoices, AnswersTheJudgeInterfaceWithoutTurns) {
    auto judge = voices();
    judge.heard(std::vector<float>(24000));
    EXPECT_EQ(judge.position(), 1.5);
    SpeakerJudge& asJudge = judge;
    EXPECT_EQ(asJudge.turns(0, 10), std::nullopt);
    EXPECT_FALSE(asJudge.isClean({0, 1, 0}));
    EXPECT_EQ(asJudge.language(0), std::nullopt);
}

}  // namespace
}  // namespace cantavo
