// The engine assembly: the vocabulary, the pairs the standard engine lacks, and the loads in
// their order through the model loader, on a runtime whose models come installed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "assembly/EngineAssembly.h"
#include "core/Folders.h"
#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "engines/EngineLoader.h"
#include "language/LanguagePack.h"
#include "pipeline/PipelineEngine.h"
#include "pipeline/checks/CaptionWords.h"
#include "pipeline/translation/StandardEngine.h"
#include "scripture/ScriptureFixtures.h"
#include "sermon/PreparedSermon.h"
#include "sermon/SermonPrep.h"
#include "support/BuiltInPack.h"
#include "support/InstalledSpeechRuntime.h"
#include "support/TempFolder.h"

using namespace cantavo;
using namespace cantavo::testing;
namespace fs = std::filesystem;

namespace {

// A pack with this vocabulary and nothing else.
std::shared_ptr<const LanguagePack> packWithVocabulary(std::vector<std::string> terms) {
    // Filled while still mutable, then returned as a pointer to const, so the tests and the
    // engines share it read-only.
    auto pack = std::make_shared<LanguagePack>();
    pack->vocabulary = std::move(terms);
    return pack;
}

// Sets the terms alone, so the vocabulary tests depend on no parsing of sermon notes.
PreparedSermon withTerms(std::vector<std::string> terms) {
    PreparedSermon prepared;
    prepared.terms = std::move(terms);
    return prepared;
}

// The standard engine of the loading tests: English to Spanish only ("es: <line>").
StandardEngine spanishOnlyStandard() {
    // Builds a standard engine from a name, a translating function and a null third argument.
    // "Grace" to Spanish gives "es: Grace"; "Grace" to Korean throws NoEngine with English and
    // Korean; a line with Hangul throws with Korean as its source, whatever the target. The
    // loading tests rely on that exception to learn which pairs are lacking.
    return {"T1",
            [](const std::string& text, TargetLanguage target) -> std::string {
                // The function is not told the source language, so it reads it from the text: one
                // Hangul character is enough to count the line as Korean.
                const bool korean = CaptionWords::hangulCount(text) > 0;
                if (!korean && target == TargetLanguage::spanish) return "es: " + text;
                throw StandardEngine::NoEngine(korean ? "Korean" : "English", displayName(target));
            },
            nullptr};
}

// Counts from 1 up to and including count: numbered("pack", 28) gives "pack1" to "pack28", and a
// count of 0 gives an empty list.
std::vector<std::string> numbered(const std::string& stem, int count) {
    std::vector<std::string> terms;
    for (int i = 1; i <= count; ++i) terms.push_back(stem + std::to_string(i));
    return terms;
}

}  // namespace

TEST(EngineAssembly, TheVocabularyJoinsTheExtraTermsWithThePackInUse) {
    // The session's pack counts: the extras it already holds are not added twice.
    const auto pack = packWithVocabulary({"Zerubbabel", "Nehemiah"});
    // Commas, semicolons and line breaks all separate terms. This splits into Nehemiah, Ezra,
    // Haggai and Ezra: the first is in the pack already and the last repeats the second, so two
    // terms are added behind the pack's two.
    std::optional<std::string> extras = "Nehemiah, Ezra; Haggai\nEzra";
    auto defaults = Settings::inMemory();
    EXPECT_EQ(EngineAssembly::vocabulary(*pack, extras, *defaults),
              (std::vector<std::string>{"Zerubbabel", "Nehemiah", "Ezra", "Haggai"}));

    extras = "";
    EXPECT_EQ(EngineAssembly::vocabulary(*pack, extras, *defaults),
              (std::vector<std::string>{"Zerubbabel", "Nehemiah"}));

    // Without extras typed, those saved in the application.
    extras.reset();
    // The saved extras count now because extras was reset to no value just before; typed extras
    // would be used in their place.
    defaults->setString("extraVocabulary", "Malachi");
    EXPECT_EQ(EngineAssembly::vocabulary(*pack, extras, *defaults),
              (std::vector<std::string>{"Zerubbabel", "Nehemiah", "Malachi"}));
}

