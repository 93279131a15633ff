// The phones relay's live transport, socket and timers against the HTTPS and WebSocket double
// of the maker's service on 127.0.0.1, over real TLS.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "core/MainExecutor.h"
#include "core/Task.h"
#include "feed/RelayWebSocket.h"
#include "feed/StreamFeedLink.h"
#include "feed/StreamFeedRelayTransport.h"
#include "RelayPrinting.h"
#include "support/ServiceDouble.h"

namespace cantavo {
namespace {

using testing::ServiceDouble;
using Event = StreamFeedRelaySocketEvent;

// These tests drive the live transport, its socket and its timers while the far end is a scripted
// service double. A test usually builds a Rig, tells the double what to answer with answer or
// publishWith, then posts or opens through Rig::run. The script has to be set before the request
// or handshake it is meant for. What the socket reports is gathered in Rig::events, and what the
// service saw of the close comes back through a promise. The hand-over and timer tests at the end
// need only a manual executor.
const std::string kLost = "Connection lost. Reconnecting.";
const std::string kToken = "device-token-1";

// A port on 127.0.0.1 that nothing listens on.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which lets the system pick a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // After the bind this length goes in as the room available and getsockname writes back the
    // address with the port that was picked. The descriptor is closed without ever listening, so a
    // connection to that port finds no one.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port is held in network byte order and has to be turned round before it goes into a URL
    // as decimal text.
    return ntohs(address.sin_port);
}

// The member order matters: session asks service for its authorities while it is being built, so
// service must stand above it. The socket callbacks made in open hold this Rig by pointer, so a
// Rig must outlive its sockets' events; the destructor runs the executor dry while the members
// still exist.
struct Rig {
    explicit Rig(const std::string& names = "DNS:localhost,IP:127.0.0.1") : service(names) {}
    // A socket that is closing stays until its close is done: that is waited for here.
    ~Rig() { executor.runUntilIdle(); }

    ServiceDouble service;
    ManualExecutor executor;
    // Clients made by api() get copies of this store that share one token: a 401 seen by a
    // transport is visible here through load(), and a save here is seen by clients made later.
    ApiClient::TokenStore tokens = ApiClient::TokenStore::inMemory(kToken);
    std::shared_ptr<const net::HttpClient> session = std::make_shared<net::HttpClient>(
        net::HttpClient::Options{16 * 1024 * 1024, service.authorities()});
    // Events of all sockets opened on this Rig, in order of arrival. The list is never cleared, so
    // a test that wants to count from zero needs a fresh Rig.
    std::vector<Event> events;

    ApiClient api() {
        ApiClient client;
        client.baseURL = service.base();
        client.session = session;
        client.tokens = tokens;
        client.machineID = "machine-1";
        client.appVersion = "1.0.54";
        return client;
    }
    LiveStreamFeedTransport transport() { return LiveStreamFeedTransport(api(), executor); }

    // Runs a task to its end and gives back its value. result() throws again what the task threw,
    // which is how a failed send reaches EXPECT_THROW.
    template <class T>
    T run(Task<T> task) {
        auto handle = spawn(executor, std::move(task));
        // This runs other pending work too, so events may already have been gathered by the time
        // the task's result is read.
        executor.runUntilIdle();
        // A Task<void> has no value to return, so the branch is chosen at compile time.
        if constexpr (std::is_void_v<T>) handle.result();
        else return handle.result();
    }

