// The caption translator as the pipeline engine's translation stage: its fallbacks, a pair without
// an engine, this computer's standard engine, and English lines that read Bible verses, seen in the
// engine's events and the session log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pipeline/HeardScriptureMatcher.h"
#include "pipeline/PipelineFixtures.h"
#include "pipeline/SermonFixtures.h"
#include "pipeline/translation/CaptionTranslator.h"
#include "pipeline/translation/SermonCaptions.h"
#include "pipeline/translation/TranslatorFixtures.h"
#include "scripture/BibleLookupSteps.h"
#include "scripture/HeardScriptureFixtures.h"
#include "sermon/Liturgy.h"
#include "sermon/SermonScripture.h"

namespace cantavo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::EngineRig;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::says;
using testing::ScriptedChat;
using testing::ScriptedStandard;
using ::testing::UnorderedElementsAreArray;
using testing::utterances;

// One line, "God is good.", through a pipeline whose translation stage is the caption translator.
std::vector<std::string> translateOneLine(std::unique_ptr<TranslationStage> stage, EngineRig*& rigOut,
                                          std::unique_ptr<EngineRig>& holder, TargetLanguage target) {
    holder = std::make_unique<EngineRig>(std::vector{says("God is good.")}, false, utterances(1), EngineRig::Options{},
                                         std::move(stage));
    rigOut = holder.get();
    holder->listen();
    holder->engine->start(holder->run(SourceLanguage::english, target));
    holder->feed(50);
    holder->idle();
    return holder->described();
}

std::unique_ptr<TranslationStage> withTranslator(StandardEngine standard, std::optional<LLMEngine> chat) {
    const auto tier = chat ? TranslationEngine::advanced : TranslationEngine::standard;
    return std::make_unique<CaptionTranslator>(std::move(standard), std::move(chat), tier, testing::builtInPack(),
                                               testing::testChecks());
}

TEST(CaptionTranslatorPipeline, ChatModelErrorShowsTheStandardCaption) {
    ScriptedStandard standard{{{"God is good.", "하나님은 선하십니다."}}};
    ScriptedChat chat;  // every generation fails
    std::unique_ptr<EngineRig> holder;
    EngineRig* rig = nullptr;
    const auto events =
        translateOneLine(withTranslator(standard.engine(), chat.engine()), rig, holder, TargetLanguage::korean);
    EXPECT_THAT(events,
                ElementsAre("line#1: God is good.", "translated#1: 하나님은 선하십니다. [T1, 0 ms, , LLM error]"));
    EXPECT_TRUE(rig->sessionLog.has("LLM error; using the standard engine's translation"));
    EXPECT_FALSE(chat.calls.empty());
}

TEST(CaptionTranslatorPipeline, CaptionStillKoreanShowsTheStandardCaption) {
    ScriptedStandard standard{{{"God is good.", "Dios es bueno."}}};
    ScriptedChat chat({"하나님은 선하십니다", "하나님은 선하십니다", "하나님은 선하십니다"});
    std::unique_ptr<EngineRig> holder;
    EngineRig* rig = nullptr;
    const auto events =
        translateOneLine(withTranslator(standard.engine(), chat.engine()), rig, holder, TargetLanguage::spanish);
    EXPECT_THAT(events,
                ElementsAre("line#1: God is good.",
                            "translated#1: Dios es bueno. [T1, 0 ms, untranslated-text retry, caption still Korean]"));
    EXPECT_TRUE(rig->sessionLog.has("caption still Korean; using the standard engine's translation"));
    EXPECT_EQ(chat.calls.size(), 3u);
}

// This computer's standard engine: English to Spanish is translated by Apertium; English to Korean
// has no engine here, and the line fails with a status that names the pair.
TEST(CaptionTranslatorPipeline, ApertiumIsTheStandardEngine) {
    std::unique_ptr<EngineRig> holder;
    EngineRig* rig = nullptr;
    auto events = translateOneLine(withTranslator(StandardEngine::apertium(), std::nullopt), rig, holder,
                                   TargetLanguage::spanish);
    EXPECT_THAT(events, ElementsAre("line#1: God is good.", "translated#1: El dios es bien. [T1, 0 ms, , -]"));

    events =
        translateOneLine(withTranslator(StandardEngine::apertium(), std::nullopt), rig, holder, TargetLanguage::korean);
    EXPECT_THAT(events, ElementsAre("line#1: God is good.",
                                    "status: Translation error: No translation engine on this computer for English to "
                                    "Korean",
                                    "failed#1"));
}

