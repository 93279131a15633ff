// The speech engines of this computer on recorded human speech: PocketSphinx as the streaming
// recognizer and WebRTC's detector as the voice detector, loaded through the engine loader.
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "core/MainExecutor.h"
#include "core/Process.h"
#include "engines/EngineLoader.h"
#include "engines/NemotronRecognizer.h"
#include "engines/SileroVoiceDetector.h"
#include "log/SessionLog.h"
#include "platform/speech/LinuxSpeechRuntime.h"
#include "platform/speech/PocketSphinxRecognizer.h"
#include "platform/speech/WebRtcVoiceActivity.h"
#include "support/LibriVox.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::libriVox;
using testing::readAudio;

constexpr std::size_t kWindow = 512;

// A new model for each test: the decoder adapts its channel normalisation from utterance to
// utterance, so what it heard before changes what it recognizes next.
std::shared_ptr<PocketSphinxRecognizer> pocketSphinx() {
    return std::make_shared<PocketSphinxRecognizer>(PocketSphinxRecognizer::installedModel());
}

// The utterance pushed in blocks of 0.1 s, as the pipeline pushes it; the final text.
std::optional<std::string> recognize(Recognizer& recognizer, const std::vector<float>& samples,
                                     const std::vector<std::string>& vocabulary = {}) {
    auto session = recognizer.openSession("en-US", vocabulary);
    for (std::size_t at = 0; at < samples.size(); at += 1600) {
        auto end = std::min(at + 1600, samples.size());
        session->push(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                         samples.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    return session->finalize();
}

TEST(PocketSphinx, WordErrorRateOnTheLibriVoxUtterances) {
    NemotronRecognizer recognizer(pocketSphinx());
    std::size_t errors = 0, words = 0;
    for (const auto& u : libriVox()) {
        auto text = recognize(recognizer, readAudio(u.wav));
        ASSERT_TRUE(text.has_value()) << u.id;
        errors += testing::wordErrors(u.words, testing::wordsOf(*text));
        words += u.words.size();
        std::printf("%s: %s\n", u.id.c_str(), text->c_str());
    }
    ASSERT_EQ(words, 71u);
    double rate = static_cast<double>(errors) / static_cast<double>(words);
    std::printf("PocketSphinx word error rate: %zu errors in %zu words = %.1f%%\n", errors, words, rate * 100);
    EXPECT_LE(rate, 0.33);  // measured: 22 errors in 71 words ("mister" read as "mr" counts as one)
}

TEST(PocketSphinx, AKoreanSessionFailsNamingTheMissingEngine) {
    NemotronRecognizer recognizer(pocketSphinx());
    try {
        recognizer.openSession("ko", {"amen"});
        FAIL();
    } catch (const LanguageNotRecognized& e) {
        EXPECT_EQ(e.language(), "ko");
        EXPECT_EQ(e.description(),
                  "Korean speech cannot be recognized on this computer: no Korean speech recognition engine is "
                  "installed (the engine here recognizes English only).");
    }
    EXPECT_THROW(recognizer.openSession("ja", {}), LanguageNotRecognized);
    EXPECT_NO_THROW(recognizer.openSession("auto", {}));
}

// Asked without a session: every source with a Korean voice (the preacher's or the interpreter's)
// fails with the same reason, and the question makes no decoder.
TEST(PocketSphinx, OnlySourcesWithoutAKoreanVoiceAreHeard) {
    auto model = pocketSphinx();
    const NemotronRecognizer recognizer(model);
    const std::size_t decoders = model->decoders();
    for (auto source : {SourceLanguage::english, SourceLanguage::autoDetect}) {
        EXPECT_NO_THROW(recognizer.requireHearing(source)) << rawValue(source);
    }
    for (auto source :
         {SourceLanguage::korean, SourceLanguage::koreanInterpreted, SourceLanguage::englishInterpreted}) {
        try {
            recognizer.requireHearing(source);
            ADD_FAILURE() << rawValue(source) << " is heard";
        } catch (const LanguageNotRecognized& e) {
            EXPECT_EQ(e.language(), "ko") << rawValue(source);
        }
    }
    EXPECT_EQ(model->decoders(), decoders);
}

TEST(PocketSphinx, VocabularyBoostsWhatTheDictionaryCanPronounceAndLeavesTheRestOut) {
    auto model = pocketSphinx();
    NemotronRecognizer recognizer(model);
    auto samples = readAudio(libriVox().at(0).wav);  // "and mister john dashwood had then leisure ..."
    auto plain = recognize(recognizer, samples);
    auto boosted =
        recognize(recognizer, samples, {"Dashwood", "John Dashwood", "Nebuchadnezzarr", "예수님", "St. Paul"});
    ASSERT_TRUE(plain && boosted);
    std::printf("plain:   %s\nboosted: %s\n", plain->c_str(), boosted->c_str());
    EXPECT_EQ(plain->find("ashwood"), std::string::npos);
    EXPECT_NE(boosted->find("Dashwood"), std::string::npos);  // written as the vocabulary spells it
    EXPECT_EQ(model->phrasesLeftOut(), (std::vector<std::string>{"Nebuchadnezzarr", "예수님", "St. Paul"}));
    // A session without the vocabulary is not boosted.
    auto again = recognize(recognizer, samples);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->find("ashwood"), std::string::npos) << *again;
    EXPECT_TRUE(model->phrasesLeftOut().empty());
}

// The decoder's dictionary holds the words of its language model; a phrase of words the language
// model lacks (names from the Bible among them) is pronounced as the whole dictionary has them, and
// a word the whole dictionary lacks still leaves its phrase out.
TEST(PocketSphinx, PhrasesOfDictionaryWordsTheLanguageModelLacksAreBoosted) {
    auto model = pocketSphinx();
    NemotronRecognizer recognizer(model);
    const auto samples = readAudio(libriVox().at(1).wav);  // "he was not an ill disposed young man"
    const auto boosted =
        recognize(recognizer, samples, {"Corinthians", "Melchizedek", "First Corinthians", "Methuselah Melchizedekk"});
    ASSERT_TRUE(boosted.has_value());
    EXPECT_EQ(model->phrasesLeftOut(), (std::vector<std::string>{"Methuselah Melchizedekk"}));
    EXPECT_NE(boosted->find("young man"), std::string::npos) << *boosted;
}

TEST(PocketSphinx, ASessionDroppedBeforeItsEndLeavesTheNextOneClean) {
    NemotronRecognizer recognizer(pocketSphinx());
    auto samples = readAudio(libriVox().at(1).wav);  // "he was not an ill disposed young man"
    {
        auto dropped = recognizer.openSession("en-US", {});
        dropped->push(readAudio(libriVox().at(0).wav));
    }
    auto text = recognize(recognizer, samples);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->rfind("he was not", 0), 0u) << *text;  // nothing of the dropped utterance
    EXPECT_NE(text->find("young man"), std::string::npos) << *text;
}

