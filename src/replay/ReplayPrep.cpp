#include "replay/ReplayPrep.h"

#include "core/Files.h"
#include "replay/ReplayOptions.h"

namespace cantavo {
namespace {

// A prep file is a few pages of notes; anything far larger is not one.
constexpr std::uintmax_t kMaxBytes = 16 * 1024 * 1024;

}  // namespace

SermonPrep readPrepFile(const std::filesystem::path& path, const std::string& shownPath) {
    auto refuse = [&] {
        return ReplayOptions::ParseError::invalid("--prep needs a JSON file with notes and scripture: " + shownPath);
    };
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || std::filesystem::file_size(path, error) > kMaxBytes)
        throw refuse();
    std::optional<std::string> bytes;
    try {
        bytes = files::readIfPresent(path);
    } catch (const Error&) {
        throw refuse();
    }
    if (!bytes) throw refuse();
    auto prep = SermonPrep::fromJson(*bytes);
    if (!prep) throw refuse();
    return *prep;
}

}  // namespace cantavo
