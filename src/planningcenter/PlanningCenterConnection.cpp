/*
 * Signs in to Planning Center through the service's API and keeps the tokens that come of it.
 * connect() fetches a page address and a poll id, has the caller open the page, then polls until
 * tokens arrive, the sign-in fails or time runs out. authorization() loads the stored tokens,
 * renews them when they are about to expire, and saves the new ones before it returns a header.
 * The store is the only state calls share, and nothing here puts overlapping authorization() calls
 * in order; that is left to the caller.
 */
#include "planningcenter/PlanningCenterConnection.h"

#include <cmath>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/Dates.h"
#include "core/JsonReader.h"
#include "core/JsonWriter.h"
#include "core/WebAddress.h"
#include "planningcenter/PlanningCenterKeychain.h"

namespace cantavo {
namespace {

using json = nlohmann::json;
using Connection = PlanningCenterConnection;
using Failure = Connection::Failure;

// A token with 59 seconds left is renewed; one with exactly 60 is still used.
constexpr Seconds kRefreshAhead = Seconds(60);
constexpr Seconds kSignInGrace = Seconds(30);
// Used when the poll that brings the tokens names no lifetime: two hours.
constexpr double kDefaultLifetime = 7200;
// A lifetime no sign-in or token has: counting with it would leave the clock's range.
constexpr double kLongestLifetime = 10.0 * 366 * 24 * 3600;

// Treats null like a missing member. The pointer leads into the reply, so it is good only while
// the reply lives unchanged.
const json* memberOf(const json& reply, const char* key) {
    const auto it = reply.find(key);
    if (it == reply.end() || it->is_null()) return nullptr;
    return &*it;
}

void objectOnly(const json& reply) {
    if (!reply.is_object()) throw ApiClient::UnreadableReply("not an object");
}

std::string requiredText(const json& reply, const char* key) {
    const json* value = memberOf(reply, key);
    if (!value || !value->is_string()) throw ApiClient::UnreadableReply(std::string("\"") + key + "\"");
    return value->get<std::string>();
}

// Missing or null gives none, but a value of another kind throws, so a malformed token is not
// mistaken for an absent one.
std::optional<std::string> optionalText(const json& reply, const char* key) {
    const json* value = memberOf(reply, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throw ApiClient::UnreadableReply(std::string("\"") + key + "\"");
    return value->get<std::string>();
}

std::optional<double> optionalSeconds(const json& reply, const char* key) {
    const json* value = memberOf(reply, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) throw ApiClient::UnreadableReply(std::string("\"") + key + "\"");
    const double seconds = value->get<double>();
    // The limit applies to the size only, so a negative number passes; as a lifetime it gives a
    // moment already gone by.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLongestLifetime)
        throw ApiClient::UnreadableReply(std::string("\"") + key + "\"");
    return seconds;
}

double requiredSeconds(const json& reply, const char* key) {
    auto seconds = optionalSeconds(reply, key);
    if (!seconds) throw ApiClient::UnreadableReply(std::string("\"") + key + "\"");
    return *seconds;
}

// The cast is needed because a count of fractional seconds does not turn into the clock's whole
// ticks by itself. Replies' values are already limited by optionalSeconds(), which keeps the sum
// in range.
Date after(Date from, double seconds) {
    return from + std::chrono::duration_cast<Date::duration>(Seconds(seconds));
}

Task<std::optional<Connection::Tokens>> loaded(const Connection& connection) {
    // The job gets its own copy of the function and so does not depend on the connection it came
    // from.
    auto load = connection.store.load;
    auto job = [load] { return load(); };
    co_return co_await background(job);
}

Task<void> saving(const Connection& connection, Connection::Tokens tokens) {
    auto save = connection.store.save;
    auto job = [save, tokens] { save(tokens); };
    co_await background(job);
}

Task<void> connecting(Connection connection, std::function<Task<void>(std::string)> open) {
    // (Arguments named before each co_await: GCC 12 cannot copy a literal into a coroutine's call.)
    const std::string startPath = "v1/planningcenter/start";
    const std::string pollPath = "v1/planningcenter/poll";
    const auto started = Connection::Started::read(co_await connection.api.call(startPath, json::object(), true));
    co_await open(started.url);
    // Counted from the moment open() has finished, so the time spent opening the page is not taken
    // off: an expiresIn of 600 leaves 630 seconds from here.
    const Date deadline = after(connection.now(), started.expiresIn + kSignInGrace.count());
    while (connection.now() < deadline) {
        // The pause comes before each poll, the first included, so the last poll can start up to
        // one interval after the deadline.
        co_await sleepFor(connection.pollInterval);
        json body = json::object();
        body["pollID"] = started.pollID;
        const auto poll = Connection::Poll::read(co_await connection.api.call(pollPath, std::move(body), true));
        if (poll.status == "connected") {
            // Both tokens are required: without the refresh token the connection could not be
            // renewed once the access token runs out.
            if (!poll.accessToken || !poll.refreshToken) throw Failure::refused("no tokens");
            Connection::Tokens tokens{*poll.accessToken, *poll.refreshToken,
                                      after(connection.now(), poll.expiresIn.value_or(kDefaultLifetime))};
            // Awaited before returning, so the tokens are in the store once connect() has
            // succeeded, and a failed save reaches the caller.
            co_await saving(connection, std::move(tokens));
            co_return;
        }
        if (poll.status == "failed") throw Failure::refused(poll.error.value_or(std::string("refused")));
        // A status other than these three goes round the loop again until the deadline.
        if (poll.status == "expired") throw Failure::expired();
    }
    throw Failure::expired();
}

Task<std::string> authorizing(Connection connection) {
    auto tokens = co_await loaded(connection);
    if (!tokens) throw Failure::notConnected();
    if (tokens->expires < connection.now() + std::chrono::duration_cast<Date::duration>(kRefreshAhead)) {
        json reply;
        bool refused = false;  // the service no longer takes this refresh token
        const std::string path = "v1/planningcenter/refresh";
        json body = json::object();
        body["refreshToken"] = tokens->refreshToken;
        try {
            reply = co_await connection.api.call(path, std::move(body), true);
        } catch (const ApiClient::Failure& failure) {
            // Only a 409 means the refresh token is refused. Other failures pass through and leave
            // the stored tokens alone, so a later call can try again with them.
            if (failure.kind() != ApiClient::Failure::Kind::http || failure.status() != 409) throw;
            refused = true;
        }
        // Handled after the try because C++ does not allow co_await inside a catch handler; the
        // flag carries the refusal out. With the tokens removed, the next call fails as not
        // connected without asking the service.
        if (refused) {
            auto remove = connection.store.remove;
            auto job = [remove] { remove(); };
            co_await background(job);
            throw Failure::notConnected();
        }
        const auto refreshed = Connection::Refreshed::read(reply);
        tokens = Connection::Tokens{refreshed.accessToken, refreshed.refreshToken,
                                    after(connection.now(), refreshed.expiresIn)};
        // Saved before the header is handed out, because the reply replaces the refresh token as
        // well and the next renewal has to find the new one.
        co_await saving(connection, *tokens);
    }
    co_return "Bearer " + tokens->accessToken;
}

}  // namespace

std::string Connection::Tokens::stored() const {
    json value{{"accessToken", accessToken},
               {"refreshToken", refreshToken},
               {"expires", dates::secondsSinceReferenceDate(expires)}};
    return writeJson(value, {.sortKeys = true});
}

std::optional<Connection::Tokens> Connection::Tokens::fromStored(std::string_view bytes) {
    // Also catches text that is not JSON, since a discarded value is no object. Every defect gives
    // none, which authorization() reports as not connected.
    const json value = readJson(bytes);
    if (!value.is_object()) return std::nullopt;
    const auto access = value.find("accessToken");
    const auto refresh = value.find("refreshToken");
    const auto expires = value.find("expires");
    if (access == value.end() || !access->is_string() || refresh == value.end() || !refresh->is_string() ||
        expires == value.end() || !expires->is_number())
        return std::nullopt;
    const auto date = dates::dateFromReferenceSeconds(expires->get<double>());
    if (!date) return std::nullopt;
    return Tokens{access->get<std::string>(), refresh->get<std::string>(), *date};
}

Connection::Store Connection::Store::keychain(std::string group) {
    // Each function holds its own copy of the group, so the store can outlive the argument.
    return Store{[group] { return PlanningCenterKeychain::load(group); },
                 [group](const Tokens& tokens) { PlanningCenterKeychain::save(tokens, group); },
                 [group] { PlanningCenterKeychain::remove(group); }};
}

Connection::Store Connection::Store::inMemory(std::optional<Tokens> tokens) {
    struct Held {
        std::mutex mutex;
        std::optional<Tokens> tokens;
    };
    // The three functions share one holder, so copies of the store see the same tokens. The mutex
    // is there because background jobs may call them from other threads; load returns a copy made
    // under the lock.
    auto held = std::make_shared<Held>();
    held->tokens = std::move(tokens);
    return Store{[held] {
                     std::lock_guard lock(held->mutex);
                     return held->tokens;
                 },
                 [held](const Tokens& t) {
                     std::lock_guard lock(held->mutex);
                     held->tokens = t;
                 },
                 [held] {
                     std::lock_guard lock(held->mutex);
                     held->tokens.reset();
                 }};
}

Failure Failure::refused(std::string text) {
    return Failure(Kind::refused, std::move(text), "The Planning Center sign-in was refused.");
}
Failure Failure::expired() { return Failure(Kind::expired, {}, "The Planning Center sign-in ran out of time."); }
Failure Failure::notConnected() { return Failure(Kind::notConnected, {}, "Planning Center is not connected."); }

Connection::Started Connection::Started::read(const json& reply) {
    objectOnly(reply);
    // Braces evaluate from left to right, so when several members are missing the failure names
    // the first.
    Started started{requiredText(reply, "pollID"), requiredText(reply, "url"), requiredSeconds(reply, "expiresIn")};
    // The page is opened by the desktop's opener, which would also run a "file:" or other local
    // address: only an https page is shown.
    const auto address = WebAddress::parse(started.url);
    if (!address || address->scheme != "https") throw ApiClient::UnreadableReply("\"url\"");
    return started;
}

Connection::Poll Connection::Poll::read(const json& reply) {
    objectOnly(reply);
    // Only the status is required, since a poll before the sign-in is complete has no tokens to
    // give; connecting() checks for them once the status is "connected".
    return Poll{requiredText(reply, "status"), optionalText(reply, "accessToken"), optionalText(reply, "refreshToken"),
                optionalSeconds(reply, "expiresIn"), optionalText(reply, "error")};
}

Connection::Refreshed Connection::Refreshed::read(const json& reply) {
    objectOnly(reply);
    return Refreshed{requiredText(reply, "accessToken"), requiredText(reply, "refreshToken"),
                     requiredSeconds(reply, "expiresIn")};
}

// Calls the store directly on the caller's thread, unlike loaded(). True means only that tokens
// are stored; they may have expired. A store without a load function counts as not connected.
bool Connection::isConnected() const { return store.load && store.load().has_value(); }

Task<void> Connection::connect(std::function<Task<void>(std::string address)> open) const {
    return connecting(*this, std::move(open));
}

Task<std::string> Connection::authorization() const { return authorizing(*this); }

}  // namespace cantavo