    std::string publishURL() const {
        return "wss://127.0.0.1:" + std::to_string(service.port()) + "/v1/feed/publish?key=" + ServiceDouble::kFeedKey;
    }
    // An empty url stands for the double's own publish address. The headers are built from kToken
    // and not from the token store, so a store that was signed out does not change what is sent.
    StreamFeedRelayOpenResult open(LiveStreamFeedTransport& live, std::string url = "") {
        return run(live.open(url.empty() ? publishURL() : url, StreamFeedRelayAuth::headers(kToken, false),
                             [this](const Event& e) { events.push_back(e); }));
    }
    // ADD_FAILURE records the refusal with its status and message but does not end the test, so
    // null goes back to the caller.
    std::shared_ptr<StreamFeedRelaySocket> opened(LiveStreamFeedTransport& live) {
        auto result = open(live);
        if (auto* fault = std::get_if<StreamFeedRelayFault>(&result)) {
            ADD_FAILURE() << "the socket did not open: " << fault->status() << " " << fault->message();
            return nullptr;
        }
        return std::get<std::shared_ptr<StreamFeedRelaySocket>>(result);
    }
    // The test is for at least count events, since more than one may arrive in the same turn. A
    // test that needs an exact number compares the size or the whole list afterwards.
    bool waitForEvents(std::size_t count) {
        return executor.runUntil([&] { return events.size() >= count; });
    }
};

// An open that succeeded becomes a fault with status -1, which no test expects, so the comparison
// fails with a readable text instead of std::get throwing.
StreamFeedRelayFault faultOf(const StreamFeedRelayOpenResult& result) {
    if (const auto* fault = std::get_if<StreamFeedRelayFault>(&result)) return *fault;
    return StreamFeedRelayFault(-1, "the socket opened");
}

TEST(LiveStreamFeedTransportTest, PostsTheLinkRequestWithTheRelayHeaders) {
    Rig rig;
    ASSERT_EQ(rig.service.failure(), "");
    auto live = rig.transport();
    const auto result = rig.run(live.post("v1/feed/link", "{}", StreamFeedRelayAuth::headers(kToken, true)));
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    // The parser accepts the reply only if its page and host match these addresses, so a parsed
    // link also shows that the double's reply fits them.
    const auto link = StreamFeedLink::parse(std::get<std::string>(result),
                                            StreamFeedRelayAddresses{ServiceDouble::kPhonesPage, "127.0.0.1"});
    ASSERT_TRUE(link);
    EXPECT_EQ(link->key, ServiceDouble::kFeedKey);
    EXPECT_EQ(link->publishURL, rig.publishURL());

    const auto requests = rig.service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path(), "v1/feed/link");
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + kToken);
    EXPECT_EQ(requests[0].header("X-Cantavo-Features"), "line-breaks");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

// The steps build on each other: the 401 empties the token store, the next two checks rely on it
// being empty, and the last one needs the token back.
TEST(LiveStreamFeedTransportTest, FailuresBecomeFaultsTheEngineJudges) {
    Rig rig;
    auto live = rig.transport();
    const auto headers = StreamFeedRelayAuth::headers(kToken, true);
    // The transport is a parameter so that the same link request can go through the configured,
    // the unconfigured and the unreachable one.
    auto fault = [&](StreamFeedRelayTransport& transport) {
        const auto result = rig.run(transport.post("v1/feed/link", "{}", headers));
        if (const auto* f = std::get_if<StreamFeedRelayFault>(&result)) return *f;
        return StreamFeedRelayFault(-1, "a reply: " + std::get<std::string>(result));
    };
    // The error member of a JSON body becomes the fault's message. A body that is plain text, as
    // in the 500 below, is taken whole.
    rig.service.answer("POST v1/feed/link", {409, {}, R"({"error":"feed already publishing"})"});
    EXPECT_EQ(fault(live), StreamFeedRelayFault(409, "feed already publishing"));
    rig.service.answer("POST v1/feed/reset", {500, {}, "down for a moment"});
    EXPECT_EQ(rig.run(live.post("v1/feed/reset", R"({"key":"k"})", headers)),
              StreamFeedRelayPostResult(StreamFeedRelayFault(500, "down for a moment")));
    // For a 401 the service's own words are dropped: "token revoked" comes out as "sign in first".
    rig.service.answer("POST v1/feed/link", {401, {}, R"({"error":"token revoked"})"});
    EXPECT_EQ(fault(live), StreamFeedRelayFault(401, "sign in first"));
    EXPECT_FALSE(rig.tokens.load()) << "a 401 signs this computer out";
    // Taken after the 401 was answered, so an equal count later proves that the request stopped on
    // this computer.
    const std::size_t sent = rig.service.requestCount();
    EXPECT_EQ(fault(live), StreamFeedRelayFault(401, "sign in first")) << "signed out";
    EXPECT_EQ(rig.service.requestCount(), sent) << "nothing is sent without a token";

    ApiClient unconfigured = rig.api();
    // The store is still empty here, yet the fault is status 0 and not 401: a missing server is
    // judged before a missing token.
    unconfigured.baseURL.reset();
    LiveStreamFeedTransport none(unconfigured, rig.executor);
    EXPECT_EQ(fault(none), StreamFeedRelayFault(0, "This build has no Cantavo server."));
    EXPECT_EQ(rig.service.requestCount(), sent);

    // Without this the post would end as a 401 before it tried to connect, and the closed port
    // would not be tested.
    rig.tokens.save(kToken);
    ApiClient nowhere = rig.api();
    nowhere.baseURL = "https://127.0.0.1:" + std::to_string(closedPort()) + "/";
    LiveStreamFeedTransport unreachable(nowhere, rig.executor);
    EXPECT_EQ(fault(unreachable), StreamFeedRelayFault(0, kLost));
}

