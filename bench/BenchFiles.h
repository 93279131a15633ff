#pragma once
// Large test files for the benchmarks that read or serve model files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace bench {

// Writes `size` bytes of xorshift noise from `seed` to `path` (a multiple of 8 MiB), replacing
// any file there; false when it cannot be written whole.
inline bool writeNoiseFile(const std::filesystem::path& path, std::uint64_t size, std::uint64_t seed) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<std::uint64_t> chunk((8u << 20) / sizeof(std::uint64_t));
    const std::size_t chunkBytes = chunk.size() * sizeof(std::uint64_t);
    std::uint64_t state = seed;
    bool ok = true;
    for (std::uint64_t written = 0; ok && written < size; written += chunkBytes) {
        for (auto& word : chunk) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        ok = ::write(fd, chunk.data(), chunkBytes) == static_cast<ssize_t>(chunkBytes);
    }
    return ::close(fd) == 0 && ok;
}

}  // namespace bench
