// The service client against the HTTPS double of the service: what every request carries, and
// what each kind of answer becomes.
#include "service/ApiClient.h"

#include <gtest/gtest.h>

#include <thread>

#include "ServiceRig.h"
#include "core/Settings.h"

namespace cantavo {
namespace {

using testing::described;
using testing::ServiceDouble;
using testing::ServiceRig;
using Kind = ApiClient::Failure::Kind;

// 2026-03-01 09:00:00 UTC.
const Date kNow = Date(std::chrono::seconds(1772355600));

TEST(ApiClient, TheBaseAddressIsAnHttpsAddressOnly) {
    struct Case {
        std::optional<std::string> property;
        std::optional<std::string> url;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"http://api.cantavo.example/", std::nullopt},  // the token would travel in the clear
        {"https://api.cantavo.example/", "https://api.cantavo.example/"},
        {"HTTPS://api.cantavo.example:8443/base", "HTTPS://api.cantavo.example:8443/base"},
        {"https://[::1]:8443/", "https://[::1]:8443/"},
        {"https://", std::nullopt},
        {"https:///v1", std::nullopt},
        {"https://api.cantavo.example:port/", std::nullopt},
        {"https://api cantavo.example/", std::nullopt},
        {"ftp://api.cantavo.example/", std::nullopt},
        {"api.cantavo.example", std::nullopt},
    };
    for (const auto& c : cases) {
        AppProperties properties;
        if (c.property) properties.set("CVApiURL", *c.property);
        EXPECT_EQ(ApiClient::configuredURL(properties), c.url) << c.property.value_or("(absent)");
    }
}

TEST(ApiClient, RetryAfterReadsSecondsOrAnHttpDate) {
    struct Case {
        std::optional<std::string> header;
        std::optional<double> seconds;
    };
    // Blanks at the ends are dropped, and the whole rest must be a number or a date: "120 seconds"
    // gives nothing. Common number parsers accept "-1", "inf" and "nan", so these need refusing by
    // themselves. A date counts from kNow, 09:00: 09:02 gives 120, and 08:00, an hour back, gives
    // 0 instead of -3600.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t", std::nullopt},
        {"120", 120.0},
        {" 120\t", 120.0},
        {"0", 0.0},
        {"2.5", 2.5},
        {"-1", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"Sun, 01 Mar 2026 09:02:00 GMT", 120.0},  // two minutes from now
        {"Sun, 01 Mar 2026 08:00:00 GMT", 0.0},    // passed
        {"Sunday 9 o'clock", std::nullopt},
        {"120 seconds", std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ApiClient::retryAfter(c.header, kNow), c.seconds) << c.header.value_or("-");
}

TEST(ApiClient, TheFailureMessageIsTheErrorTextOfAnObjectOfTextsElseTheBody) {
    struct Case {
        std::string body;
        std::string message;
    };
    // The error text stands alone only if every member of the object is text; the number in
    // "attempts" makes the whole body the message. A byte that is not UTF-8, such as ff, becomes
    // the replacement character, ef bf bd. The hundred nested brackets must come back unchanged.
    const std::vector<Case> cases{
        {R"({"error":"wrong code"})", "wrong code"},
        {R"({"error":"wrong code","hint":"retry"})", "wrong code"},
        {R"({"error":"wrong code","attempts":3})", R"({"error":"wrong code","attempts":3})"},
        {R"({"message":"no"})", R"({"message":"no"})"},
        {R"(["error"])", R"(["error"])"},
        {"", ""},
        {"Service Unavailable", "Service Unavailable"},
        {"bad \xff bytes", "bad \xef\xbf\xbd bytes"},
        {std::string(100, '[') + std::string(100, ']'), std::string(100, '[') + std::string(100, ']')},
    };
    for (const auto& c : cases) EXPECT_EQ(ApiClient::failureMessage(c.body), c.message) << c.body;
}

TEST(ApiClient, ANameStaysOnePathSegment) {
    EXPECT_EQ(ApiClient::pathSegment("2026-03-01 0900 App.log"), "2026-03-01%200900%20App.log");
    EXPECT_EQ(ApiClient::pathSegment("../../v1/hello"), "..%2F..%2Fv1%2Fhello");
    // Alone, "." and ".." mean the same folder and the parent folder in a URL, so their dots are
    // escaped; in a longer name such as "a.log" they stay.
    EXPECT_EQ(ApiClient::pathSegment("."), "%2E");
    EXPECT_EQ(ApiClient::pathSegment(".."), "%2E%2E");
    EXPECT_EQ(ApiClient::pathSegment("a.log"), "a.log");
}

TEST(ApiClient, FailuresDescribeThemselvesAndCompare) {
    EXPECT_EQ(ApiClient::Failure::http(503, "").description(), "The Cantavo server answered 503: ");
    EXPECT_EQ(ApiClient::Failure::notConfigured().description(), "This build has no Cantavo server.");
    EXPECT_EQ(ApiClient::Failure::signedOut().description(), "This computer is signed out of Cantavo; sign in again.");
    // A Limited reads the same as an http failure with 429; callers tell them apart by type and by
    // the wait it carries.
    EXPECT_EQ(ApiClient::Limited(std::nullopt, "slow down").description(), "The Cantavo server answered 429: slow down");
    EXPECT_EQ(ApiClient::Failure::http(401, "a"), ApiClient::Failure::http(401, "a"));
    EXPECT_FALSE(ApiClient::Failure::http(401, "a") == ApiClient::Failure::http(401, "b"));
    EXPECT_FALSE(ApiClient::Failure::http(401, "a") == ApiClient::Failure::signedOut());
}

// Fixture for perform itself, below the named calls: report builds one small request, and
// failureOf runs it and hands back its exception, null for a success. Double, token store and
// executor are the rig's, so a test can change the stored token while a request is under way.
class PerformTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(rig.service.failure(), ""); }

    // POST "v1/reports" with a JSON body.
    net::HttpRequest report(const ApiClient& api) { return api.jsonRequest("v1/reports", nlohmann::json::object()); }

    // authorized sends the stored token and lets a 401 forget it; limited turns a 429 into a
    // Limited instead of a Failure.
    std::exception_ptr failureOf(const ApiClient& api, bool authorized, bool limited) {
        return rig.failureOf(api.perform(report(api), authorized, limited));
    }

    ServiceRig rig;
};