TEST(PocketSphinx, TheDecoderMadeAtLoadServesTheFirstSessionAndRecognizesAsANewOne) {
    const std::vector<std::string> vocabulary = {"Dashwood", "John Dashwood"};
    const auto first = readAudio(libriVox().at(0).wav);
    const auto second = readAudio(libriVox().at(1).wav);
    // What a model that was never checked recognizes.
    std::optional<std::string> expectedFirst, expectedSecond;
    {
        NemotronRecognizer fresh(pocketSphinx());
        expectedFirst = recognize(fresh, first, vocabulary);
        expectedSecond = recognize(fresh, second, vocabulary);
    }

    auto model = pocketSphinx();
    EXPECT_EQ(model->decoders(), 1u);
    // The load's check that the language is recognized opens a session that hears nothing.
    model->makeSession("en-US", std::nullopt);
    NemotronRecognizer recognizer(model);
    EXPECT_EQ(recognize(recognizer, first, vocabulary), expectedFirst);
    EXPECT_EQ(model->decoders(), 1u);
    EXPECT_EQ(recognize(recognizer, second, vocabulary), expectedSecond);
    EXPECT_EQ(model->decoders(), 1u);
}

TEST(PocketSphinx, OneSessionAtATimeHoldsOneCopyOfTheModel) {
    auto model = pocketSphinx();
    NemotronRecognizer recognizer(model);
    const auto samples = readAudio(libriVox().at(1).wav);
    // A finished session still held while the same audio is decoded again.
    auto finished = recognizer.openSession("en-US", {"young man"});
    finished->push(samples);
    const auto heard = finished->finalize();
    ASSERT_TRUE(heard.has_value());
    const auto again = recognize(recognizer, samples, {"young man"});
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(again->find("young man"), std::string::npos) << *again;
    EXPECT_EQ(model->decoders(), 1u);
    finished.reset();
    // Another vocabulary loads the model again, in place of the idle decoder.
    ASSERT_TRUE(recognize(recognizer, samples, {"Dashwood"}).has_value());
    EXPECT_EQ(model->decoders(), 1u);
    // Two sessions hearing at once hold a decoder each; one stays when they end.
    {
        auto a = recognizer.openSession("en-US", {"Dashwood"});
        auto b = recognizer.openSession("en-US", {"Dashwood"});
        a->push(samples);
        b->push(samples);
        EXPECT_EQ(model->decoders(), 2u);
        EXPECT_TRUE(a->finalize().has_value());
        EXPECT_TRUE(b->finalize().has_value());
    }
    EXPECT_EQ(model->decoders(), 1u);
}

