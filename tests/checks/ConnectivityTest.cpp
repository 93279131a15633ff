// Connectivity on a fake clock with a scripted network watch and probe: the online state, the
// online actions, the probe loop and the snapshot; which failures are the network's; the real probe
// against a server on 127.0.0.1.
#include "checks/Connectivity.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <thread>

#include "core/BuildInfo.h"
#include "core/Settings.h"
#include "engines/EngineLoader.h"
#include "engines/OnlineSnapshot.h"
#include "platform/net/Curl.h"
#include "platform/net/HttpGet.h"
#include "platform/speech/ModelHub.h"

namespace cantavo {
namespace {

// What the scripted probe answers, in order, and when it was asked.
struct ProbeScript {
    // An entry of nullopt stands for a probe that got no answer; a number is the HTTP status it
    // got.
    std::deque<std::optional<long>> answers;
    std::vector<double> askedAt;  // executor seconds since the test began
};

// Notes the time before it looks at the answers, so a probe asked after the script has run out
// still counts in askedAt and simply gets no answer. The script is taken as a shared pointer by
// value, which keeps it alive in the coroutine's frame; the executor is a plain pointer and must
// outlive the probe.
Task<std::optional<long>> scriptedProbe(std::shared_ptr<ProbeScript> script, MainExecutor* executor, Instant start) {
    script->askedAt.push_back(std::chrono::duration<double>(executor->now() - start).count());
    if (script->answers.empty()) co_return std::nullopt;
    auto answer = script->answers.front();
    script->answers.pop_front();
    co_return answer;
}

class ConnectivityTest : public ::testing::Test {
protected:
    // Declared before start, which reads its clock during initialisation, and before connectivity,
    // which works on it and so must be destroyed first.
    ManualExecutor executor;
    Instant start = executor.now();
    std::shared_ptr<ProbeScript> script = std::make_shared<ProbeScript>();
    // Every value handed to the snapshot callback, oldest first, so that tests can count
    // publications as well as read the last one.
    std::vector<bool> published;
    std::function<void(bool)> watchChanged;  // the scripted watch's handler
    int actions = 0;
    std::unique_ptr<Connectivity> connectivity;

    // Builds the Connectivity under test with each outside dependency replaced: the probe reads
    // the script, the watch only hands over its handler, and both clocks are the fake executor's.
    // Nothing moves until a test calls watchSays, reports a result or advances the clock.
    void make(bool monitoring = true) {
        Connectivity::Setup setup;
        setup.monitoring = monitoring;
        setup.snapshot = [this](bool online) { published.push_back(online); };
        auto s = script;
        MainExecutor* e = &executor;
        Instant t0 = start;
        setup.probe = [s, e, t0] { return scriptedProbe(s, e, t0); };
        // Follows the executor's clock exactly, so boot time and executor time agree here. The
        // sleep test below builds its own setup to drive them apart.
        setup.bootClock = [this] { return Seconds(executor.now().time_since_epoch()); };
        // Keeps the handler so that watchSays can play the network's part later. The integer only
        // serves as a non-null handle for the watch.
        setup.watch = [this](std::function<void(bool)> changed) {
            watchChanged = std::move(changed);
            return std::make_shared<int>(0);
        };
        connectivity = std::make_unique<Connectivity>(executor, std::move(setup));
        connectivity->addOnlineAction([this] { ++actions; });
    }

    // The watch answers from a thread of its own, as the real one does.
    void watchSays(bool connected) {
        // The join makes sure the handler has returned before the executor runs, so whatever it
        // posted is carried out here, on the test's thread. It also keeps the captured references
        // valid for as long as the thread uses them.
        std::thread([&] { watchChanged(connected); }).join();
        executor.runUntilIdle();
    }

    // The true in the NetError marks the failure as the network's, and reportFailure returning
    // true confirms it was taken as one. Running the executor until idle lets the work this starts
    // get under way before a test advances the clock.
    void failWithNetworkError() {
        EXPECT_TRUE(connectivity->reportFailure(net::NetError("The request failed: Couldn't connect to server", true)));
        executor.runUntilIdle();
    }

