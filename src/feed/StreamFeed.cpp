/*
 * Serves the feed over HTTP with its connection state kept on one queue thread; public methods
 * post to that queue, and statuses travel back through the main executor. accept() admits a
 * connection, whose request is read until the head is whole, then answered once and closed or
 * turned into an event stream. New pictures enter through updated(), wait out a short delay and
 * leave through flush() to streams whose last picture differs. Stream bytes pass through send(),
 * which drops browsers that fall behind. stop() is final: once it has run, listen() opens nothing.
 */
#include "feed/StreamFeed.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <vector>

#include "core/BuildInfo.h"
#include "core/Check.h"
#include "core/Text.h"
#include "core/MainExecutor.h"
#include "feed/StreamFeedHTTP.h"
#include "feed/StreamFeedLogLimit.h"
#include "platform/net/LocalServer.h"
#include "platform/net/NetQueue.h"

namespace cantavo {

using net::NetQueue;
using net::TcpConnection;
using net::TcpListener;
using StatePtr = std::shared_ptr<const ProjectorFeedState>;

// The mutable state belongs to the queue's thread, apart from the atomic boundPort and onStatus,
// which the lock guards. Callbacks hold the core weakly and lock it on entry, so a pending timer
// or read does not keep it alive.
struct StreamFeed::Core : std::enable_shared_from_this<StreamFeed::Core> {
    struct Client {
        std::shared_ptr<TcpConnection> connection;
        std::string buffer;
        bool awaiting = true;  // no request yet
        bool isEventClient = false;
        // The picture last queued to this stream; null if it opened before the first update, so
        // the first real picture is sent whatever it holds.
        StatePtr lastSent;
        std::size_t pending = 0;
        // Holds a value only while the request deadline is running, so remove() does not cancel a
        // timer that has fired.
        std::optional<NetQueue::TimerId> requestTimer;
    };

    Core(MainExecutor& mainExecutor, std::uint16_t p, std::string k, std::string pg, double ping, DiagnosticLog l,
         Timing t)
        : main(mainExecutor),
          port(p),
          key(std::move(k)),
          page(std::make_shared<const std::string>(std::move(pg))),
          pingInterval(ping),
          log(std::move(l)),
          timing(t),
          queue(text::lowercased(build::bundleIdentifier()) + ".stream-feed") {}

    MainExecutor& main;
    const std::uint16_t port;
    const std::string key;
    const std::shared_ptr<const std::string> page;
    const double pingInterval;
    const DiagnosticLog log;
    const Timing timing;

    std::shared_ptr<TcpListener> listener;
    std::map<TcpConnection::Id, Client> clients;
    // Ids of the clients with isEventClient set, in the order their streams opened; openStream()
    // and remove() keep the two in step.
    std::vector<TcpConnection::Id> eventClients;
    StatePtr state;
    bool sendScheduled = false;
    std::optional<NetQueue::TimerId> pingTimer;
    StreamFeedLogLimit refusedLog = StreamFeedLogLimit::refused();
    StreamFeedLogLimit notReadingLog = StreamFeedLogLimit::notReading();
    StreamFeedLogLimit stalledLog = StreamFeedLogLimit::stalled();
    StreamFeedViewersLog viewersLog;
    bool viewersLogScheduled = false;
    std::atomic<std::uint16_t> boundPort{0};
    bool stopped = false;  // on the queue

    std::mutex lock;
    OnStatus onStatus;

    // Declared last: its thread is joined before the state above goes.
    NetQueue queue;

    std::weak_ptr<Core> weak() { return weak_from_this(); }

    // ---- Listening

