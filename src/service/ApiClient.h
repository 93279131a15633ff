#pragma once
// The one client of the maker's service, a JSON API over HTTPS. Every call to the service goes
// through perform(): it adds the service's feature header and, for an authorised request, the
// device token, sends the request away from the main executor and turns every answer outside
// 200-299 into a typed error with the text a user reads. call() posts a JSON object to a path
// under the base address and hands back the JSON reply for the caller's record to read. The
// account and upload calls are built on the two.
//
// The client is a plain value: copies share the HTTP client (and its connections) and, through
// the token store's operations, one device token. It never retries and never logs: a failure is
// thrown to the caller, which decides.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/Error.h"
#include "core/Task.h"
#include "core/Time.h"
#include "platform/net/HttpClient.h"
#include "service/PublisherChoices.h"

namespace cantavo {

class AppProperties;

class ApiClient {
public:
    // A refusal of the service, or a call that cannot be made.
    class Failure : public Error {
    public:
        enum class Kind { http, notConfigured, signedOut };
        static Failure http(int status, std::string message);
        static Failure notConfigured();
        static Failure signedOut();

        Kind kind() const { return kind_; }
        int status() const { return status_; }             // http only
        const std::string& message() const { return message_; }  // http only: the service's text
        bool operator==(const Failure& other) const {
            return kind_ == other.kind_ && (kind_ != Kind::http || (status_ == other.status_ && message_ == other.message_));
        }

    private:
        Failure(Kind kind, int status, std::string message, std::string description)
            : Error(std::move(description)), kind_(kind), status_(status), message_(std::move(message)) {}
        Kind kind_;
        int status_;
        std::string message_;
    };

    // A request the caller marked as subject to the service's rate limit, refused with 429.
    class Limited : public Error {
    public:
        Limited(std::optional<double> retryAfter, std::string message)
            : Error("The Cantavo server answered 429: " + message),
              retryAfter_(retryAfter),
              message_(std::move(message)) {}
        // Seconds to wait before trying again, when the service said.
        const std::optional<double>& retryAfter() const { return retryAfter_; }
        const std::string& message() const { return message_; }
        bool operator==(const Limited& other) const {
            return retryAfter_ == other.retryAfter_ && message_ == other.message_;
        }

    private:
        std::optional<double> retryAfter_;
        std::string message_;
    };

    // A success whose body is not the record the call expects.
    class UnreadableReply : public Error {
    public:
        explicit UnreadableReply(const std::string& what)
            : Error("The Cantavo server's answer could not be read (" + what + ").") {}
    };

    // Where the device token is kept. `removeIfStill` forgets it only while it is still the token
    // given, in one step, so that a token saved meanwhile stays.
    struct TokenStore {
        std::function<std::optional<std::string>()> load;
        std::function<void(const std::string& token)> save;
        std::function<void()> remove;
        std::function<void(const std::string& token)> removeIfStill;

        // A store that keeps the token in memory only.
        static TokenStore inMemory(std::optional<std::string> token = std::nullopt);
    };

    struct Response {
        long status = 0;
        std::string data;
    };

    struct Account {
        std::string id;
        std::string email;
        bool operator==(const Account&) const = default;
        // Throws UnreadableReply when the value is not such a record.
        static Account fromJson(const nlohmann::json& value);
    };

    struct SignInStart {
        std::string id;              // "signInID"
        std::int64_t expiresIn = 0;  // seconds the sign-in stays valid
    };

    // pending: not complete (yet); succeeded: complete, the device token saved.
    struct SignInResult {
        std::optional<Account> account;
        bool succeeded() const { return account.has_value(); }
        bool operator==(const SignInResult&) const = default;
    };

    struct Hello {
        Account account;
        std::optional<PublisherChoices> publisher;
    };

    // Sent on every request: {"X-Cantavo-Features": "line-breaks"}.
    static const net::HttpHeaders& features();

