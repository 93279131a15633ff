#include "replay/ReplayPrep.h"

#include <nlohmann/json.hpp>

#include "core/Files.h"
#include "core/JsonReader.h"
#include "replay/ReplayOptions.h"

namespace cantavo {
namespace {

// A prep file is a few pages of notes; anything far larger is not one.
constexpr std::uintmax_t kMaxBytes = 16 * 1024 * 1024;

}  // namespace

std::optional<ReplayPrep> ReplayPrep::fromJson(std::string_view bytes) {
    const nlohmann::json value = readJson(bytes);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    ReplayPrep prep;
    for (auto [key, field] : {std::pair{"notes", &prep.notes}, std::pair{"scriptureKorean", &prep.scriptureKorean},
                              std::pair{"scriptureEnglish", &prep.scriptureEnglish}}) {
        auto it = value.find(key);
        if (it == value.end() || !it->is_string()) return std::nullopt;
        *field = it->get<std::string>();
    }
    if (auto it = value.find("updatedAt"); it != value.end() && !it->is_null()) {
        if (!it->is_number()) return std::nullopt;
        prep.updatedAt = it->get<double>();
    }
    if (auto it = value.find("group"); it != value.end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        prep.group = it->get<std::string>();
    }
    return prep;
}

ReplayPrep ReplayPrep::read(const std::filesystem::path& path, const std::string& shownPath) {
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
    auto prep = fromJson(*bytes);
    if (!prep) throw refuse();
    return *prep;
}

}  // namespace cantavo
