// The engines of a replay run: the vocabulary, and the loads in their order through the model
// loader, on a runtime whose models come installed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ReplayTestEngines.h"
#include "core/Folders.h"
#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "engines/EngineLoader.h"
#include "language/LanguagePack.h"
#include "pipeline/PipelineEngine.h"
#include "pipeline/translation/StandardEngine.h"
#include "replay/ReplayEngines.h"
#include "scripture/ScriptureFixtures.h"
#include "sermon/PreparedSermon.h"
#include "sermon/SermonPrep.h"
#include "support/TempFolder.h"

using namespace cantavo;
using namespace cantavo::testing;
namespace fs = std::filesystem;

namespace {

// Makes a pack with this vocabulary current for one test, and puts the previous one back.
class PackVocabulary {
public:
    explicit PackVocabulary(std::vector<std::string> terms) : previous_(LanguagePack::current()) {
        auto pack = std::make_shared<LanguagePack>();
        pack->vocabulary = std::move(terms);
        LanguagePack::replaceCurrent(pack);
    }
    ~PackVocabulary() { LanguagePack::replaceCurrent(previous_); }

private:
    std::shared_ptr<const LanguagePack> previous_;
};

PreparedSermon withTerms(std::vector<std::string> terms) {
    PreparedSermon prepared;
    prepared.terms = std::move(terms);
    return prepared;
}

std::vector<std::string> numbered(const std::string& stem, int count) {
    std::vector<std::string> terms;
    for (int i = 1; i <= count; ++i) terms.push_back(stem + std::to_string(i));
    return terms;
}

}  // namespace

TEST(ReplayEngines, TheVocabularyJoinsTheExtraTermsWithThePackInUse) {
    // A pack given on the command line is in place before the vocabulary is made, so its terms
    // count: the extras it already holds are not added twice.
    PackVocabulary pack({"Zerubbabel", "Nehemiah"});
    ReplayOptions options;
    options.vocabularyExtras = "Nehemiah, Ezra; Haggai\nEzra";
    auto defaults = Settings::inMemory();
    EXPECT_EQ(ReplayEngines::vocabulary(options, *defaults),
              (std::vector<std::string>{"Zerubbabel", "Nehemiah", "Ezra", "Haggai"}));

    options.vocabularyExtras = "";
    EXPECT_EQ(ReplayEngines::vocabulary(options, *defaults), (std::vector<std::string>{"Zerubbabel", "Nehemiah"}));

    // Without --vocabulary, the extras saved in the application.
    options.vocabularyExtras.reset();
    defaults->setString("extraVocabulary", "Malachi");
    EXPECT_EQ(ReplayEngines::vocabulary(options, *defaults),
              (std::vector<std::string>{"Zerubbabel", "Nehemiah", "Malachi"}));
}

TEST(ReplayEngines, TheSermonTermsComeFirstAmongTheExtrasWithinTheLimit) {
    auto defaults = Settings::inMemory();
    defaults->setString("extraVocabulary", "Malachi");
    ReplayOptions withVocabulary;
    withVocabulary.vocabularyExtras = "Ezra, Haggai";
    ReplayOptions withSaved;
    struct Case {
        const char* name;
        std::vector<std::string> pack;
        const ReplayOptions* options;
        std::vector<std::string> sermon;
        std::vector<std::string> expected;
    };
    const auto full = numbered("pack", 28);
    auto fullThenSermon = full;
    fullThenSermon.insert(fullThenSermon.end(), {"삭개오", "바디매오"});
    // clang-format off
    const std::vector<Case> cases{
        {"the sermon's terms before those of --vocabulary", {"Zerubbabel"}, &withVocabulary,
         {"삭개오", "Ezra"}, {"Zerubbabel", "삭개오", "Ezra", "Haggai"}},
        {"before the saved extras; one the pack holds is not repeated", {"Zerubbabel"}, &withSaved,
         {"Zerubbabel", "삭개오"}, {"Zerubbabel", "삭개오", "Malachi"}},
        {"an empty prepared sermon leaves the extras", {"Zerubbabel"}, &withVocabulary,
         {}, {"Zerubbabel", "Ezra", "Haggai"}},
        {"the sermon fills the limit of 30: the other extras are dropped", full, &withVocabulary,
         {"삭개오", "바디매오", "여리고"}, fullThenSermon},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackVocabulary pack(c.pack);
        const PreparedSermon prepared = withTerms(c.sermon);
        EXPECT_EQ(ReplayEngines::vocabulary(*c.options, *defaults, &prepared), c.expected);
    }
}

