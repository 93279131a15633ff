/*
 * Builds the HTTP requests to the Cantavo service, sends them and turns the replies into typed
 * values or failures. A public call copies the client into a coroutine, which builds a request,
 * passes it through perform() to exchange() on another thread, and reads the answer with one of
 * the read functions where it needs one. exchange() is where headers, the token and the reply's
 * status are handled. Clients copied from one another share their session and whatever their token
 * store's functions hold, so a token saved by one call is seen by the next.
 */
#include "service/ApiClient.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/Check.h"
#include "core/Dates.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/JsonReader.h"
#include "core/JsonWriter.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "core/Uuid.h"
#include "platform/net/Curl.h"
#include "platform/system/MachineFacts.h"

namespace cantavo {
namespace {

using json = nlohmann::json;

// Keys this application's identifier for the service out of the machine id (a random number of
// its own, fixed for good: changing it would make every computer a new one to the service).
constexpr std::array<std::uint8_t, 16> kMachineKey{0x6d, 0x1f, 0xa2, 0x39, 0xc4, 0x5e, 0x4b, 0x07,
                                                   0x9a, 0x83, 0x2e, 0xd1, 0x70, 0xb6, 0x58, 0x14};

// Only a text a header can carry goes into one: a token with a line break in it would add headers
// of its own to the request.
bool fitsHeader(std::string_view value) {
    // Bytes are taken as unsigned so that those from 0x80 up are not mistaken for negative values
    // below 0x20; they pass. An empty text fails, since it makes no usable token.
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return !value.empty();
}

// Letters, digits and the URL's punctuation only: no blanks, controls or characters an address
// may not hold as written.
bool plainAddressText(std::string_view text) {
    for (unsigned char c : text) {
        // Since bytes from 0x7f up are refused, a host name with accented letters must already be
        // in its ASCII form.
        if (c <= 0x20 || c >= 0x7f) return false;
        if (std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) return false;
    }
    return true;
}

bool isHttpsAddress(std::string_view text) {
    if (!plainAddressText(text)) return false;
    constexpr std::string_view scheme = "https://";
    // Requires at least one character after the scheme, which also keeps the loop's index within
    // the text.
    if (text.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i]) return false;
    }
    std::string_view authority = text.substr(scheme.size());
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // User information ends at the last "@"; without dropping it, a colon in "me:pw@host" would be
    // read as the start of a port.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    // An IPv6 address holds colons of its own, so it stands in brackets and the port is looked for
    // only behind the closing one.
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return false;
        host = host.substr(1, close - 1);
        authority = rest;
    } else {
        const auto colon = host.find(':');
        // From here `authority` holds only the part from the colon on, or nothing. It has to be
        // set before `host` is cut down, as it is taken from it.
        authority = colon == std::string_view::npos ? std::string_view() : host.substr(colon);
        host = host.substr(0, colon);
    }
    if (host.empty()) return false;
    if (!authority.empty()) {  // ":port"
        const std::string_view port = authority.substr(1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
    }
    return true;
}

