#include <gtest/gtest.h>

#include "core/Settings.h"
#include "language/LanguagePack.h"
#include "replay/ReplayEngines.h"

using namespace cantavo;

TEST(ReplayEngines, TheVocabularyJoinsTheExtraTermsWithThePackInUse) {
    const auto before = LanguagePack::current();
    auto pack = std::make_shared<LanguagePack>();
    pack->vocabulary = {"Zerubbabel", "Nehemiah"};
    // A pack given on the command line is in place before the vocabulary is made, so its terms
    // count: the extras it already holds are not added twice.
    LanguagePack::replaceCurrent(pack);
    ReplayOptions options;
    options.vocabularyExtras = "Nehemiah, Ezra; Haggai\nEzra";
    auto defaults = Settings::inMemory();
    EXPECT_EQ(ReplayEngines::vocabulary(options, *defaults),
              (std::vector<std::string>{"Zerubbabel", "Nehemiah", "Ezra", "Haggai"}));

    options.vocabularyExtras = "";
    EXPECT_EQ(ReplayEngines::vocabulary(options, *defaults), pack->vocabulary);

    // Without --vocabulary, the extras saved in the application.
    options.vocabularyExtras.reset();
    defaults->setString("extraVocabulary", "Malachi");
    EXPECT_EQ(ReplayEngines::vocabulary(options, *defaults),
              (std::vector<std::string>{"Zerubbabel", "Nehemiah", "Malachi"}));
    LanguagePack::replaceCurrent(before);
}
