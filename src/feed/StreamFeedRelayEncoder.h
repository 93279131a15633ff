#pragma once
// What the phones relay says on the wire: the headers of its requests, the state frames it writes
// by hand (a fixed key order, no spaces, its own string escaping, at most 64 KiB), the
// acknowledgements and phone counts it reads, and the close codes both sides use.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/Uuid.h"
#include "feed/ProjectorFeedState.h"

namespace cantavo {

// One frame the service sends that the relay understands.
struct StreamFeedRelayInbound {
    // The service has taken the state frame of this sequence number and session id.
    struct Ack {
        std::optional<std::string> sessionID;  // lower case
        std::int64_t sequence = 0;
        bool operator==(const Ack&) const = default;
    };
    // How many phones watch now, 0 to 300.
    struct Viewers {
        int count = 0;
        bool operator==(const Viewers&) const = default;
    };
    std::variant<Ack, Viewers> value;

    static StreamFeedRelayInbound ack(std::optional<std::string> sessionID, std::int64_t sequence) {
        return {Ack{std::move(sessionID), sequence}};
    }
    static StreamFeedRelayInbound viewers(int count) { return {Viewers{count}}; }
    bool operator==(const StreamFeedRelayInbound&) const = default;
};

// The outcome of building a state frame.
struct StreamFeedRelayFrame {
    enum class Kind { text, tooLarge, invalid };
    Kind kind = Kind::invalid;
    std::string text;  // the frame, for `text`

    static StreamFeedRelayFrame ofText(std::string t) { return {Kind::text, std::move(t)}; }
    static StreamFeedRelayFrame tooLarge() { return {Kind::tooLarge, {}}; }
    static StreamFeedRelayFrame invalid() { return {Kind::invalid, {}}; }
    bool operator==(const StreamFeedRelayFrame&) const = default;
};

// The close codes of the relay socket.
namespace StreamFeedRelayClose {
inline constexpr int normal = 1000;      // turned off, link reset, or stopped after a refusal
inline constexpr int binary = 1003;      // the service sent a binary frame
inline constexpr int abnormal = 1006;    // the relay gives up on this socket and reconnects
inline constexpr int policy = 1008;      // the service refused the last state frame
inline constexpr int tooBig = 1009;      // likewise, as too big
inline constexpr int authEnded = 4403;   // the service ended this computer's authorisation
}  // namespace StreamFeedRelayClose

namespace StreamFeedRelayAuth {
// The headers of every relay request: the service's feature header, the bearer token and, with
// `json` (the two POST requests, not the WebSocket handshake), the JSON content type.
std::map<std::string, std::string> headers(const std::string& token, bool json);
}  // namespace StreamFeedRelayAuth

namespace StreamFeedRelayEncoder {

inline constexpr std::size_t kMaxFrameBytes = 65'536;
// Sent when the socket opens and every 15 s after.
inline constexpr std::string_view kHeartbeat = R"({"version":1,"type":"heartbeat"})";

// One picture as a state frame: invalid unless the sequence is above 0, the ids, ordinals and
// lines agree in number, the ordinals rise strictly, no id occurs twice and the state encodes;
// too large above 64 KiB.
StreamFeedRelayFrame frame(const std::optional<Uuid>& sessionID, std::int64_t sequence, std::string_view language,
                           const std::vector<Uuid>& lineIDs, const std::vector<std::size_t>& lineOrdinals,
                           const ProjectorFeedState& state);
// The same with the state's text already made by stateText(), for a caller that needs it anyway.
StreamFeedRelayFrame frame(const std::optional<Uuid>& sessionID, std::int64_t sequence, std::string_view language,
                           const std::vector<Uuid>& lineIDs, const std::vector<std::size_t>& lineOrdinals,
                           std::size_t lineCount, const std::optional<std::string>& stateText);
// The state as the local feed serves it; none when it cannot be encoded.
std::optional<std::string> stateText(const ProjectorFeedState& state);
// A received text frame: an acknowledgement or a phone count of version 1; none for anything else.
std::optional<StreamFeedRelayInbound> parse(std::string_view text);

// The text as a JSON string: quotes around it, line feed, carriage return, quote and backslash as
// two characters, every other character below U+0020 as "\u00XX", everything else as it is (an
// ill-formed UTF-8 sequence as U+FFFD).
std::string jsonString(std::string_view text);
// A JSON number that is no Boolean, cut towards zero; none for anything else and for a number
// outside the range of a 64-bit integer.
std::optional<std::int64_t> jsonInt(const nlohmann::json& value);

// An identifier as frames write it: lower-case hyphenated text.
std::string idText(const Uuid& id);

}  // namespace StreamFeedRelayEncoder

}  // namespace cantavo