std::optional<double> number(std::string_view text) {
    // from_chars accepts a minus sign but no plus sign, so a leading plus is dropped first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "12 s" is no number. "inf" and "nan" do parse, so a caller
    // must test for a finite value itself.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Sends one request and waits for its reply, so it belongs on a thread that may block. Any 2xx
// status returns the body as it came; every other status throws. `limited` only chooses how a 429
// is reported: as Limited with the wait asked for, or as a plain http failure.
ApiClient::Response exchange(const ApiClient& client, net::HttpRequest request, bool authorized, bool limited,
                             const std::atomic<bool>& cancel) {
    CANTAVO_VERIFY(client.session != nullptr);
    for (const auto& h : ApiClient::features()) net::setHeader(request.headers, h.name, h.value);
    std::string token;
    if (authorized) {
        // A store without a load function, an absent token and a token that no header can carry
        // all count as signed out, and nothing is sent.
        auto loaded = client.tokens.load ? client.tokens.load() : std::nullopt;
        if (!loaded || !fitsHeader(*loaded)) throw ApiClient::Failure::signedOut();
        token = std::move(*loaded);
        net::setHeader(request.headers, "Authorization", "Bearer " + token);
    }
    const net::HttpReply reply = client.session->send(request, &cancel);
    if (reply.status >= 200 && reply.status <= 299) return {reply.status, reply.body};
    std::string message = ApiClient::failureMessage(reply.body);
    if (reply.status == 429 && limited)
        throw ApiClient::Limited(
            ApiClient::retryAfter(net::headerValue(reply.headers, "Retry-After"), std::chrono::system_clock::now()),
            std::move(message));
    // A 401 to a request sent without a token says nothing about the stored one, so it falls
    // through to the http failure below.
    if (reply.status == 401 && authorized) {
        // Only the token this request carried: a sign-in finished meanwhile keeps its own.
        if (client.tokens.removeIfStill) client.tokens.removeIfStill(token);
        throw ApiClient::Failure::signedOut();
    }
    throw ApiClient::Failure::http(static_cast<int>(reply.status), std::move(message));
}

// Each task keeps a copy of the client it was made by, so that the client may go first.
Task<ApiClient::Response> performing(ApiClient client, net::HttpRequest request, bool authorized, bool limited) {
    // The callback may refer to the parameters because they live in the coroutine's frame, which
    // stays while the await is pending.
    co_return co_await onOwnThread([&](const std::atomic<bool>& cancel) {
        return exchange(client, std::move(request), authorized, limited, cancel);
    });
}

Task<json> calling(ApiClient client, std::string path, json body, bool authorized) {
    net::HttpRequest request = client.jsonRequest(path, body);
    const ApiClient::Response response = co_await client.perform(std::move(request), authorized, false);
    json reply = readJson(response.data);
    // Only text that is not JSON fails here. An array or a number passes, and the read function
    // that gets it must check the shape.
    if (reply.is_discarded()) throw ApiClient::UnreadableReply("not JSON");
    co_return reply;
}

// ---- Reading replies

const json& member(const json& object, const char* key) {
    auto it = object.find(key);
    // A JSON null counts as a missing member, here and in optionalMember(), so the service may
    // send either.
    if (it == object.end() || it->is_null()) throw ApiClient::UnreadableReply(std::string("no \"") + key + "\"");
    return *it;
}

// The pointer leads into `object` and must not be used after that value is changed or gone.
const json* optionalMember(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::string asText(const json& value, const char* key) {
    if (!value.is_string()) throw ApiClient::UnreadableReply(std::string("\"") + key + "\" is not a text");
    return value.get<std::string>();
}

const json& object(const json& value, const char* what) {
    if (!value.is_object()) throw ApiClient::UnreadableReply(std::string(what) + " is not an object");
    return value;
}

std::int64_t integer(const json& value, const char* key) {
    if (value.is_number_integer()) {
        // The library counts unsigned values as integers as well. One above INT64_MAX would turn
        // negative in the conversion below, so it is refused first.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            throw ApiClient::UnreadableReply(std::string("\"") + key + "\" is too large");
        return value.get<std::int64_t>();
    }
    // A whole number written with a fraction reads as that number.
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The bound 9.2e18 lies just under 2^63 (about 9.223e18), beyond which the cast is
        // undefined. 600.0 gives 600, while 600.5 is refused.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    }
    throw ApiClient::UnreadableReply(std::string("\"") + key + "\" is not a whole number");
}

// ---- The calls, each on a copy of the client

Task<ApiClient::SignInStart> startingSignIn(ApiClient client, std::string email) {
    json body = json::object();
    body["email"] = std::move(email);
    body["machineID"] = client.machineID;
    body["macModel"] = client.macModel;
    body["appVersion"] = client.appVersion;
    // Sent without a token, as the sign-in that would provide one is only beginning.
    const json reply = co_await client.call("v1/auth/start", std::move(body), false);
    co_return ApiClient::readSignInStart(reply);
}

Task<ApiClient::SignInResult> finishingSignIn(ApiClient client, std::string id, std::optional<std::string> code) {
    json body = json::object();
    body["signInID"] = std::move(id);
    // Without a code the member is left out altogether, not sent as null.
    if (code) body["code"] = std::move(*code);
    net::HttpRequest request = client.jsonRequest("v1/auth/finish", body);
    // Uses perform() rather than call(), because call() drops the status and 202 has to be told
    // apart from the other successes.
    const ApiClient::Response response = co_await client.perform(std::move(request), false, false);
    // Every success carries an object, 202 too.
    const json reply = readJson(response.data);
    if (reply.is_discarded()) throw ApiClient::UnreadableReply("not JSON");
    ApiClient::Finish finish = ApiClient::readFinish(reply);
    // The sign-in counts as complete only with both token and account. Otherwise the result is
    // empty and no token is saved, even if the reply held one.
    if (response.status == 202 || !finish.token || !finish.account) co_return ApiClient::SignInResult{};
    const std::string token = *finish.token;
    // The token is stored before the result is returned, so a caller who sees the account can make
    // authorized calls at once. `save` is called without testing that it is set, so a client that
    // finishes sign-ins must have one.
    co_await background([&client, &token] { client.tokens.save(token); });
    co_return ApiClient::SignInResult{finish.account};
}

Task<ApiClient::Hello> sayingHello(ApiClient client, json choices) {
    CANTAVO_VERIFY(choices.is_object());
    // These two are written after the caller's choices, so they replace members of the same names.
    choices["macModel"] = client.macModel;
    choices["appVersion"] = client.appVersion;
    const json reply = co_await client.call("v1/hello", std::move(choices), true);
    co_return ApiClient::readHello(reply);
}

Task<void> sendingEvents(ApiClient client, std::string data) {
    // Data that is not JSON throws here, before a request is built or sent.
    const json body = ApiClient::eventsBody(data);
    net::HttpRequest request = client.jsonRequest("v1/events", body);
    co_await client.perform(std::move(request), true, false);
}

Task<void> uploading(ApiClient client, std::string folder, std::string name, std::string data, std::string type,
                     Seconds timeout) {
    // Only `name` goes through pathSegment(); `folder` is put in as written, since its slashes
    // separate path steps.
    net::HttpRequest request = client.request(folder + "/" + ApiClient::pathSegment(name), "PUT", timeout);
    request.headers.push_back({"Content-Type", std::move(type)});
    request.body = std::move(data);
    co_await client.perform(std::move(request), true, false);
}

Task<void> sendingReport(ApiClient client, json report) {
    net::HttpRequest request = client.jsonRequest("v1/reports", report);
    co_await client.perform(std::move(request), true, false);
}

}  // namespace

// ---- Failures

ApiClient::Failure ApiClient::Failure::http(int status, std::string message) {
    std::string description = "The Cantavo server answered " + std::to_string(status) + ": " + message;
    // A status of 503 with the message "busy" gives the description "The Cantavo server answered
    // 503: busy", while the message alone stays available beside it.
    return Failure(Kind::http, status, std::move(message), std::move(description));
}

ApiClient::Failure ApiClient::Failure::notConfigured() {
    return Failure(Kind::notConfigured, 0, "", "This build has no Cantavo server.");
}

ApiClient::Failure ApiClient::Failure::signedOut() {
    return Failure(Kind::signedOut, 0, "", "This computer is signed out of Cantavo; sign in again.");
}

// ---- Token store

ApiClient::TokenStore ApiClient::TokenStore::inMemory(std::optional<std::string> token) {
    struct Held {
        std::mutex mutex;
        std::optional<std::string> token;
    };
    // The four functions share this one object, so copies of the store see the same token. It goes
    // when the last of them does; each function takes the lock because calls may come from
    // different threads.
    auto held = std::make_shared<Held>();
    held->token = std::move(token);
    TokenStore store;
    store.load = [held] {
        std::lock_guard lock(held->mutex);
        return held->token;
    };
    store.save = [held](const std::string& t) {
        std::lock_guard lock(held->mutex);
        held->token = t;
    };
    store.remove = [held] {
        std::lock_guard lock(held->mutex);
        held->token.reset();
    };
    store.removeIfStill = [held](const std::string& t) {
        std::lock_guard lock(held->mutex);
        // Comparing and clearing happen under one lock, so a token saved by another thread cannot
        // slip in between and be cleared in place of the old one. With no token held, nothing
        // matches.
        if (held->token == t) held->token.reset();
    };
    return store;
}

// ---- Pure parts

const net::HttpHeaders& ApiClient::features() {
    static const net::HttpHeaders headers{{"X-Cantavo-Features", "line-breaks"}};
    return headers;
}

std::optional<std::string> ApiClient::configuredURL(const AppProperties& properties) {
    auto value = properties.string("CVApiURL");
    if (!value || text::trimmedBlanks(*value).empty()) return std::nullopt;
    // The value is checked and returned untrimmed: blanks around an otherwise good address make it
    // count as not configured.
    if (!isHttpsAddress(*value)) return std::nullopt;
    return value;
}

std::optional<double> ApiClient::retryAfter(const std::optional<std::string>& header, Date now) {
    if (!header) return std::nullopt;
    const std::string trimmed = text::trimmedBlanks(*header);
    if (trimmed.empty()) return std::nullopt;
    // The header holds either seconds or an HTTP date, and the number is tried first. "120" gives
    // 120, "-5" gives none, and a text that is no number goes on to the date parser.
    if (auto seconds = number(trimmed)) {
        // A wait no clock can count is no wait the service meant.
        if (!std::isfinite(*seconds) || *seconds < 0) return std::nullopt;
        return *seconds;
    }
    const auto date = dates::parseHttpDate(trimmed);
    if (!date) return std::nullopt;
    const double seconds = std::chrono::duration<double>(*date - now).count();
    // A date already past means there is nothing left to wait for, so it gives 0 rather than none,
    // which stands for no usable header.
    return seconds > 0 ? seconds : 0.0;
}

std::string ApiClient::failureMessage(std::string_view body) {
    const json value = readJson(body);
    if (value.is_object()) {
        // The "error" text is used only if every member is a text: {"error":"busy"} gives "busy",
        // but {"error":"busy","code":7} gives the whole body. So does an object without "error".
        bool allTexts = true;
        for (const auto& [key, member] : value.items()) allTexts = allTexts && member.is_string();
        if (allTexts) {
            if (auto it = value.find("error"); it != value.end()) return it->get<std::string>();
        }
    }
    return text::validUtf8(body);
}

std::string ApiClient::pathSegment(std::string_view name) {
    // As a path step, "." means the same folder and ".." the one above, so these two names are
    // written with their dots escaped.
    if (name == ".") return "%2E";
    if (name == "..") return "%2E%2E";
    return text::percentEncoded(name);
}

std::string ApiClient::currentMacModel() { return MachineFacts::hardwareModel(); }

std::string ApiClient::currentMachineID() {
    // The identifier derived from the machine comes first, as it needs no file; the kept random
    // one serves only where none can be derived.
    if (auto id = MachineFacts::applicationMachineID(kMachineKey)) return *id;
    return keptMachineID(folders::applicationSupport() / "machine-id");
}

std::string ApiClient::keptMachineID(const std::filesystem::path& file) {
    auto isIdentifier = [](std::string_view text) {
        // 32 digits are 16 bytes in hexadecimal. Capitals do not count, so a file holding them is
        // treated as unreadable and replaced.
        return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    };
    if (auto kept = files::readIfPresent(file)) {
        const std::string id = text::trimmed(*kept);
        if (isIdentifier(id)) return id;
    }
    const Uuid random = Uuid::make();
    std::string id;
    // Two digits per byte keep the leading zero: 7 becomes "07". Without it the text could fall
    // short of 32 digits and be refused at the next launch.
    for (std::uint8_t byte : random.bytes()) id += text::format("%02x", byte);
    try {
        // The folder may not exist yet on a first launch, so it is made before the file is
        // written.
        files::createFolder(file.parent_path());
        files::writeAtomically(file, id, true);
    } catch (const Error&) {
        // Not kept, the identifier serves this launch; the next one makes another.
    }
    return id;
}

// ---- Requests

net::HttpRequest ApiClient::request(std::string_view path, std::string method, Seconds timeout) const {
    // An unconfigured build fails here, while the request is being built, so no call gets as far
    // as the session or the token.
    if (!baseURL) throw Failure::notConfigured();
    net::HttpRequest request;
    request.method = std::move(method);
    request.url = curl::joinAddress(*baseURL, path);
    request.timeout = timeout;
    return request;
}

net::HttpRequest ApiClient::jsonRequest(std::string_view path, const nlohmann::json& body, Seconds timeout) const {
    net::HttpRequest built = request(path, "POST", timeout);
    built.body = writeJson(body);
    // JSON is UTF-8: a text of other bytes is not sent as though it were.
    if (!text::isValidUtf8(built.body)) throw Error("A text that is not UTF-8 cannot be written as JSON.");
    built.headers.push_back({"Content-Type", "application/json"});
    return built;
}

Task<ApiClient::Response> ApiClient::perform(net::HttpRequest request, bool authorized, bool limited) const {
    return performing(*this, std::move(request), authorized, limited);
}

Task<nlohmann::json> ApiClient::call(std::string path, nlohmann::json body, bool authorized) const {
    return calling(*this, std::move(path), std::move(body), authorized);
}

// ---- Replies

ApiClient::Account ApiClient::Account::fromJson(const nlohmann::json& value) {
    // The shape is checked before any member is looked up, so a wrong reply is reported as such
    // and not as a missing "id".
    object(value, "\"account\"");
    return Account{asText(member(value, "id"), "id"), asText(member(value, "email"), "email")};
}

std::optional<PublisherChoices> PublisherChoices::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    auto beta = value.find("beta");
    auto sends = value.find("sendsSessions");
    // Both choices must be present and true or false; there are no defaults. The result is none
    // rather than an exception, and readHello() turns that into an unreadable reply.
    if (beta == value.end() || !beta->is_boolean() || sends == value.end() || !sends->is_boolean())
        return std::nullopt;
    return PublisherChoices{beta->get<bool>(), sends->get<bool>()};
}

