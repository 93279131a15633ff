#pragma once
// Tests that need a network of their own: the test program starts itself again in a fresh network
// namespace (a user namespace maps this user to root there), where a test may add links and
// addresses with ip(8) without touching the machine's network.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Process.h"

namespace cantavo::testing {

// Set in the environment of the test program started inside the namespace.
inline constexpr const char* kInsideNetworkNamespace = "CANTAVO_TEST_IN_NET_NAMESPACE";

// Whether this process is the one started inside a namespace of its own.
inline bool insideNetworkNamespace() { return std::getenv(kInsideNetworkNamespace) != nullptr; }

// Runs ip(8) with `arguments` (words split at single spaces); a failure fails the test.
inline void ip(const std::string& arguments) {
    std::vector<std::string> argv{"ip"};
    std::size_t at = 0;
    while (at < arguments.size()) {
        auto end = arguments.find(' ', at);
        argv.push_back(arguments.substr(at, end - at));
        at = end == std::string::npos ? arguments.size() : end + 1;
    }
    auto result = runProcess(argv);
    ASSERT_EQ(result.exitCode, 0) << "ip " << arguments << ": " << result.errorText;
}

// Runs the one test that `filter` names in this test program, started again inside a network
// namespace of its own, and passes when it passed. Skips the calling test where this environment
// allows no user and network namespace.
inline void runInNetworkNamespace(const std::string& filter) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ProcessResult result;
    try {
        result = runProcess({"env", std::string(kInsideNetworkNamespace) + "=1", "unshare", "--user",
                             "--map-root-user", "--net", self, "--gtest_filter=" + filter});
    } catch (const ProcessError& e) {
        GTEST_SKIP() << "unshare could not run here: " << e.description();
    }
    if (result.exitCode != 0 && result.errorText.rfind("unshare:", 0) == 0)
        GTEST_SKIP() << "this environment allows no user and network namespace: " << result.errorText;
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errorText;
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

}  // namespace cantavo::testing
