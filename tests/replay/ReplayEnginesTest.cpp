// The replay's engines: its options become the choices a window would give, and the assembly's
// answer comes back into the options.
#include <gtest/gtest.h>

#include <sstream>

#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "engines/EngineLoader.h"
#include "language/LanguagePack.h"
#include "pipeline/translation/StandardEngine.h"
#include "replay/ReplayEngines.h"
#include "support/BuiltInPack.h"
#include "support/InstalledSpeechRuntime.h"
#include "support/TempFolder.h"

using namespace cantavo;
using namespace cantavo::testing;
namespace fs = std::filesystem;

// Each row's words are added to one base command, parsed, and turned into choices. The rows show
// which option wins: --madlad beats --high-performance, while neither of them gives the advanced
// engine. --whisper-asr alone sets plainWhisper but keeps the standard speech engine; with
// --voices the speech engine becomes Whisper as well. --speakers brings in Whisper by itself,
// together with the diarizer.
TEST(ReplayEngines, TheOptionsBecomeTheChoicesOfASession) {
    using Speakers = EngineChoices::Speakers;
    struct Case {
        const char* arguments;
        SpeechEngine speech;
        bool plainWhisper;
        Speakers speakers;
        TranslationEngine translation;
    };
    // clang-format off
    const std::vector<Case> cases{
        {"",                                   SpeechEngine::standard, false, Speakers::separation, TranslationEngine::advanced},
        {"--madlad",                           SpeechEngine::standard, false, Speakers::separation, TranslationEngine::standard},
        {"--madlad --high-performance",        SpeechEngine::standard, false, Speakers::separation, TranslationEngine::standard},
        {"--high-performance",                 SpeechEngine::standard, false, Speakers::separation, TranslationEngine::highPerformance},
        {"--whisper",                          SpeechEngine::whisper,  false, Speakers::separation, TranslationEngine::advanced},
        {"--whisper-asr",                      SpeechEngine::standard, true,  Speakers::separation, TranslationEngine::advanced},
        {"--whisper-asr --voices",             SpeechEngine::whisper,  true,  Speakers::voices,     TranslationEngine::advanced},
        {"--speakers",                         SpeechEngine::whisper,  false, Speakers::diarizer,   TranslationEngine::advanced},
    };
    // clang-format on
    const auto pack = builtInPack();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // From English to Spanish in every row, because the default target is English and the
        // parser refuses English to English.
        std::vector<std::string> arguments{"--replay", "a.wav", "--from", "en", "--to", "es"};
        // Splits at blanks, so the empty first row adds nothing and tests the defaults.
        std::istringstream words(c.arguments);
        for (std::string word; words >> word;) arguments.push_back(word);
        const auto options = ReplayOptions::parse(arguments);
        // The result is empty when --replay is absent, and it is dereferenced next.
        ASSERT_TRUE(options);
        const auto choices = ReplayEngines::choices(*options, pack);
        EXPECT_EQ(choices.speech, c.speech);
        EXPECT_EQ(choices.plainWhisper, c.plainWhisper);
        EXPECT_EQ(choices.speakers, c.speakers);
        EXPECT_EQ(choices.translation, c.translation);
        EXPECT_EQ(choices.source, SourceLanguage::english);
        EXPECT_EQ(choices.target, TargetLanguage::spanish);
        EXPECT_EQ(choices.pack, pack);
    }
}