TEST(ReplayEngines, TheStandardEngineNamesThePairsItHasNoEngineFor) {
    // This computer's standard engine, Apertium, translates English to Spanish only.
    const StandardEngine apertium = StandardEngine::apertium();
    struct Case {
        SourceLanguage source;
        TargetLanguage target;
        std::vector<std::string> missing;
    };
    // clang-format off
    const std::vector<Case> cases{
        {SourceLanguage::english, TargetLanguage::spanish, {}},
        {SourceLanguage::englishInterpreted, TargetLanguage::spanish, {}},
        {SourceLanguage::english, TargetLanguage::korean, {"No translation engine on this computer for English to Korean"}},
        {SourceLanguage::english, TargetLanguage::portuguese, {"No translation engine on this computer for English to Portuguese"}},
        {SourceLanguage::korean, TargetLanguage::english, {"No translation engine on this computer for Korean to English"}},
        {SourceLanguage::autoDetect, TargetLanguage::spanish, {"No translation engine on this computer for Korean to Spanish"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(ReplayEngines::missingPairs(apertium, c.source, c.target), c.missing)
            << rawValue(c.source) << " to " << rawValue(c.target);
    }
}

namespace {

// A run's engines loaded through the model loader from ReplayTestRuntime, on a manual executor.
class ReplayLoad : public ::testing::Test {
protected:
    ManualExecutor executor;
    TempFolder temp;
    ReplayTestRuntime runtime{temp.path()};
    std::unique_ptr<Settings> defaults = Settings::inMemory();
    std::unique_ptr<EngineLoader> loader;
    std::optional<std::string> bundledBible;
    std::vector<std::string> lines;
    ReplayEngine engine;

    ReplayLoad() {
        EngineLoader::Setup setup;
        setup.runtime = &runtime;
        setup.cacheRoot = temp / "models";
        setup.defaults = defaults.get();
        setup.online = [] { return false; };
        loader = std::make_unique<EngineLoader>(std::move(setup));
    }

    ReplayOptions options() {
        ReplayOptions options;
        options.files = {temp / "talk.wav"};
        options.source = SourceLanguage::english;
        options.target = TargetLanguage::spanish;
        options.outputDirectory = temp / "Replays";
        return options;
    }

    // The load's status lines, one a line; the error's text when it failed.
    std::optional<std::string> load(ReplayOptions& options) {
        lines.clear();
        ReplayEngines::Sources sources{loader.get(), defaults.get(), &spanishOnlyStandard, std::nullopt};
        if (bundledBible) sources.bundledBible = *bundledBible;
        ReplayEngines engines(executor, sources);
        ReplayConsole console{[](const std::string&) {},
                              [this](const std::string& text) { lines.push_back(text.substr(0, text.size() - 1)); }};
        auto handle = spawn(executor, engines.loadEngine(options, console));
        executor.runUntilIdle();
        EXPECT_TRUE(handle.isDone());
        try {
            engine = handle.result();
        } catch (const Error& error) {
            return error.description();
        }
        return std::nullopt;
    }
};

const std::string kSpeech = "Loading the speech recognition engine\u2026";
const std::string kVoice = "Loading the voice detection engine\u2026";
const std::string kAdvanced = "Loading the advanced translation engine\u2026";
const std::string kHighPerformance = "Loading the high performance translation engine\u2026";
const std::string kStandard = "Loading the translation engine\u2026";
const std::string kNoBibles = "Bible Lookup: no Bible files in ~/Documents/Cantavo/Bibles";
const std::string kWarming = "Warming up\u2026";

}  // namespace

TEST_F(ReplayLoad, ADefaultRunLoadsInOrderAndTranslatesWithTheChatModelItLoaded) {
    auto o = options();
    ASSERT_EQ(load(o), std::nullopt);
    EXPECT_EQ(lines, (std::vector<std::string>{kSpeech, kVoice, kAdvanced, kStandard, kNoBibles,
                                               "Bible Lookup: on; files: none; shown: none", kWarming}));
    // The loaded chat model is the run's engine: the tier stays T2 and the warm-up asked it.
    EXPECT_FALSE(o.useMADLAD);
    EXPECT_EQ(runtime.chat->answers.load(), 1);
    ASSERT_TRUE(engine.pipeline);
    EXPECT_EQ(engine.speakers, nullptr);
}

TEST_F(ReplayLoad, WithoutAChatModelRuntimeTheStandardEngineTranslatesAndTheRunSaysSo) {
    runtime.supported.erase(ModelKind::chatModel);
    auto o = options();
    o.bibleLookup = false;
    ASSERT_EQ(load(o), std::nullopt);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         kSpeech, kVoice,
                         "The advanced translation engine cannot run on this computer: no runtime here can run its "
                         "model. Translating with the standard engine (T1) instead.",
                         kStandard, kNoBibles, "Bible Lookup: off; files: none; shown: none", kWarming}));
    EXPECT_TRUE(o.useMADLAD);
    EXPECT_EQ(runtime.chat->answers.load(), 0);
}

TEST_F(ReplayLoad, MadladLoadsNoChatModelEvenWithHighPerformance) {
    for (bool highPerformance : {false, true}) {
        SCOPED_TRACE(highPerformance);
        auto o = options();
        o.useMADLAD = true;
        o.useHighPerformance = highPerformance;
        ASSERT_EQ(load(o), std::nullopt);
        EXPECT_EQ(lines, (std::vector<std::string>{kSpeech, kVoice, kStandard, kNoBibles,
                                                   "Bible Lookup: on; files: none; shown: none", kWarming}));
    }
    EXPECT_EQ(runtime.chat->answers.load(), 0);
}

