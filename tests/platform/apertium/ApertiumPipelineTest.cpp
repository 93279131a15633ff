// Apertium's translation pipelines, run for real, and the pipeline's handling of a program that
// misbehaves (small scripts standing in for it).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "core/Text.h"
#include "platform/apertium/ApertiumPipeline.h"
#include "support/HostileTexts.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using Clock = std::chrono::steady_clock;

// The description of the error translating `line` throws; empty when it throws none.
std::string errorOf(ApertiumPipeline& pipeline, const std::string& line) {
    try {
        pipeline.translate(line);
    } catch (const ApertiumError& error) {
        return error.description();
    }
    return {};
}

// Translates each line with one pipeline and checks it came back translated, printing the time
// each took (the first includes starting the pipeline).
void translatesEach(ApertiumPipeline& pipeline, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        const auto started = Clock::now();
        const std::string caption = pipeline.translate(line);
        const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        std::printf("[ apertium ] %s %.1f ms: %s -> %s\n", pipeline.direction().c_str(), ms, line.c_str(),
                    caption.c_str());
        EXPECT_FALSE(caption.empty()) << line;
        EXPECT_NE(caption, line);
        EXPECT_EQ(caption.find('*'), std::string::npos) << caption;
        EXPECT_TRUE(text::isValidUtf8(caption));
    }
}

TEST(ApertiumPipeline, EnglishSermonLinesToSpanishAndBack) {
    ASSERT_TRUE(ApertiumPipeline::hasDirection("eng-spa")) << "apertium-eng-spa is not installed";
    ApertiumPipeline toSpanish("eng-spa");
    translatesEach(toSpanish, {"God so loved the world that he gave his only Son.",
                               "This morning we gather to hear the word of the Lord.",
                               "Let us pray for our brothers and sisters in Zerubbabel."});
    EXPECT_TRUE(toSpanish.running());

    ApertiumPipeline toEnglish("spa-eng");
    translatesEach(toEnglish, {"Dios amó tanto al mundo que dio a su único Hijo.",
                               "Esta mañana nos reunimos para escuchar la palabra del Señor.",
                               "Oremos por nuestros hermanos y hermanas."});
}

// A line as a recognizer writes English (lower case, "i" as a word) is translated as the same line
// written with capitals would be: the pronoun is known, not left as an unknown word.
TEST(ApertiumPipeline, EnglishAsRecognizedIsTranslatedAsWritten) {
    ApertiumPipeline pipeline("eng-spa");
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"the lord is my shepherd i shall not want", "El señor es mi pastor no querré"},
        {"i think i'm going", "Pienso que estoy yendo"},
        {"the church", "La iglesia"},
    };
    // clang-format on
    for (const auto& [recognized, caption] : rows) {
        EXPECT_EQ(pipeline.translate(recognized), caption);
        EXPECT_EQ(ApertiumPipeline::translateOnce("eng-spa", recognized), caption);
    }
}

// Whatever a line holds, it gets its own answer and the next line still gets its own.
TEST(ApertiumPipeline, HostileLinesKeepTheStreamInStep) {
    // Lines of 10,000 characters take Apertium seconds on a busy machine; what is tested here is
    // that each answer belongs to its line, not how fast it comes.
    ApertiumPipeline pipeline("eng-spa", {.stages = {}, .answerTime = std::chrono::minutes(5)});
    for (const auto& hostile : testing::hostileTexts()) {
        const auto caption = pipeline.translate(hostile.text);
        EXPECT_TRUE(text::isValidUtf8(caption)) << hostile.name;
        EXPECT_EQ(pipeline.translate("The church"), "La iglesia") << "after " << hostile.name;
    }
    // The stream's reserved characters come back as the text's own, not as escapes.
    const auto reserved = pipeline.translate(std::string("a [bracket] \\ ^$@/<>{} line\0 with a null", 41));
    EXPECT_NE(reserved.find("[grupo]"), std::string::npos) << reserved;
    EXPECT_NE(reserved.find("\\ ^$@/<>{}"), std::string::npos) << reserved;
    EXPECT_EQ(pipeline.translate("The church"), "La iglesia");
    EXPECT_EQ(pipeline.translate("  "), "");
}