// The prepared sermon the pipeline engine is given reaches the translator: its notes go into the
// chat model's prompt, and a service verse read aloud is captioned in the church's English wording
// without asking the chat model.
TEST(CaptionTranslatorPipeline, APreparedSermonReachesTheTranslator) {
    const auto pack = testing::packOf(testing::markerContents());
    const std::string& verse = testing::kJohn316;
    const std::string& english = testing::kJohn316English;
    const auto prepared = testing::john316Sermon(true);

    struct Run {
        std::vector<std::string> events;
        std::vector<std::vector<ChatMessage>> prompts;
    };
    auto translate = [&](const std::string& line) {
        ScriptedStandard standard{{{line, "The standard caption."}}};
        ScriptedChat chat({"Today we read the word.", "Today we read the word.", "Today we read the word."});
        auto translator =
            std::make_unique<CaptionTranslator>(standard.engine(), chat.engine(), TranslationEngine::advanced, pack,
                                                testing::testChecks(), sermonCaptions());
        auto steps = std::make_shared<SermonScripture>(nullptr, [](const std::string&) {});
        EngineRig rig({says(line)}, false, utterances(1), EngineRig::Options{nullptr, steps}, std::move(translator));
        rig.pack = pack;
        rig.listen();
        rig.engine->setSermonPrep(prepared);
        rig.engine->start(rig.run(SourceLanguage::korean, TargetLanguage::english));
        rig.feed(50);
        rig.idle();
        return Run{rig.described(), chat.calls};
    };

    const Run notes = translate("오늘 말씀을 함께 봅시다");
    ASSERT_FALSE(notes.prompts.empty());
    const std::string& system = notes.prompts.front().at(0).content;
    EXPECT_THAT(system, HasSubstr("From the church's notes for this sermon"));
    EXPECT_THAT(system, HasSubstr("Passages read: " + prepared->passages.at(0)));

    const Run read = translate(verse);
    EXPECT_TRUE(read.prompts.empty());
    ASSERT_EQ(read.events.size(), 2u);
    EXPECT_EQ(read.events[0], "line#1: " + verse);
    EXPECT_THAT(read.events[1], HasSubstr("translated#1: " + english));
}

// The translator the replay makes from its engines and tier alone asks the prepared sermon the
// pipeline hands over, and without one the empty prepared sermon: a service verse and a line of the
// creed are captioned in their English wording without asking a model, and a line of the sermon
// takes the prep's notes into the chat prompt.
TEST(CaptionTranslatorPipeline, TheReplaysTranslatorAsksThePreparedSermon) {
    const auto pack = testing::packOf(testing::markerContents());
    const auto prepared = testing::john316Sermon(true);
    const PreparedVerse& creed = Liturgy::creed().front();
    const std::string sermonLine = "오늘 말씀을 함께 봅시다";
    const std::string chatCaption = "Today we read the word.";
    struct Case {
        bool prep;
        std::string line;
        std::string translated;   // the line's translated event after "translated#1: "
        std::string promptNotes;  // a text of the chat prompt; empty: no model is asked
    };
    // clang-format off
    const std::vector<Case> cases = {
        {true, testing::kJohn316, testing::kJohn316English + " [Scripture (요한복음 3:16), 0 ms, , -]", ""},
        {false, creed.korean, *creed.english + " [Scripture (" + creed.reference() + "), 0 ms, , -]", ""},
        {true, creed.korean, *creed.english + " [Scripture (" + creed.reference() + "), 0 ms, , -]", ""},
        {true, sermonLine, chatCaption + " [T2, 0 ms, , -]", "Passages read: " + prepared->passages.at(0)},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line + (c.prep ? " with a prep" : " without a prep"));
        ScriptedStandard standard{{{c.line, "The standard caption."}}};
        ScriptedChat chat({chatCaption, chatCaption, chatCaption});
        auto translator =
            std::make_unique<CaptionTranslator>(standard.engine(), chat.engine(), TranslationEngine::advanced, pack);
        auto steps = std::make_shared<SermonScripture>(nullptr, [](const std::string&) {});
        EngineRig rig({says(c.line)}, false, utterances(1), EngineRig::Options{nullptr, steps}, std::move(translator));
        rig.pack = pack;
        rig.listen();
        if (c.prep) rig.engine->setSermonPrep(prepared);
        rig.engine->start(rig.run(SourceLanguage::korean, TargetLanguage::english));
        rig.feed(50);
        rig.idle();
        EXPECT_THAT(rig.described(), ElementsAre("line#1: " + c.line, "translated#1: " + c.translated));
        if (c.promptNotes.empty()) {
            EXPECT_THAT(chat.calls, IsEmpty());
        } else {
            ASSERT_FALSE(chat.calls.empty());
            EXPECT_THAT(chat.system(0), HasSubstr("From the church's notes for this sermon"));
            EXPECT_THAT(chat.system(0), HasSubstr(c.promptNotes));
        }
        EXPECT_THAT(standard.calls, IsEmpty());
    }
}