TEST(ReplayEngines, TheRunsOwnChoicesReachTheAssembly) {
    TempFolder temp;
    writeFile(temp / "prep.json", R"({"notes":"삭개오 = Zacchaeus","scriptureKorean":"","scriptureEnglish":""})");
    // Every option here carries a value of the run's own, so one that got lost on the way to the
    // choices would show as a default below.
    const auto options = ReplayOptions::parse({"--replay", "a.wav", "--speech-gpu", "--t3-model", "owner/model",
                                               "--no-bible", "--bible-korean", "개역한글", "--vocabulary", "Ezra",
                                               "--prep", (temp / "prep.json").string(), "--prompt"});
    ASSERT_TRUE(options);
    const auto choices = ReplayEngines::choices(*options, nullptr);
    EXPECT_EQ(choices.speechOnGPU, true);
    EXPECT_EQ(choices.highPerformanceRepository, "owner/model");
    // Repository and folder exclude each other: an owner/name id fills the first and leaves the
    // second empty. The local folder further down is the reverse.
    EXPECT_EQ(choices.highPerformanceFolder, std::nullopt);
    EXPECT_TRUE(choices.usesPrompt);
    EXPECT_FALSE(choices.bible.on);
    EXPECT_EQ(choices.bible.korean, "개역한글");
    EXPECT_EQ(choices.vocabularyExtras, "Ezra");
    // The options hold the path of the prep file, while the choices hold the record read from it.
    EXPECT_EQ(choices.prep, SermonPrep::fromJson(readFile(temp / "prep.json")));

    // A folder of the operator's is loaded from as it is, unchecked.
    auto local = *options;
    // Set by hand and not parsed, because the folder is never made here and the parser refuses a
    // model folder that does not exist. Building the choices must pass the path on all the same.
    local.t3Model = ReplayOptions::T3Model{ReplayOptions::T3Model::Kind::folder, (temp / "t3").string()};
    const auto fromFolder = ReplayEngines::choices(local, nullptr);
    EXPECT_EQ(fromFolder.highPerformanceFolder, temp / "t3");
    EXPECT_EQ(fromFolder.highPerformanceRepository, std::nullopt);
}

// The options ask for the advanced engine, which is the default, on a runtime that cannot run it.
// The load must then succeed with the standard engine, say so on the console and write the change
// back into the options.
TEST(ReplayEngines, AnAdvancedTierThatCannotRunHereLeavesTheRunOnTheStandardEngine) {
    // Work on this executor is run by the runUntilIdle call below, so the test decides when the
    // load proceeds and needs no waiting.
    ManualExecutor executor;
    TempFolder temp;
    InstalledSpeechRuntime runtime(temp.path());
    // Without support for the chat model the advanced engine cannot be used.
    runtime.supported.erase(ModelKind::chatModel);
    auto defaults = Settings::inMemory();
    EngineLoader::Setup setup;
    // The setup takes plain pointers to the runtime and the settings, so both are declared before
    // the loader and outlive it.
    setup.runtime = &runtime;
    setup.cacheRoot = temp / "models";
    setup.defaults = defaults.get();
    // Reported as offline, so that the outcome does not depend on a network.
    setup.online = [] { return false; };
    EngineLoader loader(std::move(setup));
    // Supplies the standard engine under the name T1, the name that the console line below must
    // show. Its translation is the text with "es: " in front.
    const auto standard = [] {
        return StandardEngine{"T1", [](const std::string& text, TargetLanguage) { return "es: " + text; }, nullptr};
    };
    ReplayEngines engines(executor, {&loader, defaults.get(), standard, std::nullopt});

    auto options = *ReplayOptions::parse({"--replay", "a.wav", "--from", "en", "--to", "es"});
    std::string err;
    // The first callback's text is dropped. The second one's is collected in err, which the load
    // writes to and which therefore has to live as long as the load.
    ReplayConsole console{[](const std::string&) {}, [&](const std::string& text) { err += text; }};
    // The load gets options itself and not a constant copy, since its answer is written there.
    auto handle = spawn(executor, engines.load()(options, builtInPack(), console));
    executor.runUntilIdle();
    // Asking for the result is meaningful once the load has finished, so an unfinished one stops
    // the test here.
    ASSERT_TRUE(handle.isDone());
    const ReplayEngine engine = handle.result();
    // The option was not on the command line: the load set it, so that code reading the options
    // later sees the engine that really runs.
    EXPECT_TRUE(options.useMADLAD);
    EXPECT_EQ(engine.translation, TranslationEngine::standard);
    // The run's lines are its own: the pack it was given.
    EXPECT_EQ(engine.pack, builtInPack());
    EXPECT_NE(err.find("Translating with the standard engine (T1) instead.\n"), std::string::npos) << err;
    // The line end in front makes sure that this text starts a line of its own.
    EXPECT_NE(err.find("\nBible Lookup: on; files: "), std::string::npos) << err;
}
