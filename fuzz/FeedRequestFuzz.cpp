// Request heads as the local stream feed reads them from a browser: whatever the bytes, reading
// stays inside them, a request comes only from a whole head within the limit whose target begins
// with "/" and whose bytes are UTF-8, and its route never leaves the key's three paths.
#include "FuzzTarget.h"
#include "core/Text.h"
#include "feed/StreamFeedHTTP.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const StreamFeedHTTP::Reading reading = StreamFeedHTTP::read(bytes);
    if (reading.kind != StreamFeedHTTP::Reading::Kind::request) {
        if (StreamFeedHTTP::parse(bytes)) fuzz::broken("parse gave a request that read turned away");
        return 0;
    }
    const auto& request = reading.request;
    if (request.path.empty() || request.path.front() != '/') fuzz::broken("a request whose target is no path");
    if (request.method.empty()) fuzz::broken("a request without a method");
    if (!text::isValidUtf8(request.path)) fuzz::broken("a request path that is not UTF-8");
    if (bytes.find("\r\n\r\n") == std::string_view::npos && bytes.find("\n\n") == std::string_view::npos)
        fuzz::broken("a request without the end of its head");
    const std::string key = "abcdefghijkl";
    if (auto route = StreamFeedHTTP::route(request.path, key)) {
        const std::string path = request.path.substr(0, request.path.find('?'));
        if (path != "/" + key + "/" && path != "/" + key + "/events" && path != "/" + key + "/state.json")
            fuzz::broken("a route outside the key's paths");
    }
    return 0;
}
