// libcurl is loaded at the first request, not with the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/net/Curl.h"

namespace cantavo {
namespace {

bool curlMapped() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libcurl") != std::string::npos;
}

TEST(CurlLibrary, IsLoadedAtTheFirstRequestOnly) {
    // In a process of its own: an earlier test of this program may have made a request.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool before = curlMapped();
            auto easy = curl::makeSecureEasy("https://example.org/");
            long code = -1;
            const bool answered =
                easy && curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code == 0;
            std::_Exit(!before && curlMapped() && answered ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The options' arguments reach libcurl as it reads them: numbers, texts, callbacks, file sizes.
TEST(CurlLibrary, EveryKindOfOptionReachesTheLibrary) {
    auto easy = curl::makeSecureEasy("https://example.org/");
    ASSERT_TRUE(easy);
    EXPECT_EQ(curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 5L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy.get(), CURLOPT_USERAGENT, "Cantavo test"), CURLE_OK);
    using Write = std::size_t (*)(char*, std::size_t, std::size_t, void*);
    Write write = [](char*, std::size_t size, std::size_t count, void*) { return size * count; };
    EXPECT_EQ(curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, write), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy.get(), CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(1) << 40), CURLE_OK);
    // A number out of range is refused by libcurl itself.
    EXPECT_EQ(curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, -1L), CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");
}

}  // namespace
}  // namespace cantavo