// An English sermon names John 3:16 and then reads verse 17 aloud, with the real scripture
// recogniser over a small Korean Bible and the built-in English one. Into Korean, the line that
// reads the verse is captioned with the Korean verse; into another language, or with Bible lookup
// off, the standard engine translates it.
TEST(CaptionTranslatorPipeline, AnEnglishLineThatReadsAVerseIsCaptionedWithTheKoreanVerse) {
    testing::TempFolder folder;
    const auto library = testing::sermonLibrary(folder / "Bibles");
    auto text = [&](BibleLibrary::Language language) {
        return library->verses(*library->version(language, std::nullopt), 43, 3, {17, 17}).front().text;
    };
    const std::string named = "Please turn with me to John 3:16";
    const std::string read = text(BibleLibrary::Language::english);
    const std::string korean = text(BibleLibrary::Language::korean);

    struct Case {
        TargetLanguage target;
        bool lookup;
        std::string caption;  // of the line that reads the verse
    };
    // clang-format off
    const std::vector<Case> cases = {
        {TargetLanguage::korean, true, korean + " [Scripture (요한복음 3:17, 개역한글), 0 ms, , -]"},
        {TargetLanguage::spanish, true, "standard " + read + " [T1, 0 ms, , -]"},
        {TargetLanguage::korean, false, "standard " + read + " [T1, 0 ms, , -]"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "target " << static_cast<int>(c.target) << ", lookup " << c.lookup);
        ScriptedStandard standard{{{named, "standard " + named}, {read, "standard " + read}}};
        EngineRig rig({says(named), says(read)}, false, utterances(2),
                      EngineRig::Options{nullptr, std::make_shared<BibleLookupSteps>([](const std::string&) {})},
                      withTranslator(standard.engine(), std::nullopt));
        rig.listen();
        rig.engine->useBible(std::make_shared<HeardScriptureMatcher::Library>(library, rig.pack), c.lookup,
                             std::nullopt, std::nullopt, true);
        rig.engine->start(rig.run(SourceLanguage::english, c.target));
        rig.feed(110);
        rig.idle();

        std::vector<std::string> expected = {"line#1: " + named, "line#2: " + read,
                                             "translated#1: standard " + named + " [T1, 0 ms, , -]",
                                             "translated#2: " + c.caption};
        if (c.lookup) expected.push_back("verse: 요한복음 3:16");
        EXPECT_THAT(rig.described(), UnorderedElementsAreArray(expected));
    }
}