TEST_F(PerformTest, EveryRequestCarriesTheFeatureHeaderAndAnAuthorisedOneTheToken) {
    ApiClient api = rig.client("token-1");
    auto request = report(api);
    // Header names ignore letter case, so the client has to replace this one although it is spelt
    // in small letters; leaving it would send two. The Authorization below must give way to the
    // stored token in the same way.
    request.headers.push_back({"x-cantavo-features", "something else"});
    request.headers.push_back({"Authorization", "Basic abc"});
    EXPECT_EQ(rig.run(api.perform(request, true, false)).status, 200);
    EXPECT_EQ(rig.run(api.perform(report(api), false, false)).status, 200);
    const auto seen = rig.service.requests();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& r : seen) {
        EXPECT_EQ(r.header("X-Cantavo-Features"), "line-breaks");
        int count = 0;
        for (const auto& [name, value] : r.headers) count += name == "X-Cantavo-Features" || name == "x-cantavo-features";
        EXPECT_EQ(count, 1);
    }
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(seen[1].header("Authorization"), std::nullopt);
}

TEST_F(PerformTest, WithoutAnAddressOrATokenNothingIsSent) {
    EXPECT_EQ(described<ApiClient::Failure>(rig.failureOf(rig.client().call("v1/hello", {}, true))),
              ApiClient::Failure::signedOut().description());
    EXPECT_EQ(described<ApiClient::Failure>(rig.failureOf(rig.unconfigured().call("v1/hello", {}, false))),
              ApiClient::Failure::notConfigured().description());
    // request throws at once, in the caller, whereas call above delivers the same failure when it
    // is run.
    EXPECT_THROW(rig.unconfigured().request("v1/hello"), ApiClient::Failure);
    // A token that would put a line of its own into the request is no token to send.
    EXPECT_EQ(described<ApiClient::Failure>(failureOf(rig.client("abc\r\nX-Injected: 1"), true, false)),
              ApiClient::Failure::signedOut().description());
    EXPECT_EQ(rig.service.requestCount(), 0u);
}

