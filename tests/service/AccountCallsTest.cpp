// The account and upload calls as the service double sees them: methods, paths, bodies read back
// as JSON, content types; and what each answer gives.
#include <gtest/gtest.h>

#include "ServiceRig.h"

namespace cantavo {
namespace {

using nlohmann::json;
using testing::bodyOf;
using testing::described;
using testing::ServiceDouble;
using testing::ServiceRig;

// Runs the client's account and upload calls against a double of the service and checks both ends:
// the request the double recorded and the value or error the caller gets. A test scripts a reply
// for a method and path with answer, drives the call through rig.run for its result or
// rig.failureOf for its exception, then reads the recorded requests. Double and token store belong
// to the rig, which gtest builds anew for each test. Requests pile up within a test, so
// onlyRequest has to come before a second one is sent.
class AccountCallsTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test's body, so a double that could not start is
    // reported once.
    void SetUp() override { ASSERT_EQ(rig.service.failure(), ""); }

    // ASSERT macros need a function returning void, so the count is checked with EXPECT and the
    // function goes on. With no request it returns an empty one, since back() on an empty vector
    // is undefined; with several it reports the count and returns the last.
    ServiceDouble::Request onlyRequest() {
        const auto seen = rig.service.requests();
        EXPECT_EQ(seen.size(), 1u);
        return seen.empty() ? ServiceDouble::Request{} : seen.back();
    }

    ServiceRig rig;
};

TEST_F(AccountCallsTest, StartingASignInSendsTheAddressAndThisComputer) {
    rig.service.answer("POST v1/auth/start", {200, {}, R"({"signInID":"s-42","expiresIn":900,"other":1})"});
    const auto start = rig.run(rig.client().startSignIn("pastor@example.org"));
    EXPECT_EQ(start.id, "s-42");
    EXPECT_EQ(start.expiresIn, 900);
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path(), "v1/auth/start");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    EXPECT_EQ(bodyOf(request), (json{{"email", "pastor@example.org"},
                                     {"machineID", "machine-1"},
                                     {"macModel", "ThinkPad X1"},
                                     {"appVersion", "1.0.54"}}));
    // A reply without a member the start needs cannot be read.
    for (const char* body : {R"({"signInID":"s"})", R"({"signInID":1,"expiresIn":900})", R"({"expiresIn":900})",
                             R"({"signInID":"s","expiresIn":"900"})", "[]"}) {
        // In turn the bodies lack expiresIn, give signInID as a number, lack signInID, give
        // expiresIn as text, and are no object at all.
        rig.service.answer("POST v1/auth/start", {200, {}, body});
        EXPECT_NE(described<ApiClient::UnreadableReply>(rig.failureOf(rig.client().startSignIn("a@b"))).find("could not be read"),
                  std::string::npos)
            << body;
    }
}

TEST_F(AccountCallsTest, FinishingASignInSavesTheTokenOnlyWithAnAccount) {
    struct Case {
        const char* name;
        ServiceDouble::Reply reply;
        std::optional<ApiClient::Account> account;  // succeeded with it; none: pending
        std::optional<std::string> token;           // stored afterwards
    };
    const std::string both = R"({"token":"device-7","account":{"id":"acc-1","email":"pastor@example.org"}})";
    // Account and token come out only when status 200 and both members meet. A 202 means pending
    // even with both in its body, and a 200 with just one of them is pending too, so neither a
    // token without an account nor the reverse is kept.
    const std::vector<Case> cases{
        {"202 with {}", {202, {}, "{}"}, std::nullopt, std::nullopt},
        {"202 with both", {202, {}, both}, std::nullopt, std::nullopt},
        {"200 with the token only", {200, {}, R"({"token":"device-7"})"}, std::nullopt, std::nullopt},
        {"200 with the account only", {200, {}, R"({"account":{"id":"acc-1","email":"e"}})"}, std::nullopt,
         std::nullopt},
        {"200 with both", {200, {}, both}, ApiClient::Account{"acc-1", "pastor@example.org"}, "device-7"},
    };
    for (const auto& c : cases) {
        rig.tokens.remove();
        rig.service.answer("POST v1/auth/finish", c.reply);
        const auto result = rig.run(rig.client().finishSignIn("s-42", std::string("123456")));
        EXPECT_EQ(result.account, c.account) << c.name;
        EXPECT_EQ(rig.tokens.load(), c.token) << c.name;
    }
    for (const auto& r : rig.service.requests()) {
        EXPECT_EQ(bodyOf(r), (json{{"signInID", "s-42"}, {"code", "123456"}}));
        EXPECT_EQ(r.header("Authorization"), std::nullopt);
    }
}