    // Needs at least one publication, since back() on an empty vector is undefined; creating the
    // Connectivity provides the first.
    bool snapshot() const { return published.back(); }

    // A cancelled probe loop ends at the executor's next turn.
    void TearDown() override {
        // Destroyed here rather than with the fixture's members, so that the executor and the
        // script still exist while the cancelled loop winds up.
        connectivity.reset();
        executor.runUntilIdle();
    }
};

// Online is assumed before the watch has spoken. A first answer that agrees is no return from
// offline, so the actions stay at 0.
TEST_F(ConnectivityTest, StartsOnlineAndAFirstSatisfiedAnswerRunsNothing) {
    make();
    EXPECT_TRUE(connectivity->online());
    EXPECT_TRUE(snapshot());
    watchSays(true);
    EXPECT_TRUE(connectivity->online());
    EXPECT_EQ(actions, 0);
    EXPECT_FALSE(connectivity->probing());
}

TEST_F(ConnectivityTest, AFirstAnswerOfNoPathMakesItOfflineAndItsReturnRunsTheActions) {
    make();
    watchSays(false);
    EXPECT_FALSE(connectivity->online());
    EXPECT_FALSE(snapshot());
    EXPECT_EQ(actions, 0);
    watchSays(true);
    EXPECT_TRUE(connectivity->online());
    EXPECT_TRUE(snapshot());
    EXPECT_EQ(actions, 1);
}

// The four scripted answers fall due at 60, 120, 180 and 240 s: nothing, 200, 500 and 204. Only
// the last one ends the failing state, because any other status could come from something that
// answers in the server's place.
TEST_F(ConnectivityTest, ANetworkErrorProbesEveryMinuteUntilA204BringsItBackOnce) {
    make();
    std::vector<bool> failing;
    auto c = connectivity->requestsFailingChanged.connect([&](bool f) { failing.push_back(f); });
    script->answers = {std::nullopt, 200, 500, 204};
    failWithNetworkError();
    EXPECT_TRUE(connectivity->requestsFailing());
    EXPECT_FALSE(snapshot());
    // The loop counts as probing while it is still waiting out its first minute.
    EXPECT_TRUE(connectivity->probing());

    // Stopping at 59 s and then adding one second pins the first probe to the full minute; a
    // single step of 60 s would also pass if it came early.
    executor.advance(Seconds(59));
    EXPECT_TRUE(script->askedAt.empty()) << "no probe before 60 s";
    executor.advance(Seconds(1));
    ASSERT_EQ(script->askedAt.size(), 1u);
    EXPECT_FALSE(connectivity->online()) << "no answer";
    executor.advance(Seconds(60));
    EXPECT_FALSE(connectivity->online()) << "200 is not 204";
    executor.advance(Seconds(60));
    EXPECT_FALSE(connectivity->online()) << "500";
    EXPECT_EQ(actions, 0);
    executor.advance(Seconds(60));
    EXPECT_EQ(script->askedAt, (std::vector<double>{60, 120, 180, 240}));
    EXPECT_TRUE(connectivity->online());
    EXPECT_TRUE(snapshot());
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(connectivity->probing());
    EXPECT_EQ(failing, (std::vector<bool>{true, false}));

    // Ten more minutes would bring ten more probes if the loop were still running.
    executor.advance(Seconds(600));
    EXPECT_EQ(script->askedAt.size(), 4u) << "the loop ended with the 204";
    EXPECT_EQ(actions, 1);
}

// A second loop would show up as two probes at 60 s instead of one. The script is empty, so each
// probe goes unanswered and the loop carries on to 120 s.
TEST_F(ConnectivityTest, TwoNetworkErrorsStartOneProbeLoop) {
    make();
    failWithNetworkError();
    failWithNetworkError();
    executor.advance(Seconds(60));
    EXPECT_EQ(script->askedAt.size(), 1u);
    executor.advance(Seconds(60));
    EXPECT_EQ(script->askedAt.size(), 2u);
}

// Both causes of being offline hold at once here, no path and failing requests. The path's return
// clears both in one step, so the actions run once and not once for each cause.
TEST_F(ConnectivityTest, APathReturningWhileRequestsFailClearsThemCancelsTheProbeAndRunsTheActions) {
    make();
    watchSays(false);
    failWithNetworkError();
    EXPECT_TRUE(connectivity->requestsFailing());
    EXPECT_FALSE(connectivity->networkConnected());
    watchSays(true);
    EXPECT_FALSE(connectivity->requestsFailing());
    EXPECT_TRUE(connectivity->online());
    EXPECT_FALSE(connectivity->probing());
    EXPECT_EQ(actions, 1);
    executor.advance(Seconds(300));
    EXPECT_TRUE(script->askedAt.empty()) << "the probe loop was cancelled";
}

// The reverse order of the test above: the path goes after the requests began to fail. That clears
// requestsFailing, but the loop stays alive and still asks at 60 s.
TEST_F(ConnectivityTest, APathLostWhileProbingKeepsTheLoopGoing) {
    make();
    failWithNetworkError();
    watchSays(false);
    EXPECT_FALSE(connectivity->requestsFailing());
    EXPECT_TRUE(connectivity->probing());
    executor.advance(Seconds(60));
    EXPECT_EQ(script->askedAt.size(), 1u);
}

TEST_F(ConnectivityTest, ASameAnswerWhileOnlineCancelsAProbeAndRunsNoActions) {
    make();
    watchSays(true);
    watchSays(true);
    EXPECT_EQ(actions, 0);
}

TEST_F(ConnectivityTest, SuccessWhileNothingFailsChangesNothing) {
    make();
    connectivity->reportSuccess();
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(published.size(), 1u) << "only the publication at creation";
}

// Three rounds of failure and success show that an action stays registered after it has run. The
// count is read with no executor turn in between, so the actions must have run by the time
// reportSuccess returns.
TEST_F(ConnectivityTest, ReportedSuccessWhileFailingBringsItBackAndTheActionsRunAtEveryReturn) {
    make();
    for (int i = 1; i <= 3; ++i) {
        failWithNetworkError();
        connectivity->reportSuccess();
        EXPECT_TRUE(connectivity->online());
        EXPECT_EQ(actions, i);
    }
    EXPECT_FALSE(connectivity->probing());
}

// Covers a server that answered with an error, an exception of another type and an empty exception
// pointer. None of them may turn the state offline or start a probe.
TEST_F(ConnectivityTest, AFailureThatIsNotTheNetworksChangesNothing) {
    make();
    EXPECT_FALSE(connectivity->reportFailure(HubError("The server answered 500", 500, false)));
    EXPECT_FALSE(connectivity->reportFailure(std::runtime_error("bad JSON")));
    EXPECT_FALSE(connectivity->reportFailure(std::exception_ptr()));
    EXPECT_TRUE(connectivity->online());
    EXPECT_FALSE(connectivity->probing());
}

TEST_F(ConnectivityTest, AsleepTimeCountsTowardsTheProbesMinute) {
    Seconds asleep{0};
    Connectivity::Setup setup;
    auto s = script;
    MainExecutor* e = &executor;
    Instant t0 = start;
    setup.probe = [s, e, t0] { return scriptedProbe(s, e, t0); };
    // Adds the slept seconds to the executor's time, so a sleep moves the boot clock alone.
    setup.bootClock = [this, &asleep] { return Seconds(executor.now().time_since_epoch()) + asleep; };
    setup.monitoring = false;
    connectivity = std::make_unique<Connectivity>(executor, std::move(setup));
    EXPECT_TRUE(connectivity->reportFailure(net::NetError("timed out", true)));
    executor.advance(Seconds(10));
    asleep = Seconds(3600);  // the computer slept; the executor's clock stood still
    executor.advance(Seconds(50));
    // At executor second 60 the boot clock stands 3,660 s past the start. There is still just one
    // probe, not one for each minute slept through.
    EXPECT_EQ(script->askedAt, std::vector<double>{60});
}

TEST_F(ConnectivityTest, TheSharedSnapshotReadsFalseWhileRequestsFail) {
    Connectivity::Setup setup;
    setup.monitoring = false;
    setup.snapshot = &OnlineSnapshot::write;
    auto s = script;
    MainExecutor* e = &executor;
    Instant t0 = start;
    setup.probe = [s, e, t0] { return scriptedProbe(s, e, t0); };
    setup.bootClock = [this] { return Seconds(executor.now().time_since_epoch()); };
    connectivity = std::make_unique<Connectivity>(executor, std::move(setup));
    EXPECT_TRUE(OnlineSnapshot::read());
    EXPECT_TRUE(connectivity->reportFailure(net::NetError("no route", true)));
    bool seen = true;
    // Read on another thread because the snapshot is shared between threads. Starting seen at true
    // means that only a real read of false passes.
    std::thread([&] { seen = OnlineSnapshot::read(); }).join();
    EXPECT_FALSE(seen);
    connectivity->reportSuccess();
    EXPECT_TRUE(OnlineSnapshot::read());
}

TEST(ConnectivityErrors, NetworkFailuresAreTheNetworksAndAnswersAreNot) {
    struct Case {
        CURLcode code;
        bool network;
    };
    const Case cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, true},
        {CURLE_COULDNT_CONNECT, true},
        {CURLE_OPERATION_TIMEDOUT, true},
        {CURLE_SSL_CONNECT_ERROR, true},
        {CURLE_RECV_ERROR, true},
        {CURLE_SEND_ERROR, true},
        {CURLE_GOT_NOTHING, true},
        {CURLE_PARTIAL_FILE, true},
        // A certificate that fails verification is the server's fault, not the network's.
        {CURLE_PEER_FAILED_VERIFICATION, false},
        {CURLE_HTTP_RETURNED_ERROR, false},
        {CURLE_WRITE_ERROR, false},
        {CURLE_UNSUPPORTED_PROTOCOL, false},
        {CURLE_URL_MALFORMAT, false},
    };
    for (const auto& c : cases) {
        // Each row tests two steps together: isNetworkFailure sorts the curl code, and
        // isNetworkError must give the same verdict from the exception, both directly and through
        // an exception_ptr.
        net::NetError error(curl_easy_strerror(c.code), curl::isNetworkFailure(c.code));
        EXPECT_EQ(Connectivity::isNetworkError(error), c.network) << curl_easy_strerror(c.code);
        EXPECT_EQ(Connectivity::isNetworkError(std::make_exception_ptr(error)), c.network);
    }
    EXPECT_TRUE(Connectivity::isNetworkError(HubError("dropped", 0, true)));
    EXPECT_FALSE(Connectivity::isNetworkError(HubError("The server answered 500", 500, false)));
    EXPECT_FALSE(Connectivity::isNetworkError(HubError("untrusted", 0, false, true)));
    EXPECT_TRUE(Connectivity::isNetworkError(EngineLoader::Offline(Engine::whisperSpeech)));
    EXPECT_FALSE(Connectivity::isNetworkError(CancellationError()));
}