TEST_F(PerformTest, EachAnswerBecomesItsError) {
    struct Case {
        const char* name;
        ServiceDouble::Reply reply;
        bool authorized;
        bool limited;
        std::string error;      // the description; empty for a success
        bool tokenKept = true;
    };
    const std::string json = "application/json";
    const std::vector<Case> cases{
        {"202 {}", {202, {}, "{}"}, true, false, ""},
        {"401 to an authorised request", {401, {}, R"({"error":"token revoked"})"}, true, false,
         "This computer is signed out of Cantavo; sign in again.", false},
        {"401 to an unauthorised request", {401, {}, R"({"error":"token revoked"})"}, false, false,
         "The Cantavo server answered 401: token revoked"},
        {"500 with a number beside the error", {500, {}, R"({"error":"broken","code":7})"}, true, false,
         R"(The Cantavo server answered 500: {"error":"broken","code":7})"},
        {"503 with an empty body", {503, {}, ""}, true, false, "The Cantavo server answered 503: "},
        {"429 to a request not limited", {429, {{"Retry-After", "120"}}, R"({"error":"slow down"})"}, true, false,
         "The Cantavo server answered 429: slow down"},
        {"429 to a limited request", {429, {{"Retry-After", "120"}}, R"({"error":"slow down"})"}, true, true,
         "The Cantavo server answered 429: slow down"},
        {"404 with text", {404, {}, "Not Found"}, false, false, "The Cantavo server answered 404: Not Found"},
    };
    for (const auto& c : cases) {
        // The authorised 401 removes the token, and later authorised cases would then fail as
        // signed out before reaching the service. So each case saves it anew.
        rig.tokens.save("token-1");
        rig.service.answer("POST v1/reports", c.reply);
        const auto failure = failureOf(rig.client(), c.authorized, c.limited);
        if (c.error.empty()) {
            EXPECT_EQ(failure, nullptr) << c.name;
        } else if (c.limited) {
            // Both 429 cases have the same text, so the type asked for here is what tells them
            // apart.
            EXPECT_EQ(described<ApiClient::Limited>(failure), c.error) << c.name;
        } else {
            EXPECT_EQ(described<ApiClient::Failure>(failure), c.error) << c.name;
        }
        // Of these answers just the 401 to an authorised request costs the token; a 500, a 503 or
        // a 401 to a request without it says nothing against it.
        EXPECT_EQ(rig.tokens.load() == std::optional<std::string>("token-1"), c.tokenKept) << c.name;
    }
    // One request for each case: none of these answers is tried again, not even the 503 or a 429
    // that says how long to wait.
    EXPECT_EQ(rig.service.requestCount(), cases.size());
}

TEST_F(PerformTest, ALimitedRefusalSaysHowLongToWait) {
    struct Case {
        ServiceDouble::Headers headers;
        std::optional<double> seconds;
    };
    // "soon" is neither a number nor a date, so the refusal is still a Limited but without a time,
    // just as with no header.
    const std::vector<Case> cases{{{{"Retry-After", "120"}}, 120.0}, {{}, std::nullopt}, {{{"Retry-After", "soon"}}, std::nullopt}};
    for (const auto& c : cases) {
        rig.service.answer("POST v1/reports", {429, c.headers, R"({"error":"slow down"})"});
        const auto failure = failureOf(rig.client(), false, true);
        try {
            std::rethrow_exception(failure);
        } catch (const ApiClient::Limited& limited) {
            EXPECT_EQ(limited, ApiClient::Limited(c.seconds, "slow down"));
        } catch (...) {
            ADD_FAILURE() << "not a limited refusal";
        }
    }
    // A date in the future is the seconds until then.
    const auto inAnHour = std::chrono::system_clock::now() + std::chrono::hours(1);
    std::time_t t = std::chrono::system_clock::to_time_t(inAnHour);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    rig.service.answer("POST v1/reports", {429, {{"Retry-After", date}}, "{}"});
    try {
        std::rethrow_exception(failureOf(rig.client(), false, true));
    } catch (const ApiClient::Limited& limited) {
        ASSERT_TRUE(limited.retryAfter());
        // The date drops the fraction of a second and the call takes time, so slightly under 3600
        // comes out; 60 seconds of slack cover both.
        EXPECT_NEAR(*limited.retryAfter(), 3600, 60);
    }
}