TEST_F(AccountCallsTest, APollForTheLinkSendsNoCodeAndAWrongCodeLeavesTheToken) {
    rig.service.answer("POST v1/auth/finish", {202, {}, "{}"});
    EXPECT_FALSE(rig.run(rig.client().finishSignIn("s-42", std::nullopt)).succeeded());
    // Without a code the member is left out of the body; a "code" of null would make this
    // comparison fail.
    EXPECT_EQ(bodyOf(onlyRequest()), (json{{"signInID", "s-42"}}));

    rig.tokens.save("device-old");
    rig.service.answer("POST v1/auth/finish", {401, {}, R"({"error":"wrong code"})"});
    // Finishing a sign-in is an unauthorised call, so its 401 speaks of the code and not of the
    // stored token. The token therefore stays, unlike after a 401 to an authorised request.
    EXPECT_EQ(described<ApiClient::Failure>(rig.failureOf(rig.client().finishSignIn("s-42", std::string("000000")))),
              "The Cantavo server answered 401: wrong code");
    EXPECT_EQ(rig.tokens.load(), "device-old");
    // Every success carries an object, 202 too.
    for (const char* body : {"", "[]", "accepted"}) {
        rig.service.answer("POST v1/auth/finish", {202, {}, body});
        EXPECT_NE(rig.failureOf(rig.client().finishSignIn("s-42", std::nullopt)), nullptr) << body;
    }
}

TEST_F(AccountCallsTest, HelloTellsTheChoicesWithThisComputerAndReadsThePublishersChoices) {
    rig.service.answer("POST v1/hello", {200, {}, R"({"account":{"id":"acc-1","email":"e@x"},"mac":{"beta":true,"sendsSessions":false}})"});
    // The caller's macModel has to be overwritten: "stale" must give way to this computer's own
    // model, while the three choices pass through unchanged.
    const json choices{{"usageData", true}, {"sessionLogs", false}, {"autoSend", "notAsked"}, {"macModel", "stale"}};
    const auto hello = rig.run(rig.client("device-7").hello(choices));
    EXPECT_EQ(hello.account, (ApiClient::Account{"acc-1", "e@x"}));
    EXPECT_EQ(hello.publisher, (PublisherChoices{true, false}));
    const auto request = onlyRequest();
    EXPECT_EQ(request.path(), "v1/hello");
    EXPECT_EQ(request.header("Authorization"), "Bearer device-7");
    EXPECT_EQ(bodyOf(request), (json{{"usageData", true},
                                     {"sessionLogs", false},
                                     {"autoSend", "notAsked"},
                                     {"macModel", "ThinkPad X1"},
                                     {"appVersion", "1.0.54"}}));

    rig.service.answer("POST v1/hello", {200, {}, R"({"account":{"id":"acc-1","email":"e@x"}})"});
    // The client made without a token still finds device-7 in the rig's store, and hello needs
    // one. A reply without "mac" is read with no publisher's choices; one with half of them, or
    // without the account, fails as a whole.
    EXPECT_EQ(rig.run(rig.client().hello(json::object())).publisher, std::nullopt);
    rig.service.answer("POST v1/hello", {200, {}, R"({"account":{"id":"acc-1","email":"e@x"},"mac":{"beta":true}})"});
    EXPECT_NE(rig.failureOf(rig.client().hello(json::object())), nullptr);
    rig.service.answer("POST v1/hello", {200, {}, R"({"mac":{"beta":true,"sendsSessions":true}})"});
    EXPECT_NE(rig.failureOf(rig.client().hello(json::object())), nullptr);
}

TEST_F(AccountCallsTest, EventsGoAsTheBatchObjectOrTheirListUnderEvents) {
    ApiClient api = rig.client("device-7");
    rig.run(api.sendEvents(R"({"events":[{"kind":"launch"}],"batch":"b1"})"));
    // A list of events is sent as the batch's events, not dropped.
    rig.run(api.sendEvents(R"([{"kind":"launch"},{"kind":"session"}])"));
    // 42 is valid JSON but neither an object nor a list, so it becomes a batch with an empty list
    // and is still sent.
    rig.run(api.sendEvents("42"));
    const auto seen = rig.service.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].path(), "v1/events");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(bodyOf(seen[0]), json::parse(R"({"events":[{"kind":"launch"}],"batch":"b1"})"));
    EXPECT_EQ(bodyOf(seen[1]), json::parse(R"({"events":[{"kind":"launch"},{"kind":"session"}]})"));
    EXPECT_EQ(bodyOf(seen[2]), json::parse(R"({"events":[]})"));
    // Bytes that are not JSON fail at once, before anything else is looked at.
    EXPECT_EQ(described<Error>(rig.failureOf(rig.unconfigured().sendEvents("not json"))),
              "The usage data to send is not JSON.");
    // The client without an address would otherwise fail as not configured, so the message above
    // shows that the JSON is parsed first. The count stays at the three earlier batches.
    EXPECT_EQ(rig.service.requestCount(), 3u);
}