    void listen() {
        CANTAVO_ASSERT_ON(queue);
        // Repeated starts are ignored while listening, but after a failed open the listener is
        // still empty, so another start() tries again.
        if (stopped || listener) return;
        auto opened = TcpListener::open(queue, port, [weak = weak()](std::shared_ptr<TcpConnection> connection) {
            if (auto core = weak.lock()) core->accept(std::move(connection));
        });
        if (auto* failure = std::get_if<TcpListener::Failure>(&opened)) {
            if (failure->addressInUse()) {
                // Binding fails at once here, where a listener elsewhere reports it once started.
                const std::string message = "Port " + std::to_string(port) + " is in use by another app";
                log.error("Stream feed failed: " + message);
                report(Status::failed(message));
            } else {
                log.error("Stream feed could not listen: " + failure->description);
                report(Status::failed(failure->description));
            }
            return;
        }
        listener = std::get<std::shared_ptr<TcpListener>>(std::move(opened));
        boundPort = listener->port();
        log.notice("Stream feed listening on port " + std::to_string(listener->port()));
        reportClients();
    }

    // ---- Connections

    std::size_t awaitingFrom(const std::string& peer) const {
        return static_cast<std::size_t>(std::count_if(clients.begin(), clients.end(), [&](const auto& entry) {
            return entry.second.awaiting && entry.second.connection->peer() == peer;
        }));
    }

    void accept(std::shared_ptr<TcpConnection> connection) {
        CANTAVO_ASSERT_ON(queue);
        if (clients.size() >= kMaxConnections) {
            connection->cancel();
            return;
        }
        if (!StreamFeedHTTP::isPrivatePeer(connection->peer())) {
            note(refusedLog);
            connection->cancel();
            return;
        }
        // The newcomer is not in the map yet, so with 8 from its address still awaiting, the ninth
        // is closed. Clients whose request has arrived no longer count, so open streams do not use
        // up this allowance.
        if (awaitingFrom(connection->peer()) >= kMaxAwaitingPerPeer) {
            connection->cancel();
            return;
        }
        const TcpConnection::Id id = connection->id();
        Client& client = clients[id];
        client.connection = connection;
        // One deadline covers the whole head and later reads do not renew it: a browser sending a
        // few bytes at a time is still removed 5 seconds after accept by default.
        client.requestTimer = queue.postAfter(timing.requestDeadline, [weak = weak(), id] {
            auto core = weak.lock();
            if (!core) return;
            auto found = core->clients.find(id);
            if (found == core->clients.end() || !found->second.awaiting) return;
            found->second.requestTimer.reset();
            core->remove(id);
        });
        receiveRequest(id, connection);
    }

    // The client registered under `id` is still this connection's.
    Client* registered(TcpConnection::Id id, const TcpConnection* connection) {
        // The raw pointer kept by callbacks is only compared here, not dereferenced, so it may
        // outlive its connection. Checking it along with the id keeps a late callback from acting
        // on another client.
        auto found = clients.find(id);
        if (found == clients.end() || found->second.connection.get() != connection) return nullptr;
        return &found->second;
    }

    void receiveRequest(TcpConnection::Id id, const std::shared_ptr<TcpConnection>& connection) {
        connection->receive(StreamFeedHTTP::kHeadLimit, [weak = weak(), id, raw = connection.get()](
                                                            std::string_view bytes, bool ended, bool failed) {
            auto core = weak.lock();
            if (!core) return;
            Client* client = core->registered(id, raw);
            if (!client || !client->awaiting) return;
            client->buffer.append(bytes);
            // With 8,000 bytes held, 200 more make 8,200, over the limit of 8,192, and the client
            // goes without an answer. Exactly 8,192 bytes are still read.
            if (client->buffer.size() > StreamFeedHTTP::kHeadLimit) {
                core->remove(id);
                return;
            }
            const StreamFeedHTTP::Reading reading = StreamFeedHTTP::read(client->buffer);
            switch (reading.kind) {
                case StreamFeedHTTP::Reading::Kind::request:
                    // The deadline ends with the request, and awaiting turns false so that the
                    // connection stops counting against its peer in awaitingFrom().
                    if (client->requestTimer) core->queue.cancel(*client->requestTimer);
                    client->requestTimer.reset();
                    client->awaiting = false;
                    core->handle(id, reading.request);
                    return;
                case StreamFeedHTTP::Reading::Kind::rejected:
                    // A head that can never become a request: close now rather than hold the slot.
                    core->remove(id);
                    return;
                case StreamFeedHTTP::Reading::Kind::incomplete: break;
            }
            // Checked after reading, so a request that arrives together with the end of the
            // browser's data is still answered.
            if (ended || failed) {
                core->remove(id);
                return;
            }
            core->receiveRequest(id, client->connection);
        });
    }