    // The base address the application property "CVApiURL" names: an https address only, so that
    // the device token never travels in the clear; none when absent, blank or anything else.
    static std::optional<std::string> configuredURL(const AppProperties& properties);

    // "Retry-After" in seconds: a number of 0 or more; an HTTP date, as the seconds from `now` to
    // it (0 once it has passed); none for an absent, blank or unreadable value.
    static std::optional<double> retryAfter(const std::optional<std::string>& header, Date now);

    // The service's text in a refusal's body: the "error" member of a JSON object whose members
    // are all texts, else the whole body as UTF-8 (ill-formed bytes replaced).
    static std::string failureMessage(std::string_view body);

    // The name or id as one path segment: "/" and every other reserved byte percent-encoded, and
    // "." and ".." written as "%2E" and "%2E%2E", so that it never leaves its folder.
    static std::string pathSegment(std::string_view name);

    // This computer's model ("" when the system does not say) and its identifier for the service:
    // derived from the machine id for this application alone, the same at every launch.
    static std::string currentMacModel();
    static std::string currentMachineID();
    // The identifier a machine without a machine id (a container, a minimal system) keeps for
    // itself in `file`: 32 hexadecimal digits, random, made and kept (0600) at the first call.
    static std::string keptMachineID(const std::filesystem::path& file);

    std::optional<std::string> baseURL;
    std::shared_ptr<const net::HttpClient> session;
    TokenStore tokens;
    std::string machineID;
    std::string appVersion;
    std::string macModel;

    bool isConfigured() const { return baseURL.has_value(); }

    // A request to `path` under the base address with the method and time-out given. Throws
    // notConfigured without a base address.
    net::HttpRequest request(std::string_view path, std::string method = "POST", Seconds timeout = Seconds(60)) const;
    // The same with a JSON body and its content type. Throws Error for a value that cannot be
    // written (a number that is not finite, a text that is not UTF-8).
    net::HttpRequest jsonRequest(std::string_view path, const nlohmann::json& body,
                                 Seconds timeout = Seconds(60)) const;

    // Sends the request: a success (200-299) answers its status and body. Throws signedOut for an
    // authorised request without a token (nothing is sent), NetError when the transfer fails,
    // Limited for a 429 to a limited request, signedOut for a 401 to an authorised one (the token
    // it carried forgotten), and http(status, message) for every other answer.
    Task<Response> perform(net::HttpRequest request, bool authorized, bool limited) const;

    // Posts the JSON object to the path and answers the reply's JSON, for the caller's record to
    // read; an answer that is not JSON throws UnreadableReply.
    Task<nlohmann::json> call(std::string path, nlohmann::json body, bool authorized) const;

    // ---- Account and upload calls

    Task<SignInStart> startSignIn(std::string email) const;
    // Saves the device token when the sign-in is complete.
    Task<SignInResult> finishSignIn(std::string id, std::optional<std::string> code) const;
    // `choices`: this computer's consents as the service is told them.
    Task<Hello> hello(nlohmann::json choices) const;
    // `data`: a JSON document, the usage batch.
    Task<void> sendEvents(std::string data) const;
    Task<void> uploadLog(std::string name, std::string data) const;
    Task<void> uploadSession(std::string name, std::string data) const;
    Task<void> sendReport(nlohmann::json report) const;

    // The replies of the calls, read strictly: a missing member or one of another kind throws
    // UnreadableReply; other members are ignored, and null counts as absent where a member may be.
    static SignInStart readSignInStart(const nlohmann::json& reply);
    struct Finish {
        std::optional<std::string> token;
        std::optional<Account> account;
    };
    static Finish readFinish(const nlohmann::json& reply);
    static Hello readHello(const nlohmann::json& reply);
    // The body the events call sends for a batch: the batch itself when it is an object, a list of
    // events under "events" (any other value: an empty list). Throws Error for bytes that are not
    // JSON.
    static nlohmann::json eventsBody(std::string_view data);
};

}  // namespace cantavo
