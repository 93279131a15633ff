// Requests of any method to an HTTPS server on 127.0.0.1 whose certificate is made for the run.
#include "platform/net/HttpClient.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/ServiceDouble.h"

namespace cantavo {
namespace {

using testing::ServiceDouble;

// Gives each test a fresh server and a client that trusts the server's certificate, so answers set
// and requests recorded in one test do not reach the next.
class HttpClientTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a server that did not start is
    // reported once with its own message.
    void SetUp() override { ASSERT_EQ(service.failure(), ""); }

    // The path goes without a leading slash, since base() ends with one: "v1/reports" arrives as
    // "/v1/reports".
    net::HttpRequest post(std::string path, std::string body) {
        net::HttpRequest request;
        request.method = "POST";
        request.url = service.base() + path;
        request.headers = {{"Content-Type", "application/json"}, {"X-Test", "one"}};
        request.body = std::move(body);
        request.timeout = Seconds(10);
        return request;
    }

    // Has to stay above client, whose initializer calls service.authorities(): members are
    // initialized in the order they are declared.
    ServiceDouble service;
    net::HttpClient client{net::HttpClient::Options{1024 * 1024, service.authorities()}};
};

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReadsTheWholeAnswer) {
    // A status such as 429 is an answer like any other: send returns it and does not throw.
    service.answer("POST v1/reports", {429, {{"Retry-After", " 120 "}, {"X-Other", "b"}}, R"({"error":"slow"})"});
    const auto reply = client.send(post("v1/reports", R"({"a":1})"));
    EXPECT_EQ(reply.status, 429);
    EXPECT_EQ(reply.body, R"({"error":"slow"})");
    // Names match whatever their case, and the spaces around " 120 " are gone from the value.
    EXPECT_EQ(net::headerValue(reply.headers, "retry-after"), "120");
    EXPECT_EQ(net::headerValue(reply.headers, "X-OTHER"), "b");
    EXPECT_EQ(net::headerValue(reply.headers, "X-Missing"), std::nullopt);

    auto put = post("v1/uploads/log/a.log", std::string(5000, 'x'));  // long enough for curl to wait for a 100
    put.method = "PUT";
    put.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    EXPECT_EQ(client.send(put).status, 200);

    const auto seen = service.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/v1/reports");
    EXPECT_EQ(seen[0].body, R"({"a":1})");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("X-Test"), "one");
    EXPECT_EQ(seen[1].method, "PUT");
    EXPECT_EQ(seen[1].body, std::string(5000, 'x'));
    EXPECT_EQ(seen[1].header("Content-Type"), "text/plain; charset=utf-8");
    // With an Expect header curl would hold the body back until the server agrees or a wait runs
    // out.
    EXPECT_EQ(seen[1].header("Expect"), std::nullopt);
}

TEST_F(HttpClientTest, RequestsFromManyThreadsShareTheClientsConnections) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client.send(post("v1/events", "{}")).status, 200);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([this] {
            for (int j = 0; j < 5; ++j) EXPECT_EQ(client.send(post("v1/events", "{}")).status, 200);
        });
    for (auto& t : threads) t.join();
    const auto seen = service.requests();
    // Three requests one after another and four threads with five each make 23.
    ASSERT_EQ(seen.size(), 23u);
    // The first three went one after another on one connection; the threads at once on at most one each.
    EXPECT_EQ(seen[0].connection, 1);
    EXPECT_EQ(seen[2].connection, 1);
    // Connections are numbered from 1, so the highest number tells how many were opened.
    int most = 0;
    for (const auto& r : seen) most = std::max(most, r.connection);
    EXPECT_LE(most, 4);
}

TEST_F(HttpClientTest, NoAnswerIsAnError) {
    struct Case {
        const char* name;
        ServiceDouble::Reply reply;
        Seconds timeout;
        bool networkFailure;
    };
    // About 80000 bytes of headers with a tiny body, so that only the limit on the head can be
    // what refuses the answer.
    ServiceDouble::Headers longHead;
    for (int i = 0; i < 20; ++i) longHead.emplace_back("X-Long-" + std::to_string(i), std::string(4000, 'h'));
    // Each case fails in send, but only the time-out counts as a network failure; an answer that
    // is too large does not. The body in the first case is a single byte over the client's cap of
    // 1 MiB.
    const std::vector<Case> cases{
        {"a body over the cap", {200, {}, std::string(1024 * 1024 + 1, 'a')}, Seconds(10), false},
        {"a head over its limit", {200, longHead, "{}"}, Seconds(10), false},
        {"an answer later than the time-out", {200, {}, "{}", std::chrono::milliseconds(3000)}, Seconds(0.5), true},
    };
    for (const auto& c : cases) {
        service.answer("POST v1/reports", c.reply);
        auto request = post("v1/reports", "{}");
        request.timeout = c.timeout;
        try {
            client.send(request);
            // Without this line a request that got an answer would pass unnoticed, as the checks
            // sit in the catch block.
            ADD_FAILURE() << c.name << ": answered";
        } catch (const net::NetError& error) {
            EXPECT_EQ(error.isNetworkFailure(), c.networkFailure) << c.name << ": " << error.description();
        }
    }
}

TEST_F(HttpClientTest, ARequestMayNameACapOfItsOwn) {
    const std::string body(1024 * 1024 + 1, 'a');  // over the client's cap
    service.answer("POST v1/reports", {200, {}, body});
    auto larger = post("v1/reports", "{}");
    // The request's cap replaces the client's in both directions: 2 MiB lets 1048577 bytes
    // through, while 9 below refuses a body of 10 that the client's own cap would allow.
    larger.maxBytes = 2 * 1024 * 1024;
    EXPECT_EQ(client.send(larger).body, body);
    service.answer("POST v1/reports", {200, {}, "0123456789"});
    auto smaller = post("v1/reports", "{}");
    smaller.maxBytes = 9;
    EXPECT_THROW(client.send(smaller), net::NetError);
}

TEST_F(HttpClientTest, AServerNoTrustedAuthorityVouchesForIsNotSpokenTo) {
    // Made without the service's authorities, so the certificate cannot be verified. The
    // connection ends during the handshake, before any request is sent, which is why the server
    // counts none.
    net::HttpClient systemOnly;
    EXPECT_THROW(systemOnly.send(post("v1/reports", "{}")), net::NetError);
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(HttpClientTest, ACancelEndsARequestThatWaits) {
    service.answer("POST v1/reports", {200, {}, "{}", std::chrono::milliseconds(20000)});
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        // The flag is set only once the server has the request, so the cancel meets a client that
        // is waiting for its answer and not one that has yet to start.
        ASSERT_TRUE(service.waitForRequests(1));
        cancel = true;
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(client.send(post("v1/reports", "{}"), &cancel), net::NetError);
    // The thread uses cancel and service by reference, and a std::thread destroyed before it is
    // joined ends the program.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

}  // namespace
}  // namespace cantavo