TEST(EngineAssembly, TheSermonTermsComeFirstAmongTheExtrasWithinTheLimit) {
    auto defaults = Settings::inMemory();
    defaults->setString("extraVocabulary", "Malachi");
    const std::optional<std::string> withVocabulary = "Ezra, Haggai";
    // Holds no value, so the cases that point to it fall back to the saved "Malachi".
    const std::optional<std::string> withSaved;
    struct Case {
        const char* name;
        std::vector<std::string> pack;
        // Points to one of the two optionals above, which outlive the cases; the call dereferences
        // it.
        const std::optional<std::string>* extras;
        std::vector<std::string> sermon;
        std::vector<std::string> expected;
    };
    // 28 pack terms leave room for two more under the limit of 30. In the last case the sermon
    // brings three: the first two fit, the third is dropped, and so are Ezra and Haggai from the
    // typed extras.
    const auto full = numbered("pack", 28);
    auto fullThenSermon = full;
    fullThenSermon.insert(fullThenSermon.end(), {"삭개오", "바디매오"});
    // clang-format off
    const std::vector<Case> cases{
        {"the sermon's terms before the typed extras", {"Zerubbabel"}, &withVocabulary,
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
        // Adds the case's name to a failure, since every case fails at the same line.
        SCOPED_TRACE(c.name);
        const auto pack = packWithVocabulary(c.pack);
        const PreparedSermon prepared = withTerms(c.sermon);
        // The prepared sermon is passed by address, and the case without sermon terms still passes
        // a non-null pointer. The expected order is pack, sermon, extras, with a repeated term
        // kept at its first place: in the first case Ezra comes from the sermon and is not added
        // again from the extras.
        EXPECT_EQ(EngineAssembly::vocabulary(*pack, *c.extras, *defaults, &prepared), c.expected);
    }
}

TEST(EngineAssembly, TheStandardEngineNamesThePairsItHasNoEngineFor) {
    // This computer's standard engine, Apertium, translates English to Spanish only.
    const StandardEngine apertium = StandardEngine::apertium();
    struct Case {
        SourceLanguage source;
        TargetLanguage target;
        // The full sentences expected, one for each pair without an engine. Auto detect can meet
        // either English or Korean speech; with Spanish as the target the English half is served,
        // so just Korean to Spanish is listed.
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
        // The check goes by the language spoken: interpreted English to Spanish needs the same
        // engine as plain English, so its list is empty too.
        EXPECT_EQ(EngineAssembly::missingPairs(apertium, c.source, c.target), c.missing)
            << rawValue(c.source) << " to " << rawValue(c.target);
    }
}

namespace {

// A session's engines loaded through the model loader from InstalledSpeechRuntime, on a manual
// executor.
class AssemblyLoad : public ::testing::Test {
protected:
    // The members are built in this order and destroyed in reverse. The runtime needs the path of
    // temp, and the loader holds raw pointers to the runtime and the settings, so it has to come
    // after both. The engines come last and are released first, while the executor and the runtime
    // still exist.
    ManualExecutor executor;
    TempFolder temp;
    InstalledSpeechRuntime runtime{temp.path()};
    std::unique_ptr<Settings> defaults = Settings::inMemory();
    std::unique_ptr<EngineLoader> loader;
    // Without a value the load is given no built-in Bible; a test that wants one puts the bytes of
    // a Bible file here before calling load().
    std::optional<std::string> bundledBible;
    // choices() copies this pointer when it is called, so a test that replaces the pack must do so
    // before it calls choices().
    std::shared_ptr<const LanguagePack> pack = cantavo::testing::builtInPack();  // the session's
    std::vector<std::string> lines;
    CaptionEngines engines;

    AssemblyLoad() {
        EngineLoader::Setup setup;
        setup.runtime = &runtime;
        setup.cacheRoot = temp / "models";
        setup.defaults = defaults.get();
        // Reports the computer as offline, so these loads have to work from what the runtime has
        // installed.
        setup.online = [] { return false; };
        loader = std::make_unique<EngineLoader>(std::move(setup));
    }

    // The common starting point, English to Spanish with the fixture's pack. The tests change
    // single fields of the returned copy, and what they leave alone keeps the defaults of
    // EngineChoices.
    EngineChoices choices() {
        EngineChoices choices;
        choices.source = SourceLanguage::english;
        choices.target = TargetLanguage::spanish;
        choices.pack = pack;
        return choices;
    }

    // The load's status lines, one a line; the error's text when it failed.
    std::optional<std::string> load(const EngineChoices& choices) {
        // Cleared at each load, so that a test loading twice compares the lines of its latest
        // load. The engines are not reset: after a failed load they still hold what an earlier one
        // gave.
        lines.clear();
        EngineAssembly::Sources sources{loader.get(), defaults.get(), &spanishOnlyStandard, std::nullopt};
        // Set only when the test supplied a Bible, so that the source otherwise stays without a
        // value.
        if (bundledBible) sources.bundledBible = *bundledBible;
        // The assembly and the outlets are locals that the spawned load may use, so they have to
        // stay in scope until runUntilIdle() has carried it to its end.
        EngineAssembly assembly(executor, sources);
        EngineAssembly::Outlets outlets;
        outlets.status = [this](const std::string& text) { lines.push_back(text); };
        // Both outlets write to the same list, so the tests see the status lines and the echoed
        // ones in the order in which they were sent.
        outlets.echo = outlets.status;
        auto handle = spawn(executor, assembly.load(choices, outlets));
        // Nothing on the manual executor advances until it is run here, on the test's own thread;
        // the load must be done when it returns, before its result is read.
        executor.runUntilIdle();
        EXPECT_TRUE(handle.isDone());
        try {
            // result() rethrows what the load threw. An Error becomes the returned text, so tests
            // compare it with std::nullopt for success; an exception of another type is not caught
            // here and fails the test.
            engines = handle.result();
        } catch (const Error& error) {
            return error.description();
        }
        return std::nullopt;
    }
};

// The tests compare these texts whole and in sequence, so a change of wording or of load order in
// the assembly shows up as a failure here.
const std::string kSpeech = "Loading the speech recognition engine\u2026";
const std::string kVoice = "Loading the voice detection engine\u2026";
const std::string kAdvanced = "Loading the advanced translation engine\u2026";
const std::string kHighPerformance = "Loading the high performance translation engine\u2026";
const std::string kStandard = "Loading the translation engine\u2026";
const std::string kNoBibles = "Bible Lookup: no Bible files in ~/Documents/Cantavo/Bibles";
const std::string kWarming = "Warming up\u2026";

}  // namespace

TEST_F(AssemblyLoad, ADefaultRunLoadsInOrderAndTranslatesWithTheChatModelItLoaded) {
    auto o = choices();
    ASSERT_EQ(load(o), std::nullopt);
    EXPECT_EQ(lines, (std::vector<std::string>{kSpeech, kVoice, kAdvanced, kStandard, kNoBibles,
                                               "Bible Lookup: on; files: none; shown: none", kWarming}));
    // The loaded chat model is the session's engine: the tier stays T2 and the warm-up asked it.
    EXPECT_EQ(engines.translation, TranslationEngine::advanced);
    // One answer in the whole load: the warm-up's question, which shows that the pipeline was
    // wired to the chat model that was loaded and not to the standard engine.
    EXPECT_EQ(runtime.chat->answers.load(), 1);
    ASSERT_TRUE(engines.pipeline);
    EXPECT_EQ(engines.speakers, nullptr);
    EXPECT_EQ(engines.pack, pack);
}

TEST_F(AssemblyLoad, WithoutAChatModelRuntimeTheStandardEngineTranslatesAndTheRunSaysSo) {
    // Must come before the load, which decides by the supported kinds. Without this kind the
    // advanced tier gives way to the standard one with a notice, and the load still succeeds.
    runtime.supported.erase(ModelKind::chatModel);
    auto o = choices();
    // Turning the lookup off changes its summary line to "off", but the folder is still looked at:
    // the line about missing Bible files stays.
    o.bible.on = false;
    ASSERT_EQ(load(o), std::nullopt);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         kSpeech, kVoice,
                         "The advanced translation engine cannot run on this computer: no runtime here can run its "
                         "model. Translating with the standard engine (T1) instead.",
                         kStandard, kNoBibles, "Bible Lookup: off; files: none; shown: none", kWarming}));
    EXPECT_EQ(engines.translation, TranslationEngine::standard);
    EXPECT_EQ(runtime.chat->answers.load(), 0);
}

