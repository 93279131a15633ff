#include "audio/YouTubePlaylist.h"

#include <nlohmann/json.hpp>

#include "audio/YouTubeURL.h"

namespace cantavo {

namespace {

// The longest list the player gives holds a few hundred IDs of 14 bytes each; a message much
// longer than that is not parsed.
constexpr std::size_t kLongestMessage = 1 << 20;

}  // namespace

std::optional<std::vector<std::string>> YouTubePlaylist::videoIDs(std::string_view message) {
    const auto prefix = YouTubeURL::kProbeMessagePrefix;
    if (message.size() > kLongestMessage || message.substr(0, prefix.size()) != prefix) return std::nullopt;
    const auto json = nlohmann::json::parse(message.substr(prefix.size()), nullptr, false);
    if (!json.is_array()) return std::nullopt;
    std::vector<std::string> ids;
    ids.reserve(json.size());
    for (const auto& entry : json) {
        if (!entry.is_string()) return std::nullopt;
        const auto& id = entry.get_ref<const std::string&>();
        if (!YouTubeURL::isVideoID(id)) return std::nullopt;
        ids.push_back(id);
    }
    return ids;
}

}  // namespace cantavo
