// Connecting a Planning Center account through the maker's service, keeping its tokens and
// renewing them, on a manual executor whose fake clock is also the connection's clock.
#include "planningcenter/PlanningCenterConnection.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/Dates.h"
#include "planningcenter/PlanningCenterAuthorizer.h"
#include "PlanningCenterRig.h"

namespace cantavo {
namespace {

using testing::failureAs;
using testing::PlanningCenterRig;
using testing::ServiceDouble;
using Connection = PlanningCenterConnection;
using Failure = Connection::Failure;
using Tokens = Connection::Tokens;

// Scripted answers are filed under method and path together, whereas sent() below compares the
// path alone.
constexpr const char* kStart = "POST v1/planningcenter/start";
constexpr const char* kPoll = "POST v1/planningcenter/poll";
constexpr const char* kRefresh = "POST v1/planningcenter/refresh";

// Adds the state that outlives a single connection: the device token, the token store and the
// addresses opened. Tests ask for a new connection at each step, so whatever carries over between
// steps does so through the store.
struct ConnectionRig : PlanningCenterRig {
    ApiClient::TokenStore deviceToken = ApiClient::TokenStore::inMemory("device-token");
    // Copies of this store share their contents: what a connection saves is read back through this
    // member, and the other way round.
    Connection::Store store = Connection::Store::inMemory();
    std::vector<std::string> opened;

    Connection connection() {
        ApiClient api;
        api.baseURL = service.base();
        api.session = session;
        api.tokens = deviceToken;
        api.machineID = "machine-1";
        api.appVersion = "1.0.54";
        Connection c{api, store};
        // Expiry times follow the executor's fake clock, so tests can compare them exactly. The
        // lambda holds the rig's address, so the rig must outlive the connection.
        c.now = [this] { return executor.date(); };
        return c;
    }
    // A static coroutine taking its arguments by value and pointer keeps them in its own frame.
    // Were the lambda in opener() itself the coroutine, its capture would live in the lambda
    // object, which may be gone when the body runs.
    static Task<void> show(std::vector<std::string>* opened, std::string address) {
        opened->push_back(std::move(address));
        co_return;
    }
    std::function<Task<void>(std::string)> opener() {
        return [this](std::string address) { return show(&opened, std::move(address)); };
    }
    // A negative number gives a time in the past, as the row with -600 uses for tokens that have
    // already expired.
    Date in(double seconds) const {
        return executor.date() + std::chrono::duration_cast<Date::duration>(Seconds(seconds));
    }
    // Runs the task while the clock moves on by `seconds`.
    template <class T>
    std::exception_ptr failureAfter(Task<T> task, double seconds) {
        // The task is spawned before the clock moves, so that the waits between its polls fall
        // within the time passed here.
        auto handle = spawn(executor, std::move(task));
        executor.advance(Seconds(seconds));
        executor.runUntilIdle();
        try {
            // Rethrows what the task threw; a null return below therefore means that the task
            // ended without an error.
            handle.result();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    // Keeps the order of the service's record, so an index counts the requests to this path alone.
    std::vector<ServiceDouble::Request> sent(const std::string& path) const {
        std::vector<ServiceDouble::Request> out;
        for (const auto& r : service.requests()) {
            if (r.path() == path) out.push_back(r);
        }
        return out;
    }
};

ServiceDouble::Reply reply(const std::string& body, int status = 200) {
    return PlanningCenterRig::json(body, status);
}

TEST(PlanningCenterConnection, AStartRefusedByTheServiceOpensNothingAndStoresNothing) {
    ConnectionRig rig;
    ASSERT_EQ(rig.service.failure(), "");
    rig.service.answer(kStart, reply(R"({"error":"down for maintenance"})", 503));
    const auto failure = failureAs<ApiClient::Failure>(rig.failureAfter(rig.connection().connect(rig.opener()), 60));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), ApiClient::Failure::Kind::http);
    EXPECT_EQ(failure->status(), 503);
    EXPECT_TRUE(rig.opened.empty());
    EXPECT_FALSE(rig.connection().isConnected());
    const auto start = rig.sent("v1/planningcenter/start");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].header("Authorization"), "Bearer device-token");
    // The start has nothing to tell the service, yet it sends an empty JSON object and not an
    // empty body.
    EXPECT_EQ(start[0].body, "{}");
}

