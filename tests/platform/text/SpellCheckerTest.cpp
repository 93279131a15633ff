// English spelling from the system's US and British dictionaries, and a checker without them.
#include "platform/text/SpellChecker.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/TempFolder.h"

namespace cantavo {
namespace {

TEST(SpellChecker, KnowsWhatEitherDictionaryKnows) {
    SpellChecker checker;
    ASSERT_TRUE(checker.hasDictionary());
    // A word needs to be in one dictionary, not both: "honor" is the US spelling and "Saviour" the
    // British one.
    for (const char* word : {"every", "I'm", "I'll", "Hallelujah", "thee", "o'er", "Lord", "lord", "honor", "Saviour",
                             "well-known"}) {
        EXPECT_TRUE(checker.knows(word)) << word;
    }
    for (const char* word : {"evry", "teh", "Im", "ev'ry", "heav'n", "wrld", "", "주님"}) {
        EXPECT_FALSE(checker.knows(word)) << word;
    }
    // Too long for any dictionary, broken UTF-8, a NUL: unknown, and nothing handed to Hunspell breaks.
    EXPECT_FALSE(checker.knows(std::string(1 << 20, 'r')));
    // The bytes FF and FE never occur in UTF-8.
    EXPECT_FALSE(checker.knows("ev\xff\xfery"));
    // The length 9 is given so that the NUL and "day" stay in the string. Without it the string
    // would end at "every", which is a known word.
    EXPECT_FALSE(checker.knows(std::string("every\0day", 9)));
}

TEST(SpellChecker, TheFirstGuessComesFromTheUSDictionary) {
    SpellChecker checker;
    EXPECT_EQ(checker.firstGuess("teh"), "the");
    EXPECT_EQ(checker.firstGuess("wrod"), "word");
    // A word that is already known gets no guess.
    EXPECT_EQ(checker.firstGuess("every"), std::nullopt);
    EXPECT_EQ(checker.firstGuess(std::string(1 << 20, 'r')), std::nullopt);
}

TEST(SpellChecker, WithoutADictionaryEveryWordIsKnownAndThatIsLoggedOnce) {
    testing::TempFolder empty;
    std::vector<std::string> lines;
    // The second argument replaces the system's dictionary folder with an empty one. The callback
    // holds lines by reference, so lines is declared before the checker and outlives it.
    SpellChecker checker([&](const std::string& line) { lines.push_back(line); }, empty.path());
    EXPECT_TRUE(checker.knows("teh"));
    EXPECT_TRUE(checker.knows("every"));
    EXPECT_EQ(checker.firstGuess("teh"), std::nullopt);
    EXPECT_FALSE(checker.hasDictionary());
    // Four calls went to the checker and one line came out. ASSERT stops here on an empty list,
    // since lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("no English dictionary"), std::string::npos) << lines[0];
}

TEST(SpellChecker, AnsweredFromManyThreadsAtOnce) {
    SpellChecker checker;
    std::vector<std::thread> threads;
    // Atomic because the four threads count into it together.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (!checker.knows("grace") || checker.knows("teh")) ++wrong;
            }
            // Guesses take the lock far longer than a look-up.
            if (checker.firstGuess("wrod") != "word") ++wrong;
        });
    }
    // The threads use checker and wrong by reference, so they must end before the count is read
    // and before either goes out of scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace cantavo