TEST_F(AccountCallsTest, UploadsArePutUnderTheirNameWithTheirType) {
    ApiClient api = rig.client("device-7");
    struct Case {
        std::string name;
        bool session;
        std::string path;
        std::string type;
    };
    // A name has to stay one segment of the path: a space becomes %20 and a slash %2F. The name
    // ".." is escaped whole because it would mean the parent folder, while in "../hello" the
    // escaped slash already keeps the dots from being a segment of their own. Logs ending in
    // ".json" in small letters go as JSON, those in capitals as plain text.
    const std::vector<Case> cases{
        {"2026-03-01 0900 App.log", false, "v1/uploads/log/2026-03-01%200900%20App.log", "text/plain; charset=utf-8"},
        {"companion.json", false, "v1/uploads/log/companion.json", "application/json"},
        {"COMPANION.JSON", false, "v1/uploads/log/COMPANION.JSON", "text/plain; charset=utf-8"},
        {"..", false, "v1/uploads/log/%2E%2E", "text/plain; charset=utf-8"},
        {"../hello", false, "v1/uploads/log/..%2Fhello", "text/plain; charset=utf-8"},
        {"Session 2026-03-01.zip", true, "v1/uploads/session/Session%202026-03-01.zip", "application/zip"},
    };
    // The length is given because the data has a zero byte in it; built from the pointer alone,
    // the string would end after six bytes and the test would miss a body cut short there.
    const std::string bytes("PK\x03\x04 \xff\x00 bytes", 14);
    for (const auto& c : cases)
        rig.run(c.session ? api.uploadSession(c.name, bytes) : api.uploadLog(c.name, bytes));
    const auto seen = rig.service.requests();
    ASSERT_EQ(seen.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(seen[i].method, "PUT") << cases[i].name;
        EXPECT_EQ(seen[i].path(), cases[i].path) << cases[i].name;
        EXPECT_EQ(seen[i].header("Content-Type"), cases[i].type) << cases[i].name;
        EXPECT_EQ(seen[i].body, bytes) << cases[i].name;
        EXPECT_EQ(seen[i].header("Authorization"), "Bearer device-7") << cases[i].name;
    }
}

TEST_F(AccountCallsTest, AReportIsPostedAsItsObject) {
    const json report{{"message", "The captions stopped"}, {"screenshots", json::array({"a.jpg"})}};
    rig.run(rig.client("device-7").sendReport(report));
    const auto request = onlyRequest();
    EXPECT_EQ(request.path(), "v1/reports");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(bodyOf(request), report);
}

TEST_F(AccountCallsTest, WithoutAnAddressOrATokenNoCallSendsAnything) {
    const std::string notConfigured = ApiClient::Failure::notConfigured().description();
    const std::string signedOut = ApiClient::Failure::signedOut().description();
    ApiClient none = rig.unconfigured();
    EXPECT_EQ(described<ApiClient::Failure>(rig.failureOf(none.startSignIn("a@b"))), notConfigured);
    EXPECT_EQ(described<ApiClient::Failure>(rig.failureOf(none.finishSignIn("s", std::nullopt))), notConfigured);
    EXPECT_EQ(described<ApiClient::Failure>(rig.failureOf(none.hello(json::object()))), notConfigured);
    // "{}" is valid JSON, so this call gets past the parsing and reaches the check for an address.
    EXPECT_EQ(described<ApiClient::Failure>(rig.failureOf(none.sendEvents("{}"))), notConfigured);
    EXPECT_EQ(described<ApiClient::Failure>(rig.failureOf(none.uploadLog("a.log", "x"))), notConfigured);
    EXPECT_EQ(described<ApiClient::Failure>(rig.failureOf(none.uploadSession("a.zip", "x"))), notConfigured);
    EXPECT_EQ(described<ApiClient::Failure>(rig.failureOf(none.sendReport(json::object()))), notConfigured);
    // Starting and finishing a sign-in are left out of this half, as they need an address but no
    // token.
    ApiClient signedOutClient = rig.client();
    EXPECT_EQ(described<ApiClient::Failure>(rig.failureOf(signedOutClient.hello(json::object()))), signedOut);
    EXPECT_EQ(described<ApiClient::Failure>(rig.failureOf(signedOutClient.sendEvents("{}"))), signedOut);
    EXPECT_EQ(described<ApiClient::Failure>(rig.failureOf(signedOutClient.uploadLog("a.log", "x"))), signedOut);
    EXPECT_EQ(described<ApiClient::Failure>(rig.failureOf(signedOutClient.uploadSession("a.zip", "x"))), signedOut);
    EXPECT_EQ(described<ApiClient::Failure>(rig.failureOf(signedOutClient.sendReport(json::object()))), signedOut);
    // No request arrived from any of the twelve calls, so both checks come before anything is
    // sent.
    EXPECT_EQ(rig.service.requestCount(), 0u);
}

TEST_F(AccountCallsTest, ACallAnsweredWith429IsNotLimited) {
    // sendReport is not a limited request, so the 429 becomes a plain Failure with the status and
    // the text, and the wait in Retry-After is not passed on.
    rig.service.answer("POST v1/reports", {429, {{"Retry-After", "30"}}, R"({"error":"slow down"})"});
    EXPECT_EQ(described<ApiClient::Failure>(rig.failureOf(rig.client("t").sendReport(json::object()))),
              "The Cantavo server answered 429: slow down");
}

}  // namespace
}  // namespace cantavo
