/*
 * Provides the replay's standard outlets, which write text straight to the process's file
 * descriptors.
 */
#include "replay/ReplayConsole.h"

#include <cerrno>
#include <unistd.h>

namespace cantavo {
namespace {

void writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // write may take only part of the text, or be interrupted before taking any, so the loop
        // carries on with what is left.
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a closed stream: nothing more can be said there
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

ReplayConsole ReplayConsole::standard() {
    return {[](const std::string& text) { writeAll(STDOUT_FILENO, text); },
            [](const std::string& text) { writeAll(STDERR_FILENO, text); }};
}

}  // namespace cantavo
