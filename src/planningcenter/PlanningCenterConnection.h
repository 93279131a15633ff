#pragma once
// A church group's Planning Center account, connected through the maker's service: the service
// runs the OAuth exchange, this computer opens the sign-in page the service hands out and polls
// until the service reports the outcome with an access and a refresh token. The tokens are kept
// by a store (by default one keyring item per group key) and the access token is renewed through
// the service when it has less than a minute left.
//
// The tokens never appear in a log line or in a failure's text.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/Error.h"
#include "core/Task.h"
#include "core/Time.h"
#include "service/ApiClient.h"

namespace cantavo {

struct PlanningCenterConnection {
    struct Tokens {
        std::string accessToken;
        std::string refreshToken;
        Date expires{};
        bool operator==(const Tokens&) const = default;

        // {"accessToken":…,"expires":<seconds since 2001-01-01 UTC>,"refreshToken":…}
        std::string stored() const;
        // The tokens of a stored form: all three keys of their kinds required, others ignored;
        // none otherwise.
        static std::optional<Tokens> fromStored(std::string_view bytes);
    };

    // Where the tokens are kept; none of the three fails. Each may block (a keyring asking to be
    // unlocked): the connection calls them away from the main executor.
    struct Store {
        std::function<std::optional<Tokens>()> load;
        std::function<void(const Tokens&)> save;
        std::function<void()> remove;

        // The group's item of PlanningCenterKeychain.
        static Store keychain(std::string group);
        // Tokens held in memory only (tests, a machine that keeps nothing).
        static Store inMemory(std::optional<Tokens> tokens = std::nullopt);
    };

    class Failure : public Error {
    public:
        enum class Kind { refused, expired, notConnected };
        static Failure refused(std::string text);
        static Failure expired();
        static Failure notConnected();

        Kind kind() const { return kind_; }
        const std::string& text() const { return text_; }  // refused
        bool operator==(const Failure& other) const { return kind_ == other.kind_ && text_ == other.text_; }

    private:
        Failure(Kind kind, std::string text, std::string description)
            : Error(std::move(description)), kind_(kind), text_(std::move(text)) {}
        Kind kind_;
        std::string text_;
    };

    // The service's replies, read strictly: a missing required member or one of another kind
    // throws ApiClient::UnreadableReply.
    struct Started {
        std::string pollID;
        std::string url;  // the sign-in page, an https address
        double expiresIn = 0;
        static Started read(const nlohmann::json& reply);
    };
    struct Poll {
        std::string status;
        std::optional<std::string> accessToken;
        std::optional<std::string> refreshToken;
        std::optional<double> expiresIn;
        std::optional<std::string> error;
        static Poll read(const nlohmann::json& reply);
    };
    struct Refreshed {
        std::string accessToken;
        std::string refreshToken;
        double expiresIn = 0;
        static Refreshed read(const nlohmann::json& reply);
    };

    ApiClient api;
    Store store;
    std::function<Date()> now = [] { return std::chrono::system_clock::now(); };
    Seconds pollInterval = Seconds(2);

    // Whether tokens are stored, run out or not.
    bool isConnected() const;
    // Starts a sign-in, shows its page with `open` and polls until the service reports it; the
    // tokens are saved when it succeeded.
    Task<void> connect(std::function<Task<void>(std::string address)> open) const;
    // "Bearer <access token>", refreshed first when it runs out within a minute.
    Task<std::string> authorization() const;
};

}  // namespace cantavo