TEST_F(AssemblyLoad, TheStandardTierLoadsNoChatModel) {
    auto o = choices();
    o.translation = TranslationEngine::standard;
    ASSERT_EQ(load(o), std::nullopt);
    EXPECT_EQ(lines, (std::vector<std::string>{kSpeech, kVoice, kStandard, kNoBibles,
                                               "Bible Lookup: on; files: none; shown: none", kWarming}));
    // The chat model is installed and could run here, yet it is not asked: the chosen tier
    // decides, not what is available.
    EXPECT_EQ(runtime.chat->answers.load(), 0);
    EXPECT_EQ(engines.translation, TranslationEngine::standard);
}

TEST_F(AssemblyLoad, HighPerformanceLoadsItsModelInPlaceOfTheAdvancedOne) {
    // The high-performance model's folder here holds no tokenizer: its load fails, and so does the load.
    auto o = choices();
    o.translation = TranslationEngine::highPerformance;
    auto failure = load(o);
    ASSERT_TRUE(failure);
    // The lines stop at the failing engine: no standard engine, Bible or warm-up follows. A model
    // that fails to load ends the whole load, whereas a missing chat model runtime falls back to
    // the standard engine.
    EXPECT_EQ(lines, (std::vector<std::string>{kSpeech, kVoice, kHighPerformance}));
    EXPECT_EQ(runtime.chat->answers.load(), 0);
}

