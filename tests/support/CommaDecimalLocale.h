#pragma once
// The C library's numbers as a German desktop writes them ("0,5"), from construction to
// destruction: what the Qt application object makes of a user's locale until the program puts
// LC_NUMERIC back. Writers of numbers a machine reads back are tried under it.
#include <clocale>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace cantavo::testing {

class CommaDecimalLocale {
public:
    // scripts/test generates this locale (the "locales" package holds its source).
    static constexpr const char* kName = "de_DE.UTF-8";

    CommaDecimalLocale() : before_(std::setlocale(LC_NUMERIC, nullptr)) {
        active_ = std::setlocale(LC_NUMERIC, kName) != nullptr;
        EXPECT_TRUE(active_) << kName << " is not generated here: run scripts/test, which makes it";
        char written[16];
        std::snprintf(written, sizeof written, "%.1f", 0.5);
        EXPECT_EQ(std::string(written), "0,5") << "the locale does not write a comma";
    }
    ~CommaDecimalLocale() { std::setlocale(LC_NUMERIC, before_.c_str()); }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    bool active() const { return active_; }

private:
    std::string before_;
    bool active_ = false;
};

}  // namespace cantavo::testing