    void handle(TcpConnection::Id id, const StreamFeedHTTP::Request& request) {
        if (request.method != "GET") {
            answerAndClose(id, StreamFeedHTTP::response(405, std::nullopt, "", false));
            return;
        }
        const auto route = StreamFeedHTTP::route(request.path, key);
        if (!route) {
            answerAndClose(id, StreamFeedHTTP::response(404, std::nullopt, "", false));
            return;
        }
        switch (*route) {
            case StreamFeedHTTP::Route::page:
                answerAndClose(id, StreamFeedHTTP::response(200, "text/html; charset=utf-8", *page, false));
                return;
            case StreamFeedHTTP::Route::state:
                answerAndClose(id, StreamFeedHTTP::response(200, "application/json", encodedState(), false));
                return;
            case StreamFeedHTTP::Route::events: openStream(id); return;
        }
    }

    // Before the first update the empty state is used, and a state whose encoding throws a
    // standard exception becomes "{}", so the browser still gets valid JSON.
    std::string encodedState() const {
        try {
            return state ? state->json() : ProjectorFeedState::empty().json();
        } catch (const std::exception&) {
            return "{}";
        }
    }

    // The id must be registered, as clients.at() throws otherwise. Closing waits for the send's
    // completion, successful or not, so that the connection is not cancelled with the answer still
    // unwritten.
    void answerAndClose(TcpConnection::Id id, std::string bytes) {
        Client& client = clients.at(id);
        client.connection->send(std::make_shared<const std::string>(std::move(bytes)),
                                [weak = weak(), id, raw = client.connection.get()](bool) {
                                    auto core = weak.lock();
                                    if (core && core->registered(id, raw)) core->remove(id);
                                });
    }

    void openStream(TcpConnection::Id id) {
        if (eventClients.size() >= kMaxEventStreams) {
            answerAndClose(id, StreamFeedHTTP::response(503, std::nullopt, "", false));
            return;
        }
        Client& client = clients.at(id);
        const std::shared_ptr<TcpConnection> connection = client.connection;
        client.isEventClient = true;
        eventClients.push_back(id);
        // Recorded because the first event below carries this same state; the next flush() then
        // does not repeat it.
        client.lastSent = state;
        std::string bytes = StreamFeedHTTP::response(200, "text/event-stream", "", true);
        bytes += StreamFeedHTTP::event(encodedState());
        send(id, std::make_shared<const std::string>(std::move(bytes)));
        // send() can remove the client and so invalidate the reference above, hence the new
        // lookup. The copied shared pointer keeps the connection alive for the comparison.
        if (Client* still = registered(id, connection.get())) watchEnd(id, still->connection);
        startPinging();
        reportClients();
    }

    // Reads only to notice the browser going.
    void watchEnd(TcpConnection::Id id, const std::shared_ptr<TcpConnection>& connection) {
        connection->receive(1024, [weak = weak(), id, raw = connection.get()](std::string_view, bool ended,
                                                                               bool failed) {
            auto core = weak.lock();
            if (!core) return;
            Client* client = core->registered(id, raw);
            if (!client) return;
            if (ended || failed) {
                core->remove(id);
                return;
            }
            core->watchEnd(id, client->connection);
        });
    }

    // ---- Updates

    void updated(StatePtr next) {
        CANTAVO_ASSERT_ON(queue);
        state = std::move(next);
        // The first update of a burst starts the timer; later ones only replace the state, without
        // pushing the timer back. Updates at 0, 20 and 40 ms with the default 0.05 s give one
        // event at about 50 ms, holding the third.
        if (sendScheduled) return;
        sendScheduled = true;
        queue.postAfter(timing.coalesce, [weak = weak()] {
            if (auto core = weak.lock()) core->flush();
        });
    }

