#pragma once
// Invariants and threading rules as checks. In a Debug build a broken rule stops the program at
// once with the file and line; a Release build leaves the check out. These are programmer errors,
// never errors a user could meet.
#include <cstdio>
#include <cstdlib>

namespace cantavo::detail {

[[noreturn]] inline void verifyFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: verify failed: %s\n", file, line, condition);
    std::abort();
}

}  // namespace cantavo::detail

#ifdef NDEBUG
#define CANTAVO_VERIFY(condition) ((void)0)
#else
#define CANTAVO_VERIFY(condition) \
    ((condition) ? (void)0 : ::cantavo::detail::verifyFailed(#condition, __FILE__, __LINE__))
#endif