// A Korean sermon names John 3:16 and then reads verse 17 aloud, with the real scripture
// recogniser over a small Korean Bible and a small English one (the King James wording). Into
// English, the line that reads the verse is captioned in the loaded English Bible's wording and
// named after it, though the sermon prep holds no verse; with Bible lookup off, or into another
// language, the standard engine translates it. A line that reads only part of the verse goes to the
// chat model, whose prompt says so.
TEST(CaptionTranslatorPipeline, AKoreanLineThatReadsALoadedVerseIsCaptionedInTheEnglishBible) {
    testing::TempFolder folder;
    testing::writeBible(
        folder / "Bibles" / "KJV.bdb",
        {{43, 3, 16,
          "For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should "
          "not perish, but have everlasting life."},
         {43, 3, 17,
          "For God sent not his Son into the world to condemn the world; but that the world through him might be "
          "saved."},
         {43, 3, 18,
          "He that believeth on him is not condemned: but he that believeth not is condemned already, because he "
          "hath not believed in the name of the only begotten Son of God."}});
    const auto library = testing::sermonLibrary(folder / "Bibles");
    ASSERT_EQ(library->summary(), "KJV (English), 개역한글 (Korean)");
    const std::string named = "오늘은 요한복음 3장 16절 말씀입니다";
    const std::string read =
        library->verses(*library->version(BibleLibrary::Language::korean, std::nullopt), 43, 3, {17, 17}).front().text;
    const std::string half = "하나님이 그 아들을 세상에 보내신 것은 세상을 심판하려 하심이 아니요";
    ASSERT_TRUE(read.starts_with(half));
    const std::string kjv =
        "For God sent not his Son into the world to condemn the world; but that the world through him might be saved.";
    const std::string chatCaption = "God did not send his Son into the world to judge it.";

    struct Case {
        TargetLanguage target;
        bool lookup;
        bool chat;              // a chat model translates
        std::string line;       // the line that reads the verse
        std::string caption;    // its translated event after "translated#2: "
        std::string verseNote;  // in the chat prompt of that line; empty: none
    };
    // clang-format off
    const std::vector<Case> cases = {
        {TargetLanguage::english, true, false, read, kjv + " [Scripture (요한복음 3:17, KJV), 0 ms, , -]", ""},
        {TargetLanguage::english, false, false, read, "standard " + read + " [T1, 0 ms, , -]", ""},
        {TargetLanguage::spanish, true, false, read, "standard " + read + " [T1, 0 ms, , -]", ""},
        {TargetLanguage::english, true, true, read, kjv + " [Scripture (요한복음 3:17, KJV), 0 ms, , -]", ""},
        {TargetLanguage::english, true, true, half, chatCaption + " [T2, 0 ms, , -]",
         "This line is only PART of 요한복음 3:17: "},
        {TargetLanguage::english, false, true, half, chatCaption + " [T2, 0 ms, , -]", ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "target " << static_cast<int>(c.target) << ", lookup " << c.lookup
                                          << ", chat " << c.chat << ", " << c.line);
        ScriptedStandard standard{{{named, "standard " + named}, {c.line, "standard " + c.line}}};
        std::map<std::string, std::string> prompts;  // the system prompt of each line's first generation
        std::optional<LLMEngine> chat;
        if (c.chat) {
            chat = LLMEngine{"T2", [&](const std::vector<ChatMessage>& messages, const ChatSampling&) {
                                 prompts.emplace(messages.at(1).content, messages.at(0).content);
                                 return messages.at(1).content == named ? "Today we read John 3:16." : chatCaption;
                             }};
        }
        EngineRig rig({says(named), says(c.line)}, false, utterances(2),
                      EngineRig::Options{nullptr, std::make_shared<BibleLookupSteps>([](const std::string&) {})},
                      std::make_unique<CaptionTranslator>(
                          standard.engine(), chat, c.chat ? TranslationEngine::advanced : TranslationEngine::standard,
                          testing::builtInPack()));
        rig.listen();
        rig.engine->useBible(std::make_shared<HeardScriptureMatcher::Library>(library, testing::builtInPack()),
                             c.lookup, std::nullopt, std::nullopt, true);
        rig.engine->start(rig.run(SourceLanguage::korean, c.target));
        rig.feed(110);
        rig.idle();

        const auto events = rig.described();
        EXPECT_THAT(events, Contains("line#2: " + c.line));
        EXPECT_THAT(events, Contains("translated#2: " + c.caption));
        EXPECT_EQ(std::count(events.begin(), events.end(), "verse: 요한복음 3:16"), c.lookup ? 1 : 0);
        if (!c.chat) {
            EXPECT_THAT(events, Contains("translated#1: standard " + named + " [T1, 0 ms, , -]"));
        } else if (c.caption.starts_with(chatCaption)) {
            ASSERT_EQ(prompts.count(c.line), 1u);
            if (c.verseNote.empty()) {
                EXPECT_THAT(prompts[c.line], Not(HasSubstr("This line")));
            } else {
                EXPECT_THAT(prompts[c.line], HasSubstr(c.verseNote));
            }
        } else {
            EXPECT_EQ(prompts.count(c.line), 0u);  // the verse is shown without asking the model
        }
    }
}

}  // namespace
}  // namespace cantavo
