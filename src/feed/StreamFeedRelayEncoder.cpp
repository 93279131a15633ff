/*
 * Turns captions state into the JSON text frames sent to the relay service and reads the service's
 * replies back into typed values. Outgoing data passes through frame(), which checks the picture,
 * then joins fixed JSON fragments with the output of idText(), jsonString() and stateText().
 * Incoming text goes through parse(), which uses jsonInt() for its numbers and yields nothing for
 * messages it does not accept. The functions keep no state between calls, so sequence numbers and
 * the matching of acknowledgements are left to the caller.
 */
#include "feed/StreamFeedRelayEncoder.h"

#include <cmath>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/CodePoints.h"
#include "core/Error.h"
#include "core/JsonReader.h"
#include "core/Text.h"
#include "service/ApiClient.h"

namespace cantavo {

// The feature headers go in first, so a feature named exactly Authorization or Content-Type is
// overwritten by the value set here.
std::map<std::string, std::string> StreamFeedRelayAuth::headers(const std::string& token, bool json) {
    std::map<std::string, std::string> headers;
    for (const auto& header : ApiClient::features()) headers[header.name] = header.value;
    headers["Authorization"] = "Bearer " + token;
    if (json) headers["Content-Type"] = "application/json";
    return headers;
}

namespace StreamFeedRelayEncoder {

std::string idText(const Uuid& id) {
    // The canonical text is hexadecimal digits and hyphens only: plain ASCII lowering serves.
    std::string text = id.text();
    for (char& c : text) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string jsonString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    // Working in code points rather than bytes lets a broken UTF-8 sequence be replaced as a unit.
    // Each turn moves on to scalar.end, for ill-formed input too.
    const auto length = static_cast<std::size_t>(codepoints::readableLength(text));
    for (std::size_t at = 0; at < length;) {
        const auto scalar = codepoints::scalarAt(text, at);
        at = scalar.end;
        if (!scalar.wellFormed) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        const UChar32 c = scalar.value;
        // Each continue here belongs to the for loop, not the switch: a character with a short
        // escape is finished and must not reach the copy at the end.
        switch (c) {
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            default: break;
        }
        if (c < 0x20) {
            out += "\\u00";
            out += kHex[(c >> 4) & 0xf];
            out += kHex[c & 0xf];
            continue;
        }
        out.append(text.substr(scalar.start, scalar.end - scalar.start));
    }
    out += '"';
    return out;
}

std::optional<std::int64_t> jsonInt(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        // Unsigned values are held apart by the library and must be compared before the cast;
        // anything above INT64_MAX would otherwise turn negative.
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // Cutting comes before the range test, so 3.9 gives 3 and -3.9 gives -3. NaN and
        // infinities stay as they are and are caught by isfinite().
        const double d = std::trunc(value.get<double>());
        // 2^63 is the first double past the range; -2^63 is inside it.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Only an Error becomes an empty result, which frame() then reports as invalid; other exceptions
// pass through to the caller.
std::optional<std::string> stateText(const ProjectorFeedState& state) {
    try {
        return state.json();
    } catch (const Error&) {
        return std::nullopt;
    }
}

StreamFeedRelayFrame frame(const std::optional<Uuid>& sessionID, std::int64_t sequence, std::string_view language,
                           const std::vector<Uuid>& lineIDs, const std::vector<std::size_t>& lineOrdinals,
                           const ProjectorFeedState& state) {
    return frame(sessionID, sequence, language, lineIDs, lineOrdinals, state.lines.size(), stateText(state));
}

StreamFeedRelayFrame frame(const std::optional<Uuid>& sessionID, std::int64_t sequence, std::string_view language,
                           const std::vector<Uuid>& lineIDs, const std::vector<std::size_t>& lineOrdinals,
                           std::size_t lineCount, const std::optional<std::string>& stateJson) {
    // All checks run before any text is built, so an invalid picture never yields a partial frame.
    // A picture with no lines passes when both lists are empty and lineCount is 0.
    if (sequence <= 0) return StreamFeedRelayFrame::invalid();
    if (lineIDs.size() != lineOrdinals.size() || lineIDs.size() != lineCount) return StreamFeedRelayFrame::invalid();
    // Ordinals may have gaps but not repeat or fall: 0, 2, 5 passes, while 0, 2, 2 fails at i = 2.
    for (std::size_t i = 1; i < lineOrdinals.size(); ++i) {
        if (lineOrdinals[i] <= lineOrdinals[i - 1]) return StreamFeedRelayFrame::invalid();
    }
    std::unordered_set<Uuid> seen;
    for (const auto& id : lineIDs) {
        if (!seen.insert(id).second) return StreamFeedRelayFrame::invalid();
    }
    if (!stateJson) return StreamFeedRelayFrame::invalid();

    std::string out;
    // Only an estimate: an id of 36 characters with quotes and comma takes 39 of the 48 bytes,
    // leaving 9 for its ordinal. Longer content just makes the string grow.
    out.reserve(stateJson->size() + 128 + lineIDs.size() * 48);
    out += R"({"version":1,"type":"state","sessionID":)";
    out += sessionID ? '"' + idText(*sessionID) + '"' : std::string("null");
    out += ",\"sequence\":";
    out += std::to_string(sequence);
    out += ",\"language\":";
    out += jsonString(language);
    out += ",\"lineIDs\":[";
    for (std::size_t i = 0; i < lineIDs.size(); ++i) {
        if (i > 0) out += ',';
        out += '"';
        out += idText(lineIDs[i]);
        out += '"';
    }
    out += "],\"lineOrdinals\":[";
    for (std::size_t i = 0; i < lineOrdinals.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(lineOrdinals[i]);
    }
    out += "],\"state\":";
    // The state is inserted as it stands, without quoting or checking, so stateJson must already
    // be a complete JSON value.
    out += *stateJson;
    out += '}';
    // The limit counts bytes of the whole frame, not characters; exactly 65,536 still passes.
    if (out.size() > kMaxFrameBytes) return StreamFeedRelayFrame::tooLarge();
    return StreamFeedRelayFrame::ofText(std::move(out));
}

std::optional<StreamFeedRelayInbound> parse(std::string_view text) {
    const nlohmann::json frame = readJson(text);
    if (!frame.is_object()) return std::nullopt;
    const auto version = frame.find("version");
    // The version goes through jsonInt(), so 1.0 is accepted like 1, while the string "1" is not.
    if (version == frame.end() || jsonInt(*version) != std::optional<std::int64_t>(1)) return std::nullopt;
    const auto type = frame.find("type");
    // Acknowledgements and phone counts share the type "ack"; the fields present decide which one
    // this is.
    if (type == frame.end() || !type->is_string() || type->get<std::string>() != "ack") return std::nullopt;
    if (const auto sequence = frame.find("sequence"); sequence != frame.end()) {
        const auto q = jsonInt(*sequence);
        // A positive sequence wins over a phone count in the same message. With a missing, zero or
        // unreadable sequence the message can still count as a viewers report.
        if (q && *q > 0) {
            std::optional<std::string> session;
            const auto id = frame.find("sessionID");
            // Lower case matches what idText() writes, so the engine can compare the two strings
            // directly. An id that is absent or null stays empty, matching a frame sent without a
            // session.
            if (id != frame.end() && id->is_string()) session = text::lowercased(id->get<std::string>());
            return StreamFeedRelayInbound::ack(std::move(session), *q);
        }
    }
    if (const auto viewers = frame.find("viewers"); viewers != frame.end()) {
        const auto n = jsonInt(*viewers);
        if (n && *n >= 0 && *n <= 300) return StreamFeedRelayInbound::viewers(static_cast<int>(*n));
    }
    return std::nullopt;
}

}  // namespace StreamFeedRelayEncoder
}  // namespace cantavo
