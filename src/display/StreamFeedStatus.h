#pragma once
// The state of the local feed server as it reports it to its owner: off, waiting for a browser, a
// number of browsers connected, or failed with a message for the user. The server reports it, the
// stream feed service keeps the last one, and the stream feed panel and the window title show it.
#include <cstdint>
#include <string>
#include <utility>

namespace cantavo {

struct StreamFeedStatus {
    enum class Kind { off, waiting, connected, failed };
    Kind kind = Kind::off;
    std::int64_t browsers = 0;  // with connected
    std::string failure;        // with failed

    static StreamFeedStatus off() { return {}; }
    static StreamFeedStatus waiting() { return {Kind::waiting, 0, {}}; }
    static StreamFeedStatus connected(std::int64_t n) { return {Kind::connected, n, {}}; }
    static StreamFeedStatus failed(std::string text) { return {Kind::failed, 0, std::move(text)}; }

    // "Off", "Waiting for a browser", "1 browser connected", "<n> browsers connected", or the
    // failure itself.
    std::string text() const;
    bool operator==(const StreamFeedStatus&) const = default;
};

}  // namespace cantavo
