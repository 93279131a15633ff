// The streaming recognizer's adapter over a scripted streaming model.
#include <gtest/gtest.h>

#include "engines/NemotronRecognizer.h"
#include "support/ScriptedRecognizer.h"

namespace cantavo {
namespace {

using testing::ScriptedStream;
using testing::ScriptedStreamingModel;

// Runs NemotronRecognizer over a scripted model that notes how its sessions were opened and
// replays fixed transcripts. The first two tests look at what the adapter passes down, namely the
// language and the boosted terms. The other two look at what it makes of the results: a push hands
// one of these silent blocks to the session and answers with one text or none, and finalize picks
// one text from those left at the end.
std::vector<float> block() { return std::vector<float>(1600, 0.0f); }

TEST(NemotronRecognizer, BoostsEveryTermOrNothing) {
    // No streams are scripted because these sessions get no audio; the model's record of openings
    // is enough, and it remains after the returned sessions are dropped.
    auto model = std::make_shared<ScriptedStreamingModel>(std::vector<ScriptedStream>{});
    NemotronRecognizer recognizer(model);
    recognizer.openSession("en-US", {});
    recognizer.openSession("ko", {"Nebuchadnezzar"});
    recognizer.openSession("auto", {"Holy Spirit", "Ephesians"});
    auto opened = model->opened();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].language, "en-US");
    // Without terms no boosting is passed at all, rather than one with an empty list of terms.
    EXPECT_EQ(opened[0].boosting, std::nullopt);
    EXPECT_EQ(opened[1].language, "ko");
    EXPECT_EQ(opened[1].boosting, (WordBoosting{{{"Nebuchadnezzar", 0.75f}}, 1.0f, 2.0f}));
    // Each term gets the same weight of 0.75, and the two other numbers do not change with the
    // count of terms.
    EXPECT_EQ(opened[2].boosting, (WordBoosting{{{"Holy Spirit", 0.75f}, {"Ephesians", 0.75f}}, 1.0f, 2.0f}));
}

TEST(NemotronRecognizer, InterpreterSourcesOpenAutoAndEnglishSessions) {
    auto model = std::make_shared<ScriptedStreamingModel>(std::vector<ScriptedStream>{});
    NemotronRecognizer recognizer(model);
    EXPECT_TRUE(recognizer.streamsPartials());
    // The caller gives just the terms; the adapter chooses the language, "auto" here and "en-US"
    // for the English variant.
    recognizer.openInterpreterSession({"amen"});
    recognizer.openEnglishInterpreterSession({"amen"});
    auto opened = model->opened();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].language, "auto");
    EXPECT_EQ(opened[1].language, "en-US");
    EXPECT_EQ(opened[1].boosting, (WordBoosting{{{"amen", 0.75f}}, 1.0f, 2.0f}));
}

TEST(NemotronRecognizer, PushAnswersTheLastPartialOfTheBlock) {
    auto model = std::make_shared<ScriptedStreamingModel>(
        std::vector<ScriptedStream>{{{{{"in", false}}, {}, {{"in the", false}, {"in the beginning", false}}}, {}}});
    NemotronRecognizer recognizer(model);
    auto session = recognizer.openSession("en-US", {});
    EXPECT_EQ(session->push(block()), "in");
    EXPECT_EQ(session->push(block()), std::nullopt);
    // The third block yields two partials, "in the" and then "in the beginning"; the later one
    // replaces the earlier, so only it is returned.
    EXPECT_EQ(session->push(block()), "in the beginning");
    // The script covers three blocks, so a fourth push has no result. Like the second, it answers
    // nothing and does not repeat the last text.
    EXPECT_EQ(session->push(block()), std::nullopt);
}

// The last result marked final wins, even when a partial follows it: with "in" and "in the
// beginning" final and then a partial "was", the answer is "in the beginning". With no final
// result the last partial is used, and with no results there is no text.
TEST(NemotronRecognizer, FinalizePrefersTheLastFinalResult) {
    // clang-format off
    const std::pair<std::vector<PartialTranscript>, std::optional<std::string>> cases[] = {
        {{}, std::nullopt},
        {{{"in the beginning", false}}, "in the beginning"},
        {{{"in the", false}, {"in the beginning", false}}, "in the beginning"},
        {{{"in the beginning", true}, {"was", false}}, "in the beginning"},
        {{{"in", true}, {"in the beginning", true}, {"was", false}}, "in the beginning"},
        {{{"", true}}, ""},
    };
    // clang-format on
    for (const auto& [results, expected] : cases) {
        // Nothing is scripted for pushes; the results sit in the second part of the stream, which
        // is replayed by finalize.
        auto model = std::make_shared<ScriptedStreamingModel>(std::vector<ScriptedStream>{{{}, results}});
        NemotronRecognizer recognizer(model);
        auto session = recognizer.openSession("en-US", {});
        EXPECT_EQ(session->finalize(), expected);
        EXPECT_FALSE(session->hasDeferred());
        EXPECT_EQ(session->report(), nullptr);
    }
}

}  // namespace
}  // namespace cantavo