// --- The voice detector ---

std::vector<float> probabilities(VoiceDetector& detector, const std::vector<float>& samples) {
    std::vector<float> out;
    for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow)
        out.push_back(detector.speechProbability(
            std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(at),
                               samples.begin() + static_cast<std::ptrdiff_t>(at + kWindow))));
    return out;
}

double speechShare(const std::vector<float>& p) {
    return static_cast<double>(std::count_if(p.begin(), p.end(), [](float x) { return x >= 0.5f; })) /
           static_cast<double>(p.size());
}

std::vector<float> soxSignal(const testing::TempFolder& temp, const std::string& name,
                             std::vector<std::string> effects) {
    fs::path file = temp / (name + ".wav");
    std::vector<std::string> argv = {"sox", "-n", "-r", "16000", "-b", "16", "-c", "1", file.string()};
    argv.insert(argv.end(), effects.begin(), effects.end());
    auto result = runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << result.errorText;
    return readAudio(file);
}

TEST(WebRtcVoiceDetector, SpeechScoresAboveHalfAndSilenceBelow) {
    SileroVoiceDetector detector(std::make_shared<WebRtcVoiceActivity>());
    for (const auto& u : libriVox()) {
        detector.reset();
        auto p = probabilities(detector, readAudio(u.wav));
        std::printf("%s: %.0f%% of windows speech\n", u.id.c_str(), speechShare(p) * 100);
        EXPECT_GE(speechShare(p), 0.75) << u.id;
        for (float x : p) ASSERT_TRUE(x >= 0 && x <= 1);
    }
    testing::TempFolder temp;
    struct Signal {
        std::string name;
        std::vector<std::string> effects;
        double atMost;  // share of windows at or above 0.5
    };
    // clang-format off
    const Signal signals[] = {
        {"silence", {"trim", "0", "3"}, 0.0},
        {"noise", {"synth", "3", "whitenoise", "vol", "-40dB"}, 0.05},
        // WebRTC's detector takes about a third of the windows of steady tones for speech: well below
        // any speech utterance above.
        {"tones", {"synth", "0.5", "sine", "440", ":", "synth", "0.5", "sine", "660", ":", "synth", "0.5", "sine", "880"}, 0.5},
    };
    // clang-format on
    for (const auto& s : signals) {
        detector.reset();
        auto p = probabilities(detector, soxSignal(temp, s.name, s.effects));
        std::printf("%s: %.0f%% of windows speech\n", s.name.c_str(), speechShare(p) * 100);
        EXPECT_LE(speechShare(p), s.atMost) << s.name;
    }
}