// The address comes from the service's reply and would go straight to the opener, so its scheme is
// checked first. A file, a plain http page and a text that is no address all end the attempt as an
// unreadable reply.
TEST(PlanningCenterConnection, ASignInPageThatIsNotHttpsIsNeverOpened) {
    for (const char* url : {"file:///usr/bin/xterm", "http://planningcenter.cantavo.test/sign-in", "not an address"}) {
        SCOPED_TRACE(url);
        ConnectionRig rig;
        // The other members are valid, so the address alone can cause the failure.
        rig.service.answer(kStart, reply(nlohmann::json{{"pollID", "p"}, {"url", url}, {"expiresIn", 600}}.dump()));
        // Ten seconds would leave room for several polls at one every two seconds, so the empty
        // poll list below shows that the attempt really ended.
        const auto failure = rig.failureAfter(rig.connection().connect(rig.opener()), 10);
        EXPECT_THROW(std::rethrow_exception(failure), ApiClient::UnreadableReply);
        EXPECT_TRUE(rig.opened.empty());
        EXPECT_TRUE(rig.sent("v1/planningcenter/poll").empty());
    }
}

TEST(PlanningCenterConnection, PollsGoOnUntilTheServiceReportsTheOutcome) {
    struct Case {
        std::string name;
        // The replies in the order they are given; the number of polls must equal their count, so
        // polling has to stop at the last one.
        std::vector<std::string> polls;
        // Nothing here means that the sign-in succeeds and its tokens are stored.
        std::optional<Failure> failure;
        std::optional<double> lifetime;  // of the stored access token, from the last poll
    };
    const std::string pending = R"({"status":"pending"})";
    // A status the connection does not know counts as still pending, and letters' case matters:
    // "waiting" and "Connected" both lead to another poll. A missing lifetime becomes 7200
    // seconds, a connection without both tokens is refused as "no tokens", and a failure without a
    // text reads "refused".
    const std::vector<Case> cases{
        {"connected after two others",
         {pending, R"({"status":"waiting"})",
          R"({"status":"connected","accessToken":"access-1","refreshToken":"refresh-1","expiresIn":3600})"},
         std::nullopt,
         3600},
        {"connected without a lifetime",
         {R"({"status":"connected","accessToken":"access-1","refreshToken":"refresh-1"})"},
         std::nullopt,
         7200},
        {"a status in other letters", {R"({"status":"Connected","accessToken":"a","refreshToken":"r"})",
          R"({"status":"connected","accessToken":"access-1","refreshToken":"refresh-1","expiresIn":60})"},
         std::nullopt, 60},
        {"only an access token", {R"({"status":"connected","accessToken":"access-1"})"}, Failure::refused("no tokens"),
         std::nullopt},
        {"failed without a text", {R"({"status":"failed"})"}, Failure::refused("refused"), std::nullopt},
        {"failed with a text", {pending, R"({"status":"failed","error":"access_denied"})"},
         Failure::refused("access_denied"), std::nullopt},
        {"expired", {R"({"status":"expired"})"}, Failure::expired(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionRig rig;
        // Only the polls are scripted; the start keeps the rig's own answer, with the poll ID and
        // the address expected below.
        for (const auto& poll : c.polls) rig.service.answer(kPoll, reply(poll));
        // Taken before the clock moves, since the expected expiry is counted from here.
        const Date started = rig.executor.date();
        // More time than the polls need: three polls take 6 seconds and get 19, so one poll too
        // many would show in the count.
        const auto failure = rig.failureAfter(rig.connection().connect(rig.opener()), 3 * c.polls.size() + 10);
        EXPECT_EQ(rig.opened, std::vector<std::string>{"https://planningcenter.cantavo.test/sign-in"});
        const auto polls = rig.sent("v1/planningcenter/poll");
        ASSERT_EQ(polls.size(), c.polls.size());
        for (const auto& poll : polls) {
            EXPECT_EQ(poll.body, R"({"pollID":"poll-1"})");
            EXPECT_EQ(poll.header("Authorization"), "Bearer device-token");
        }
        const auto stored = rig.store.load();
        if (c.failure) {
            EXPECT_EQ(failureAs<Failure>(failure), c.failure);
            EXPECT_EQ(stored, std::nullopt);
        } else {
            EXPECT_EQ(failure, nullptr);
            // Polled every 2 s: the last answer came 2 s times the polls after the page opened.
            const Date answered = started + std::chrono::seconds(2 * c.polls.size());
            // The lifetime runs from the last answer, not from the start: with three polls and
            // 3600 seconds the expiry is 3606 seconds after the start, and with one poll and no
            // lifetime it is 7202.
            EXPECT_EQ(stored, (Tokens{"access-1", "refresh-1",
                                      answered + std::chrono::duration_cast<Date::duration>(Seconds(*c.lifetime))}));
        }
    }
}

// Polling goes on for 30 seconds beyond the lifetime the service gives. With expiresIn 0 that
// leaves just those 30 seconds, which at one poll every two seconds makes 15 polls.
TEST(PlanningCenterConnection, ASignInThatNeverEndsIsPolledEveryTwoSecondsForHalfAMinuteMore) {
    ConnectionRig rig;
    rig.service.answer(kStart, reply(R"({"pollID":"poll-9","url":"https://pco.cantavo.test/x","expiresIn":0})"));
    // Guards the list of times, which both the service's callback and the test body use.
    std::mutex mutex;
    std::vector<Date> polled;
    rig.service.answerWith(kPoll, [&](const ServiceDouble::Request&) {
        std::lock_guard lock(mutex);
        polled.push_back(rig.executor.date());
        return reply(R"({"status":"pending"})");
    });
    const Date started = rig.executor.date();
    // Four times as long as the polling may last, so the sign-in ends by its own limit and not
    // because the clock stopped.
    const auto failure = rig.failureAfter(rig.connection().connect(rig.opener()), 120);
    EXPECT_EQ(failureAs<Failure>(failure), Failure::expired());
    std::lock_guard lock(mutex);
    ASSERT_EQ(polled.size(), 15u);
    // The first poll comes after a full wait, at 2 seconds, and the fifteenth at 30.
    for (std::size_t i = 0; i < polled.size(); ++i) EXPECT_EQ(polled[i], started + std::chrono::seconds(2 * (i + 1)));
}

TEST(PlanningCenterConnection, RepliesWithoutTheirMembersFailAsUnreadable) {
    ConnectionRig rig;
    // The start must give expiresIn, unlike the connected poll, where a missing lifetime has a
    // default.
    rig.service.answer(kStart, reply(R"({"pollID":"p","url":"https://pco.cantavo.test/x"})"));
    EXPECT_THROW(std::rethrow_exception(rig.failureAfter(rig.connection().connect(rig.opener()), 10)),
                 ApiClient::UnreadableReply);
    // A reply without any status is unreadable, whereas an unknown status only means another poll.
    rig.service.answer(kPoll, reply(R"({"state":"connected"})"));
    EXPECT_THROW(std::rethrow_exception(rig.failureAfter(rig.connection().connect(rig.opener()), 10)),
                 ApiClient::UnreadableReply);
    // A token of the wrong type is unreadable, whereas a missing one is reported as a refusal.
    rig.service.answer(kPoll, reply(R"({"status":"connected","accessToken":1,"refreshToken":"r"})"));
    EXPECT_THROW(std::rethrow_exception(rig.failureAfter(rig.connection().connect(rig.opener()), 10)),
                 ApiClient::UnreadableReply);
    EXPECT_EQ(rig.store.load(), std::nullopt);
}

// The limit itself is not refreshed: with 59 seconds left the tokens are renewed, with exactly 60
// they are used as they are. Tokens already past their expiry are renewed in the same way.
TEST(PlanningCenterConnection, TheHeaderIsRefreshedWhenLessThanAMinuteIsLeft) {
    struct Case {
        double left;
        bool refreshes;
    };
    for (const Case c : {Case{30, true}, Case{59, true}, Case{-600, true}, Case{60, false}, Case{90, false}}) {
        SCOPED_TRACE(c.left);
        ConnectionRig rig;
        const Tokens before{"access-1", "refresh-1", rig.in(c.left)};
        rig.store.save(before);
        const std::string header = rig.run(rig.connection().authorization());
        const auto refreshes = rig.sent("v1/planningcenter/refresh");
        if (c.refreshes) {
            EXPECT_EQ(header, "Bearer access-2");
            ASSERT_EQ(refreshes.size(), 1u);
            EXPECT_EQ(refreshes[0].body, R"({"refreshToken":"refresh-1"})");
            // Both tokens are replaced, the refresh token included, and the new expiry is counted
            // from the time of the refresh.
            EXPECT_EQ(rig.store.load(), (Tokens{"access-2", "refresh-2", rig.in(3600)}));
        } else {
            EXPECT_EQ(header, "Bearer access-1");
            EXPECT_TRUE(refreshes.empty());
            EXPECT_EQ(rig.store.load(), before);
        }
    }
}

// Status 409 alone means that the grant is gone, so it clears the store. A 503 or a success
// without the needed members leaves the tokens in place, and the next header request can try the
// same refresh token again.
TEST(PlanningCenterConnection, ARefreshRefusedWith409DisconnectsAndAnyOtherKeepsTheTokens) {
    ConnectionRig rig;
    // Ten seconds are below the one-minute limit, so every request for a header in this test has
    // to refresh first.
    const Tokens tokens{"access-1", "refresh-1", rig.in(10)};
    rig.store.save(tokens);
    rig.service.answer(kRefresh, reply(R"({"error":"unavailable"})", 503));
    const auto unavailable = failureAs<ApiClient::Failure>(rig.failureOf(rig.connection().authorization()));
    ASSERT_TRUE(unavailable);
    EXPECT_EQ(unavailable->status(), 503);
    EXPECT_EQ(rig.store.load(), tokens);
    rig.service.answer(kRefresh, reply(R"({"accessToken":"a"})"));
    EXPECT_THROW(std::rethrow_exception(rig.failureOf(rig.connection().authorization())), ApiClient::UnreadableReply);
    EXPECT_EQ(rig.store.load(), tokens);

    rig.service.answer(kRefresh, reply("null"));  // a success that says nothing is no refusal
    EXPECT_THROW(std::rethrow_exception(rig.failureOf(rig.connection().authorization())), ApiClient::UnreadableReply);
    EXPECT_EQ(rig.store.load(), tokens);

    rig.service.answer(kRefresh, reply(R"({"error":"invalid_grant"})", 409));
    EXPECT_EQ(failureAs<Failure>(rig.failureOf(rig.connection().authorization())), Failure::notConnected());
    EXPECT_EQ(rig.store.load(), std::nullopt);
    EXPECT_FALSE(rig.connection().isConnected());
    EXPECT_EQ(rig.sent("v1/planningcenter/refresh").size(), 4u);  // each header request tried again

    // With the store now empty the request fails before it reaches the service, so the count stays
    // at four.
    EXPECT_EQ(failureAs<Failure>(rig.failureOf(rig.connection().authorization())), Failure::notConnected());
    EXPECT_EQ(rig.sent("v1/planningcenter/refresh").size(), 4u);
}

// Both requests find tokens with 5 seconds left, and each has a connection of its own, so it is
// the shared authorizer that prevents a second refresh: the later request is answered with the
// tokens the first one stored.
TEST(PlanningCenterConnection, HeaderRequestsAtOnceRefreshOnce) {
    ConnectionRig rig;
    rig.store.save(Tokens{"access-1", "refresh-1", rig.in(5)});
    PlanningCenterAuthorizer authorizer(rig.executor);
    auto first = spawn(rig.executor, authorizer.header(rig.connection()));
    auto second = spawn(rig.executor, authorizer.header(rig.connection()));
    // Nothing runs the executor between the two spawns, so both requests are waiting when it
    // starts.
    rig.executor.runUntilIdle();
    EXPECT_EQ(first.result(), "Bearer access-2");
    EXPECT_EQ(second.result(), "Bearer access-2");
    EXPECT_EQ(rig.sent("v1/planningcenter/refresh").size(), 1u);
}

TEST(PlanningCenterConnection, AFailedHeaderRequestDoesNotStopTheOnesBehindIt) {
    ConnectionRig rig;
    Connection::Store empty = Connection::Store::inMemory();
    Connection disconnected = rig.connection();
    // Only this connection gets the empty store; the rig's own, used by the second request, keeps
    // its tokens.
    disconnected.store = empty;
    // An hour is left, so the second request needs no refresh and its header shows the stored
    // token unchanged.
    rig.store.save(Tokens{"access-1", "refresh-1", rig.in(3600)});
    PlanningCenterAuthorizer authorizer(rig.executor);
    auto failing = spawn(rig.executor, authorizer.header(disconnected));
    auto served = spawn(rig.executor, authorizer.header(rig.connection()));
    rig.executor.runUntilIdle();
    // The failure belongs to the first request alone; the authorizer goes on to the next one.
    EXPECT_THROW(failing.result(), Failure);
    EXPECT_EQ(served.result(), "Bearer access-1");
}

TEST(PlanningCenterConnection, TokensAreStoredWithTheirExpiryInSecondsFrom2001) {
    // The quote in the token checks that the stored text is escaped as JSON, and a quarter of a
    // second is exact in binary, so the comparison of the expiry needs no tolerance.
    const Tokens tokens{"acc\"ess", "refresh", dates::dateFromReferenceSeconds(763'000'000.25).value()};
    const auto stored = nlohmann::json::parse(tokens.stored());
    EXPECT_EQ(stored, (nlohmann::json{{"accessToken", "acc\"ess"}, {"refreshToken", "refresh"}, {"expires", 763'000'000.25}}));
    EXPECT_EQ(Tokens::fromStored(tokens.stored()), tokens);
    // Unknown members are ignored, and a whole number is accepted as an expiry.
    EXPECT_EQ(Tokens::fromStored(R"({"accessToken":"a","refreshToken":"r","expires":1,"more":[]})"),
              (Tokens{"a", "r", dates::dateFromReferenceSeconds(1).value()}));
    // Stored text that cannot be used reads as no tokens instead of throwing: a member missing or
    // of the wrong type, an expiry too large for a date, JSON that is not an object, and text that
    // is not JSON.
    for (const char* bad : {R"({"accessToken":"a","refreshToken":"r"})", R"({"accessToken":"a","refreshToken":"r","expires":"1"})",
                            R"({"accessToken":1,"refreshToken":"r","expires":1})", R"({"accessToken":"a","expires":1})",
                            R"({"accessToken":"a","refreshToken":"r","expires":1e300})", "[]", "", "{"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Tokens::fromStored(bad), std::nullopt);
    }
}

}  // namespace
}  // namespace cantavo
