// The stream format of Apertium's pipelines: lines going in, answers coming out.
#include <gtest/gtest.h>

#include "core/Text.h"
#include "platform/apertium/ApertiumText.h"
#include "support/HostileTexts.h"

namespace cantavo {
namespace {

TEST(ApertiumText, LinesGoInEscapedOnOneLine) {
    EXPECT_EQ(ApertiumText::escaped("God so loved the world."), "God so loved the world.");
    EXPECT_EQ(ApertiumText::escaped("St. Paul [church] $5 \\ ^x^ a/b <c> {d} @g *e #f"),
              "St. Paul \\[church\\] \\$5 \\\\ \\^x\\^ a\\/b \\<c\\> \\{d\\} \\@g *e #f");
    // A null character would end the line early and a line break would start a format block.
    EXPECT_EQ(ApertiumText::escaped(std::string("one\0two\nthree\tfour", 18)), "one two three four");
    EXPECT_EQ(ApertiumText::escaped("\xff ok"), "\xEF\xBF\xBD ok");
}

TEST(ApertiumText, AnswersComeOutAsCaptions) {
    struct Row {
        std::string output;
        std::string caption;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"Dios tan querido el mundial", "Dios tan querido el mundial"},
        // Unknown words, failed transfer and failed generation are marked before the word.
        {"la palabra de *Zerubbabel.", "la palabra de Zerubbabel."},
        {"#ir @casa", "ir casa"},
        {"que  dio su único Son.", "que dio su único Son."},
        // Escaped characters are the text's own.
        {"\\[iglesia\\] \\$5 \\\\ un\\/b \\@g", "[iglesia] $5 \\ un/b @g"},
        // Format blocks, nested ones too, go.
        {"[cv:3]Reunimos[][\n] hoy", "Reunimos hoy"},
        {"a[[t:b]]b", "a b"},
        {"   ", ""},
        {"sin cierre [abierto", "sin cierre"},
        {"fin\\", "fin"},
    };
    // clang-format on
    for (const auto& row : rows) EXPECT_EQ(ApertiumText::plain(row.output), row.caption) << row.output;
}

TEST(ApertiumText, OnlyTheAnswerToTheRequestCounts) {
    EXPECT_EQ(ApertiumText::answer("[cv:7]Hola", 7), "Hola");
    EXPECT_EQ(ApertiumText::answer("[cv:6]Hola", 7), std::nullopt);
    EXPECT_EQ(ApertiumText::answer("", 7), std::nullopt);
    EXPECT_EQ(ApertiumText::answer("[cv:70]Hola", 7), std::nullopt);
}

TEST(ApertiumText, ModeCommandLinesBecomeArgumentLists) {
    using Stages = std::vector<std::vector<std::string>>;
    EXPECT_EQ(
        ApertiumText::stages("lt-proc -z '/a b/x.bin' | apertium-tagger -z -g $2 \"/p\" | lt-proc -z $1 'g.bin'", "-n"),
        (Stages{
            {"lt-proc", "-z", "/a b/x.bin"}, {"apertium-tagger", "-z", "-g", "/p"}, {"lt-proc", "-z", "-n", "g.bin"}}));
    EXPECT_EQ(ApertiumText::stages("cat ''\n", ""), (Stages{{"cat", ""}}));
    // Anything more of a shell's syntax is refused, and so is a stage without a program.
    for (const char* line : {"a | | b", "a; rm -rf x", "a && b", "a > out", "a $(b)", "a `b`", "a \"$HOME\"", "a 'open",
                             "x=1 a", "a $3", "| a", "a |", "", "a * b", "a\\ b", "\"\"", "'' -z", "a | \"\" b"}) {
        EXPECT_EQ(ApertiumText::stages(line, "-n"), std::nullopt) << line;
    }
}

TEST(ApertiumText, EnglishAsARecognizerWritesItGetsThePronounAndTheFirstLetterAsCapitals) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"the lord is my shepherd i shall not want", "The lord is my shepherd I shall not want"},
        {"i think i'm here and i\u2019ll stay, i", "I think I'm here and I\u2019ll stay, I"},
        {"in it his gift is christ", "In it his gift is christ"},  // an "i" inside a word stays
        {"pi ii xi i.e. i-", "Pi ii xi i.e. I-"},
        {"  \"so do i\"", "  \"So do I\""},
        {"3 kings and i", "3 kings and I"},
        {"ángel i", "ángel I"},
        {"\xFF i", "\xEF\xBF\xBD I"},
        {"", ""},
    };
    // clang-format on
    for (const auto& [recognized, written] : rows) EXPECT_EQ(ApertiumText::writtenEnglish(recognized), written);
}

TEST(ApertiumText, SegmentsAreSplitAsBytesArrive) {
    ApertiumText::Segments segments;
    EXPECT_TRUE(segments.add("[cv:1]Di").empty());
    EXPECT_EQ(segments.pending(), 8u);
    EXPECT_EQ(segments.add(std::string("os\0[cv:2]Sí\0\0", 14)),
              (std::vector<std::string>{"[cv:1]Dios", "[cv:2]Sí", ""}));
    EXPECT_EQ(segments.pending(), 0u);
}

TEST(ApertiumText, HostileOutputGivesValidText) {
    for (const auto& hostile : testing::hostileTexts()) {
        const auto caption = ApertiumText::plain(hostile.text);
        EXPECT_TRUE(text::isValidUtf8(caption)) << hostile.name;
        EXPECT_TRUE(text::isValidUtf8(ApertiumText::escaped(hostile.text))) << hostile.name;
    }
}

}  // namespace
}  // namespace cantavo