    void flush() {
        sendScheduled = false;
        if (!state || eventClients.empty()) return;
        std::shared_ptr<const std::string> frame;
        // A copy, because send() can call remove(), which erases from eventClients.
        const std::vector<TcpConnection::Id> streams = eventClients;
        for (TcpConnection::Id id : streams) {
            auto found = clients.find(id);
            if (found == clients.end()) continue;
            Client& client = found->second;
            // The pointer test spares a full comparison. When a picture changes from A to B and
            // back to an equal A within one delay, the stream gets nothing.
            if (client.lastSent && (client.lastSent == state || *client.lastSent == *state)) continue;
            if (!frame) frame = std::make_shared<const std::string>(StreamFeedHTTP::event(encodedState()));
            // Written before send(), after which the reference may be dangling.
            client.lastSent = state;
            send(id, frame);
        }
    }

    void send(TcpConnection::Id id, std::shared_ptr<const std::string> bytes) {
        auto found = clients.find(id);
        if (found == clients.end()) return;
        Client& client = found->second;
        const std::size_t size = bytes->size();
        client.pending += size;
        // The new bytes are counted first: 262,000 pending and a frame of 200 make 262,200, over
        // 262,144, so the browser is dropped and the frame is not handed over.
        if (client.pending > kMaxPending) {
            note(notReadingLog);
            remove(id);
            return;
        }
        TcpConnection* raw = client.connection.get();
        // Each write has a stall timer of its own, so a later write does not extend the time an
        // earlier one has.
        const NetQueue::TimerId stall = queue.postAfter(timing.stall, [weak = weak(), id, raw] {
            auto core = weak.lock();
            if (!core || !core->registered(id, raw)) return;
            core->note(core->stalledLog);
            core->remove(id);
        });
        client.connection->send(std::move(bytes), [weak = weak(), id, raw, size, stall](bool ok) {
            auto core = weak.lock();
            if (!core) return;
            core->queue.cancel(stall);
            Client* still = core->registered(id, raw);
            if (!still) return;
            still->pending -= size;
            if (!ok) core->remove(id);
        });
    }

    // ---- Keep-alive

    void startPinging() {
        if (pingTimer || !listener) return;
        schedulePing();
    }

    void schedulePing() {
        pingTimer = queue.postAfter(pingInterval, [weak = weak()] {
            auto core = weak.lock();
            if (!core) return;
            // This timer has fired; clearing its id first leaves stopPinging() nothing to cancel
            // if a send below removes the last stream.
            core->pingTimer.reset();
            if (core->eventClients.empty()) return;
            auto ping = std::make_shared<const std::string>(kPing);
            const std::vector<TcpConnection::Id> streams = core->eventClients;
            // Pings take the same path as events, so they count as pending and start a stall
            // timer: a browser that no longer reads is noticed even while the picture stays the
            // same.
            for (TcpConnection::Id id : streams) core->send(id, ping);
            if (!core->eventClients.empty()) core->schedulePing();
        });
    }

    void stopPinging() {
        if (pingTimer) queue.cancel(*pingTimer);
        pingTimer.reset();
    }

    // ---- Removing

    void remove(TcpConnection::Id id) {
        auto found = clients.find(id);
        if (found == clients.end()) return;
        // Taken out of the map before cancel(), so a callback that comes in afterwards finds the
        // id gone.
        Client client = std::move(found->second);
        clients.erase(found);
        if (client.requestTimer) queue.cancel(*client.requestTimer);
        client.connection->cancel();
        if (client.isEventClient) {
            eventClients.erase(std::remove(eventClients.begin(), eventClients.end(), id), eventClients.end());
            if (eventClients.empty()) stopPinging();
            reportClients();
        }
    }

    // ---- Status and log

    void report(const Status& status) {
        // Copied under the lock but called without it on the main executor, so the callback may
        // itself call setOnStatus(). A status already posted keeps the callback it was posted
        // with.
        OnStatus callback;
        {
            std::lock_guard guard(lock);
            callback = onStatus;
        }
        if (callback) main.post([callback, status] { callback(status); });
    }

    void reportClients() {
        if (!listener) return;
        const int count = static_cast<int>(eventClients.size());
        report(count == 0 ? Status::waiting() : Status::connected(count));
        apply(viewersLog.report(count, NetQueue::uptime(), timing.viewersInterval));
    }

