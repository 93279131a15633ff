#pragma once
#include <optional>
#include <string>

namespace cantavo {

// Which model repository the high-performance translator comes from. The replay may name another
// repository for a run; its files are checked against that repository's entry of the built-in
// checksums, and a repository without one is not loaded.
class HighPerformanceModel {
public:
    static std::optional<std::string> replayModelId();
    // Throws InvalidRepositoryId for an identifier that is not owner/name, before anything uses it.
    static void setReplayModelId(std::optional<std::string> id);
    // The replay's repository when one is set, else the built-in one.
    static std::string repository();
};

}  // namespace cantavo
