/*
 * Prints a failed check's place, kind and condition to standard error, then ends the process with
 * abort().
 */
#include "core/Check.h"

#include <cstdio>
#include <cstdlib>

namespace cantavo::detail {

void checkFailed(const char* what, const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed (%s): %s\n", file, line, what, condition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace cantavo::detail