    void apply(const StreamFeedViewersLog::Step& step) {
        if (step.line) log.notice(*step.line);
        if (step.checkAt && !viewersLogScheduled) {
            // Allows one pending check at a time; the flag is cleared before apply() runs again,
            // so that the check can book the next. checkAt is a point on the uptime clock: 125
            // with the clock at 122 waits 3 seconds.
            viewersLogScheduled = true;
            queue.postAfter(*step.checkAt - NetQueue::uptime(), [weak = weak()] {
                auto core = weak.lock();
                if (!core) return;
                core->viewersLogScheduled = false;
                core->apply(core->viewersLog.check(NetQueue::uptime(), core->timing.viewersInterval));
            });
        }
    }

    void note(StreamFeedLogLimit& limit) {
        const auto noted = limit.note(NetQueue::uptime(), timing.logInterval);
        if (noted.line) log.notice(*noted.line);
        if (noted.flushAt) scheduleFlush(limit, *noted.flushAt);
    }

    void scheduleFlush(StreamFeedLogLimit& limit, double at) {
        queue.postAfter(at - NetQueue::uptime(), [weak = weak(), which = &limit - &refusedLog] {
            auto core = weak.lock();
            if (!core) return;
            StreamFeedLogLimit& l = *(&core->refusedLog + which);
            const auto flushed = l.flush(NetQueue::uptime(), core->timing.logInterval);
            if (flushed.line) core->log.notice(*flushed.line);
            if (flushed.flushAt) core->scheduleFlush(l, *flushed.flushAt);
        });
    }

    // ---- Shutdown

    void shutDown() {
        stopped = true;
        if (listener) listener->cancel();
        listener.reset();
        // Not through remove(), which would erase from the map this loop walks.
        for (auto& [id, client] : clients) {
            if (client.requestTimer) queue.cancel(*client.requestTimer);
            client.connection->cancel();
        }
        clients.clear();
        eventClients.clear();
        stopPinging();
        for (StreamFeedLogLimit* limit : {&refusedLog, &notReadingLog, &stalledLog}) {
            if (auto line = limit->drain()) log.notice(*line);
        }
        if (auto line = viewersLog.drain()) log.notice(*line);
    }
};

StreamFeed::StreamFeed(MainExecutor& main, std::uint16_t port, std::string key, std::string page,
                       double pingInterval, DiagnosticLog log, Timing timing)
    : main_(main),
      core_(std::make_shared<Core>(main, port, std::move(key), std::move(page), pingInterval, std::move(log),
                                   timing)) {}

// The callback is cleared first, so destroying the feed does not report `off`; an owner that wants
// that status calls stop() beforehand.
StreamFeed::~StreamFeed() {
    {
        std::lock_guard guard(core_->lock);
        core_->onStatus = nullptr;
    }
    stop();
}

void StreamFeed::start() {
    core_->queue.post([weak = core_->weak()] {
        if (auto core = weak.lock()) core->listen();
    });
}

void StreamFeed::stop() {
    if (stopped_) return;
    stopped_ = true;
    // Waiting lets the task use a plain pointer, as core_ holds the core throughout. The queue is
    // stopped only after the clients have been closed on it.
    core_->queue.runAndWait([core = core_.get()] { core->shutDown(); });
    core_->queue.stop();
    core_->report(Status::off());
}

void StreamFeed::update(const ProjectorFeedState& state) {
    // Copied on the caller's thread, so the caller may change its own state at once.
    auto shared = std::make_shared<const ProjectorFeedState>(state);
    core_->queue.post([weak = core_->weak(), shared = std::move(shared)]() mutable {
        if (auto core = weak.lock()) core->updated(std::move(shared));
    });
}

void StreamFeed::setOnStatus(OnStatus onStatus) {
    std::lock_guard guard(core_->lock);
    core_->onStatus = std::move(onStatus);
}

std::uint16_t StreamFeed::boundPort() const { return core_->boundPort.load(); }

}  // namespace cantavo