TEST_F(AssemblyLoad, ASpokenLanguageTheRecognizerCannotHearFailsBeforeAnyOtherLoad) {
    // Takes Korean away from the recognizer. All three sources below need it, interpreted English
    // included, since the expected error names "ko" for each.
    runtime.unheard = {"ko"};
    for (auto source :
         {SourceLanguage::koreanInterpreted, SourceLanguage::korean, SourceLanguage::englishInterpreted}) {
        SCOPED_TRACE(rawValue(source));
        auto o = choices();
        o.source = source;
        // Gives each source a target in another language, so that the recognizer's refusal is what
        // ends the load.
        o.target = source == SourceLanguage::englishInterpreted ? TargetLanguage::spanish : TargetLanguage::english;
        EXPECT_EQ(load(o), "The test recognizer does not hear \"ko\".");
        // Just the speech line was sent, so the refusal came before voice detection or translation
        // was started.
        EXPECT_EQ(lines, std::vector<std::string>{kSpeech});
    }
    // Plain English on the same runtime still loads, so the refusal depends on the languages the
    // source needs and not on the recognizer as a whole.
    auto o = choices();
    EXPECT_EQ(load(o), std::nullopt);
}

TEST_F(AssemblyLoad, APairWithNoEngineIsNamedAtLoad) {
    // Leaves the run with the standard engine, which here knows English to Spanish alone, so the
    // Korean target below has no engine. The load still succeeds and names the pair.
    runtime.supported.erase(ModelKind::chatModel);
    auto o = choices();
    o.target = TargetLanguage::korean;
    ASSERT_EQ(load(o), std::nullopt);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], kStandard);
    EXPECT_EQ(lines[4],
              "No translation engine on this computer for English to Korean: its lines will read \"(translation "
              "failed)\".");

    // A chat model serves every pair.
    runtime.supported.insert(ModelKind::chatModel);
    // Chosen anew and loaded by the same loader, now that the chat model is supported again.
    o = choices();
    o.target = TargetLanguage::korean;
    ASSERT_EQ(load(o), std::nullopt);
    for (const auto& line : lines) EXPECT_EQ(line.find("No translation engine"), std::string::npos) << line;
}

TEST_F(AssemblyLoad, ASermonPrepIsNamedAndItsTermsReachTheRecognizer) {
    // Replaced before choices() copies it; one known term makes the order of the phrases easy to
    // check further down.
    pack = packWithVocabulary({"Zerubbabel"});
    writeFile(temp / "prep.json",
              R"({"notes":"삭개오 = Zacchaeus\n바디매오 = Bartimaeus","scriptureKorean":"","scriptureEnglish":""})");
    auto o = choices();
    o.prep = SermonPrep::fromJson(readFile(temp / "prep.json"));
    o.vocabularyExtras = "Ezra";
    ASSERT_EQ(load(o), std::nullopt);
    // Prepared again here from the same file and pack, so the expected summary and terms follow
    // the sermon code and are not written out by hand.
    const auto prepared = PreparedSermon::make(*SermonPrep::fromJson(readFile(temp / "prep.json")), *pack);
    ASSERT_FALSE(prepared.terms.empty());
    // Eight lines, one more than a default run: the sermon's line stands at index 4, between the
    // standard engine and the Bible lines. The count is fatal because the next checks index the
    // list.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[4], "Sermon prep: " + prepared.summary());
    EXPECT_EQ(lines[5], kNoBibles);
    ASSERT_TRUE(engines.prepared);
    EXPECT_EQ(*engines.prepared, prepared);

    // A run of the session is given the pack's terms, the sermon's, then the typed extras.
    engines.pipeline->start({o.source, o.target, pack, nullptr});
    auto waited = spawn(executor, engines.pipeline->waitUntilRecognized());
    executor.runUntilIdle();
    ASSERT_TRUE(waited.isDone());
    // Read once recognition has ended, when the opening has surely happened. back() takes the
    // latest opening, whatever came before it.
    const auto opened = runtime.recognizer->opened();
    ASSERT_FALSE(opened.empty());
    ASSERT_TRUE(opened.back().boosting);
    std::vector<std::string> phrases;
    for (const auto& phrase : opened.back().boosting->phrases) phrases.push_back(phrase.text);
    // The same order as in the vocabulary tests: the pack's term, the sermon's terms, then the
    // typed "Ezra".
    std::vector<std::string> expected{"Zerubbabel"};
    expected.insert(expected.end(), prepared.terms.begin(), prepared.terms.end());
    expected.push_back("Ezra");
    EXPECT_EQ(phrases, expected);
    // Ends the run that this test started while the executor and the runtime are still there.
    engines.pipeline->stop();
}

