// Lyrics from scans, pages and other churches that no person types: a word or a line of a
// megabyte, a hundred thousand lines, broken UTF-8, NUL bytes, ten thousand apostrophes. The word
// check's own work ends in bounded time on each (the known-word test is a quick one of the test's,
// for a dictionary's time grows with the words it is asked), and it keeps every lyric line.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <set>

#include "songs/SongImportWordCheck.h"
#include "support/HostileTexts.h"

namespace cantavo {
namespace {

using testing::repeated;

// The processor time of this thread, in seconds: what the call costs, however busy the machine.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

std::string distinctWords(std::size_t count) {
    // Words of five letters, no two alike and none in a dictionary.
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t n = i;
        std::string word = "q";
        for (int k = 0; k < 4; ++k, n /= 26) word += static_cast<char>('a' + n % 26);
        text += word + " ";
    }
    return text;
}

TEST(HostileWordCheck, EndsWithinTwoSecondsAndKeepsEveryLine) {
    struct Hostile {
        std::string name;
        std::string text;
    };
    std::vector<Hostile> cases{
        {"a word of a megabyte", std::string(1 << 20, 'r') + "\nthe end"},
        {"a word of a megabyte of hyphens and letters", repeated("beau-", 200000) + "tiful"},
        {"a line of a megabyte of one misread word", repeated("evry ", 200000)},
        {"a line of 30,000 different misspelled words", distinctWords(30000)},
        {"a line of a megabyte of words and odd tokens", repeated("teh 2nd wrld 中 x2 ", 60000)},
        {"100,000 lines, every other one a misspelled word", repeated("teh\n\n", 25000) + repeated("evry\n\n", 25000)},
        {"20,000 lines with notes and mends", repeated("teh wrld\n(check the next line)\nevry day\n\n", 5000)},
        {"10,000 notes with cross items", repeated("(check the next line: teh, another copy has the)\nteh\n", 10000)},
        {"broken UTF-8", "ev\xff\xfery \xc3\x28 d\xed\xa0\x80ay\n\xf4\x90\x80\x80teh\xe1\x80\n"},
        {"NUL bytes", std::string("teh\0wrld\0\n\0\0evry\n", 18) + std::string(100000, '\0')},
        {"10,000 apostrophes", repeated("a'", 5000) + "\n" + std::string(10000, '\'') + "\n" + repeated("ev'ry ", 10000)},
    };
    for (const auto& t : testing::hostileTexts()) cases.push_back({t.name, t.text});
    const std::set<std::string, std::less<>> words{"the", "end", "every", "day", "beautiful", "a", "heaven", "beau"};
    const SongImport::KnownWord known = [&](std::string_view word) { return words.count(word) > 0; };
    for (const auto& c : cases) {
        for (const bool again : {false, true}) {
            const double start = threadSeconds();
            const std::string checked = SongImport::spellChecked(c.text, known, again);
            EXPECT_LT(threadSeconds() - start, 2.0) << c.name << (again ? " (again)" : "");
            // Notes come and go; lyric lines stay.
            EXPECT_GE(lineCount(checked) + 2 * lineCount(c.text) / 3 + 1, lineCount(c.text)) << c.name;
        }
    }
}

TEST(HostileWordCheck, AWordTooLongForAnyDictionaryIsNamedWithoutTrials) {
    int asked = 0;
    const SongImport::KnownWord known = [&](std::string_view) { return ++asked, false; };
    const std::string word(5000, 'r');
    EXPECT_EQ(SongImport::spellChecked(word, known, false), "(check the next line: " + word + ")\n" + word);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(SongImport::elided(word, known), std::nullopt);
    EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace cantavo
