// The contract every recognizer keeps, run against each of them: the scripted recognizer (both
// ways), the streaming recognizer over PocketSphinx, and the Whisper recognizer over a scripted
// transcriber.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "engines/NemotronRecognizer.h"
#include "engines/WhisperRecognizer.h"
#include "platform/speech/PocketSphinxRecognizer.h"
#include "support/LibriVox.h"
#include "support/ScriptedRecognizer.h"

namespace cantavo {
namespace {

using testing::ScriptedRecognizer;
using testing::ScriptedUtterance;

// Each recognizer comes as a factory rather than as an object, so a test builds its own when it
// starts. The name ends up in the name of the test, so it has to be unique and hold only letters,
// digits and underscores, as GoogleTest requires.
struct Candidate {
    std::string name;
    std::function<std::shared_ptr<Recognizer>()> make;
};

// The static builds the model on the first call and keeps it for the whole process, so the tests
// that use it share one model while each gets its own recognizer around it.
std::shared_ptr<StreamingRecognizerModel> pocketSphinx() {
    static auto model = std::make_shared<PocketSphinxRecognizer>(PocketSphinxRecognizer::installedModel());
    return model;
}

// The audio is read once, on first use, and the returned reference stays valid until the process
// ends. The call to at throws if the list holds fewer than two recordings.
const std::vector<float>& speech() {
    static const auto samples = testing::readAudio(testing::libriVox().at(1).wav);
    return samples;
}

// The eight rows are equal, so the expected text does not depend on which row a session is given.
// The longest test here opens four sessions.
std::vector<ScriptedUtterance> scriptedRows() {
    std::vector<ScriptedUtterance> rows;
    ScriptedUtterance row;
    row.partials = {"he was", "he was not"};
    row.text = "he was not an ill disposed young man";
    for (int i = 0; i < 8; ++i) rows.push_back(row);
    return rows;
}

class RecognizerContract : public ::testing::TestWithParam<Candidate> {
protected:
    // GoogleTest builds a new fixture for each test, so this initialiser runs the factory again
    // each time and no recognizer carries sessions from one test into the next.
    std::shared_ptr<Recognizer> recognizer = GetParam().make();

    // The speech in blocks of 0.1 s, as the pipeline pushes it.
    std::vector<std::optional<std::string>> pushSpeech(RecognizerSession& session) {
        std::vector<std::optional<std::string>> answers;
        const auto& samples = speech();
        // At 16 kHz, 1600 samples are 0.1 s. The min below keeps the last block inside the audio:
        // 4000 samples would give blocks of 1600, 1600 and 800.
        for (std::size_t at = 0; at < samples.size(); at += 1600) {
            std::vector<float> block(
                samples.begin() + static_cast<std::ptrdiff_t>(at),
                samples.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1600, samples.size())));
            answers.push_back(session.push(block));
        }
        return answers;
    }
};

TEST_P(RecognizerContract, AnUtteranceGivesItsTextAndPartialsOnlyWhenTheRecognizerStreams) {
    auto session = recognizer->openSession("en-US", {});
    auto answers = pushSpeech(*session);
    // Only pushes that returned a value count as partials. One is enough for a streaming
    // recognizer, while a plain one must return none over the whole recording.
    std::size_t partials = std::count_if(answers.begin(), answers.end(), [](const auto& a) { return a.has_value(); });
    if (recognizer->streamsPartials()) EXPECT_GT(partials, 0u);
    else EXPECT_EQ(partials, 0u);
    auto text = session->finalize();
    // This has to be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(text.has_value());
    // Just two words are looked for, since the texts differ in form: the scripted Whisper text has
    // a capital and a full stop, and the scripted rows have neither.
    EXPECT_NE(text->find("young man"), std::string::npos) << *text;
}

TEST_P(RecognizerContract, FinalizeWithoutAudioGivesNothing) {
    for (const char* language : {"auto", "en-US"}) {
        // The list is not empty here, to show that a word handed over at opening does not come out
        // as text when nothing was heard.
        auto session = recognizer->openSession(language, {"amen"});
        EXPECT_EQ(session->finalize(), std::nullopt) << language;
    }
}

TEST_P(RecognizerContract, PlainSessionsHaveNoReportIdentificationOrDeferredTail) {
    auto session = recognizer->openSession("auto", {});
    pushSpeech(*session);
    session->finalize();
    EXPECT_EQ(session->report(), nullptr);
    EXPECT_EQ(session->identification(), nullptr);
    EXPECT_FALSE(session->hasDeferred());
    EXPECT_EQ(session->finishDeferred(), std::nullopt);
    EXPECT_EQ(session->deferredFallback(), std::nullopt);
}

TEST_P(RecognizerContract, InterpreterSourcesOpenOrdinarySessionsOneAfterAnother) {
    // The run is announced before its sessions are opened. Each round then finishes the English
    // session before the Korean one opens, and the second round shows that a finished pair does
    // not block the next.
    recognizer->beginRun({SourceLanguage::englishInterpreted});
    for (int round = 0; round < 2; ++round) {
        auto english = recognizer->openEnglishInterpreterSession({});
        pushSpeech(*english);
        EXPECT_TRUE(english->finalize().has_value());
        auto korean = recognizer->openInterpreterSession({});
        // This session was pushed no audio, so it must give nothing even though the one before it
        // had text.
        EXPECT_EQ(korean->finalize(), std::nullopt);
    }
}

// Every test above runs once for each candidate, which makes sixteen tests from four bodies. A new
// recognizer joins the contract by adding a row here. The last lambda turns the candidate's name
// into the suffix of the test.
INSTANTIATE_TEST_SUITE_P(
    EveryRecognizer, RecognizerContract,
    ::testing::Values(
        Candidate{"ScriptedStreaming", [] { return std::make_shared<ScriptedRecognizer>(scriptedRows(), true); }},
        Candidate{"ScriptedPlain", [] { return std::make_shared<ScriptedRecognizer>(scriptedRows(), false); }},
        Candidate{"StreamingOverPocketSphinx", [] { return std::make_shared<NemotronRecognizer>(pocketSphinx()); }},
        Candidate{"WhisperOverScriptedTranscriber",
                  [] {
                      std::vector<std::string> texts(8, "He was not an ill disposed young man.");
                      return std::make_shared<WhisperRecognizer>(
                          std::make_shared<testing::ScriptedWhisperModel>(texts));
                  }}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace cantavo
