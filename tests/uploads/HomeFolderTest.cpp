#include "uploads/HomeFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Text.h"

namespace cantavo {
namespace {

struct MaskCase {
    std::string home;
    std::string text;
    std::string masked;
};

TEST(HomeFolder, MasksTheHomeOnlyWhereItStandsAlone) {
    const std::string nfdJose = text::nfd("/home/José");
    const std::vector<MaskCase> cases = {
        {"/home/operator", "/home/operator/Library/Logs", "~/Library/Logs"},
        {"/home/operator", "/HOME/OPERATOR/Music and /Home/Operator", "~/Music and ~"},
        {"/home/operator", R"({"path":"\/home\/operator\/Music"})", R"({"path":"~\/Music"})"},
        {"/home/operator", "Saved in /home/operator. Then", "Saved in ~. Then"},
        {"/home/operator", "/home/operator2 /home/operator.old x/home/operator", "/home/operator2 /home/operator.old x/home/operator"},
        {"/home/operator", "/home/operator_x /home/operator-x x./home/operator", "/home/operator_x /home/operator-x x./home/operator"},
        {"/home/operator/", "(/home/operator)", "(~)"},
        {"/home/operator", "", ""},
        {"/", "/home/operator/Library", "/home/operator/Library"},
        {"///", "/ and //", "/ and //"},
        {"", "/home/operator", "/home/operator"},
        // A home written composed is found decomposed in a text, and the other way round.
        {"/home/José", nfdJose + "/Music", "~/Music"},
        {nfdJose, "/home/José/Music", "~/Music"},
        {"/home/José", "/home/Josée", "/home/Josée"},
        // Characters that mean something to an expression are taken literally.
        {"/home/a.b+(c)", "/home/a.b+(c)/x /home/aXb+(c)/x", "~/x /home/aXb+(c)/x"},
        {"/home/$1\\E", "/home/$1\\E/x", "~/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(HomeFolder::tilde(c.text, c.home), c.masked) << c.home << " | " << c.text;
}

TEST(HomeFolder, BytesThatAreNotUtf8ComeBackByteForByte) {
    const std::string data = "/home/operator/\xff\xfe log \xc3";
    EXPECT_EQ(HomeFolder::tilde(data, "/home/operator"), data);
    // Valid text that holds no home is the same bytes too.
    const std::string plain = "nothing here \xe2\x80\x94 at all";
    EXPECT_EQ(HomeFolder::tilde(plain, "/home/operator"), plain);
}

TEST(HomeFolder, TheLongerFormWinsWhereOneFormStartsAnother) {
    // The escaped form is longer and tried first: "\/home\/operator" is masked whole.
    EXPECT_EQ(HomeFolder::tilde(R"(\/home\/operator\/x and /home/operator/y)", "/home/operator"), R"(~\/x and ~/y)");
    EXPECT_FALSE(HomeFolder::pattern("/").has_value());
    EXPECT_TRUE(HomeFolder::pattern("/home/operator").has_value());
}

}  // namespace
}  // namespace cantavo