ApiClient::SignInStart ApiClient::readSignInStart(const nlohmann::json& reply) {
    object(reply, "the answer");
    return SignInStart{asText(member(reply, "signInID"), "signInID"), integer(member(reply, "expiresIn"), "expiresIn")};
}

ApiClient::Finish ApiClient::readFinish(const nlohmann::json& reply) {
    object(reply, "the answer");
    Finish finish;
    // Either member may be missing, as in an answer to a sign-in still waiting, but one that is
    // present with the wrong type still throws.
    if (const json* token = optionalMember(reply, "token")) finish.token = asText(*token, "token");
    if (const json* account = optionalMember(reply, "account")) finish.account = Account::fromJson(*account);
    return finish;
}

ApiClient::Hello ApiClient::readHello(const nlohmann::json& reply) {
    object(reply, "the answer");
    Hello hello{Account::fromJson(member(reply, "account")), std::nullopt};
    // A reply without "mac", or with null there, leaves `publisher` empty. One that is present but
    // malformed fails the whole reply, so it is not taken for an absence of choices.
    if (const json* mac = optionalMember(reply, "mac")) {
        hello.publisher = PublisherChoices::fromJson(*mac);
        if (!hello.publisher) throw UnreadableReply("\"mac\" is not the publisher's choices");
    }
    return hello;
}