TEST(RelayWebSocketTest, OpensWithTheHandshakeHeadersAndCarriesFramesBothWays) {
    Rig rig;
    std::promise<std::optional<std::pair<int, std::string>>> clientClose;
    // The handler answers state frames until the socket ends, and only then is closedBy() read. It
    // gives the code and reason of the client's close frame, or nothing if none came.
    rig.service.publishWith([&](ServiceDouble::PublishSocket& s) {
        ServiceDouble::acknowledgeAll(s);
        clientClose.set_value(s.closedBy());
    });
    auto live = rig.transport();
    auto socket = rig.opened(live);
    ASSERT_TRUE(socket);
    const auto handshake = rig.service.requests().back();
    EXPECT_EQ(handshake.method, "GET");
    EXPECT_EQ(handshake.target, std::string("/v1/feed/publish?key=") + ServiceDouble::kFeedKey);
    EXPECT_EQ(handshake.header("Authorization"), "Bearer " + kToken);
    EXPECT_EQ(handshake.header("X-Cantavo-Features"), "line-breaks");
    // The handshake has no body, so its headers are built with false and carry no content type.
    EXPECT_FALSE(handshake.header("Content-Type"));

    const std::string state = R"({"version":1,"type":"state","sessionID":"abc","sequence":4})";
    // The heartbeat goes first and gets no acknowledgement: the first event is the ack of sequence
    // 4, and the second is already the close.
    rig.run(socket->send(std::string(StreamFeedRelayEncoder::kHeartbeat)));
    rig.run(socket->send(state));
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.events[0], Event::text(R"({"sequence":4,"sessionID":"abc","type":"ack","version":1})"));
    EXPECT_EQ(rig.service.published(), (std::vector<std::string>{std::string(StreamFeedRelayEncoder::kHeartbeat), state}));

    // The reason travels to the service only. The event that comes back holds the service's
    // answering close, whose reason is empty.
    socket->close(1000, "feed disabled");
    ASSERT_TRUE(rig.waitForEvents(2));
    EXPECT_EQ(rig.events[1], Event::closed(1000, "")) << "the service's answering close";
    auto closed = clientClose.get_future();
    // The wait has a limit because get() alone would block for good if the handler never set the
    // promise.
    ASSERT_EQ(closed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(closed.get(), std::make_optional(std::make_pair(1000, std::string("feed disabled"))));
}