TEST_F(ReplayLoad, HighPerformanceLoadsItsModelInPlaceOfTheAdvancedOne) {
    // The high-performance model's folder here holds no tokenizer: its load fails, and so does the run.
    auto o = options();
    o.useHighPerformance = true;
    auto failure = load(o);
    ASSERT_TRUE(failure);
    EXPECT_EQ(lines, (std::vector<std::string>{kSpeech, kVoice, kHighPerformance}));
    EXPECT_EQ(runtime.chat->answers.load(), 0);
}

TEST_F(ReplayLoad, ASpokenLanguageTheRecognizerCannotHearFailsBeforeAnyOtherLoad) {
    runtime.unheard = {"ko"};
    for (auto source :
         {SourceLanguage::koreanInterpreted, SourceLanguage::korean, SourceLanguage::englishInterpreted}) {
        SCOPED_TRACE(rawValue(source));
        auto o = options();
        o.source = source;
        o.target = source == SourceLanguage::englishInterpreted ? TargetLanguage::spanish : TargetLanguage::english;
        EXPECT_EQ(load(o), "The test recognizer does not hear \"ko\".");
        EXPECT_EQ(lines, std::vector<std::string>{kSpeech});
    }
    auto o = options();
    EXPECT_EQ(load(o), std::nullopt);
}

TEST_F(ReplayLoad, APairWithNoEngineIsNamedAtLoad) {
    runtime.supported.erase(ModelKind::chatModel);
    auto o = options();
    o.target = TargetLanguage::korean;
    ASSERT_EQ(load(o), std::nullopt);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], kStandard);
    EXPECT_EQ(lines[4],
              "No translation engine on this computer for English to Korean: its lines will read \"(translation "
              "failed)\".");

    // A chat model serves every pair.
    runtime.supported.insert(ModelKind::chatModel);
    o = options();
    o.target = TargetLanguage::korean;
    ASSERT_EQ(load(o), std::nullopt);
    for (const auto& line : lines) EXPECT_EQ(line.find("No translation engine"), std::string::npos) << line;
}

TEST_F(ReplayLoad, ASermonPrepIsNamedAndItsTermsReachTheRecognizer) {
    PackVocabulary pack({"Zerubbabel"});
    writeFile(temp / "prep.json",
              R"({"notes":"삭개오 = Zacchaeus\n바디매오 = Bartimaeus","scriptureKorean":"","scriptureEnglish":""})");
    auto o = options();
    o.prep = temp / "prep.json";
    o.vocabularyExtras = "Ezra";
    ASSERT_EQ(load(o), std::nullopt);
    const auto prepared =
        PreparedSermon::make(*SermonPrep::fromJson(readFile(temp / "prep.json")), *LanguagePack::current());
    ASSERT_FALSE(prepared.terms.empty());
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[4], "Sermon prep: " + prepared.summary());
    EXPECT_EQ(lines[5], kNoBibles);

    // A session of the run is given the pack's terms, the sermon's, then those of --vocabulary.
    engine.pipeline->start(o.source, o.target);
    auto waited = spawn(executor, engine.pipeline->waitUntilRecognized());
    executor.runUntilIdle();
    ASSERT_TRUE(waited.isDone());
    const auto opened = runtime.recognizer->opened();
    ASSERT_FALSE(opened.empty());
    ASSERT_TRUE(opened.back().boosting);
    std::vector<std::string> phrases;
    for (const auto& phrase : opened.back().boosting->phrases) phrases.push_back(phrase.text);
    std::vector<std::string> expected{"Zerubbabel"};
    expected.insert(expected.end(), prepared.terms.begin(), prepared.terms.end());
    expected.push_back("Ezra");
    EXPECT_EQ(phrases, expected);
    engine.pipeline->stop();
}

TEST_F(ReplayLoad, AnEmptySermonPrepIsNotNamed) {
    writeFile(temp / "prep.json", R"({"notes":"","scriptureKorean":"","scriptureEnglish":""})");
    auto o = options();
    o.prep = temp / "prep.json";
    ASSERT_EQ(load(o), std::nullopt);
    EXPECT_EQ(lines, (std::vector<std::string>{kSpeech, kVoice, kAdvanced, kStandard, kNoBibles,
                                               "Bible Lookup: on; files: none; shown: none", kWarming}));
}

TEST_F(ReplayLoad, TheBuiltInEnglishBibleServesBesideAKoreanFile) {
    writeBible(folders::documents() / "Bibles" / "개역한글.bdb", koreanRows());
    const fs::path english = temp / "english.bdb";
    writeBible(english, {{43, 3, 16, "For God so loved the world, that he gave his only begotten Son."}});
    bundledBible = readFile(english);
    auto o = options();
    ASSERT_EQ(load(o), std::nullopt);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4], "Bible Lookup: no English Bible file; using WEB");
    EXPECT_EQ(lines[5], "Bible Lookup: on; files: 개역한글 (Korean), WEB (English); shown: 개역한글, WEB");
    ASSERT_TRUE(engine.bible);
    fs::remove_all(folders::documents() / "Bibles");
}
