// What the maker's service (or a file of this computer) hands the service client: a refusal's
// body read for its message, the replies of the sign-in and the hello, a usage batch, a
// "Retry-After" value, the stored identity and the device-token file. Whatever the bytes, every
// reader answers or refuses with its own error, and what it answers holds its promises.
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "FuzzTarget.h"
#include "core/JsonReader.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "service/AccountSignIn.h"
#include "service/ApiClient.h"
#include "service/ApiKeychain.h"

using namespace cantavo;

namespace {

// Hands the same bytes to each reader of the service client, as raw text or as JSON parsed once,
// and checks what comes back. This helper serves the three reply readers: an UnreadableReply
// counts as a proper refusal, while another standard exception is reported under the reply's name.
// The checks after them share nothing but the input, so each stands alone.
template <class Read>
void refusedOrRead(Read&& read, const char* what) {
    try {
        read();
    } catch (const ApiClient::UnreadableReply&) {
    } catch (const std::exception& other) {
        fuzz::broken(std::string(what) + " failed with another error: " + other.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);

    const std::string message = ApiClient::failureMessage(bytes);
    if (!text::isValidUtf8(message)) fuzz::broken("a failure message that is not UTF-8");

    const nlohmann::json reply = readJson(bytes);
    refusedOrRead([&] { ApiClient::readSignInStart(reply); }, "the start reply");
    refusedOrRead([&] { ApiClient::readFinish(reply); }, "the finish reply");
    refusedOrRead([&] { ApiClient::readHello(reply); }, "the hello reply");
    (void)PublisherChoices::fromJson(reply);

    // A batch may be refused with an Error, but not with the one meant for replies. That handler
    // comes first so that the wider one cannot take it.
    try {
        const nlohmann::json body = ApiClient::eventsBody(bytes);
        if (!body.is_object()) fuzz::broken("an events body that is not an object");
    } catch (const ApiClient::UnreadableReply&) {
        fuzz::broken("a batch refused as a reply");
    } catch (const Error&) {
    }

    // A fixed time, because Retry-After may hold a date: the same bytes then give the same wait in
    // every run.
    const Date now = Date(std::chrono::seconds(1772355600));
    // No value and a wait of 0 both pass. NaN needs the isfinite test, as NaN < 0 is false.
    if (auto wait = ApiClient::retryAfter(std::string(bytes), now))
        if (!std::isfinite(*wait) || *wait < 0) fuzz::broken("a wait that is not a number of seconds");

    // Compares the identities and not the bytes, so the stored form may differ from the input in
    // its layout.
    if (auto identity = AccountSignIn::decode(bytes)) {
        const auto stored = AccountSignIn::encode(*identity);
        if (!stored) fuzz::broken("an identity read that cannot be written back");
        const auto again = AccountSignIn::decode(std::string_view(reinterpret_cast<const char*>(stored->data()),
                                                                  stored->size()));
        if (!again || *again != *identity) fuzz::broken("an identity that does not read back as itself");
    }

    if (auto token = ApiKeychain::tokenIn(bytes)) {
        if (token->empty() || !text::isValidUtf8(*token) || text::trimmed(*token) != *token)
            fuzz::broken("a token with blanks around it, or none");
    }

    const std::string segment = ApiClient::pathSegment(bytes);
    // A slash would split the segment in two, and a dot segment would be resolved away: "a/b" has
    // to come out without its slash.
    if (segment.find('/') != std::string::npos || segment == "." || segment == "..")
        fuzz::broken("a name that leaves its path segment");

    AppProperties properties;
    properties.set("CVApiURL", std::string(bytes));
    if (auto url = ApiClient::configuredURL(properties)) {
        if (url->size() < 9 || text::lowercased(url->substr(0, 8)) != "https://")
            fuzz::broken("a base address that is not https");
        // Passes 0x21 to 0x7E only, so a byte of a non-ASCII letter, such as 0xC3, fails like a
        // space does.
        for (unsigned char c : *url)
            if (c <= 0x20 || c >= 0x7f) fuzz::broken("a base address with a blank or a control character");
    }
    return 0;
}