TEST(RelayWebSocketTest, ASocketLetGoRightAfterItsCloseStillTellsTheServiceWhy) {
    Rig rig;
    std::promise<std::optional<std::pair<int, std::string>>> clientClose;
    rig.service.publishWith([&](ServiceDouble::PublishSocket& s) {
        while (s.receive()) {
        }
        clientClose.set_value(s.closedBy());
    });
    auto live = rig.transport();
    auto socket = rig.opened(live);
    ASSERT_TRUE(socket);
    socket->close(1000, "feed disabled");
    // The last handle goes before the executor has had a turn. If letting go cut the connection,
    // the service would see no code and no reason.
    socket.reset();
    // No waitForEvents follows, so the pending close itself must keep the executor from counting
    // as idle until the answer has arrived.
    rig.executor.runUntilIdle();
    EXPECT_EQ(rig.events, (std::vector<Event>{Event::closed(1000, "")}));
    auto closed = clientClose.get_future();
    ASSERT_EQ(closed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(closed.get(), std::make_optional(std::make_pair(1000, std::string("feed disabled"))));
}

TEST(RelayWebSocketTest, ARefusedHandshakeIsAFailedOpenAndNoClose) {
    struct Case {
        int status;
        StreamFeedRelayFault fault;
    };
    // The body says "no" in all four cases and is not used: the message follows from the status
    // alone. A 500 reads as a lost connection.
    const std::vector<Case> cases{
        {401, StreamFeedRelayFault(401, "sign in first")},
        {403, StreamFeedRelayFault(403, "This account may not send captions to phones.")},
        {409, StreamFeedRelayFault(409, "feed already publishing")},
        {500, StreamFeedRelayFault(500, kLost)},
    };
    Rig rig;
    auto live = rig.transport();
    for (const auto& c : cases) {
        rig.service.answer("GET v1/feed/publish", {c.status, {}, R"({"error":"no"})"});
        EXPECT_EQ(faultOf(rig.open(live)), c.fault) << c.status;
    }
    // One more run gives a late close event the chance to show up before the list is checked for
    // being empty.
    rig.executor.runUntilIdle();
    EXPECT_TRUE(rig.events.empty());
    EXPECT_EQ(rig.service.socketsOpened(), 0);
}

TEST(RelayWebSocketTest, NoAnswerAtAllIsStatus0) {
    Rig rig;
    auto live = rig.transport();
    const std::string nowhere =
        "wss://127.0.0.1:" + std::to_string(closedPort()) + "/v1/feed/publish?key=" + ServiceDouble::kFeedKey;
    EXPECT_EQ(faultOf(rig.open(live, nowhere)), StreamFeedRelayFault(0, kLost));
    EXPECT_TRUE(rig.events.empty());
}

TEST(RelayWebSocketTest, ACertificateForAnotherNameIsRefused) {
    // The session still accepts the issuer of this certificate, so the name is what fails. The
    // check is part of the TLS handshake, which comes before the HTTP request, hence the count of
    // 0.
    Rig rig("DNS:elsewhere.example");
    auto live = rig.transport();
    EXPECT_EQ(faultOf(rig.open(live)), StreamFeedRelayFault(0, kLost));
    EXPECT_EQ(rig.service.requestCount(), 0u) << "nothing, the token least of all, went to that server";
}

TEST(RelayWebSocketTest, OnlyTheServicesOwnHostOverWssGetsTheToken) {
    Rig rig;
    auto live = rig.transport();
    const std::string port = std::to_string(rig.service.port());
    // The default certificate also names localhost, so the second address is refused for its host
    // and not by TLS. The last item is spelled as std::string because a braced list in a range-for
    // needs one element type.
    for (const std::string url : {"ws://127.0.0.1:" + port + "/v1/feed/publish?key=k",
                                  "wss://localhost:" + port + "/v1/feed/publish?key=k", std::string("not an address")}) {
        EXPECT_EQ(faultOf(rig.open(live, url)), StreamFeedRelayFault(0, kLost)) << url;
    }
    EXPECT_EQ(rig.service.requestCount(), 0u);
}

TEST(RelayWebSocketTest, ABinaryFrameClosesTheSocketAndNothingAfterIsRead) {
    Rig rig;
    std::promise<std::optional<std::pair<int, std::string>>> clientClose;
    rig.service.publishWith([&](ServiceDouble::PublishSocket& s) {
        // The text sent right behind the binary frame would be a valid viewers message, so it
        // would show up as an event if reading went on.
        s.sendBinary("\x01\x02");
        s.sendText(R"({"version":1,"type":"ack","viewers":3})");
        while (s.receive()) {
        }
        clientClose.set_value(s.closedBy());
    });
    auto live = rig.transport();
    auto socket = rig.opened(live);
    // Two events are due: the socket's own close with 1003 as soon as the binary frame is seen,
    // then the end of the connection.
    ASSERT_TRUE(rig.waitForEvents(2));
    EXPECT_EQ(rig.events[0], Event::closed(1003, "binary"));
    for (std::size_t i = 1; i < rig.events.size(); ++i)
        EXPECT_TRUE(std::holds_alternative<Event::Closed>(rig.events[i].value)) << "no text after the binary frame";
    auto closed = clientClose.get_future();
    ASSERT_EQ(closed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto code = closed.get();
    ASSERT_TRUE(code);
    EXPECT_EQ(code->first, 1003) << "the service was told why";
}

TEST(RelayWebSocketTest, TheServicesCloseCodesAndReasonsArrive) {
    // The empty reason beside 1008 checks that none is filled in on the way.
    const std::vector<std::pair<int, std::string>> closes{{4403, "authorization ended"}, {1009, "too big"},
                                                          {1008, ""}, {1001, "going away"}};
    for (const auto& [code, reason] : closes) {
        Rig rig;
        // The init captures copy the pair's parts into the handler, since structured bindings
        // cannot be captured by name before C++20.
        rig.service.publishWith([code = code, reason = reason](ServiceDouble::PublishSocket& s) { s.close(code, reason); });
        auto live = rig.transport();
        auto socket = rig.opened(live);
        ASSERT_TRUE(rig.waitForEvents(1));
        EXPECT_EQ(rig.events, (std::vector<Event>{Event::closed(code, reason)})) << code;
    }
}

TEST(RelayWebSocketTest, ADroppedConnectionIs1006) {
    Rig rig;
    rig.service.publishWith([](ServiceDouble::PublishSocket& s) {
        // The double waits for the heartbeat before it drops, so that the send in the test does
        // not race with the lost connection.
        s.receive();
        s.drop();
    });
    auto live = rig.transport();
    auto socket = rig.opened(live);
    rig.run(socket->send(std::string(StreamFeedRelayEncoder::kHeartbeat)));
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.events, (std::vector<Event>{Event::closed(1006, "")}));
    // Once the end has been reported, a send fails with a fault and is not silently dropped.
    EXPECT_THROW(rig.run(socket->send("late")), StreamFeedRelayFault);
}

TEST(RelayWebSocketTest, GivingUpOnASocketCutsItWithoutACloseFrame) {
    Rig rig;
    std::promise<std::optional<std::pair<int, std::string>>> clientClose;
    rig.service.publishWith([&](ServiceDouble::PublishSocket& s) {
        while (s.receive()) {
        }
        clientClose.set_value(s.closedBy());
    });
    auto live = rig.transport();
    auto socket = rig.opened(live);
    // WebSocket reserves 1006 for a connection that ended without a close frame. Passed to close
    // it means cutting the connection, and the text given here does not come back in the event.
    socket->close(1006, "Connection lost. Reconnecting.");
    ASSERT_TRUE(rig.waitForEvents(1));
    EXPECT_EQ(rig.events, (std::vector<Event>{Event::closed(1006, "")}));
    auto closed = clientClose.get_future();
    ASSERT_EQ(closed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(closed.get(), std::nullopt) << "1006 may not go on the wire";
}

TEST(RelayWebSocketTest, AFrameOver64KiBEndsTheConnection) {
    Rig rig;
    rig.service.publishWith([](ServiceDouble::PublishSocket& s) {
        s.sendText(R"({"version":1,"type":"ack","viewers":1})");
        // 64 * 1024 + 1 is 65,537 bytes, one more than the limit.
        s.sendText(std::string(64 * 1024 + 1, ' '));
        s.sendText(R"({"version":1,"type":"ack","viewers":2})");
    });
    auto live = rig.transport();
    auto socket = rig.opened(live);
    ASSERT_TRUE(rig.waitForEvents(2));
    // Exactly two events: the small frame before the large one is delivered, the one after it is
    // not.
    ASSERT_EQ(rig.events.size(), 2u);
    EXPECT_EQ(rig.events[0], Event::text(R"({"version":1,"type":"ack","viewers":1})"));
    // Only the kind of event is checked, so the close code for this case is not fixed by the test.
    EXPECT_TRUE(std::holds_alternative<Event::Closed>(rig.events[1].value));
}

TEST(RelayWebSocketTest, SendingOnASocketNeverStartedThrows) {
    ManualExecutor executor;
    auto socket = RelayWebSocket::make(executor, {});
    // The failure is held in the handle and comes out at result(), so ADD_FAILURE below is reached
    // only if the send went through.
    auto handle = spawn(executor, socket->send("x"));
    executor.runUntilIdle();
    try {
        handle.result();
        ADD_FAILURE() << "it was sent";
    } catch (const StreamFeedRelayFault& fault) {
        EXPECT_EQ(fault, StreamFeedRelayFault(0, kLost));
    }
    // Closing without a connection must return quietly.
    socket->close(1000, "nothing to close");
}

// Wraps the wait in a Task, which is what spawn takes. Both parameters are references kept in the
// coroutine, so they must outlive it.
Task<RelayWebSocket::Result> waitFor(RelayWebSocket::HandOver& handOver, MainExecutor& executor) {
    co_return co_await handOver.wait(executor);
}

TEST(RelayWebSocketTest, AHandshakeResultThatComesBeforeTheWaitIsKept) {
    ManualExecutor executor;
    RelayWebSocket::HandOver early;
    // Nobody is waiting yet, so the result has to be stored for the wait that starts on the next
    // line.
    early.finish(StreamFeedRelayFault(403, "no"));
    auto first = spawn(executor, waitFor(early, executor));
    executor.runUntilIdle();
    ASSERT_TRUE(first.isDone());
    EXPECT_EQ(first.result(), RelayWebSocket::Result(StreamFeedRelayFault(403, "no")));
    EXPECT_FALSE(early.opened());

    RelayWebSocket::HandOver late;
    auto second = spawn(executor, waitFor(late, executor));
    // runReady brings the task as far as its wait and returns; running until idle here would wait
    // for a finish that has not been started.
    executor.runReady();
    EXPECT_FALSE(second.isDone());
    // The finish comes from another thread, as with a real socket. An empty optional means no
    // fault, so the handshake succeeded.
    std::thread socketThread([&] { late.finish(std::nullopt); });
    // This comes before the join, so the executor itself has to wait until the other thread's
    // result has resumed the task.
    executor.runUntilIdle();
    socketThread.join();
    ASSERT_TRUE(second.isDone());
    EXPECT_EQ(second.result(), RelayWebSocket::Result());
    EXPECT_TRUE(late.opened());
}

TEST(LiveRelayTimingTest, SchedulingATokenAgainLeavesOnlyTheLaterTimer) {
    ManualExecutor executor;
    std::vector<std::string> fired;
    {
        // The inner scope ends the timing while a timer is still pending, which the last check
        // needs.
        LiveRelayTiming timing(executor);
        timing.schedule(StreamFeedRelayToken::heartbeat, Seconds(15), [&] { fired.push_back("first"); });
        // The same token again replaces the 15 second timer: after 30 seconds "second" has run at
        // 20 and "first" has not run at all.
        timing.schedule(StreamFeedRelayToken::heartbeat, Seconds(20), [&] { fired.push_back("second"); });
        timing.schedule(StreamFeedRelayToken::stall, Seconds(5), [&] { fired.push_back("stall"); });
        timing.schedule(StreamFeedRelayToken::auth, Seconds(2), [&] { fired.push_back("auth"); });
        timing.cancel(StreamFeedRelayToken::auth);
        // This token was never scheduled, and cancelling it must do no harm.
        timing.cancel(StreamFeedRelayToken::coalesce);
        executor.advance(Seconds(30));
        // The order is that of the due times, 5 and then 20 seconds, not that of scheduling.
        EXPECT_EQ(fired, (std::vector<std::string>{"stall", "second"}));
        timing.cancel(StreamFeedRelayToken::heartbeat);  // already run: nothing
        EXPECT_EQ(timing.now(), executor.now());
        // Due one second from now, but the timing is destroyed first. The clock then moves 5
        // seconds, well past it, and the count stays at 2.
        timing.schedule(StreamFeedRelayToken::reconnect, Seconds(1), [&] { fired.push_back("after the end"); });
    }
    executor.advance(Seconds(5));
    EXPECT_EQ(fired.size(), 2u) << "timers of a timing that is gone never fire";
}

}  // namespace
}  // namespace cantavo