TEST_F(AssemblyLoad, AnEmptySermonPrepIsNotNamed) {
    writeFile(temp / "prep.json", R"({"notes":"","scriptureKorean":"","scriptureEnglish":""})");
    auto o = choices();
    o.prep = SermonPrep::fromJson(readFile(temp / "prep.json"));
    ASSERT_EQ(load(o), std::nullopt);
    // An empty prep counts as none: the prepared sermon stays null, and the lines are those of a
    // default run.
    EXPECT_EQ(engines.prepared, nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{kSpeech, kVoice, kAdvanced, kStandard, kNoBibles,
                                               "Bible Lookup: on; files: none; shown: none", kWarming}));
}

TEST_F(AssemblyLoad, TheBuiltInEnglishBibleServesBesideAKoreanFile) {
    // The Korean Bible goes into the folder that the lookup reads, while the English one is
    // written to temp and handed over as bytes, so it can reach the load just as the built-in
    // Bible.
    writeBible(folders::documents() / "Bibles" / "개역한글.bdb", koreanRows());
    const fs::path english = temp / "english.bdb";
    writeBible(english, {{43, 3, 16, "For God so loved the world, that he gave his only begotten Son."}});
    bundledBible = readFile(english);
    auto o = choices();
    ASSERT_EQ(load(o), std::nullopt);
    // Seven lines again: the sentence about the missing English file takes the place of the one
    // about no Bible files.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4], "Bible Lookup: no English Bible file; using WEB");
    EXPECT_EQ(lines[5], "Bible Lookup: on; files: 개역한글 (Korean), WEB (English); shown: 개역한글, WEB");
    ASSERT_TRUE(engines.bible);
    // Removed because the other loading tests expect to find no Bible files in this folder.
    fs::remove_all(folders::documents() / "Bibles");
}

// The loads an engine set is given: the base engines in their order with the pipeline around them
// (the set warms it up itself), each higher tier only when asked, and a tier with no runtime here
// failing by name.
TEST_F(AssemblyLoad, AnEngineSetLoadsTheBaseEnginesAndEachTierWhenAsked) {
    EngineAssembly::Sources sources{loader.get(), defaults.get(), &spanishOnlyStandard, std::nullopt};
    EngineAssembly assembly(executor, sources);
    const EngineLoads loads = assembly.loads();
    const EngineLoads::Status status = [this](const std::string& text) { lines.push_back(text); };

    // The base load alone, in the order speech, translation, voice, unlike a session's load, where
    // voice comes second. No warming line and no chat answer are expected, since the caller does
    // the warm-up.
    auto base = spawn(executor, loads.base(std::nullopt, TranslationEngine::standard, pack, status));
    executor.runUntilIdle();
    ASSERT_TRUE(base.isDone());
    const auto parts = base.result();
    ASSERT_TRUE(parts.pipeline);
    ASSERT_TRUE(parts.standardSpeech);
    EXPECT_EQ(lines, (std::vector<std::string>{kSpeech, kStandard, kVoice}));
    EXPECT_EQ(runtime.chat->answers.load(), 0);

    // The list is cleared so that the next comparison shows the advanced tier loading its own
    // model and nothing of the base again.
    lines.clear();
    auto advanced = spawn(executor, loads.advanced(status));
    executor.runUntilIdle();
    ASSERT_TRUE(advanced.isDone());
    EXPECT_EQ(advanced.result().name, "T2");
    EXPECT_EQ(lines, std::vector<std::string>{kAdvanced});

    runtime.supported.erase(ModelKind::chatModel);
    // A second assembly over the same sources, made after the chat model's support was taken away.
    EngineAssembly without(executor, sources);
    auto refused = spawn(executor, without.loads().advanced(status));
    executor.runUntilIdle();
    ASSERT_TRUE(refused.isDone());
    try {
        // Expected to throw; the line after it reports a failure if it does not. The text is the
        // session's notice without the sentence about translating with the standard engine
        // instead, because a tier asked for by itself has no fallback.
        refused.result();
        ADD_FAILURE() << "the advanced tier loaded without a runtime";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(),
                  "The advanced translation engine cannot run on this computer: no runtime here can run its model.");
    }

    // The pipeline came from the base load and is stopped here while the fixture's executor and
    // runtime still exist.
    parts.pipeline->stop();
}