// The mode's command line becomes argument lists, never a shell's command.
TEST(ApertiumPipeline, ModeStagesAreArgumentLists) {
    const auto stages = ApertiumPipeline::modeStages("eng-spa");
    ASSERT_GE(stages.size(), 5u);
    EXPECT_EQ(stages.front()[0], "lt-proc");
    EXPECT_EQ(stages.front()[1], "-z");
    for (const auto& stage : stages) EXPECT_NE(stage[0].find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), 0u);
    EXPECT_THROW(ApertiumPipeline::modeStages("kor-eng"), ApertiumError);
}

TEST(ApertiumPipeline, OneProcessPerLineGivesTheSameCaption) {
    ApertiumPipeline pipeline("eng-spa");
    const std::string line = "We give thanks for the word.";
    EXPECT_EQ(ApertiumPipeline::translateOnce("eng-spa", line), pipeline.translate(line));
}

TEST(ApertiumPipeline, MissingDirectionOrProgramIsAClearError) {
    EXPECT_FALSE(ApertiumPipeline::hasDirection("kor-eng"));
    EXPECT_FALSE(ApertiumPipeline::hasDirection("../modes/eng-spa"));
    EXPECT_FALSE(ApertiumPipeline::hasDirection(""));
    ApertiumPipeline missing("kor-eng");
    EXPECT_EQ(errorOf(missing, "안녕하세요"), "Apertium has no kor-eng translation on this computer");
    ApertiumPipeline noProgram("eng-spa", {{{"/nonexistent/lt-proc", "-z"}}, std::chrono::milliseconds(1000)});
    EXPECT_EQ(errorOf(noProgram, "Hello"),
              "Could not start Apertium's /nonexistent/lt-proc: No such file or directory");
    EXPECT_FALSE(noProgram.running());
}

// Stand-ins for the program: one that answers a stale line first and then echoes, one that ends
// at once, one that never answers.
class MisbehavingPipeline : public ::testing::Test {
protected:
    std::string script(const std::string& name, const std::string& body) {
        const auto path = folder / name;
        testing::writeFile(path, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }
    testing::TempFolder folder;
};

TEST_F(MisbehavingPipeline, StaleAnswersArePassedOver) {
    // Spanish goes in as it is given (English would get its first letter as a capital).
    ApertiumPipeline pipeline(
        "spa-eng", {{{script("stale", "printf '[cv:99]stale\\0\\0'; exec cat")}}, std::chrono::milliseconds(5000)});
    EXPECT_EQ(pipeline.translate("first *line"), "first line");
    EXPECT_EQ(pipeline.translate("second [line]"), "second [line]");
}

TEST_F(MisbehavingPipeline, EndedPipelineIsStartedAgainOnTheNextLine) {
    ApertiumPipeline pipeline("eng-spa",
                              {{{script("ends", "echo broken >&2; exit 3")}}, std::chrono::milliseconds(5000)});
    EXPECT_EQ(errorOf(pipeline, "Hello"), "Apertium (eng-spa) ended: broken");
    EXPECT_FALSE(pipeline.running());
    EXPECT_THROW(pipeline.translate("Hello"), ApertiumError);  // started again, and ended again
}

TEST_F(MisbehavingPipeline, SilentPipelineIsEndedAfterTheAnswerTime) {
    ApertiumPipeline pipeline("eng-spa", {{{script("silent", "exec sleep 60")}}, std::chrono::milliseconds(300)});
    EXPECT_EQ(errorOf(pipeline, "Hello"), "Apertium (eng-spa) gave no translation within 0.3 s");
    EXPECT_FALSE(pipeline.running());
}

}  // namespace
}  // namespace cantavo
