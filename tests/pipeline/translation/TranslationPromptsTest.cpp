// The chat prompts of the caption translator, assembled from a pack whose texts are markers, so
// that every key, placeholder, separator and their order show in the result byte for byte.
#include <gtest/gtest.h>

#include "pipeline/translation/CaptionTranslator.h"
#include "pipeline/translation/TranslatorFixtures.h"

namespace cantavo {
namespace {

using testing::markerContents;

// One row of the assembly table. The fields from source to changedNumbers are the translator's
// request in the same order, name labels a failing row, and system is the exact system message
// expected.
struct PromptCase {
    const char* name;
    std::string source;
    SourceLanguage from;
    TargetLanguage to;
    std::vector<std::string> context;
    // Without a domain the prompt also loses its target note and its note lists, while the context
    // and retry parts stay, as the Chinese row shows.
    std::optional<std::string> domain;
    // Declared before leftKorean, yet its part comes last in the prompt, after the changed
    // numbers.
    std::optional<std::string> incomplete;
    std::optional<std::string> leftKorean;
    bool addedBook;
    bool changedNumbers;
    std::string system;
};

// Sections are joined by a blank line, while a header and its notes are joined by single line
// breaks. A list in which no pattern matches the source leaves out its header too: "은혜와 믿음 니고데모"
// to English gets the sermon and name lists but no Hebrew one.
TEST(TranslationPrompts, AssemblyFollowsKeysOrderAndSeparators) {
    const auto pack = testing::packOf(markerContents());
    // clang-format off
    const std::vector<PromptCase> cases = {
        {"base prompt only without a domain", "은혜와 믿음", SourceLanguage::korean, TargetLanguage::english, {},
         std::nullopt, std::nullopt, std::nullopt, false, false, "<base Korean>English>"},
        {"English target: notes under the English headers, no target note", "은혜와 믿음 니고데모",
         SourceLanguage::korean, TargetLanguage::english, {}, "D", std::nullopt, std::nullopt, false, false,
         "<base Korean>English>\n\nD\n\n<sermon notes>\n- grace note\n- faith note\n\n<names>\n- Nicodemus note"},
        {"Japanese target: target note, every list with the other headers", "할렐루야 은혜 니고데모",
         SourceLanguage::korean, TargetLanguage::japanese, {}, "D", std::nullopt, std::nullopt, false, false,
         "<base Korean>Japanese>\n\nD <ja>\n\n<hebrew>\n- hallelujah note\n\n<sermon notes Japanese>\n- grace "
         "note\n\n<names Japanese>\n- Nicodemus note"},
        {"no note matches: the domain and the target note only", "Good morning", SourceLanguage::english,
         TargetLanguage::spanish, {}, "D", std::nullopt, std::nullopt, false, false, "<base English>Spanish>\n\nD <es>"},
        {"context lines, then every retry part in order", "Amen", SourceLanguage::englishInterpreted,
         TargetLanguage::chinese, {"first line", "(interpreter, English) second"}, std::nullopt, "short",
         "남은 말", true, true,
         "<base English + Korean interpreter>Simplified Chinese>\n\n<intro>\n- first line\n- (interpreter, English) "
         "second\n\n<continues>\n\n<left 남은 말 Simplified Chinese>\n\n<added book>\n\n<changed numbers>\n\n"
         "<incomplete short>"},
        {"auto: the language heard in the line", "오늘 말씀", SourceLanguage::autoDetect, TargetLanguage::portuguese,
         {}, "D", std::nullopt, std::nullopt, false, false, "<base Korean>Portuguese>\n\nD <pt>"},
        {"Korean with interpreter: English heard", "Today we read", SourceLanguage::koreanInterpreted,
         TargetLanguage::korean, {}, std::nullopt, std::nullopt, std::nullopt, false, true,
         "<base English>Korean>\n\n<changed numbers>"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The request is filled by position, so its fields must keep this order. Swapping the two
        // bools would still compile, and only the last row, where they differ, would show it.
        const auto messages = CaptionTranslator::messages(
            *pack,
            {c.source, c.from, c.to, c.context, c.domain, c.incomplete, c.leftKorean, c.addedBook, c.changedNumbers});
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0], (ChatMessage{ChatRole::system, c.system}));
        // The user message is the bare source line; context and retry instructions go into the
        // system message alone.
        EXPECT_EQ(messages[1], (ChatMessage{ChatRole::user, c.source}));
    }
}

TEST(TranslationPrompts, MissingKeysGiveEmptyTextsWithTheirSeparators) {
    auto contents = markerContents();
    // This must be a reference: erasing from a copy would leave the pack built below with all its
    // prompts.
    auto& prompts = contents.layers[0].prompts;
    prompts.erase("target.japanese");
    prompts.erase("target.portuguese");
    prompts.erase("context.intro");
    const auto pack = testing::packOf(contents);
    // Japanese without its note: a single space after the domain. Portuguese without one: nothing.
    EXPECT_EQ(
        CaptionTranslator::messages(
            *pack, {.source = "x", .from = SourceLanguage::english, .to = TargetLanguage::japanese, .domain = "D"})[0]
            .content,
        "<base English>Japanese>\n\nD ");
    EXPECT_EQ(
        CaptionTranslator::messages(
            *pack, {.source = "x", .from = SourceLanguage::english, .to = TargetLanguage::portuguese, .domain = "D"})[0]
            .content,
        "<base English>Portuguese>\n\nD");
    // This difference explains the two prompts above: a missing Japanese note is an empty text,
    // which keeps its space after "D", while a missing Portuguese note is nothing at all. Korean
    // has no note to begin with.
    EXPECT_EQ(CaptionTranslator::targetNote(*pack, TargetLanguage::japanese), "");
    EXPECT_EQ(CaptionTranslator::targetNote(*pack, TargetLanguage::portuguese), std::nullopt);
    EXPECT_EQ(CaptionTranslator::targetNote(*pack, TargetLanguage::korean), std::nullopt);
    // The empty intro keeps its own line, hence three line breaks in a row: two that end the base
    // prompt and one that ends the intro.
    EXPECT_EQ(
        CaptionTranslator::messages(
            *pack, {.source = "x", .from = SourceLanguage::english, .to = TargetLanguage::korean, .context = {"a"}})[0]
            .content,
        "<base English>Korean>\n\n\n- a\n\n<continues>");
}

TEST(TranslationPrompts, SermonContextAndWarmUp) {
    const auto pack = testing::packOf(markerContents());
    // The English text chosen by the flag is put into {english} of the sermon prompt, which gives
    // the nested markers.
    EXPECT_EQ(CaptionTranslator::sermonDomain(*pack, true), "<sermon <english interpreted>>");
    EXPECT_EQ(CaptionTranslator::sermonDomain(*pack, false), "<sermon <english plain>>");

    testing::ScriptedStandard standard;
    CaptionTranslator translator(standard.engine(), std::nullopt, TranslationEngine::standard, pack,
                                 testing::testChecks());
    // A new translator starts with the plain English domain.
    EXPECT_EQ(translator.domainContext(), "<sermon <english plain>>");

    testing::ScriptedChat chat;  // no answers: the warm-up generation fails, and that is ignored
    // The scripted chat records messages and sampling before it throws, so both can be checked
    // although the generation failed. An exception leaving warm() would fail the test here.
    translator.warm(chat.engine());
    ASSERT_EQ(chat.calls.size(), 1u);
    // The warm-up prompt is the base text alone, without the domain the translator already holds.
    EXPECT_EQ(chat.calls[0],
              (std::vector<ChatMessage>{{ChatRole::system, "<base English>Korean>"}, {ChatRole::user, "Hello."}}));
    // With topK 1 a single candidate token is left at each step, so the warm-up is greedy, and it
    // is limited to 32 tokens.
    ChatSampling expected;
    expected.temperature = 0;
    expected.topK = 1;
    expected.topP = 1.0f;
    expected.repetitionPenalty = 1.0f;
    expected.maxTokens = 32;
    EXPECT_EQ(chat.samplings[0], expected);
}

// A downloaded pack's note pattern that runs away cannot make a prompt: the assembly stops with an
// error that names the pattern, instead of holding the translation queue up.
TEST(TranslationPrompts, RunawayNotePatternStopsTheAssembly) {
    auto contents = markerContents();
    // The 40 letters can be split into ones and twos in 165,580,141 ways, and the "!" after them
    // makes "$" fail for each, so a backtracking matcher would try them all before giving up.
    contents.layers[0].sermonNotes.push_back({"(a|aa)+$", "slow note"});
    const auto pack = testing::packOf(contents);
    const std::string line = std::string(40, 'a') + "!";
    try {
        CaptionTranslator::messages(
            *pack, {.source = line, .from = SourceLanguage::english, .to = TargetLanguage::english, .domain = "D"});
        FAIL() << "the runaway pattern was not stopped";
    } catch (const CaptionTranslator::NotePatternTimedOut& error) {
        // The description has to carry the name of the list, so that the pattern can be found in
        // the pack.
        EXPECT_NE(error.description().find("sermonNotes"), std::string::npos) << error.description();
    }
    // Without a domain no note list is read, so the same line makes its prompt.
    EXPECT_EQ(CaptionTranslator::messages(
                  *pack, {.source = line, .from = SourceLanguage::english, .to = TargetLanguage::english})[0]
                  .content,
              "<base English>English>");
}

}  // namespace
}  // namespace cantavo