nlohmann::json ApiClient::eventsBody(std::string_view data) {
    json batch = readJson(data);
    if (batch.is_discarded()) throw Error("The usage data to send is not JSON.");
    if (batch.is_object()) return batch;
    json body = json::object();
    // A list is the batch's events; they go as such rather than being dropped.
    body["events"] = batch.is_array() ? std::move(batch) : json::array();
    return body;
}

// ---- Calls

Task<ApiClient::SignInStart> ApiClient::startSignIn(std::string email) const {
    return startingSignIn(*this, std::move(email));
}

Task<ApiClient::SignInResult> ApiClient::finishSignIn(std::string id, std::optional<std::string> code) const {
    return finishingSignIn(*this, std::move(id), std::move(code));
}

Task<ApiClient::Hello> ApiClient::hello(nlohmann::json choices) const { return sayingHello(*this, std::move(choices)); }

Task<void> ApiClient::sendEvents(std::string data) const { return sendingEvents(*this, std::move(data)); }

Task<void> ApiClient::uploadLog(std::string name, std::string data) const {
    // Decided before `name` is moved from below. The ending is compared by exact case, so "a.JSON"
    // is sent as plain text.
    const bool isJson = name.size() >= 5 && name.compare(name.size() - 5, 5, ".json") == 0;
    return uploading(*this, "v1/uploads/log", std::move(name), std::move(data),
                     isJson ? "application/json" : "text/plain; charset=utf-8", Seconds(60));
}

Task<void> ApiClient::uploadSession(std::string name, std::string data) const {
    // Sessions get 900 seconds, fifteen times the limit for a log.
    return uploading(*this, "v1/uploads/session", std::move(name), std::move(data), "application/zip", Seconds(900));
}

Task<void> ApiClient::sendReport(nlohmann::json report) const { return sendingReport(*this, std::move(report)); }

}  // namespace cantavo
