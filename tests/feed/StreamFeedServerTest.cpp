/*
 * Runs a real StreamFeed server on local sockets and checks what browsers receive, which
 * connections it turns away, and what it reports and logs. start() builds the server, waits for
 * its first status and records the bound port, and stream() and fetch() then connect to that port.
 * Status reports are queued on the ManualExecutor and reach statuses_ when a test pumps it, so
 * tests wait through waitFor() instead of reading statuses_ right after an action. Tests that need
 * a limit to be reached quickly pass a shorter Timing or ping interval to start().
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/MainExecutor.h"
#include "feed/FeedClient.h"
#include "feed/StreamFeed.h"
#include "log/DiagnosticLog.h"
#include "log/SessionLog.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::FeedClient;

constexpr const char* kKey = "k3y4bcd5efgh";
constexpr const char* kPage = "<!DOCTYPE html><title>Cantavo</title>";

// The count includes the "." and ".." entries and the descriptor opendir itself holds, so a single
// result is too high by a constant. Compare two calls instead of reading one as exact. Without a
// readable /proc it returns 0.
int openDescriptors() {
    int n = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++n;
        ::closedir(dir);
    }
    return n;
}

ProjectorFeedState captions(std::vector<std::string> lines) {
    ProjectorFeedState state;
    state.running = true;
    state.lines = std::move(lines);
    return state;
}

class StreamFeedServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port, so port_ is read from boundPort() once a first
    // status shows that the start has finished. The function must return void, because ASSERT_TRUE
    // leaves it with a plain return.
    void start(StreamFeed::Timing timing = {}, double ping = 15, std::uint16_t port = 0) {
        feed_ = std::make_unique<StreamFeed>(executor_, port, kKey, kPage, ping, DiagnosticLog("stream-feed", log_),
                                             timing);
        // The handler is set before start(), so the first report cannot be missed; the wait below
        // depends on it.
        feed_->setOnStatus([this](const StreamFeedStatus& status) { statuses_.push_back(status); });
        feed_->start();
        ASSERT_TRUE(waitFor([&] { return !statuses_.empty(); }));
        port_ = feed_->boundPort();
    }
    // The server goes before the other members. statuses_ is declared after feed_ and would
    // otherwise be destroyed first, while the status handler still writes to it.
    void TearDown() override { feed_.reset(); }

    // Runs the status reports the server posts until `done` holds (at most 20 s).
    template <class F>
    bool waitFor(F done, double seconds = 20) {
        // A duration counted in double does not convert implicitly to the clock's whole ticks,
        // hence the cast.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        while (std::chrono::steady_clock::now() < deadline) {
            executor_.runUntilIdle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // One more pump and check after the deadline counts a report that was posted during the
        // last sleep.
        executor_.runUntilIdle();
        return done();
    }
    // Compares the end of each held line, so whatever the log puts in front of the message does
    // not matter. For a 5-character message in a 12-character line the comparison starts at offset
    // 7; the size check keeps that subtraction from going below zero.
    bool logged(const std::string& line) {
        for (const auto& held : log_.heldLines())
            if (held.size() >= line.size() && held.compare(held.size() - line.size(), line.size(), line) == 0)
                return true;
        return false;
    }
    // Returns once the first event has arrived, not just the headers: the header block ends in
    // "\r\n\r\n", which does not contain "\n\n", so the match is the end of the first "data:"
    // event. Destroying the returned client is how tests make a browser leave.
    std::unique_ptr<FeedClient> stream(const char* source = nullptr) {
        auto client = std::make_unique<FeedClient>(port_, source);
        client->get(std::string("/") + kKey + "/events");
        client->readUntil("\n\n", 10);
        return client;
    }
    // Sends the request bytes exactly as given, so a test can leave out or damage parts of it, and
    // collects the reply until the server closes.
    std::string fetch(const std::string& request) {
        FeedClient client(port_);
        client.send(request);
        client.readToClose(10);
        return client.received();
    }
    // Before any report this gives off(), so a test that expects a reported off() needs an earlier
    // status in the list.
    StreamFeedStatus lastStatus() const { return statuses_.empty() ? StreamFeedStatus::off() : statuses_.back(); }

    testing::TempFolder folder_;
    // The log takes its path from folder_, so folder_ has to be declared first; it is then also
    // destroyed after the log.
    SessionLog log_{folder_.path()};
    ManualExecutor executor_;
    std::unique_ptr<StreamFeed> feed_;
    std::vector<StreamFeedStatus> statuses_;
    std::uint16_t port_ = 0;
};

TEST_F(StreamFeedServerTest, ServesThePageTheStateAndAnswersWrongRequests) {
    start();
    EXPECT_EQ(lastStatus(), StreamFeedStatus::waiting());
    EXPECT_TRUE(logged("Stream feed listening on port " + std::to_string(port_)));

    // The query string does not take part in matching the path: "/?x=1" still gives the page.
    const std::string page = fetch("GET /" + std::string(kKey) + "/?x=1 HTTP/1.1\r\n\r\n");
    // The whole reply is compared, so a change in header order or an added header fails here.
    // kPage has 37 characters, which makes the length line "Content-Length: 37".
    EXPECT_EQ(page, "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nContent-Type: text/html; charset=utf-8\r\n"
                    "Content-Length: " + std::to_string(std::string(kPage).size()) +
                        "\r\nConnection: close\r\n\r\n" + kPage);
    const std::string state = fetch("GET /" + std::string(kKey) + "/state.json HTTP/1.1\r\n\r\n");
    const std::string body = state.substr(state.find("\r\n\r\n") + 4);
    EXPECT_EQ(body, ProjectorFeedState::empty().json());
    EXPECT_NE(state.find("Content-Type: application/json\r\n"), std::string::npos);

    const std::string notFound = "HTTP/1.1 404 Not Found\r\nCache-Control: no-store\r\nContent-Length: 0\r\n"
                                 "Connection: close\r\n\r\n";
    // The right key without its trailing slash and a wrong key of the same length get the same
    // 404, byte for byte.
    EXPECT_EQ(fetch("GET /" + std::string(kKey) + " HTTP/1.1\r\n\r\n"), notFound);
    EXPECT_EQ(fetch("GET /zzzzzzzzzzzz/ HTTP/1.1\r\n\r\n"), notFound);
    // The path exists but the method does not fit, so the answer is 405 and not 404.
    EXPECT_EQ(fetch("POST /" + std::string(kKey) + "/state.json HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"),
              "HTTP/1.1 405 Method Not Allowed\r\nCache-Control: no-store\r\nContent-Length: 0\r\n"
              "Connection: close\r\n\r\n");
}

TEST_F(StreamFeedServerTest, HostileHeadsAreClosedWithoutAnAnswer) {
    StreamFeed::Timing timing;
    // Short enough for the half-sent head at the end to be closed well inside its 5 second read.
    timing.requestDeadline = 0.3;
    start(timing);
    // Each entry breaks one rule: a first line that is no request, two spaces after the method, a
    // header without a colon, a path that is not valid UTF-8 (0xC3 needs a continuation byte and
    // 0x28 is none), and a header value one byte longer than 8192 that never ends.
    const std::string hostile[] = {
        "\x16\x03\x01garbage\r\n\r\n",
        "GET  /x HTTP/1.1\r\n\r\n",
        "GET /x HTTP/1.1\r\nno colon here\r\n\r\n",
        std::string("GET /\xc3\x28 HTTP/1.1\r\n\r\n"),
        "GET /x HTTP/1.1\r\nX: " + std::string(8193, 'a'),
    };
    for (const auto& bytes : hostile) {
        FeedClient client(port_);
        client.send(bytes);
        EXPECT_TRUE(client.readToClose(5));
        EXPECT_EQ(client.received(), "");
    }
    // Half a head, then nothing: closed at the deadline.
    FeedClient slow(port_);
    // What has arrived so far is well formed, so it is the deadline and not the parser that ends
    // this connection.
    slow.send("GET /" + std::string(kKey) + "/ HTTP/1.1\r\nHost:");
    EXPECT_TRUE(slow.readToClose(5));
    EXPECT_EQ(slow.received(), "");
}

TEST_F(StreamFeedServerTest, StreamsTheCurrentStateThenCoalescedUpdates) {
    start();
    auto browser = stream();
    EXPECT_EQ(browser->received(),
              "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nContent-Type: text/event-stream\r\n"
              "Connection: keep-alive\r\n\r\ndata: " + ProjectorFeedState::empty().json() + "\n\n");
    ASSERT_TRUE(waitFor([&] { return lastStatus() == StreamFeedStatus::connected(1); }));

    feed_->update(captions({"One."}));
    feed_->update(captions({"One.", "Two."}));
    feed_->update(captions({"One.", "Two.", "Three."}));
    // Waiting for "Three." here lets the burst go out before "Four." is set; otherwise the two
    // could merge and the event with three lines would never be sent.
    browser->readUntil("Three.", 5);
    // Nothing else follows an equal state.
    feed_->update(captions({"One.", "Two.", "Three."}));
    // Events arrive in order, so once "Four." has been read, an extra event for the repeated state
    // would already be in the buffer and would raise the count below.
    feed_->update(captions({"Four."}));
    browser->readUntil("Four.", 5);
    // The three events are the empty state at subscription, the merged "One., Two., Three." and
    // "Four."; the states in between were replaced before they were sent.
    EXPECT_EQ(browser->count("data: "), 3u);
    EXPECT_EQ(browser->count("\"One.\",\"Two.\",\"Three.\""), 1u);
    EXPECT_EQ(browser->count("\"Two.\"]"), 0u);

    // A browser that opens the stream now starts with the current state.
    auto late = stream();
    EXPECT_NE(late->received().find("data: " + captions({"Four."}).json() + "\n\n"), std::string::npos);
    late.reset();
    browser.reset();
    ASSERT_TRUE(waitFor([&] { return lastStatus() == StreamFeedStatus::waiting(); }));
}

TEST_F(StreamFeedServerTest, RapidUpdatesReachEachStreamAtMostOncePerBurstEndingWithTheLast) {
    start();
    std::vector<std::unique_ptr<FeedClient>> browsers;
    for (int i = 0; i < 3; ++i) browsers.push_back(stream());
    const auto began = std::chrono::steady_clock::now();
    // 200 updates 10 ms apart take about 2 seconds. At one event per 50 ms that allows 2 / 0.05 +
    // 2 = 42 events after the first, far below 200. The measured time is used because the sleeps
    // may overrun.
    for (int i = 0; i < 200; ++i) {
        feed_->update(captions({"Update " + std::to_string(i) + "."}));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    for (auto& browser : browsers) {
        browser->readUntil("Update 199.", 5);
        // The first event is the state at subscription; then one per 50 ms burst at most.
        EXPECT_LE(browser->count("data: ") - 1, static_cast<std::size_t>(seconds / 0.05) + 2);
        EXPECT_GE(browser->count("data: "), 2u);
        const std::string& bytes = browser->received();
        // Merging may skip states in the middle but not the final one, so the last event in the
        // buffer has to carry update 199.
        const std::string lastEvent = bytes.substr(bytes.rfind("data: "));
        EXPECT_NE(lastEvent.find("Update 199."), std::string::npos);
    }
}

TEST_F(StreamFeedServerTest, PingsOpenStreamsOnly) {
    start({}, 0.2);
    auto browser = stream();
    browser->readUntil(": ping\n\n", 5);
    // Two pings side by side show that the ping repeats and that nothing is written between them
    // while the state stays the same.
    browser->readUntil(": ping\n\n: ping\n\n", 5);
    EXPECT_GE(browser->count(": ping\n\n"), 2u);
}

TEST_F(StreamFeedServerTest, TheNinthStreamIsTurnedAwayAndTheThirtyThirdConnectionClosed) {
    start();
    std::vector<std::unique_ptr<FeedClient>> streams;
    for (int i = 0; i < 8; ++i) streams.push_back(stream(i % 2 ? "127.0.0.2" : "127.0.0.3"));
    ASSERT_TRUE(waitFor([&] { return lastStatus() == StreamFeedStatus::connected(8); }));

    std::vector<std::unique_ptr<FeedClient>> idle;
    // Eight waiting connections of one address at most: spread them over three.
    for (int i = 0; i < 23; ++i)
        idle.push_back(std::make_unique<FeedClient>(port_, i < 8 ? "127.0.0.2" : i < 16 ? "127.0.0.3" : "127.0.0.4"));
    // With 8 streams and 23 idle connections open this is connection 32, so it is still accepted
    // and gets an answer. The 503 comes from the limit on streams.
    auto ninth = stream("127.0.0.4");
    EXPECT_EQ(ninth->received().rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << ninth->received();
    ninth.reset();
    // The 503 was answered and closed: let the server forget it before the count is full again.
    ASSERT_TRUE(waitFor([&] {
        // The probe needs a free place of its own. Closed without an answer means the earlier
        // connection is still counted, and waitFor() tries again; a 503 means there was room.
        FeedClient probe(port_, "127.0.0.4");
        probe.get(std::string("/") + kKey + "/events");
        probe.readToClose(2);
        return probe.received().rfind("HTTP/1.1 503", 0) == 0;
    }));
    idle.push_back(std::make_unique<FeedClient>(port_, "127.0.0.4"));  // the 32nd
    FeedClient extra(port_, "127.0.0.4");
    // Connection 33 is closed without a byte, unlike the ninth stream, which is told why.
    EXPECT_TRUE(extra.readToClose(5));
    EXPECT_EQ(extra.received(), "");
    executor_.runUntilIdle();
    // Connections that were turned away do not change the reported number of browsers.
    EXPECT_EQ(lastStatus(), StreamFeedStatus::connected(8));
    feed_->update(captions({"Still here."}));
    for (auto& s : streams) EXPECT_NE(s->readUntil("Still here.", 5).find("Still here."), std::string::npos);
}

TEST_F(StreamFeedServerTest, OneAddressHoldsAtMostEightConnectionsAwaitingARequest) {
    start();
    std::vector<std::unique_ptr<FeedClient>> waiting;
    // Connecting is enough to take a place; these clients send nothing.
    for (int i = 0; i < 8; ++i) waiting.push_back(std::make_unique<FeedClient>(port_, "127.0.0.5"));
    FeedClient ninth(port_, "127.0.0.5");
    EXPECT_TRUE(ninth.readToClose(5));
    // Another address is still served.
    FeedClient other(port_, "127.0.0.6");
    other.get(std::string("/") + kKey + "/state.json");
    EXPECT_TRUE(other.readToClose(5));
    EXPECT_EQ(other.received().rfind("HTTP/1.1 200 OK", 0), 0u);
}

TEST_F(StreamFeedServerTest, StalledStreamsAreDropped) {
    StreamFeed::Timing timing;
    timing.stall = 0.5;
    start(timing);
    std::vector<std::unique_ptr<FeedClient>> stalled;
    for (int i = 0; i < 8; ++i) {
        auto client = std::make_unique<FeedClient>(port_, nullptr, 4096);
        client->get(std::string("/") + kKey + "/events");
        // Takes in the first event, after which this client reads nothing more.
        client->readUntil("\n\n", 5);
        stalled.push_back(std::move(client));
    }
    ASSERT_TRUE(waitFor([&] { return lastStatus() == StreamFeedStatus::connected(8); }));
    // Big states the browsers never read: the kernel's buffers fill, then a write stalls.
    const std::string big(30'000, 'x');
    for (int i = 0; i < 40; ++i) {
        // The changing number keeps the states unequal, since an equal state is not sent again.
        // The 60 ms pause is longer than the 50 ms burst, so the updates are not merged, and
        // together they offer about 1.2 MB per stream.
        feed_->update(captions({big, std::to_string(i)}));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        executor_.runUntilIdle();
    }
    ASSERT_TRUE(waitFor([&] { return lastStatus() == StreamFeedStatus::waiting(); }));
    // Which limit is reached first depends on how much the kernel buffers, so either message is
    // accepted.
    EXPECT_TRUE(logged("Stream feed dropped a browser after a stalled write") ||
                logged("Stream feed dropped a browser that stopped reading"));
}

// A browser that reads every event as it comes is never taken for one that stopped reading: what
// each write held counts no more once the write is done, however much the stream carries in all.
TEST_F(StreamFeedServerTest, AHealthyBrowserStaysThroughFarMoreThanTheWriteLimit) {
    StreamFeed::Timing timing;
    // The loop waits for each event before it sends the next, so the usual burst delay would be
    // paid once per event.
    timing.coalesce = 0.001;
    start(timing);
    auto browser = stream();
    ASSERT_TRUE(waitFor([&] { return lastStatus() == StreamFeedStatus::connected(1); }));
    const std::string big(30'000, 'x');
    // Enough events for about four times the limit. The division rounds down: a limit of 1,000,000
    // would give 4 * 33 = 132 events, or 3.96 MB, which is why the check below asks for more than
    // three times and not four.
    const int events = 4 * static_cast<int>(StreamFeed::kMaxPending / big.size());
    for (int i = 0; i < events; ++i) {
        // The closing bracket is part of the marker, so a match means the list of lines, including
        // the big one before it, has been read to its end.
        const std::string marker = "\"line " + std::to_string(i) + ".\"]";
        feed_->update(captions({big, "line " + std::to_string(i) + "."}));
        browser->readUntil(marker, 10);
        ASSERT_NE(browser->received().find(marker), std::string::npos) << "event " << i;
    }
    EXPECT_GT(browser->received().size(), 3 * StreamFeed::kMaxPending);
    EXPECT_FALSE(browser->closed());
    // Pumps first, so that a drop that was already posted would show in the checks below.
    executor_.runUntilIdle();
    EXPECT_EQ(lastStatus(), StreamFeedStatus::connected(1));
    EXPECT_FALSE(logged("Stream feed dropped a browser that stopped reading"));
    EXPECT_FALSE(logged("Stream feed dropped a browser after a stalled write"));
}

TEST_F(StreamFeedServerTest, ManyMalformedRequestsLeaveTheServerWhole) {
    StreamFeed::Timing timing;
    timing.requestDeadline = 0.5;
    start(timing);
    std::vector<std::unique_ptr<FeedClient>> streams;
    for (int i = 0; i < 8; ++i) streams.push_back(stream("127.0.0.2"));
    // Taken with the eight streams open, since they stay open to the end. Both ends of a
    // connection live in this process, so the count covers clients as well as the server.
    const int descriptors = openDescriptors();
    const std::string kinds[] = {"\x01\x02\x03 garbage\r\n\r\n", "GET /x FTP/9\r\n\r\n", "GET /x HTTP/1.1\r\nA B\r\n\r\n",
                                 "GET /\xff HTTP/1.1\r\n\r\n", std::string(8193, 'G'), "GET /" + std::string(kKey)};
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < 32; ++w) {
        workers.emplace_back([&, w] {
            const std::string source = "127.0.1." + std::to_string(w + 1);
            // 10,000 / 32 is 312 in whole numbers, so each worker makes 313 requests, 10,016 in
            // all.
            for (int i = 0; i < 10'000 / 32 + 1; ++i) {
                FeedClient client(port_, source.c_str());
                // Adding w starts the workers at different kinds, so different malformed requests
                // arrive side by side.
                const std::size_t kind = static_cast<std::size_t>(i + w) % std::size(kinds);
                client.send(kinds[kind]);
                if (kind == std::size(kinds) - 1) continue;  // half a head, then gone
                client.readToClose(5);
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    FeedClient state(port_);
    state.get(std::string("/") + kKey + "/state.json");
    state.readToClose(5);
    EXPECT_EQ(state.received().rfind("HTTP/1.1 200 OK", 0), 0u);
    feed_->update(captions({"After the storm."}));
    for (auto& s : streams) EXPECT_NE(s->readUntil("After the storm.", 5).find("After the storm."), std::string::npos);
    // Half-sent heads may be held until their deadline, so the count gets up to 5 seconds to fall.
    // The margin of 2 leaves room for the state client, which is still in scope.
    EXPECT_TRUE(waitFor([&] { return openDescriptors() <= descriptors + 2; }, 5));
}

TEST_F(StreamFeedServerTest, APortInUseFailsWithItsMessage) {
    start();
    const std::uint16_t taken = port_;
    // start() has already left a status here; without the clear, the wait below would end at once
    // on the first server's report.
    statuses_.clear();
    StreamFeed second(executor_, taken, kKey, kPage, 15, DiagnosticLog("stream-feed", log_));
    second.setOnStatus([this](const StreamFeedStatus& status) { statuses_.push_back(status); });
    second.start();
    ASSERT_TRUE(waitFor([&] { return !statuses_.empty(); }));
    EXPECT_EQ(statuses_.back(),
              StreamFeedStatus::failed("Port " + std::to_string(taken) + " is in use by another app"));
    EXPECT_TRUE(logged("ERROR: Stream feed failed: Port " + std::to_string(taken) + " is in use by another app"));
}

TEST_F(StreamFeedServerTest, StopClosesEveryConnectionAndReportsOff) {
    start();
    auto browser = stream();
    ASSERT_TRUE(waitFor([&] { return lastStatus() == StreamFeedStatus::connected(1); }));
    feed_->stop();
    EXPECT_TRUE(browser->readToClose(5));
    // The list already holds earlier statuses, so this off() is a real report and not the fallback
    // in lastStatus().
    ASSERT_TRUE(waitFor([&] { return lastStatus() == StreamFeedStatus::off(); }));
    EXPECT_TRUE(logged("Stream feed: 1 connected"));
    feed_->update(captions({"After stop."}));  // dropped, not a crash
}

}  // namespace
}  // namespace cantavo
