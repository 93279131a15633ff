// Recognised text comes from outside: invalid UTF-8, very long lines and lines built to make the
// filters' patterns backtrack go through every text step of the recognition stage without harm.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Regex.h"
#include "core/Text.h"
#include "engines/InterpreterSplit.h"
#include "pipeline/recognition/FragmentMerger.h"
#include "pipeline/recognition/StickyAutoFilter.h"
#include "pipeline/recognition/WhisperDialogue.h"
#include "pipeline/recognition/WhisperNoise.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::vector<std::string> hostileLines() {
    std::vector<std::string> lines;
    // Both folders have to exist: directory_iterator throws on a missing one, which fails the test
    // instead of letting it pass with fewer lines.
    for (const char* folder : {"/hostile-input/text", "/hostile/recognized"}) {
        for (const auto& entry : std::filesystem::directory_iterator(std::string(CANTAVO_FIXTURES) + folder)) {
            lines.push_back(testing::readFile(entry.path()));
        }
    }
    // The first two bytes can't occur in UTF-8, C3 and E1 84 start characters that break off, and
    // ED A0 80 encodes half of a surrogate pair. Valid words stand between them, so the filters
    // still have something to match.
    lines.push_back("\xff\xfe\xc3 \xe1\x84 하나님 \xed\xa0\x80 God is good");
    lines.push_back(repeated("- Why? ", 20'000) + "Amen.");
    lines.push_back(repeated("thank you ", 20'000) + "?");
    lines.push_back(repeated("*", 50'000));
    lines.push_back(repeated("Translator: A ", 10'000));
    lines.push_back(repeated("he said ", 20'000) + ":");
    lines.push_back(repeated("하나님 God is good ", 10'000));
    lines.push_back(std::string(100'000, ' '));
    return lines;
}

// Works byte by byte, since the three characters it leaves out are ASCII and can't occur inside a
// multibyte character.
std::string withoutWhiteSpace(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n') out += c;
    }
    return out;
}

TEST(HostileTextTest, EveryTextStepCopes) {
    for (const std::string& line : hostileLines()) {
        const std::string name = line.substr(0, 40);
        const std::string cleaned = WhisperNoise::strip(WhisperDialogue::clean(line));
        // The allowance is a fixed 1000 bytes, so the 140,005 bytes of questions may come out as
        // at most 141,005.
        EXPECT_LE(cleaned.size(), line.size() + 1000) << name;
        // The result doesn't matter here; the call has to return without crashing or throwing.
        WhisperDialogue::droppedQuestion(line);
        WhisperNoise::stockPhrase().search(line);

        // Splitting loses nothing but white space.
        std::string joined;
        for (const auto& piece : InterpreterSplit::split(line)) joined += piece.text;
        EXPECT_EQ(withoutWhiteSpace(joined), withoutWhiteSpace(line)) << name;
        InterpreterSplit::isTooShortToTranslate(line);

        // New for each line, so words held back from one can't join the next.
        FragmentMerger merger{.holdsUnfinishedEnglish = true};
        merger.commit(line);
        StickyAutoFilter filter;
        EXPECT_EQ(filter.process(line).lines.size(), 1u) << name;
    }
}

}  // namespace
}  // namespace cantavo
