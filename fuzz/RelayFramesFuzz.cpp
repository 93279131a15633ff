// What the phones relay reads from the maker's service and what it writes from a picture: whatever
// the bytes, a frame read is an acknowledgement of a positive sequence with a lower-case session
// or a phone count of 0 to 300; a link taken names the build's phones page and the service's own
// host over wss; a state frame built is JSON that reads back to the same state, within 64 KiB,
// and strings escaped read back to the text.
#include <nlohmann/json.hpp>

#include "FuzzTarget.h"
#include "core/JsonReader.h"
#include "core/Text.h"
#include "core/WebAddress.h"
#include "feed/StreamFeedLink.h"
#include "feed/StreamFeedRelayEncoder.h"

using namespace cantavo;

namespace {

void checkInbound(std::string_view bytes) {
    const auto read = StreamFeedRelayEncoder::parse(bytes);
    if (!read) return;
    if (const auto* ack = std::get_if<StreamFeedRelayInbound::Ack>(&read->value)) {
        if (ack->sequence <= 0) fuzz::broken("an acknowledgement of no sequence");
        if (ack->sessionID && *ack->sessionID != text::lowercased(*ack->sessionID))
            fuzz::broken("a session id not in lower case");
        return;
    }
    const int count = std::get<StreamFeedRelayInbound::Viewers>(read->value).count;
    if (count < 0 || count > 300) fuzz::broken("a phone count out of range");
}

void checkLink(std::string_view bytes) {
    const StreamFeedRelayAddresses addresses{"https://phones.cantavo.test/", "api.cantavo.test"};
    const auto link = StreamFeedLink::parse(bytes, addresses);
    if (!link) return;
    if (link->key.size() != 32 || link->key.find_first_not_of("0123456789abcdef") != std::string::npos)
        fuzz::broken("a link of a key that is no key");
    if (link->url != addresses.phonesPage + link->key) fuzz::broken("a link to another page");
    const auto publish = WebAddress::parse(link->publishURL);
    if (!publish || publish->scheme != "wss" || publish->host != addresses.apiHost ||
        publish->path != "/v1/feed/publish")
        fuzz::broken("a link that publishes elsewhere");
}

void checkFrame(std::string_view bytes) {
    StreamFeedRelayPicture picture;
    picture.state.running = bytes.size() % 2 == 0;
    std::string_view rest = bytes;
    while (!rest.empty() && picture.state.lines.size() < ProjectorFeedState::kMaxLines)
        picture.state.lines.emplace_back(fuzz::takeField(rest, '\n'));
    for (std::size_t i = 0; i < picture.state.lines.size(); ++i) {
        Uuid::Bytes id{};
        id[0] = static_cast<std::uint8_t>(i);
        picture.lineIDs.emplace_back(id);
        picture.lineOrdinals.push_back(i * 2 + 1);
    }
    const auto frame = StreamFeedRelayEncoder::frame(std::nullopt, 1, "en", picture.lineIDs, picture.lineOrdinals,
                                                     picture.state);
    if (frame.kind == StreamFeedRelayFrame::Kind::invalid) fuzz::broken("a consistent picture made no frame");
    if (frame.kind == StreamFeedRelayFrame::Kind::tooLarge) {
        if (picture.state.json().size() < StreamFeedRelayEncoder::kMaxFrameBytes - 4096)
            fuzz::broken("a small picture called too large");
        return;
    }
    if (frame.text.size() > StreamFeedRelayEncoder::kMaxFrameBytes) fuzz::broken("a frame over 64 KiB");
    if (!text::isValidUtf8(frame.text)) fuzz::broken("a frame that is not UTF-8");
    const nlohmann::json read = readJson(frame.text);
    if (!read.is_object()) fuzz::broken("a frame that is no JSON object");
    if (read["state"] != readJson(picture.state.json())) fuzz::broken("a frame whose state reads back otherwise");
    if (read["lineIDs"].size() != picture.state.lines.size()) fuzz::broken("ids and lines disagree");
}

void checkEscaping(std::string_view bytes) {
    const nlohmann::json read = readJson(StreamFeedRelayEncoder::jsonString(bytes));
    if (!read.is_string() || read.get<std::string>() != text::validUtf8(bytes))
        fuzz::broken("an escaped string that reads back otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    checkInbound(bytes);
    checkLink(bytes);
    checkFrame(bytes);
    checkEscaping(bytes);
    return 0;
}