// Answers each connection with one status line, or closes it unanswered (status 0).
class LoopbackProbeServer {
public:
    // The thread starts in the body, when all members are ready. The acceptor is listening by
    // then, so a client that connects before accept is called waits in the queue instead of being
    // refused.
    explicit LoopbackProbeServer(int status) : status_(status) {
        thread_ = std::thread([this] { serveOne(); });
    }
    // Blocks until one connection has been served, so a test that creates a server must also
    // connect to it. Destroying a thread that is still joinable would end the program.
    ~LoopbackProbeServer() {
        if (thread_.joinable()) thread_.join();
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/generate_204"; }
    // The request, once the connection has been served.
    std::string request() {
        // The join comes before the read because the serving thread writes request_. A second call
        // finds nothing to join and returns the same text.
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    void serveOne() {
        boost::asio::ip::tcp::socket socket(io_);
        acceptor_.accept(socket);
        boost::asio::streambuf buffer;
        boost::system::error_code ec;
        // Reads up to the blank line that ends the headers, which is all of a HEAD request. The
        // error code keeps a broken connection from throwing, and an exception leaving the thread
        // would end the program.
        boost::asio::read_until(socket, buffer, "\r\n\r\n", ec);
        request_.assign(boost::asio::buffers_begin(buffer.data()), boost::asio::buffers_end(buffer.data()));
        // Returning destroys the socket, so the client sees the connection close with no answer.
        if (status_ == 0) return;
        const std::string answer = "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Length: 0\r\n\r\n";
        boost::asio::write(socket, boost::asio::buffer(answer), ec);
    }

    int status_;
    boost::asio::io_context io_;
    // Port 0 lets the system pick a free port, which port_ then reads back. Members initialise in
    // declaration order, so io_, acceptor_ and port_ must stay in this sequence.
    boost::asio::ip::tcp::acceptor acceptor_{io_, {boost::asio::ip::make_address("127.0.0.1"), 0}};
    unsigned short port_ = acceptor_.local_endpoint().port();
    std::string request_;
    std::thread thread_;
};

TEST(ConnectivityProbe, AsksWithAHeadAndTakesTheStatus) {
    struct Case {
        int served;
        std::optional<long> probed;
    };
    for (const Case c : {Case{204, 204}, Case{200, 200}, Case{0, std::nullopt}}) {
        ManualExecutor executor;
        // No case expects -1, so a result that was never stored cannot pass for nullopt.
        std::optional<long> status = -1;
        {
            LoopbackProbeServer server(c.served);
            auto probe = spawn(executor, Connectivity::headProbe(server.address()));
            executor.runUntilIdle();
            ASSERT_TRUE(probe.isDone());
            status = probe.result();
            // rfind with position 0 looks only at the very start, so 0 means the request begins
            // with this line.
            EXPECT_EQ(server.request().rfind("HEAD /generate_204 HTTP/1.1\r\n", 0), 0u) << server.request();
        }
        EXPECT_EQ(status, c.probed) << "served " << c.served;
    }
}

TEST(ConnectivityProbe, TheAddressIsAnApplicationProperty) {
    // Empty properties fall back to the built-in address, and a property that is set replaces it.
    // Nothing is contacted here.
    EXPECT_EQ(Connectivity::probeURL(AppProperties()), "https://connectivitycheck.gstatic.com/generate_204");
    AppProperties set;
    set.set("CVConnectivityProbeURL", "http://127.0.0.1:9/generate_204");
    EXPECT_EQ(Connectivity::probeURL(set), "http://127.0.0.1:9/generate_204");
    EXPECT_NE(AppProperties::parse(std::string(build::defaultProperties()))["CVConnectivityProbeURL"], "");
}

// The application's watch probes the address its properties name and publishes the snapshot the
// model loader reads.
TEST(ConnectivityProbe, TheApplicationsSetupProbesThePropertysAddressAndPublishesTheSnapshot) {
    LoopbackProbeServer server(204);
    AppProperties properties;
    properties.set(Connectivity::kProbeProperty, server.address());
    auto setup = Connectivity::standard(properties);
    EXPECT_TRUE(setup.monitoring);
    ManualExecutor executor;
    // The setup's callbacks are called directly and no Connectivity is built, so the real network
    // watch is never started.
    auto probe = spawn(executor, setup.probe());
    executor.runUntilIdle();
    ASSERT_TRUE(probe.isDone());
    EXPECT_EQ(probe.result(), std::optional<long>(204));
    EXPECT_EQ(server.request().rfind("HEAD /generate_204 HTTP/1.1\r\n", 0), 0u) << server.request();
    setup.snapshot(false);
    EXPECT_FALSE(OnlineSnapshot::read());
    // Also leaves the process-wide snapshot at true for tests that run later.
    setup.snapshot(true);
    EXPECT_TRUE(OnlineSnapshot::read());
}

}  // namespace
}  // namespace cantavo
