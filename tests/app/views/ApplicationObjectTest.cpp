// The Qt application object takes the user's locale, as a desktop program should, and the numbers
// the program writes stay in the C form all the same.
#include "app/views/ApplicationObject.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/Text.h"
#include "display/RGBAColor.h"
#include "support/CommaDecimalLocale.h"

namespace cantavo {
namespace {

// In a process of its own: the locale, and Qt's idea of it, belong to the whole process.
[[noreturn]] void startOnAGermanDesktop() {
    ::setenv("LC_ALL", testing::CommaDecimalLocale::kName, 1);
    std::string characters;
    std::string numbers;
    {
        int argc = 1;
        char name[] = "app_views_tests";
        char* argv[] = {name, nullptr};
        ApplicationObject application(argc, argv);
        characters = std::setlocale(LC_CTYPE, nullptr);
        numbers = text::format("%.1f", 0.5) + " " + RGBAColor{0.5, 0.5, 0.5, 1}.storage();
    }
    std::fprintf(stderr, "characters %s, numbers %s\n", characters.c_str(), numbers.c_str());
    std::_Exit(characters == testing::CommaDecimalLocale::kName && numbers == "0.5 0.5000,0.5000,0.5000,1.0000" ? 0
                                                                                                                : 1);
}

TEST(ApplicationObject, TakesTheUsersLocaleButNotItsNumbers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startOnAGermanDesktop(), ::testing::ExitedWithCode(0),
                "characters de_DE.UTF-8, numbers 0.5 0.5000,0.5000,0.5000,1.0000");
}

}  // namespace
}  // namespace cantavo