TEST_F(PerformTest, ARefusedTokenIsForgottenOnlyWhileItIsTheStoredOne) {
    // The refusal of an old token arrives after a sign-in saved a new one: the new one stays.
    rig.service.answer("POST v1/reports", {401, {}, R"({"error":"token revoked"})", std::chrono::milliseconds(500)});
    ApiClient api = rig.client("old-token");
    auto handle = spawn(rig.executor, api.perform(report(api), true, false));
    // The order matters: runReady starts the request with old-token, the wait makes sure the
    // service has it, and only then is new-token saved. Saved earlier, it could be the one sent,
    // and its refusal would remove it. The half second's delay of the reply leaves room for the
    // save.
    rig.executor.runReady();
    ASSERT_TRUE(rig.service.waitForRequests(1));
    rig.tokens.save("new-token");
    rig.executor.runUntilIdle();
    EXPECT_THROW(handle.result(), ApiClient::Failure);
    EXPECT_EQ(rig.tokens.load(), "new-token");
}

TEST_F(PerformTest, ATransportErrorComesThroughAsItIs) {
    ApiClient api = rig.client("token-1");
    api.baseURL = "https://127.0.0.1:1/";  // nothing listens there
    EXPECT_NE(described<net::NetError>(failureOf(api, true, false)).find("The request failed"), std::string::npos);
    // The service never saw the token, so a failed connection is no reason to forget it.
    EXPECT_EQ(rig.tokens.load(), "token-1");
}

TEST_F(PerformTest, HostileRepliesAreRefusedWithTheirError) {
    ApiClient api = rig.client("t");
    // The reply limit is 4096 bytes here, so the 5002 of the first body are too long. The 2000
    // brackets of the second fit, and are refused when read as JSON.
    api.session = std::make_shared<net::HttpClient>(net::HttpClient::Options{4096, rig.service.authorities()});
    rig.service.answer("POST v1/hello", {200, {}, std::string(5000, ' ') + "{}"});
    EXPECT_NE(described<net::NetError>(rig.failureOf(api.call("v1/hello", {}, true))).find("too long"),
              std::string::npos);
    rig.service.answer("POST v1/hello", {200, {}, std::string(1000, '[') + std::string(1000, ']')});
    EXPECT_NE(described<ApiClient::UnreadableReply>(rig.failureOf(api.call("v1/hello", {}, true))), "");
    // The byte ff cannot occur in UTF-8, which JSON text must be, so the reply is unreadable
    // although its members are the right ones.
    rig.service.answer("POST v1/auth/start", {200, {}, "{\"signInID\":\"s\xff\",\"expiresIn\":60}"});
    EXPECT_NE(described<ApiClient::UnreadableReply>(rig.failureOf(api.startSignIn("a@b"))), "");
    // An error body with such a byte still becomes a message: it does not parse, so the whole body
    // is used, with the byte replaced.
    rig.service.answer("POST v1/reports", {500, {}, "{\"error\":\"bad \xff\"}"});
    EXPECT_EQ(described<ApiClient::Failure>(failureOf(api, true, false)),
              "The Cantavo server answered 500: {\"error\":\"bad \xef\xbf\xbd\"}");
}

TEST_F(PerformTest, TheGenericCallPostsTheObjectAndAnswersTheReplysJson) {
    rig.service.answer("POST v1/hello", {202, {}, R"({"account":{"id":"a","email":"e"},"extra":[1]})"});
    const auto reply = rig.run(rig.client("t").call("v1/hello", {{"usageData", true}}, true));
    EXPECT_EQ(reply["account"]["id"], "a");
    const auto seen = rig.service.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/v1/hello");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(testing::bodyOf(seen[0]), (nlohmann::json{{"usageData", true}}));
    // A success that is not JSON cannot be read; a body that cannot be written is not sent.
    rig.service.answer("POST v1/hello", {200, {}, "<html>"});
    EXPECT_NE(described<ApiClient::UnreadableReply>(rig.failureOf(rig.client().call("v1/hello", {}, false))), "");
    // The JSON library throws when it writes a string that is not UTF-8, so this call ends before
    // anything is sent, and the count stays at the two before it.
    EXPECT_THROW(rig.run(rig.client().call("v1/hello", {{"bad", "\xff"}}, false)), std::exception);
    EXPECT_EQ(rig.service.requestCount(), 2u);
}

}  // namespace
}  // namespace cantavo