TEST(WebRtcVoiceDetector, ResetClearsTheStateItCarries) {
    auto speech = readAudio(libriVox().at(1).wav);
    std::vector<float> silence(16 * kWindow, 0.0f);
    struct Case {
        std::string name;
        bool speechFirst, reset;
        float firstSilentWindowAtMost, firstSilentWindowAtLeast;
    };
    // clang-format off
    const Case cases[] = {
        {"fresh", false, false, 0.0f, 0.0f},
        {"after speech", true, false, 1.0f, 0.25f},  // the last speech still counts half
        {"after speech and a reset", true, true, 0.0f, 0.0f},
    };
    // clang-format on
    for (const auto& c : cases) {
        SileroVoiceDetector detector(std::make_shared<WebRtcVoiceActivity>());
        if (c.speechFirst)
            probabilities(detector, std::vector<float>(speech.begin() + 16000, speech.begin() + 16000 + 8 * kWindow));
        if (c.reset) detector.reset();
        float first = probabilities(detector, silence).front();
        EXPECT_LE(first, c.firstSilentWindowAtMost) << c.name;
        EXPECT_GE(first, c.firstSilentWindowAtLeast) << c.name;
    }
    // After a reset the detector answers exactly as a new one.
    SileroVoiceDetector used(std::make_shared<WebRtcVoiceActivity>()), fresh(std::make_shared<WebRtcVoiceActivity>());
    probabilities(used, speech);
    used.reset();
    EXPECT_EQ(probabilities(used, speech), probabilities(fresh, speech));
}

// --- Loading ---

TEST(LinuxSpeechEngines, TheLoaderLoadsBothFromTheirInstalledFiles) {
    ManualExecutor executor;
    testing::TempFolder temp;
    SessionLog sessionLog{temp.path() / "Logs", [&] { return executor.date(); }};
    LinuxSpeechRuntime runtime;
    EngineLoader::Setup setup;
    setup.runtime = &runtime;
    setup.cacheRoot = temp / "models";
    setup.log.emplace("engines", sessionLog);
    setup.online = [] { return false; };
    EngineLoader loader(std::move(setup));
    std::vector<std::string> statuses;
    auto status = [&](const std::string& text) { statuses.push_back(text); };

    auto speech = spawn(executor, loader.speech(status));
    auto voice = spawn(executor, loader.voiceDetection(status));
    auto whisper = spawn(executor, loader.whisperSpeech(status));
    executor.runUntilIdle();
    NemotronRecognizer recognizer(speech.result());
    auto text =
        recognize(recognizer, readAudio(libriVox().at(4).wav));  // "he might even have been made amiable himself"
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("he might"), std::string::npos) << *text;
    SileroVoiceDetector detector(voice.result());
    EXPECT_EQ(detector.speechProbability(std::vector<float>(kWindow, 0.0f)), 0.0f);
    try {
        whisper.result();
        FAIL();
    } catch (const EngineLoader::Unavailable& e) {
        EXPECT_EQ(
            e.description(),
            "The enhanced speech recognition engine cannot run on this computer: no runtime here can run its model.");
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"Loading the speech recognition engine\u2026",
                                                  "Loading the voice detection engine\u2026"}));
    EXPECT_FALSE(fs::exists(temp / "models"));
}

TEST(LinuxSpeechEngines, AMissingRecognizerModelFailsNamingThePackage) {
    testing::TempFolder temp;
    fs::create_directories(temp / "en-us" / "en-us");
    LinuxSpeechRuntime runtime(temp / "en-us");
    try {
        runtime.loadStreamingRecognizer(*runtime.installedModel(ModelKind::streamingRecognizer));
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.description(),
                  "The speech recognition model is incomplete: " + (temp / "en-us" / "en-us/mdef").string() +
                      " is missing (it comes with the package pocketsphinx-en-us).");
    }
}

}  // namespace
}  // namespace cantavo
